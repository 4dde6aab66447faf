// The geometry tools: repair of prototypes whose buffers do not fit
// together, geometry statistics of a selection, and the vertex position
// transform used when geometry is merged.
#include <koTesuKest/edit/GeoRepair.h>
#include <koTesuKest/edit/GeoStats.h>
#include <koTesuKest/geometry/TransformVtxPos.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
namespace Vertex = Ko::Tesu::Vertex;
using Ko::Tesu::BufferT;

// Feeds small hand-built buffers to the repair, statistics and transform functions and compares
// the results with numbers that follow from the buffer lengths. The short builders wrap plain
// vectors as buffers; prototypes are filled through a GeoManager and committed before anything
// reads them. The repair tests go from one index buffer to a whole prototype driven by a defect
// report. The statistics tests link bodies to such prototypes and follow the counts from one
// prototype to a mixed selection and its text form.
BufferT<float> floats(std::vector<float> v) { return BufferT<float>(std::move(v)); }
BufferT<unsigned> uints(std::vector<unsigned> v) { return BufferT<unsigned>(std::move(v)); }

/// Position-only vertices.
BufferT<float> vertices(unsigned n) { return floats(std::vector<float>(3 * n, 0.5f)); }

// Repair

TEST(GeoRepair, IndexBufferTable) {
    // A row with removed set expects a true return, and its out list is then not compared.
    struct Case {
        std::vector<unsigned> in;
        unsigned numVtcs;
        unsigned kind;
        std::vector<unsigned> out;
        bool removed;
    };
    // Indices are judged in whole groups counted from the start, and a group with one bad index
    // goes entirely. In the second row the triples are (0,1,9), (0,1,2) and (3,9,1), so the middle
    // one stays. An incomplete group at the end survives if its indices fit: the line row loses
    // (0,5), keeps (1,2) and also the single 3.
    const Case cases[] = {
        {{0, 1, 2, 0, 2, 7}, 4, BodyProto::Triangles, {0, 1, 2}, false},
        {{0, 1, 9, 0, 1, 2, 3, 9, 1}, 4, BodyProto::Triangles, {0, 1, 2}, false},
        {{4, 0, 1}, 4, BodyProto::Triangles, {}, true},    // an index equal to the count is out of range
        {{0, 1, 2, 3}, 0, BodyProto::Triangles, {}, true}, // no vertices: every index is out of range
        {{0, 5, 1, 2, 3}, 4, BodyProto::Lines, {1, 2, 3}, false},
        {{0, 7, 3}, 4, BodyProto::Points, {0, 3}, false},
        {{0, 1, 2}, 3, BodyProto::Triangles, {0, 1, 2}, false},
        {{}, 3, BodyProto::Triangles, {}, true},
    };
    for (const Case& c : cases) {
        BufferT<unsigned> b = uints(c.in);
        // Zero vertices is passed as a default-constructed buffer, not as one holding an empty
        // vector.
        const BufferT<float> vb = c.numVtcs ? vertices(c.numVtcs) : BufferT<float>();
        EXPECT_EQ(repairIndexBuffer(b, vb, Vertex::TypePos, c.kind), c.removed);
        if (!c.removed) {
            EXPECT_EQ(b.get(), c.out);
        }
    }
    // A default-constructed index buffer gives the same answer as the empty vector in the table,
    // although the three vertices are usable.
    BufferT<unsigned> none;
    EXPECT_TRUE(repairIndexBuffer(none, vertices(3), Vertex::TypePos, BodyProto::Triangles));
}

TEST(GeoRepair, VertexSizeOfTheTypeCounts) {
    // 12 floats are 2 vertices with normals, not 4 positions.
    BufferT<unsigned> b = uints({0, 1, 3});
    // With normals a vertex takes 6 floats, so 12 / 6 leaves 0 and 1 as valid indices. Index 3
    // spoils the single triangle and nothing remains. Counted as positions, 12 / 3 = 4 would have
    // let it pass.
    EXPECT_TRUE(repairIndexBuffer(b, floats(std::vector<float>(12, 0)), Vertex::TypeNormal, BodyProto::Triangles));
}

