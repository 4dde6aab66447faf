// Kinematic graph and snap queries over small cells.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/project/KinGraph.h>

#include "support/Cell.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using Names = std::vector<std::string>;

/// Node sets are ordered by address: compare them by sorted names.
Names names(const NodeSet& set) {
    Names result;
    for (const RefT<Node>& n : set) result.push_back(n->getStateName().getValue());
    std::sort(result.begin(), result.end());
    return result;
}

Names names(const NodeVector& nodes) {
    Names result;
    for (const RefT<Node>& n : nodes) result.push_back(n->getStateName().getValue());
    return result;
}

/// A resource chain r0 -f1-> r1 -ja-> p1 -f2-> p2, the product p1 and p2
/// attached to r1 by the snapping joint ja.
struct Graph : TestSupport::Cell {
    RefT<Body> r0 = body("r0"), r1 = body("r1"), p1 = body("p1", RoleProduct), p2 = body("p2", RoleProduct);
    RefT<JointFix> f1 = joint<JointFix>("f1", r0, r1);
    RefT<JointAttach> ja = joint<JointAttach>("ja", r1, p1, true, false);
    RefT<JointFix> f2 = joint<JointFix>("f2", p1, p2);
};

TEST_F(Graph, SubGraphsStartOnlyAtProductsAndResources) {
    EXPECT_EQ((Names{"f2", "ja", "p1", "p2", "r1"}), names(getKinSubGraph(r1)))
        << "f1, whose body 2 r1 is, is not followed";
    EXPECT_EQ((Names{"f1", "f2", "ja", "p1", "p2", "r0", "r1"}), names(getKinGraph(p2)));
    EXPECT_TRUE(getKinSubGraph(body("none", RoleNone)).empty());
    EXPECT_TRUE(getKinSubGraph(body("proto", RoleProductProto)).empty());
    EXPECT_TRUE(getKinSubGraph(RefT<Body>()).empty());
    EXPECT_EQ((Names{"f2", "ja", "p1", "p2"}), names(getKinSubGraph(RefT<Joint>(ja))));
    // A product joint whose body 2 is a prototype holds only itself.
    RefT<JointAttach> toProto = joint<JointAttach>("toProto", p2, body("proto2", RoleProductProto));
    toProto->getStateRole().set(Step(), RoleProduct);
    EXPECT_EQ((Names{"toProto"}), names(getKinSubGraph(RefT<Joint>(toProto))));
}

TEST_F(Graph, ProductAndResourceParts) {
    EXPECT_EQ((Names{"f2", "ja", "p1", "p2"}), names(getProdKinSubGraph(p2)))
        << "ja is a product joint; r1 beyond it is not a product";
    EXPECT_TRUE(getProdKinSubGraph(r1).empty());
    EXPECT_EQ((Names{"f1", "r0", "r1"}), names(getResKinSubGraph(r0)));
    EXPECT_EQ((Names{"r1"}), names(getResKinSubGraph(r1)));
    EXPECT_TRUE(getResKinSubGraph(p1).empty());
    EXPECT_EQ((Names{"f2", "ja", "p1", "p2"}), names(getProdKinSubGraph(RefT<Joint>(ja))));
    EXPECT_EQ((Names{"f1", "r1"}), names(getResKinSubGraph(RefT<Joint>(f1))));
    EXPECT_TRUE(getResKinSubGraph(RefT<Joint>(ja)).empty());
}

TEST_F(Graph, CyclesEnd) {
    RefT<Body> a = body("a"), b = body("b"), c = body("c");
    joint("ab", a, b);
    joint("bc", b, c);
    joint("ca", c, a);
    EXPECT_EQ((Names{"a", "ab", "b", "bc", "c", "ca"}), names(getKinSubGraph(a)));
    EXPECT_EQ((Names{"a", "ab", "b", "bc", "c", "ca"}), names(getKinGraph(b)));
    EXPECT_EQ((Names{"a", "ab", "b", "bc", "c", "ca"}), names(getResKinSubGraph(c)));
}

