// Kinematic graph queries on small graphs, and the copy of a downstream
// sub-graph.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/KinGraph.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using KObject = Ko::Kest::Object;

/// A project whose bodies and joints are made by name.
struct Graph {
    RefT<Project> p{new Project()};
    std::map<char, RefT<Body>> bodies;
    std::vector<RefT<JointFix>> joints;

    Body& b(char name, bool fix = false) {
        RefT<Body>& body = bodies[name];
        if (!body) {
            body = RefT<Body>(new Body());
            p->bodies.add(PtrT<KObject>(body));
        }
        if (fix) body->fix.set(true);
        return *body;
    }
    Joint& j(char from, char to) {
        RefT<JointFix> joint(new JointFix());
        p->joints.add(PtrT<KObject>(joint));
        if (from) joint->body1.set(PtrT<KObject>(&b(from)));
        if (to) joint->body2.set(PtrT<KObject>(&b(to)));
        joints.push_back(joint);
        return *joint;
    }
    KinNodes nodes(const std::string& bodyNames, std::vector<Joint*> js) {
        KinNodes out;
        for (char c : bodyNames) out.insert(RefT<CoordSys>(&b(c)));
        for (Joint* jt : js) out.insert(RefT<CoordSys>(jt));
        return out;
    }
};

TEST(KinGraph, LoneBody) {
    Graph g;
    Body& a = g.b('a');
    EXPECT_EQ(getKinGraph(a), g.nodes("a", {}));
    EXPECT_EQ(getKinSubGraph(a), g.nodes("a", {}));
    EXPECT_TRUE(getKinSubGraphGrounding(a).empty());
    EXPECT_EQ(getKinSubGraphSubGrounding(a, g.nodes("a", {})), g.nodes("a", {}));
    EXPECT_EQ(getKinSubGraphUngrounded(g.p), g.nodes("a", {}));
    g.b('a', true);
    EXPECT_EQ(getKinSubGraphGrounding(a), g.nodes("a", {}));
    EXPECT_TRUE(getKinSubGraphUngrounded(g.p).empty());
}

TEST(KinGraph, DownstreamFollowsBody1ToBody2) {
    Graph g;
    Joint& up = g.j('u', 'a');
    Joint& ab = g.j('a', 'b');
    Joint& dangling = g.j('a', 0);
    EXPECT_EQ(getKinSubGraph(g.b('a')), g.nodes("ab", {&ab, &dangling}));
    EXPECT_EQ(getKinSubGraph(up), g.nodes("ab", {&up, &ab, &dangling}));
    EXPECT_EQ(getKinGraph(g.b('b')), g.nodes("uab", {&up, &ab, &dangling}));
    // A directed cycle ends.
    Joint& ba = g.j('b', 'a');
    EXPECT_EQ(getKinSubGraph(g.b('a')), g.nodes("ab", {&ab, &dangling, &ba}));
}

TEST(KinGraph, Loops) {
    Graph g;
    EXPECT_TRUE(getKinGraphLoops(g.p).empty());
    Joint& ab = g.j('a', 'b');
    g.j('b', 'c');
    EXPECT_TRUE(getKinGraphLoops(g.p).empty());
    Joint& ab2 = g.j('b', 'a');
    EXPECT_EQ(getKinGraphLoops(g.p), g.nodes("ab", {&ab, &ab2}));
    Joint& self = g.j('d', 'd');
    EXPECT_EQ(getKinGraphLoops(g.p), g.nodes("abd", {&ab, &ab2, &self}));
}

TEST(KinGraph, GroundingTakesLoopsOnTheWayOnly) {
    {
        Graph g;
        Joint& ab = g.j('a', 'b');
        Joint& bg = g.j('b', 'g');
        g.b('g', true);
        // A loop through b and two more bodies that leads nowhere else.
        g.j('b', 'x');
        g.j('x', 'y');
        g.j('y', 'b');
        EXPECT_EQ(getKinSubGraphGrounding(g.b('a')), g.nodes("abg", {&ab, &bg}));
    }
    {
        Graph g;
        Joint& ab = g.j('a', 'b');
        Joint& bg = g.j('b', 'g');
        g.b('g', true);
        Joint& ac = g.j('a', 'c');
        Joint& cb = g.j('c', 'b');
        EXPECT_EQ(getKinSubGraphGrounding(g.b('a')), g.nodes("abcg", {&ab, &bg, &ac, &cb}));
    }
}

TEST(KinGraph, UngroundedPartsOnly) {
    Graph g;
    Joint& free1 = g.j('a', 'b');
    g.j('c', 'd');
    g.b('d', true);
    EXPECT_EQ(getKinSubGraphUngrounded(g.p), g.nodes("ab", {&free1}));
}

TEST(KinGraph, CopyOfADownstreamChain) {
    Graph g;
    RefT<BodyProto> proto(new BodyProto());
    g.b('a').bodyProto.set(PtrT<KObject>(proto));
    Joint& up = g.j('u', 'a');
    Joint& ab = g.j('a', 'b');
    g.j('b', 'c');
    RefT<Frame> f(new Frame());
    g.b('a').frames.add(PtrT<KObject>(f));
    std::vector<RefT<KObject>> c = copyKinSubGraph(g.b('a'));
    ASSERT_EQ(c.size(), 5u);
    RefT<Body> ca{c[0]};
    ASSERT_TRUE(ca);
    EXPECT_EQ(ca->bodyProto.get(), PtrT<KObject>(proto));
    EXPECT_EQ(proto->bodies.getNum(), 2u);
    EXPECT_EQ(ca->frames.getNum(), 0u);
    ASSERT_EQ(ca->joints.getNum(), 1u);
    RefT<Joint> cab{ca->joints.get(0)};
    EXPECT_EQ(cab->body1.get(), PtrT<KObject>(ca));
    EXPECT_NE(cab->body2.get(), PtrT<KObject>(&g.b('b')));
    EXPECT_FALSE(ca->project.get());
    for (const RefT<KObject>& o : c)
        if (RefT<Joint> cj{o}) {
            EXPECT_NE(cj->body1.get(), PtrT<KObject>(&g.b('a')));
            EXPECT_NE(cj->body2.get(), PtrT<KObject>(&g.b('b')));
            EXPECT_NE(cj->body2.get(), PtrT<KObject>(&g.b('c')));
        }
    EXPECT_EQ(g.b('a').joints.getNum(), 2u);
    EXPECT_EQ(up.body2.get(), PtrT<KObject>(&g.b('a')));
    EXPECT_EQ(ab.body2.get(), PtrT<KObject>(&g.b('b')));
    // A joint start: its copy has no body1.
    std::vector<RefT<KObject>> cj = copyKinSubGraph(ab);
    ASSERT_EQ(cj.size(), 4u);
    RefT<Joint> j0{cj[0]};
    ASSERT_TRUE(j0);
    EXPECT_FALSE(j0->body1.get());
    EXPECT_TRUE(j0->body2.get());
}

} // namespace