TEST(GeoRepair, RepairsOnlyTheKindsFoundBad) {
    RefT<BodyProto> proto(new BodyProto());
    // A second key beside the null state, so that one vertex type holds two triangle buffers.
    const RefT<GState> gs(new GState());
    {
        BodyProto::GeoManager m(*proto, "");
        m.getVtxBuffer(0) = vertices(4);
        m.getVtxBuffer(1) = floats(std::vector<float>(6, 0));
        m.getTriIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0, 1, 2, 0, 2, 7});
        // All three indices lie beyond the four vertices, so this buffer has nothing to keep,
        // unlike its neighbour under the null state.
        m.getTriIndexBuffers()[Vertex::TypePos][gs] = uints({5, 6, 7});
        m.getLineIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0, 9}); // bad, but not reported
        // Six floats are one vertex of this type, so index 0 fits and the buffer has to come
        // through the triangle repair unchanged.
        m.getTriIndexBuffers()[Vertex::TypeNormal][RefT<GState>()] = uints({0, 0, 0});
        m.getTriIndexBuffers()[Vertex::TypeColor][RefT<GState>()] = uints({0, 1, 2});
        m.commit();
    }
    // The report is filled by hand, which lets it leave out the bad line buffer. It also gives a
    // count of 1 for triangles although two of their buffers are bad: the kind is what selects the
    // work, and each buffer of that kind is then examined.
    GeoDefects defects;
    defects.numMissing = 1;
    defects.missing[Vertex::TypeColor] = 1;
    defects.numCorrupt = 1;
    defects.corruptByKind[BodyProto::Triangles] = 1;
    // The result of repairGeo is committed at once, so the checks below read the repaired
    // prototype.
    repairGeo(*proto, defects)->commit();

    const auto& tris = proto->getTriIndexBuffers();
    EXPECT_EQ(tris.at(Vertex::TypePos).at(RefT<GState>()).get(), (std::vector<unsigned>{0, 1, 2}));
    // A buffer without a usable group loses its entry, while the other entry of the same vertex
    // type stays.
    EXPECT_EQ(tris.at(Vertex::TypePos).count(gs), 0u);
    EXPECT_EQ(tris.at(Vertex::TypeNormal).at(RefT<GState>()).get(), (std::vector<unsigned>{0, 0, 0}));
    // For a type reported as having no vertices the whole type goes, not just its buffers.
    EXPECT_EQ(tris.count(Vertex::TypeColor), 0u);
    EXPECT_EQ(proto->getLineIndexBuffers().at(Vertex::TypePos).at(RefT<GState>()).get(), (std::vector<unsigned>{0, 9}));
}

// Statistics

/// A prototype with `n` position vertices, one line buffer of 5 indices and
/// one triangle buffer of 7 indices.
RefT<BodyProto> statProto(unsigned n) {
    RefT<BodyProto> proto(new BodyProto());
    BodyProto::GeoManager m(*proto, "");
    m.getVtxBuffer(0) = vertices(n);
    m.getVtxBuffer(1) = floats(std::vector<float>(60, 0));
    m.getLineIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0, 1, 1, 2, 2});
    // Seven indices are two triangles and one index over, as the five above are two lines and one
    // over; the counts must round down.
    m.getTriIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0, 1, 2, 0, 2, 1, 0});
    m.commit();
    return proto;
}

RefT<Body> bodyWith(const RefT<BodyProto>& proto, bool visible = true) {
    RefT<Body> body(new Body());
    // This link is how the statistics get from a body to its geometry; a body without it adds
    // nothing to the counts.
    body->bodyProto.set(PtrT<Ko::Kest::Object>(proto));
    body->visible.set(visible);
    return body;
}

TEST(GeoStats, EmptyList) {
    const GeoStats::CumulatedStats s = getGeoStats({});
    EXPECT_TRUE(s.protos.empty());
    EXPECT_EQ(s.total.numBodies, 0u);
    EXPECT_EQ(s.total.counts.vertices, (std::array<std::uint64_t, 8>{}));
}

TEST(GeoStats, CountsOfOnePrototype) {
    const GeoStats::Stats s = GeoStats::makeStats(*statProto(4));
    EXPECT_EQ(s.counts.vertices[0], 4u);
    EXPECT_EQ(s.counts.vertices[1], 10u); // 60 floats of position and normal
    EXPECT_EQ(s.counts.prims[BodyProto::Lines][0], 2u);
    EXPECT_EQ(s.counts.prims[BodyProto::Triangles][0], 2u);
    EXPECT_EQ(s.counts.prims[BodyProto::Points][0], 0u);
    // makeStats looks at a prototype by itself, so the number of bodies stays 0 here.
    EXPECT_EQ(s.numBodies, 0u);
}

TEST(GeoStats, IncompleteGroupsCountPerBuffer) {
    RefT<BodyProto> proto(new BodyProto());
    {
        BodyProto::GeoManager m(*proto, "");
        m.getVtxBuffer(0) = vertices(3);
        m.getLineIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0, 1, 1, 2, 2});
        m.getLineIndexBuffers()[Vertex::TypePos][RefT<GState>(new GState())] = uints({0, 1, 1, 2, 2});
        m.commit();
    }
    // Each buffer of 5 indices gives 2 lines, together 4. Adding the indices first would give 10 /
    // 2 = 5 and join the leftovers of two separate buffers into a line that does not exist.
    EXPECT_EQ(GeoStats::makeStats(*proto).counts.prims[BodyProto::Lines][0], 4u);
}