TEST_F(Graph, ABodyOnATrackReachesTheTrack) {
    RefT<Track> t = track();
    joint("tfix", r0, RefT<Body>(t));
    RefT<Body> carried = body("carried", RoleProduct);
    joint<JointTrack>("jt", RefT<Body>(t), carried);
    EXPECT_EQ((Names{"carried", "f1", "f2", "ja", "jt", "p1", "p2", "r0", "r1", "tfix", "track"}),
              names(getKinGraph(carried)));
}

TEST_F(Graph, FindSnapJointClimbsToTheFirstSnapJoint) {
    EXPECT_EQ(ja.get(), findSnapJoint(p2).get());
    EXPECT_EQ(ja.get(), findSnapJoint(RefT<Joint>(f2)).get());
    EXPECT_EQ(ja.get(), findSnapJoint(RefT<Joint>(ja)).get()) << "a snap joint finds itself";
    EXPECT_FALSE(findSnapJoint(r1));
    EXPECT_FALSE(findSnapJoint(RefT<Joint>(f1)));
    EXPECT_FALSE(findSnapJoint(RefT<Body>()));
    // In a cycle above the body the climb ends too.
    RefT<Body> a = body("a"), b = body("b");
    joint("ab", a, b);
    joint("ba", b, a);
    EXPECT_FALSE(findSnapJoint(a));
}

TEST_F(Graph, SnapOfJointsAndNodes) {
    RefT<Buffer> buf = buffer("buf", r1);
    EXPECT_TRUE(canSnap(RefT<Joint>(ja)));
    EXPECT_FALSE(canSnap(RefT<Joint>(f1)));
    EXPECT_FALSE(canSnap(RefT<Joint>()));
    EXPECT_TRUE(canSnap(RefT<Joint>(ja), RefT<Node>(buf))) << "a product's joint into a buffer";
    EXPECT_FALSE(canSnap(RefT<Joint>(ja), RefT<Node>(r0)));
    EXPECT_FALSE(canSnap(RefT<Joint>(ja), RefT<Node>()));

    RefT<JointTrack> jt = joint<JointTrack>("jt", RefT<Body>(), body("c", RoleProduct), 0.0, false, true, false);
    RefT<Track> t = track();
    EXPECT_FALSE(canSnap(RefT<Joint>(jt), RefT<Node>(t))) << "not among its tracks";
    jt->getSnapTracks().insert(PtrT<Body>(t));
    EXPECT_TRUE(canSnap(RefT<Joint>(jt), RefT<Node>(t)));
    EXPECT_FALSE(canSnap(RefT<Joint>(jt), RefT<Node>(buf)));
}

TEST_F(Graph, MatchSnapJointOffersBuffersToProducts) {
    RefT<Buffer> open(new Buffer(project, SrcRef(), "open", "open", PtrT<Body>(r0), Matrix4x4T<double>(), true, true));
    RefT<Buffer> closed = buffer("closed", r0);
    RefT<Buffer> chosen(new Buffer(project, SrcRef(), "chosen", "chosen", PtrT<Body>(r0), Matrix4x4T<double>(), true,
                                   false, {PtrT<Joint>(f1)}));
    EXPECT_EQ((Names{"open"}), names(matchSnapJoint(RefT<Joint>(ja), project)));
    ja->getStateOrigin().set(Step(), PtrT<Joint>(f1));
    EXPECT_EQ((Names{"open", "chosen"}), names(matchSnapJoint(RefT<Joint>(ja), project)));
    const NodeVector given{RefT<Node>(chosen), RefT<Node>(), RefT<Node>(r0), RefT<Node>(open)};
    EXPECT_EQ((Names{"chosen", "open"}), names(matchSnapJoint(RefT<Joint>(ja), given)));
    // A prototype's joint that snaps is offered nothing.
    ja->getStateRole().set(Step(), RoleProductProto);
    EXPECT_TRUE(matchSnapJoint(RefT<Joint>(ja), project).empty());
}

