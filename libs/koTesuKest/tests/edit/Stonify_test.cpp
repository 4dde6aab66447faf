// Merging bodies into one prototype, and the vertex transform it uses.
#include <koTesuKest/edit/Stonify.h>
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/TransformVtxPos.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>

#include <koMath3d/Error.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
namespace Vertex = Ko::Tesu::Vertex;

// The transform works in place on the first three floats; the rest of the vertex must come out
// unchanged.
TEST(TransformVtxPos, AffineRowsOnly) {
    struct Case {
        float m[16];
        // Nine floats for every case; where fewer are listed, the remaining ones are zero.
        float in[9], out[9];
    };
    const Case cases[] = {
        // Translation by (10, 0, 0): colour and texture coordinates stay.
        {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {1, 2, 3, 0.5f, 0.25f, 0.125f, 1, 7, 8},
         {11, 2, 3, 0.5f, 0.25f, 0.125f, 1, 7, 8}},
        // The fourth row is not read.
        {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 2, 3, 4, 5, 6, 7, 8, 9}},
        // 90 degrees about z.
        {{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 5, 0, 0, 0, 0, 0, 0}, {0, 1, 5, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        float v[9];
        // Works on a copy because the call overwrites its argument and the table is const.
        std::copy_n(c.in, 9, v);
        // The return value is the pointer passed in, not a new buffer.
        EXPECT_EQ(transformVtxPos(c.m, v), v);
        EXPECT_EQ(std::vector<float>(v, v + 9), std::vector<float>(c.out, c.out + 9));
    }
}

// Sets only the translation and relies on a new matrix being the identity.
Matrix4x4T<double> translation(double x, double y, double z) {
    Matrix4x4T<double> m;
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// Each test gets its own project, state and source prototype. Bodies made by body() all share that
// one source, so they differ only in matrix and in project membership.
struct StonifyTest : ::testing::Test {
    RefT<Project> project{new Project()};
    RefT<GState> red{new GState()};
    RefT<BodyProto> source{new BodyProto()};

    void SetUp() override {
        // A triangle with normals (type 1, state red) whose first vertex is
        // used twice, an unused vertex, and a line and a point (type 0).
        GeoManager m(*source, false, "src");
        // Six floats a vertex: position, then normal. The last one, at (9, 9, 9), is used by no
        // triangle and would show in the buffer and the bounding box if it were carried over.
        const float n[4][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}, {9, 9, 9, 0, 0, 1}};
        for (const auto& v : n) m.addVertex(Vertex::TypeNormal, v);
        m.getTriIndices()[Vertex::TypeNormal][red] = {1, 2, 0, 0, 2, 1};
        const float p[2][3] = {{0, 0, 0}, {0, 0, 2}};
        for (const auto& v : p) m.addVertex(Vertex::TypePos, v);
        m.getLineIndices()[Vertex::TypePos][RefT<GState>()] = {0, 1};
        m.getPointIndices()[Vertex::TypePos][RefT<GState>()] = {1};
        // Ends the setup: the tests read the source only after the commit.
        m.commit();
    }
    // With inProject false the body belongs to no project, which the tests for a null result need.
    RefT<Body> body(const Matrix4x4T<double>& mat, bool inProject = true) {
        RefT<Body> b(new Body());
        b->bodyProto.set(PtrT<BodyProto>(source));
        b->mat.set(std::vector<double>(mat.m, mat.m + 16));
        if (inProject) project->bodies.add(PtrT<Ko::Kest::Object>(b));
        return b;
    }
};

// An empty list, null entries and bodies outside a project all leave stonify without a project to
// work for.
TEST_F(StonifyTest, NoProjectGivesNull) {
    EXPECT_FALSE(stonify(Matrix4x4T<double>(), {}));
    EXPECT_FALSE(stonify(Matrix4x4T<double>(), {body({}, false), RefT<Body>()}));
    // No error for a singular frame either, as nothing is merged.
    Matrix4x4T<double> zero;
    // All zeros cannot be inverted, yet null is returned before that matters.
    std::fill_n(zero.m, 16, 0.0);
    EXPECT_FALSE(stonify(zero, {body({}, false)}));
}

TEST_F(StonifyTest, OneBodyKeepsItsVerticesInOrderOfUse) {
    RefT<BodyProto> p = stonify(Matrix4x4T<double>(), {body({})});
    ASSERT_TRUE(p);
    // The merged prototype is handed back without being put into the project.
    EXPECT_FALSE(p->project.get());
    EXPECT_EQ(p->uuidGeo.get(), "");
    // Triangle vertices 1, 2, 0; the unused one is left out.
    EXPECT_EQ(p->getVtxBuffer(1).get(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
    // New numbers follow first use: 1 becomes 0, 2 becomes 1 and 0 becomes 2, so {1, 2, 0, 0, 2,
    // 1} turns into {0, 1, 2, 2, 1, 0}.
    EXPECT_EQ(p->getTriIndexBuffers().at(Vertex::TypeNormal).at(red).get(), (std::vector<unsigned>{0, 1, 2, 2, 1, 0}));
    // Points come first: the point's vertex is the first of type 0.
    EXPECT_EQ(p->getVtxBuffer(0).get(), (std::vector<float>{0, 0, 2, 0, 0, 0}));
    // The point already gave old vertex 1 the number 0, so the line from 0 to 1 reads {1, 0}.
    EXPECT_EQ(p->getLineIndexBuffers().at(Vertex::TypePos).at(RefT<GState>()).get(), (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(p->getPointIndexBuffers().at(Vertex::TypePos).at(RefT<GState>()).get(), (std::vector<unsigned>{0}));
    // x and y come from the triangle, z from the point at height 2.
    EXPECT_EQ(p->getBBox().max, (Ko::Vector3T<float>{1, 1, 2}));
}

// Vertices that come out equal are shared between bodies, while primitives are never merged: at
// one place the buffer keeps 3 vertices, but triangles and lines appear twice.
TEST_F(StonifyTest, TwoBodiesAtTwoAndAtOnePlace) {
    RefT<BodyProto> apart = stonify(Matrix4x4T<double>(), {body({}), body(translation(0, 0, 5))});
    EXPECT_EQ(apart->getVtxBuffer(1).get().size(), 6u * 6u);
    EXPECT_EQ(apart->getTriIndexBuffers().at(Vertex::TypeNormal).at(red).get(),
              (std::vector<unsigned>{0, 1, 2, 2, 1, 0, 3, 4, 5, 5, 4, 3}));
    // The z of the fourth vertex, the first one from the moved body: 3 * 6 + 2 = 20.
    EXPECT_EQ(apart->getVtxBuffer(1).get()[3 * 6 + 2], 5.0f);

    RefT<BodyProto> same = stonify(Matrix4x4T<double>(), {body({}), body({})});
    EXPECT_EQ(same->getVtxBuffer(1).get().size(), 3u * 6u);
    EXPECT_EQ(same->getTriIndexBuffers().at(Vertex::TypeNormal).at(red).get(),
              (std::vector<unsigned>{0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(same->getLineIndexBuffers().at(Vertex::TypePos).at(RefT<GState>()).get(),
              (std::vector<unsigned>{1, 0, 1, 0}));
}

TEST_F(StonifyTest, FrameAndBodyMatrices) {
    // Frame translated by (1, 0, 0): the origin lands at (-1, 0, 0), the
    // normal stays.
    RefT<BodyProto> p = stonify(translation(1, 0, 0), {body({})});
    const std::vector<float>& v = p->getVtxBuffer(1).get();
    // The origin was used last of the three vertices, so its six floats start at 12.
    EXPECT_EQ(std::vector<float>(v.begin() + 12, v.end()), (std::vector<float>{-1, 0, 0, 0, 0, 1}));

    // A body scaled by 2 and turned 90 degrees about x: normals turn and are
    // not renormalised.
    Matrix4x4T<double> m;
    // Together with the identity's rest this maps (x, y, z) to (2x, -2z, 2y). The normal (0, 0, 1)
    // becomes (0, -2, 0), with length 2, and the position (0, 1, 0) becomes (0, 0, 2).
    m.m[0] = 2;
    m.m[5] = 0;
    m.m[6] = -2;
    m.m[9] = 2;
    m.m[10] = 0;
    // The second body has no prototype and no project; it adds nothing and must not disturb the
    // merge.
    RefT<BodyProto> q = stonify(Matrix4x4T<double>(), {body(m), RefT<Body>(new Body())});
    const std::vector<float>& w = q->getVtxBuffer(1).get();
    EXPECT_EQ(std::vector<float>(w.begin(), w.begin() + 6), (std::vector<float>{2, 0, 0, 0, -2, 0}));
    EXPECT_EQ(std::vector<float>(w.begin() + 6, w.begin() + 9), (std::vector<float>{0, 0, 2}));
}

TEST_F(StonifyTest, SingularFrameThrows) {
    Matrix4x4T<double> f;
    // The determinant is 1e-12, small but not zero, so the check works with a threshold. The body
    // is in the project, so here the frame really is needed.
    f.m[0] = 1e-12;
    EXPECT_THROW(stonify(f, {body({})}), Ko::ErrorSingularMatrix);
}

TEST_F(StonifyTest, PrimitivesBeyondTheVerticesAreLeftOut) {
    RefT<BodyProto> bad(new BodyProto());
    {
        // The inner block ends the manager's life before the prototype is used.
        GeoManager m(*bad, false, "");
        const float v[3] = {1, 2, 3};
        m.addVertex(Vertex::TypePos, v);
        // There is only vertex 0. The triangle (0, 0, 0) stays, while (0, 7, 0) is dropped whole,
        // not just its bad index.
        m.getTriIndices()[Vertex::TypePos][red] = {0, 0, 0, 0, 7, 0};
        m.getTriIndices()[Vertex::TypeColor][red] = {0, 0, 0}; // no vertex buffer at all
    }
    RefT<Body> b = body({});
    // Replaces the fixture's source that body() had set.
    b->bodyProto.set(PtrT<BodyProto>(bad));
    RefT<BodyProto> p = stonify(Matrix4x4T<double>(), {b});
    EXPECT_EQ(p->getTriIndexBuffers().at(Vertex::TypePos).at(red).get(), (std::vector<unsigned>{0, 0, 0}));
    // A type that loses all its primitives leaves no empty entry behind.
    EXPECT_EQ(p->getTriIndexBuffers().count(Vertex::TypeColor), 0u);
}

} // namespace