TEST(GeoStats, BodiesCountOnceAndSharedGeometryOnceInTotal) {
    RefT<Project> project(new Project());
    const RefT<BodyProto> shared = statProto(4), alone = statProto(6);
    // The third body has no prototype and must not appear in the number of bodies.
    const RefT<Body> a = bodyWith(shared), b = bodyWith(shared, false), none(new Body());
    RefT<Object> parent(new Object()), child(new Object());
    parent->bodies.add(PtrT<Ko::Kest::Object>(a));
    child->bodies.add(PtrT<Ko::Kest::Object>(b));
    parent->children.add(PtrT<Ko::Kest::Object>(child));
    project->bodies.add(RefT<Ko::Kest::Object>(b));
    project->bodies.add(RefT<Ko::Kest::Object>(none));

    // Body b is reachable twice, through the child of parent and through the project, yet counts
    // once. The lone prototype is selected directly, and the null entry is passed over.
    const auto s = getGeoStats({a, parent, project, alone, RefT<Ko::Kest::Object>()});
    ASSERT_EQ(s.protos.size(), 2u);
    EXPECT_EQ(s.total.numBodies, 2u);
    EXPECT_EQ(s.total.numVisibleBodies, 1u);
    // Each prototype enters the total once, however many bodies use it: 4 + 6 = 10.
    EXPECT_EQ(s.total.counts.vertices[0], 10u);
    EXPECT_EQ(s.usedIn.vertices[0], 8u);    // the shared prototype twice, the lone one never
    EXPECT_EQ(s.visibleIn.vertices[0], 4u); // once, for the visible body
    EXPECT_EQ(s.usedIn.prims[BodyProto::Triangles][0], 4u);
}

TEST(GeoStats, TextOfAnEmptySelectionIsZeros) {
    const std::string zeros = "Vertices: 0\nPoints: 0\nLines: 0\nTriangles: 0\n";
    EXPECT_EQ(getGeoStatsText({}),
              "0 Body Protos:\n" + zeros + "Used in 0 Bodies:\n" + zeros + "Used in 0 Visible Bodies:\n" + zeros);
}

TEST(GeoStats, TextSumsEveryVertexTypeInBlockOrder) {
    const RefT<BodyProto> shared = statProto(4), alone = statProto(6);
    const RefT<Body> a = bodyWith(shared), b = bodyWith(shared, false);
    // Each prototype holds 10 vertices of type 1 beside its positions.
    EXPECT_EQ(getGeoStatsText({a, b, alone}),
              "2 Body Protos:\n"
              "Vertices: 30\nPoints: 0\nLines: 4\nTriangles: 4\n"
              "Used in 2 Bodies:\n"
              "Vertices: 28\nPoints: 0\nLines: 4\nTriangles: 4\n"
              "Used in 1 Visible Bodies:\n"
              "Vertices: 14\nPoints: 0\nLines: 2\nTriangles: 2\n");
}

// Vertex transform

TEST(VtxTransform, ExactResults) {
    struct Case {
        float m[16];
        float in[3];
        float out[3];
    };
    // Matrices are written row by row with the translation in the fourth column. The second row
    // also guards the update in place: y is 1 * the old x, so storing the new x of 0 before y is
    // computed would give 0 instead of 1.
    const Case cases[] = {
        {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 2, 3}, {11, 2, 3}},
        {{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 5}, {0, 1, 5}},
        // The fourth row plays no part.
        {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 3}, {1, 2, 3}, {11, 2, 3}},
        // Single precision, summed from the left: (1e8 + 1) - 1e8 is 0 in float.
        {{1, 1, 0, -1e8f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1e8f, 1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        float v[7] = {c.in[0], c.in[1], c.in[2], 0.25f, 0.5f, 0.75f, 1};
        // The function hands back the pointer it was given, so the position is rewritten in place.
        EXPECT_EQ(transformVtxPos(c.m, v), v);
        // Compared exactly, without a tolerance, because the last row depends on how the sum is
        // rounded.
        EXPECT_EQ(v[0], c.out[0]);
        EXPECT_EQ(v[1], c.out[1]);
        EXPECT_EQ(v[2], c.out[2]);
        EXPECT_EQ(v[3], 0.25f); // the colour stays
        EXPECT_EQ(v[6], 1.0f);
    }
}

} // namespace