TEST_F(Graph, MatchSnapJointNeverOffersAResourceItsOwnSubGraph) {
    // Bodies that accept every snapping joint.
    auto open = [&](const std::string& name) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, RoleResource, Matrix4x4T<double>(),
                                   Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                   RefT<Ko::Tesu::Kest::BodyProto>(), -1, false, false, true, true));
    };
    // The resource r2 -fr-> r3 hangs by jr, which snaps onto every body.
    RefT<Body> r2 = open("r2"), r3 = open("r3"), r4 = open("r4"), closed = body("closed");
    RefT<JointAttach> jr = joint<JointAttach>("jr", RefT<Body>(), r2, true, true);
    joint("fr", r2, r3);
    std::vector<Track::Vtx> vtcs(2);
    vtcs[1].pos = Vector3T<double>(1, 0, 0);
    RefT<Track> openTrack(new Track(project, SrcRef(), "openTrack", "openTrack", {Track::Line}, vtcs, {}, RoleResource,
                                    Matrix4x4T<double>(), Vector3T<double>(0, 0, 0), false, false,
                                    Vector3T<float>(0, 0, 0), 1.0f, 0.0f, 1e-3, RefT<Ko::Tesu::Kest::BodyProto>(), -1,
                                    false, false, true, true));
    EXPECT_EQ((Names{"r4"}), names(matchSnapJoint(RefT<Joint>(jr), project)))
        << "not its own r2 and r3, not a closed body, not a track, which takes track joints only";
    const NodeVector given{RefT<Node>(r3), RefT<Node>(r4), RefT<Node>(r2), RefT<Node>(closed), RefT<Node>(r4)};
    EXPECT_EQ((Names{"r4", "r4"}), names(matchSnapJoint(RefT<Joint>(jr), given)));

    // A track joint of a resource may snap onto any body that accepts it,
    // a track or another.
    RefT<JointTrack> jt = joint<JointTrack>("jt", RefT<Body>(), open("r5"), 0.0, false, true, true);
    EXPECT_EQ((Names{"r2", "r3", "r4", "openTrack"}), names(matchSnapJoint(RefT<Joint>(jt), project)));
    // Without its snap flag a joint is offered nothing.
    RefT<JointAttach> still = joint<JointAttach>("still", RefT<Body>(), open("r6"), false, true);
    EXPECT_TRUE(matchSnapJoint(RefT<Joint>(still), project).empty());
}

/// A prototype whose box spans [-0.5, 0.5] on every axis; empty for `empty`.
RefT<Ko::Tesu::Kest::BodyProto> proto(bool empty = false) {
    RefT<Ko::Tesu::Kest::BodyProto> p(new Ko::Tesu::Kest::BodyProto());
    Ko::Tesu::Kest::BodyProto::GeoManager m(*p, "geo");
    if (!empty) m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::vector<float>{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f});
    m.commit();
    return p;
}

/// Products on the track: `carried` at x = 1 (its middle), touched by
/// `other` at `hint`.
struct Accumulate : TestSupport::Cell {
    RefT<Track> t = track();
    RefT<Body> other = body("other");

    RefT<Body> placed(const std::string& name, Role role, const RefT<Ko::Tesu::Kest::BodyProto>& p, double x) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, role, Matrix4x4T<double>::makeTranslation({x, 0, 0}),
                                   Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f, p));
    }
    void touch(const RefT<Body>& b, double x) {
        b->getStateCollisions().set(Step(), {PtrT<Body>(other)});
        b->getStateCollisionHints().set(Step(), {Vector3T<double>(x, 0, 0)});
    }
    RefT<JointTrack> carry(const RefT<Body>& b, double value) {
        RefT<JointTrack> j = joint<JointTrack>("jt", RefT<Body>(t), b, value);
        return j;
    }
};

