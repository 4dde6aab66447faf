// Bodies and their declared states in the project compiler.
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>
#include <support/VCDShapes.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>

#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::ProtoRef;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

std::vector<double> translation(double x, double y, double z, double s = 1) {
    return {s, 0, 0, x, 0, s, 0, y, 0, 0, s, z, 0, 0, 0, 1};
}

struct BodyCompile : TestSupport::CompileFixture, ::testing::Test {
    RefT<K::Body> addBody(const ProtoRef& proto = ProtoRef()) {
        RefT<K::Body> b(new K::Body());
        b->role.set(1);
        if (proto) {
            bool listed = false;
            for (std::uint64_t i = 0; i < project->bodyProtos.getNum(); ++i)
                listed = listed || project->bodyProtos.get(i) == proto;
            if (!listed) project->bodyProtos.add(ptr(proto));
            b->bodyProto.set(ptr(proto));
        }
        project->bodies.add(ptr(b));
        return b;
    }
    void compile() { manager.compile(*project, sink.errors, sink.progress); }
    /// Sets the model's collision bits (row, column) of `bits`.
    void setVCDBits(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> bits) {
        K::VCDMatrixManager m(*project);
        for (const auto& [r, c] : bits) m.set(r, c, true);
        m.commit();
    }
    /// The collision index of each body's node, -9 for a body without one.
    template <std::size_t N>
    std::vector<int> indicesOf(const RefT<K::Body> (&bodies)[N]) {
        std::vector<int> indices;
        for (const auto& body : bodies) indices.push_back(nodeOf(body) ? nodeOf(body)->getVCDMatIndex() : -9);
        return indices;
    }
    /// The node compiled from `model`; null without one.
    Body* nodeOf(const RefT<K::Body>& model) {
        for (Body* b = std::as_const(manager.getProject()).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (b->getSrcRef().object.get() == model.get()) return b;
        return nullptr;
    }
};

TEST_F(BodyCompile, CollisionIndicesFollowTheMatrix) {
    // Bodies 0, 2 and 5 collide; 1 has a cube but a clear row and column, 3
    // an empty prototype, 4 none.
    const ProtoRef cube = TestSupport::makeCube();
    RefT<K::Body> b[6] = {addBody(cube), addBody(cube), addBody(cube), addBody(ProtoRef(new K::BodyProto())),
                          addBody(),     addBody(cube)};
    setVCDBits({{0, 2}, {5, 0}, {3, 3}, {4, 4}});
    compile();
    EXPECT_EQ(indicesOf(b), (std::vector<int>{0, -1, 1, -1, -1, 2}));
    MatrixT<bool> expected(3, 3);
    expected.set(0, 1, true);
    expected.set(2, 0, true);
    EXPECT_EQ(manager.getVCDMatrix().getWords(), expected.getWords());
    EXPECT_EQ(manager.getVCDMatrix().getNumColumns(), 3u);
    EXPECT_EQ(manager.getVCDHits().getNumColumns(), 3u);
    EXPECT_EQ(manager.getVCDHits().getWords(), MatrixT<bool>(3, 3).getWords());
}

TEST_F(BodyCompile, CollisionIndicesFollowTheMatrixWhereTheFirstBodiesHaveNoGeometry) {
    // The matrix is read when the first body with geometry asks: bodies
    // without any before it leave the marks to it.
    const ProtoRef cube = TestSupport::makeCube();
    RefT<K::Body> b[5] = {addBody(), addBody(), addBody(cube), addBody(), addBody(cube)};
    setVCDBits({{0, 1}, {4, 2}});
    compile();
    EXPECT_EQ(indicesOf(b), (std::vector<int>{-1, -1, 0, -1, 1}));
    MatrixT<bool> expected(2, 2);
    expected.set(1, 0, true);
    EXPECT_EQ(manager.getVCDMatrix().getWords(), expected.getWords());
}

TEST_F(BodyCompile, CollisionMatrixKeepsTheBitsOfLongAndShortRuns) {
    // Colliding bodies in runs of every length, longer than a word and of
    // a few bodies, between bodies without geometry; every pair of them
    // keeps its bit.
    const ProtoRef cube = TestSupport::makeCube();
    std::vector<bool> collides;
    for (int i = 0; i < 150; ++i) {
        const bool gap = i == 70 || i == 90 || i == 93 || i == 95 || i == 96 || i == 140;
        collides.push_back(!gap);
        addBody(gap ? ProtoRef() : cube);
    }
    std::mt19937 rng(5);
    {
        K::VCDMatrixManager m(*project);
        for (std::uint64_t i = 0; i < 150; ++i)
            for (std::uint64_t j = 0; j < 150; ++j)
                if (rng() % 3 == 0 && (collides[i] || collides[j])) m.set(i, j, true);
        m.commit();
    }
    compile();
    std::vector<std::uint64_t> index;
    for (std::uint64_t i = 0; i < 150; ++i)
        if (collides[i]) index.push_back(i);
    const MatrixT<bool>& model = project->getVCDMatrix();
    MatrixT<bool> expected(index.size(), index.size());
    for (std::uint64_t r = 0; r < index.size(); ++r)
        for (std::uint64_t c = 0; c < index.size(); ++c) expected.set(r, c, model.get(index[r], index[c]));
    EXPECT_EQ(manager.getVCDMatrix().getNumColumns(), index.size());
    EXPECT_EQ(manager.getVCDMatrix().getWords(), expected.getWords());
}

TEST_F(BodyCompile, CollisionBodiesAreTheRowsAndColumnsWithABit) {
    // 130 bodies with cubes, rows of 130 bits: words start inside rows, and
    // a word holds the end of one row and the start of the next. Each case
    // sets a few bits; exactly the bodies of their rows and columns collide.
    constexpr std::uint64_t N = 130;
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> bits;
    };
    const Case cases[] = {
        {{{0, 129}}},                      // last column of the first row
        {{{129, 0}}},                      // first column of the last row
        {{{129, 129}}},                    // the last element
        {{{0, 63}, {0, 64}}},              // across the first word's end
        {{{2, 127}, {3, 0}}},              // both rows' parts of one word
        {{{3, 0}, {3, 1}, {77, 66}}},      // a row's start inside a word
        {{{10, 60}, {10, 61}, {10, 129}}}, // a row over three words
        {{{64, 5}, {5, 64}}},
        {{{3, 60}}},  // word 7, the last of the first eight
        {{{3, 122}}}, // word 8, right after them
    };
    const ProtoRef cube = TestSupport::makeCube();
    std::vector<RefT<K::Body>> bodies;
    for (std::uint64_t i = 0; i < N; ++i) bodies.push_back(addBody(cube));
    for (const Case& c : cases) {
        {
            K::VCDMatrixManager m(*project);
            for (std::uint64_t r = 0; r < N; ++r)
                for (std::uint64_t k = 0; k < N; ++k) m.set(r, k, false);
            for (const auto& [r, k] : c.bits) m.set(r, k, true);
            m.commit();
        }
        // A manager of its own for each case.
        TestManager fresh;
        fresh.compile(*project, sink.errors, sink.progress);
        std::vector<bool> expected(N, false);
        for (const auto& [r, k] : c.bits) expected[r] = expected[k] = true;
        std::vector<bool> collide(N, false);
        for (Body* b = std::as_const(fresh.getProject()).getBodies().getFirst().get(); b; b = b->getNext().get())
            for (std::uint64_t i = 0; i < N; ++i)
                if (b->getSrcRef().object.get() == bodies[i].get()) collide[i] = b->getVCDMatIndex() >= 0;
        EXPECT_EQ(collide, expected) << "first bit " << c.bits[0].first << ", " << c.bits[0].second;
    }
}

