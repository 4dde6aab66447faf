// The geometry builder: exact vertex de-duplication, vertex types, graphics
// states of the index lists, named definitions, keep-vertices, incomplete
// primitives.
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
namespace Vertex = Ko::Tesu::Vertex;

struct GeoBuilderTest : ::testing::Test {
    RefT<Project> project{new Project()};
    RefT<BodyProto> proto{new BodyProto()};
    // at() throws when a list is missing, so a wrong type or state fails the test instead of
    // inserting an empty list. The default gs is the null reference, the key for vertices without
    // a state.
    const std::vector<unsigned>& indices(unsigned kind, unsigned type, const RefT<GState>& gs = RefT<GState>()) {
        return proto->getIndexBuffers(kind).at(Vertex::Type(type)).at(gs).get();
    }
};

TEST_F(GeoBuilderTest, ExactDeduplication) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        // The inner block ends the builder before the checks, which read what it left in proto.
        GStateManager gsm(*project, 0x7);
        GeoBuilder b(gsm, *proto, "g");
        b.vertex({1, 2, 3});
        b.vertex({1, 2, 3}); // the same vertex
        b.vertex({0, 0, 0});
        b.vertex({-0.f, 0, 0});       // -0 is another bit pattern
        b.vertex({1, 2, 3.0000002f}); // no tolerance
        b.vertex({nan, 0, 0});
        b.vertex({nan, 0, 0}); // a NaN matches the same NaN
        gsm.finalize();
    }
    // Seven calls store five vertices, numbered by first appearance. Matching goes by bits, so -0
    // counts as new and the second NaN as known; 5 x 3 floats = 15.
    EXPECT_EQ(indices(BodyProto::Triangles, 0), (std::vector<unsigned>{0, 0, 1, 2, 3, 4, 4}));
    EXPECT_EQ(proto->getVtxBuffer(0).get().size(), 15u);
    EXPECT_EQ(proto->uuidGeo.get(), "g");
}