TEST_F(Accumulate, ATouchInFrontOfTheMiddleStops) {
    struct Case {
        const char* what;
        double hint;
        bool reverse;
        bool stops;
    };
    const Case cases[] = {
        {"in front", 1.4, false, true},
        {"behind", 0.6, false, false},
        {"exactly at the middle", 1.0, false, false},
        {"in front when reversed", 0.6, true, true},
        {"behind when reversed", 1.4, true, false},
    };
    for (const Case& c : cases) {
        RefT<Body> b = placed("b", RoleProduct, proto(), 1.0);
        RefT<JointTrack> j = carry(b, 1.0);
        touch(b, c.hint);
        EXPECT_EQ(c.stops, accumulateOnTrack(*t, *j, c.reverse)) << c.what;
    }
}

TEST_F(Accumulate, TheGroupHangsTogetherButStopsAtTrackJoints) {
    // The carried body has no geometry; a body fixed to it is touched.
    RefT<Body> b = placed("b", RoleProduct, RefT<Ko::Tesu::Kest::BodyProto>(), 1.0);
    RefT<Body> load = placed("load", RoleProduct, proto(), 1.0);
    joint("fix", b, load);
    RefT<JointTrack> j = carry(b, 1.0);
    touch(load, 1.4);
    EXPECT_TRUE(accumulateOnTrack(*t, *j, false));

    // Another product on the same track is touched in front, but it is not
    // part of the group: the walk does not cross the track joints.
    RefT<Body> c = placed("c", RoleProduct, RefT<Ko::Tesu::Kest::BodyProto>(), 1.0);
    RefT<Body> d = placed("d", RoleProduct, proto(), 2.0);
    RefT<JointTrack> jc = carry(c, 1.0);
    carry(d, 1.8);
    touch(d, 2.4);
    EXPECT_FALSE(accumulateOnTrack(*t, *jc, false));
}

TEST_F(Accumulate, EveryBodyOfALargeGroupIsTested) {
    // Twenty bodies in a ring: more than a small group holds, each joint met
    // from both of its sides.
    struct Case {
        const char* what;
        std::size_t touched;
        double hint;
        bool stops;
    };
    const Case cases[] = {
        {"the carried body", 0, 1.4, true},
        {"the farthest body", 10, 1.4, true},
        {"the body before it in the ring", 19, 1.4, true},
        {"that body, touched behind", 19, 0.6, false},
    };
    constexpr std::size_t n = 20;
    for (const Case& c : cases) {
        std::vector<RefT<Body>> ring;
        for (std::size_t i = 0; i < n; ++i) ring.push_back(placed("r" + std::to_string(i), RoleProduct, proto(), 1.0));
        for (std::size_t i = 0; i < n; ++i) joint("ring" + std::to_string(i), ring[i], ring[(i + 1) % n]);
        RefT<JointTrack> j = carry(ring[0], 1.0);
        touch(ring[c.touched], c.hint);
        EXPECT_EQ(c.stops, accumulateOnTrack(*t, *j, false)) << c.what;
    }
}

TEST_F(Accumulate, PrototypesAndBodiesWithoutABoxNeverStop) {
    RefT<Body> proto1 = placed("proto1", RoleProductProto, proto(), 1.0);
    touch(proto1, 1.4);
    EXPECT_FALSE(accumulateOnTrack(*t, *carry(proto1, 1.0), false)) << "a carried prototype";

    // An empty box has no middle; placed far from the origin, the touch lies
    // behind the body whatever the box would compare it with.
    RefT<Body> empty = placed("empty", RoleProduct, proto(true), -5.0);
    touch(empty, 1.4);
    EXPECT_FALSE(accumulateOnTrack(*t, *carry(empty, 1.0), false));
}

} // namespace
} // namespace Ko::Tesu::Sim