TEST_F(BodyCompile, TrackFormNeedsNoVerification) {
    // Spheres and no triangles: collision by spheres for a track, but the
    // verified body form finds no geometry.
    const ProtoRef spheres = TestSupport::makeSpheres({{0, 0, 0, 1}});
    addBody(spheres);
    {
        K::VCDMatrixManager m(*project);
        m.set(0, 0, true);
        m.commit();
    }
    EXPECT_EQ(compiler.getCollisionIndex(spheres, 0, 4, false), 4);
    EXPECT_EQ(compiler.getCollisionIndex(ProtoRef(), 0, 4, false), -1);
    // Nothing to collide with, verified or not.
    const ProtoRef empty(new K::BodyProto());
    EXPECT_EQ(compiler.getCollisionIndex(empty, 0, 4, false), -1);
    EXPECT_EQ(compiler.getCollisionIndex(empty, 0, 4, true), -1);
}

TEST_F(BodyCompile, NodeValues) {
    RefT<K::Body> b = addBody(TestSupport::makeCube());
    b->id.set("id1");
    b->name.set("arm");
    b->role.set(2);
    b->mat.set(translation(1, 2, 3, 2));
    b->matProto.set(translation(0.5, 0, 0));
    b->fix.set(true);
    b->alpha.set(0.25);
    b->mixHighlight.set(0.5);
    b->colorHighlight.set(std::vector<double>{1, 0.5, 0});
    b->visible.set(true);
    b->clickable.set(false);
    b->snap.set(true);
    RefT<K::Body> disabled = addBody();
    disabled->disable.set(true);
    compile();
    EXPECT_TRUE(sink.msgs.empty());
    EXPECT_EQ(nodeOf(disabled), nullptr);
    Body* n = nodeOf(b);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getStateId().getValue(), "id1");
    EXPECT_EQ(n->getStateName().getValue(), "arm");
    EXPECT_EQ(n->getStateRole().getValue(), RoleProductProto);
    // Scale dropped, translation kept.
    EXPECT_EQ(n->getStateMat().getValue(), Matrix4x4T<double>(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
    EXPECT_EQ(n->getStateCoG().getValue(), Vector3T<double>(0.5, 0, 0));
    EXPECT_TRUE(n->getStateFix().getValue());
    EXPECT_EQ(n->getStateAlpha().getValue(), 0.25f);
    EXPECT_EQ(n->getStateMixHighlight().getValue(), 0.5f);
    EXPECT_EQ(n->getStateColorHighlight().getValue(), Vector3T<float>(1, 0.5f, 0));
    EXPECT_TRUE(n->getStateVisible().getValue());
    EXPECT_FALSE(n->getStateClickable().getValue());
    EXPECT_EQ(n->getProto().get(), b->bodyProto.get().get());
    EXPECT_EQ(n->getSrcRef().object.get(), b.get());
}

TEST_F(BodyCompile, CentreOfGravity) {
    // An empty prototype has no valid box: the centre is the placement's
    // translation.
    RefT<K::Body> b = addBody();
    b->matProto.set(translation(1, 2, 3));
    EXPECT_EQ(compiler.getBodyCoG(*b, K::BodyProto()), Vector3T<double>(1, 2, 3));
    const ProtoRef box = TestSupport::makeProto(TestSupport::cubeTriangles(0, 2));
    EXPECT_EQ(compiler.getBodyCoG(*b, *box), Vector3T<double>(2, 3, 4));
    b->matProto.set(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_THROW(compiler.getBodyCoG(*b, *box), Ko::ErrorBadMatrix);
}

TEST_F(BodyCompile, RoleZeroIsReportedAndTheNodeMade) {
    RefT<K::Body> b = addBody();
    b->role.set(0);
    b->fix.set(true);
    compile();
    ASSERT_NE(nodeOf(b), nullptr);
    EXPECT_EQ(nodeOf(b)->getStateRole().getValue(), RoleNone);
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{{LogLevelError, b.get(), "", "Missing role! (Neither product nor resource.)"}}));
}