TEST_F(GeoBuilderTest, VertexTypesPrimitivesAndStates) {
    RefT<GState> red;
    {
        GStateManager gsm(*project, 0x7);
        GeoBuilder b(gsm, *proto, "");
        b.vertex({0, 0, 0}); // no state yet
        b.vertexType(true, false, false);
        b.normal({0, 0, 1});
        // The normal stays current, so both vertices of this type carry it without a second call.
        b.vertex({0, 0, 0});
        b.vertex({1, 0, 0});
        b.mtlDiffuseColor({1, 0, 0});
        b.material("red");
        b.gsFrontMaterial("red");
        b.gsLighting(true);
        // Defining a state also makes it current: the line vertices at x = 2 and 3 land under it
        // without a useGState call. The unknown name further down leads back to no state.
        b.gState("lit");
        b.primType(BodyProto::Lines);
        // Colour and texture coordinate without a normal make type 2 + 4 = 6, with 3 + 4 + 2 = 9
        // floats a vertex.
        b.vertexType(false, true, true);
        b.color({1, 0, 0, 0.5f});
        b.texCoord({0.25f, 0.75f});
        b.vertex({2, 0, 0});
        b.vertex({3, 0, 0});
        b.useGState("undefined");
        b.vertex({4, 0, 0});
        EXPECT_THROW(b.primType(3), Ko::ErrorOutOfRange);
        gsm.finalize();
        red = RefT<GState>(project->gStates.get(0));
    }
    EXPECT_EQ(indices(BodyProto::Triangles, 0), (std::vector<unsigned>{0}));
    EXPECT_EQ(indices(BodyProto::Triangles, 1), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(proto->getVtxBuffer(1).get(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(indices(BodyProto::Lines, 6, red), (std::vector<unsigned>{0, 1}));
    // States split the index lists but not the vertices: all three lie in the one buffer of type
    // 6, so this list goes on at 2 and the buffer has 3 x 9 = 27 floats.
    EXPECT_EQ(indices(BodyProto::Lines, 6), (std::vector<unsigned>{2}));
    EXPECT_EQ(proto->getVtxBuffer(6).get().size(), 27u);
    EXPECT_EQ(proto->getVtxBuffer(6).get()[3], 1.f);   // colour after the position
    EXPECT_EQ(proto->getVtxBuffer(6).get()[7], 0.25f); // then the texture coordinate
    ASSERT_TRUE(red->frontMaterial.get());
    EXPECT_TRUE(red->lighting.get());
    EXPECT_EQ(project->materials.getNum(), 1u);
}

TEST_F(GeoBuilderTest, NamesAndSharing) {
    GStateManager gsm(*project, 0x7);
    GeoBuilder b(gsm, *proto, "");
    b.gsFrontMaterial("later"); // not defined yet: none, and it stays so
    // The alpha stays set through the definitions below, so the three materials are equal and only
    // the first is made.
    b.mtlAlpha(0.5);
    b.material("first");
    b.material("second");
    b.material("later");
    // The state takes the material its name stood for when gsFrontMaterial was called; defining
    // the name since then changes nothing.
    b.gState("s");
    ASSERT_EQ(gsm.getMadeMaterials().size(), 1u);
    EXPECT_EQ(gsm.getMadeMaterials()[0]->name.get(), "first");
    EXPECT_FALSE(gsm.getMadeGStates()[0]->frontMaterial.get());
}

TEST_F(GeoBuilderTest, NoVertexReplacesTheGeometryByNothing) {
    {
        GStateManager gsm(*project, 0x7);
        GeoBuilder b(gsm, *proto, "");
        b.vertex({1, 1, 1});
    }
    EXPECT_TRUE(proto->getVtxBuffer(0));
    {
        // A builder that gets no vertex still replaces the geometry, so the vertex stored by the
        // first block goes.
        GStateManager gsm(*project, 0x7);
        GeoBuilder b(gsm, *proto, "");
    }
    for (unsigned t = 0; t < 8; ++t) EXPECT_FALSE(proto->getVtxBuffer(t));
    for (unsigned k = 0; k < 3; ++k) EXPECT_TRUE(proto->getIndexBuffers(k).empty());
}

TEST_F(GeoBuilderTest, IncompletePrimitivesAreStoredAsTheyAre) {
    {
        GStateManager gsm(*project, 0x7);
        GeoBuilder b(gsm, *proto, "");
        for (float x : {0.f, 1.f, 2.f, 3.f}) b.vertex({x, 0, 0});
        b.primType(BodyProto::Lines);
        for (float x : {0.f, 1.f, 2.f}) b.vertex({x, 0, 0});
    }
    // 4 indices hold 4 / 3 = 1 triangle and 3 indices hold 3 / 2 = 1 segment; the leftovers stay
    // in the lists but are not counted.
    EXPECT_EQ(indices(BodyProto::Triangles, 0).size(), 4u);
    EXPECT_EQ(proto->getNumTris(), 1u);
    EXPECT_EQ(proto->getSegments().size(), 1u);
    EXPECT_EQ(proto->makeAABBBuffer().get().size(), 1u);
}

TEST_F(GeoBuilderTest, ManagerKeepsVerticesUnindexedAndClearKeepsIndices) {
    {
        GeoManager m(*proto, false, "");
        const float v[3] = {1, 1, 1};
        m.addVertex(Vertex::TypePos, v);
        m.getTriIndices()[Vertex::TypePos][RefT<GState>()] = {0, 0, 0};
    }
    {
        GeoManager m(*proto, true, "");
        const float v[3] = {1, 1, 1};
        EXPECT_EQ(m.addVertex(Vertex::TypePos, v), 1u); // a new copy behind the old vertex
        EXPECT_EQ(m.addVertex(Vertex::TypePos, v), 1u);
        EXPECT_THROW(m.addVertex(Vertex::Type(8), v), Ko::ErrorOutOfRange);
        m.getPointIndices()[Vertex::TypePos][RefT<GState>()] = {1};
        m.clear();
        // clear() drops the vertices, the kept one included, so numbering restarts at 0, while the
        // index lists stay.
        EXPECT_EQ(m.addVertex(Vertex::TypePos, v), 0u);
        EXPECT_EQ(m.getPointIndices().size(), 1u);
        // A prototype takes one open manager at a time, and m is still open.
        EXPECT_THROW(GeoManager second(*proto, false, ""), ErrorClassLocked);
    }
    EXPECT_EQ(proto->getVtxBuffer(0).get().size(), 3u);
    EXPECT_TRUE(proto->getTriIndexBuffers().empty()); // old index buffers dropped
}

} // namespace