TEST_F(BodyCompile, UnusedSnapJointsAreWarnedOf) {
    struct Case {
        bool snap;
        bool snapAll;
        bool warned;
    };
    for (const Case& c : std::vector<Case>{{false, false, true}, {true, true, true}, {true, false, false}}) {
        CompileSink s;
        RefT<K::Body> b(new K::Body());
        b->role.set(1);
        b->snap.set(c.snap);
        b->snapAll.set(c.snapAll);
        for (int i = 0; i < 3; ++i) b->snapJoints.add(ptr(RefT<K::JointAttach>(new K::JointAttach())));
        Compiler comp(manager, *project, Manager::CompileFunc(), s.errors, s.progress);
        EXPECT_TRUE(comp.compileBody(*b, 0, 0));
        const std::vector<CompileMsg> expected{
            {LogLevelWarn, b.get(), "snapJoints", "3 unused extra values in snapJoints!"}};
        EXPECT_EQ(s.msgs, c.warned ? expected : std::vector<CompileMsg>()) << c.snap << c.snapAll;
        EXPECT_EQ(s.errors.getNum(), 0u);
    }
}

// Declared states.

RefT<K::State> addState(K::Body& body, const std::string& name, const std::string& type) {
    RefT<K::State> state(new K::State());
    state->name.set(name);
    state->type.set(type);
    body.states.add(ptr(state));
    return state;
}

TEST_F(BodyCompile, DeclaredStates) {
    RefT<K::Body> b = addBody();
    b->fix.set(true);
    RefT<K::State> a = addState(*b, "a", "int32");
    RefT<K::State> bad = addState(*b, "b", "]");
    RefT<K::State> off = addState(*b, "c", "double");
    off->disable.set(true);
    off->error.set(true);
    RefT<K::State> clash = addState(*b, "mat", "double");
    compile();
    Body* n = nodeOf(b);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->getStates().find("a"), n->getStates().end());
    EXPECT_EQ(n->getStates().find("a")->second->getType().getId(), TypeIdInt32);
    EXPECT_EQ(n->getStates().find("b"), n->getStates().end());
    EXPECT_EQ(n->getStates().find("c"), n->getStates().end());
    EXPECT_EQ(&*n->getStates().find("mat")->second, &n->getStateMat());
    EXPECT_FALSE(a->error.get());
    EXPECT_TRUE(bad->error.get());
    EXPECT_TRUE(off->error.get());
    EXPECT_TRUE(clash->error.get());
    ASSERT_GE(sink.msgs.size(), 2u);
    EXPECT_EQ(sink.msgs.front().object, bad.get());
    EXPECT_EQ(sink.msgs.front().field, "type");
    // The state factory reports a name in use at the node.
    EXPECT_EQ(sink.msgs.back(), (CompileMsg{LogLevelError, b.get(), "", "Invalid identifier 'mat'!"}));
    EXPECT_EQ(sink.errors.getNum(), sink.msgs.size());

    // Mended, a second compile clears the marks; the disabled one keeps its.
    bad->type.set("int32");
    clash->name.set("d");
    TestManager again;
    CompileSink s;
    again.compile(*project, s.errors, s.progress);
    EXPECT_TRUE(s.msgs.empty());
    EXPECT_FALSE(bad->error.get());
    EXPECT_FALSE(clash->error.get());
    EXPECT_TRUE(off->error.get());
}

} // namespace
} // namespace Ko::Tesu::Sim
