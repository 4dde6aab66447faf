// The concrete sensors: buffers and bodies within a distance, track joints on
// a stretch of a track, and bodies touching a volume.
#include <koMath3d/Error.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/FlowCell.h"
#include "support/TestNodes.h"
#include "support/TrackGroups.h"
#include "support/VCDCell.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using M = Matrix4x4T<double>;
using Nodes = std::vector<const void*>;
using Doubles = std::vector<double>;

// Expected as the closest distance when no candidate was measured.
constexpr double Inf = std::numeric_limits<double>::infinity();

template <class X>
Nodes nodes(const std::vector<PtrT<X>>& values) {
    Nodes out;
    for (const PtrT<X>& p : values) out.push_back(p.get());
    return out;
}

// ---------------------------------------------------------------- buffers

struct BufferSensor : TestSupport::FlowCell {
    // Declared first because the buffers below are built on it. Their own order matters as well:
    // checkAll reports b1 ahead of b2.
    RefT<Body> resource = body("R");
    /// The sensor's own buffer at the origin; the others 3 along x, which
    /// b1 reaches turned half round z, and 3 back along x.
    RefT<Buffer> b0 = bufferAt("b0", resource, M());
    // The rotation applies first, about the buffer's own origin, and the shift second. The
    // buffer's point (1, 0, 0) thus goes to (-1, 0, 0) and on to (2, 0, 0), while its origin lies
    // at (3, 0, 0).
    RefT<Buffer> b1 =
        bufferAt("b1", resource, M::makeTranslation({3, 0, 0}) * M::makeRotation({0, 0, 1}, DegreeT<double>(180.0)));
    RefT<Buffer> b2 = bufferAt("b2", resource, M::makeTranslation({-3, 0, 0}));
    // Nearer to the own buffer than b1 and b2 but never filled, so it would come out as the
    // closest if empty buffers counted.
    RefT<Buffer> empty = bufferAt("empty", resource, M::makeTranslation({0.5, 0, 0}));

    RefT<SensorBuffer> sensor(const std::vector<RefT<Buffer>>& candidates, double threshold, bool checkAll = false) {
        std::vector<PtrT<Buffer>> list(candidates.begin(), candidates.end());
        return RefT<SensorBuffer>(new SensorBuffer(project, SrcRef(), "s", "s", *b0, threshold, checkAll, list));
    }
    // `output` and `distances` run in parallel: entry i of one belongs to entry i of the other.
    // The closest buffer is separate and need not be in `output`.
    static void expect(SensorBuffer& s, const Nodes& output, const Doubles& distances, const void* closest,
                       double distanceClosest) {
        EXPECT_EQ(output, nodes(s.getStateOutput().getValues()));
        EXPECT_EQ(distances, s.getStateDistances().getValues());
        EXPECT_EQ(closest, s.getStateClosest().getValue().get());
        EXPECT_EQ(distanceClosest, s.getStateDistanceClosest().getValue());
    }
};

TEST_F(BufferSensor, MeasuresTheCentreOfGravityAgainstTheOwnBuffer) {
    // With the centre of gravity 1 along x, b1's product puts it at (2, 0,
    // 0) and the own buffer at (1, 0, 0); b2's puts it 3 from there.
    for (const RefT<Buffer>& buf : {b1, b2})
        fill(buf)->getStateBody2().getValue()->getStateCoG().set(Step(), {1, 0, 0});
    // Measured between origins, b1 and b2 would both be 3 away and a threshold of 2 would admit
    // neither. Through the centre of gravity b1 comes to 1 and passes; b2 stays at 3.
    RefT<SensorBuffer> s = sensor({empty, b2, b1}, 2);
    s->eval();
    expect(*s, {b1.get()}, {1}, b1.get(), 1);
}

// The threshold filters the two lists but not the closest entry: with threshold 0 the lists are
// empty and b1 is still named at 3. A distance has to be below the threshold, so 3 against 3
// fails. The closest entry gives way to a smaller distance, not to an equal one.
TEST_F(BufferSensor, Candidates) {
    struct Case {
        const char* what;
        bool fillOwn;
        std::vector<RefT<Buffer>> candidates;
        double threshold;
        Nodes output;
        Doubles distances;
        const void* closest;
        double distanceClosest;
    };
    fill(b1);
    fill(b2);
    const Case cases[] = {
        {"empty buffers never count", false, {empty}, 10, {}, {}, nullptr, Inf},
        {"ties go to the first", false, {empty, b2, b1}, 10, {b2.get(), b1.get()}, {3, 3}, b2.get(), 3},
        {"threshold 0 still names the closest", false, {b1, b2}, 0, {}, {}, b1.get(), 3},
        {"the threshold is strict", false, {b1}, 3, {}, {}, b1.get(), 3},
        {"listed twice, reported twice", false, {b1, b1}, 5, {b1.get(), b1.get()}, {3, 3}, b1.get(), 3},
        {"the own buffer counts at 0", true, {b1, b0}, 1, {b0.get()}, {0}, b0.get(), 0},
        {"an earlier 0 stays closest", true, {b0, b0}, 1, {b0.get(), b0.get()}, {0, 0}, b0.get(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The own buffer, once filled, stays filled, so the second such case must not fill it
        // again. The cases before them run with it empty, which shows that the sensor needs its
        // position and not its product.
        if (c.fillOwn && !b0->getStateProduct().getValue().get()) fill(b0);
        RefT<SensorBuffer> s = sensor(c.candidates, c.threshold);
        s->eval();
        expect(*s, c.output, c.distances, c.closest, c.distanceClosest);
    }
}

// b2 is filled first, yet b1 leads the output and wins the tie, because the order is that of the
// buffers in the project. With checkAll off the sensor falls back to its own candidate list, empty
// here, and clears the former results.
TEST_F(BufferSensor, CheckAllTakesTheProjectsBuffersInListOrder) {
    fill(b2);
    fill(b1);
    RefT<SensorBuffer> s = sensor({}, 10, true);
    s->eval();
    expect(*s, {b1.get(), b2.get()}, {3, 3}, b1.get(), 3);
    s->getStateCheckAll().set(Step(), false);
    s->eval();
    expect(*s, {}, {}, nullptr, Inf);
}

// The first evaluation fills the outputs so that the second can show them being cleared. The
// decoded sensor arrives at the same result differently: it has a candidate and a threshold but no
// own buffer.
TEST_F(BufferSensor, WithoutABufferOrItsResourceNothingIsMeasured) {
    fill(b1);
    RefT<SensorBuffer> s = sensor({b1}, 10);
    s->eval();
    expect(*s, {b1.get()}, {3}, b1.get(), 3);
    b0->getStateResource().set(Step(), PtrT<Body>());
    s->eval();
    expect(*s, {}, {}, nullptr, Inf);

    RefT<SensorBuffer> decoded(new SensorBuffer(project, SrcRef()));
    decoded->getStateBuffers().set(Step(), {PtrT<Buffer>(b1)});
    decoded->getStateThreshold().set(Step(), 10.0);
    decoded->eval();
    expect(*decoded, {}, {}, nullptr, Inf);
}

// Element 15 is the last one on the diagonal; at zero the frame's origin cannot be brought back to
// a finite point. The exception comes before the first write, so the results of the earlier
// evaluation remain complete.
TEST_F(BufferSensor, AFrameThatProjectsToInfinityWritesNothing) {
    fill(b1);
    RefT<SensorBuffer> s = sensor({b1}, 10);
    s->eval();
    M flat;
    flat.m[15] = 0;
    b0->getStateMatL().set(Step(), flat);
    EXPECT_THROW(s->eval(), ErrorBadMatrix);
    expect(*s, {b1.get()}, {3}, b1.get(), 3);
}

// ---------------------------------------------------------------- distances

struct DistanceSensor : TestSupport::FlowCell {
    // Off the origin, so that a distance taken from the world origin instead of from this body
    // would give other numbers: c would be about 5.2 away, not 5.
    RefT<Body> own = body("own", RoleResource, M::makeTranslation({1, 1, 0}));
    /// a is 2 away, turned; b 2 away the other way; c 5 away.
    RefT<Body> a =
        body("a", RoleResource, M::makeTranslation({3, 1, 0}) * M::makeRotation({1, 0, 0}, DegreeT<double>(90.0)));
    RefT<Body> b = body("b", RoleResource, M::makeTranslation({1, -1, 0}));
    RefT<Body> c = body("c", RoleResource, M::makeTranslation({1, 1, 5}));

    RefT<SensorDistance> sensor(const std::vector<RefT<Body>>& candidates, double threshold, bool checkAll = false) {
        std::vector<PtrT<Body>> list(candidates.begin(), candidates.end());
        return RefT<SensorDistance>(new SensorDistance(project, SrcRef(), "s", "s", *own, threshold, checkAll, list));
    }
};

// a lies 2 along x and b 2 against y, so which of them is closest depends on the order alone: b
// when {c, b, a} is given, a with checkAll, which follows the project's order. The rotation of a
// has no influence, as origins are measured. The own body would be nearest at 0 and is left out,
// unlike the own buffer of SensorBuffer.
TEST_F(DistanceSensor, Candidates) {
    struct Case {
        const char* what;
        std::vector<RefT<Body>> candidates;
        bool checkAll;
        double threshold;
        Nodes output;
        Doubles distances;
        const void* closest;
        double distanceClosest;
    };
    const Case cases[] = {
        {"origins only; ties go to the first", {c, b, a}, false, 3, {b.get(), a.get()}, {2, 2}, b.get(), 2},
        {"threshold 0 still names the closest", {c, a}, false, 0, {}, {}, a.get(), 2},
        {"listed twice, reported twice", {c, c}, false, 6, {c.get(), c.get()}, {5, 5}, c.get(), 5},
        {"the own body is skipped", {own, c}, false, 6, {c.get()}, {5}, c.get(), 5},
        {"checkAll: the project's bodies but the own one",
         {},
         true,
         6,
         {a.get(), b.get(), c.get()},
         {2, 2, 5},
         a.get(),
         2},
        {"no candidates", {}, false, 6, {}, {}, nullptr, Inf},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RefT<SensorDistance> s = sensor(k.candidates, k.threshold, k.checkAll);
        s->eval();
        EXPECT_EQ(k.output, nodes(s->getStateOutput().getValues()));
        EXPECT_EQ(k.distances, s->getStateDistances().getValues());
        EXPECT_EQ(k.closest, s->getStateClosest().getValue().get());
        EXPECT_EQ(k.distanceClosest, s->getStateDistanceClosest().getValue());
    }
}

TEST_F(DistanceSensor, WithoutABodyTheListsEmpty) {
    RefT<SensorDistance> s = sensor({a}, 3);
    s->eval();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
    s->getStateBody().set(Step(), PtrT<Body>());
    s->eval();
    EXPECT_TRUE(s->getStateOutput().getValues().empty());
    EXPECT_TRUE(s->getStateDistances().getValues().empty());
    EXPECT_EQ(nullptr, s->getStateClosest().getValue().get());
    EXPECT_EQ(Inf, s->getStateDistanceClosest().getValue());
}

// ---------------------------------------------------------------- tracks

struct TrackSensor : TestSupport::GroupCell {
    // The track is 10 long, so a value counted from the end is 10 plus the negative number.
    RefT<Track> track = straight("t", {0, 0, 0}, {10, 0, 0});
    unsigned numJoints = 0;

    RefT<JointTrack> on(const RefT<Track>& t, double value) {
        const std::string name = "p" + std::to_string(++numJoints);
        return joint<JointTrack>(name, t, body(name, RoleProduct), value, true);
    }
    // Unlike in the other fixtures, checkAll is on by default, so a sensor without a list looks at
    // the project's joints.
    RefT<SensorTrack> sensor(double v1, double v2, const std::vector<PtrT<Joint>>& joints = {}, bool checkAll = true) {
        return RefT<SensorTrack>(new SensorTrack(project, SrcRef(), "s", "s", *track, v1, v2, checkAll, joints));
    }
};

// Negative values count back from the end; the results are held within 0 to 10 and put in order.
// -1 gives 10 - 1 = 9; 12 and 3 give 3 to 10; -20 gives -10, which becomes 0. The sign of zero
// matters: -0.0 is the end and 0.0 the begin, which a plain v < 0 cannot tell apart.
TEST_F(TrackSensor, TheStretchCountsSignedValuesFromTheEndAndKeepsBothEnds) {
    struct Case {
        const char* what;
        double v1, v2;
        double lo, hi;
        std::vector<unsigned> inside; // indices into the joints at 0, 3, 4, 9, 10
    };
    const Case cases[] = {
        {"-1 and -0 from the end", -1, -0.0, 9, 10, {3, 4}},
        {"beyond the end, descending", 12, 3, 3, 10, {1, 2, 3, 4}},
        {"before the begin", -20, 0, 0, 0, {0}},
        {"one point", 4, 4, 4, 4, {2}},
        {"+0 is the begin", 0.0, 3, 0, 3, {0, 1}},
    };
    std::vector<RefT<JointTrack>> joints;
    for (double v : {0.0, 3.0, 4.0, 9.0, 10.0}) joints.push_back(on(track, v));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<SensorTrack> s = sensor(c.v1, c.v2);
        const auto [lo, hi] = s->getRange();
        EXPECT_EQ(c.lo, lo);
        EXPECT_EQ(c.hi, hi);
        s->eval();
        Nodes expected;
        for (unsigned i : c.inside) expected.push_back(joints[i].get());
        EXPECT_EQ(expected, nodes(s->getStateOutput().getValues()));
    }
}

// From a given list the sensor drops what is no joint of its track, null entries included, and
// keeps order and repeats. With checkAll each joint appears once, a before b: that is the order of
// creation, not the position on the track, where b at 1 lies ahead of a at 2.
TEST_F(TrackSensor, OnlyTrackJointsOfTheTrackInCandidateOrder) {
    RefT<Track> other = straight("o", {0, 5, 0}, {10, 5, 0});
    RefT<JointTrack> a = on(track, 2), b = on(track, 1), elsewhere = on(other, 2);
    RefT<JointFix> fix = joint<JointFix>("fix", RefT<Body>(track), body("f"));
    RefT<SensorTrack> s = sensor(
        0, 5, {PtrT<Joint>(b), PtrT<Joint>(elsewhere), PtrT<Joint>(fix), PtrT<Joint>(), PtrT<Joint>(a), PtrT<Joint>(b)},
        false);
    s->eval();
    EXPECT_EQ((Nodes{b.get(), a.get(), b.get()}), nodes(s->getStateOutput().getValues()));
    s->getStateCheckAll().set(Step(), true);
    s->eval();
    EXPECT_EQ((Nodes{a.get(), b.get()}), nodes(s->getStateOutput().getValues()));
}

// Without a track the sensor leaves "output" alone, whereas the buffer, distance and volume
// sensors clear theirs.
TEST_F(TrackSensor, NoTrackNoChange) {
    RefT<JointTrack> a = on(track, 2);
    RefT<SensorTrack> s = sensor(0, 5);
    s->eval();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
    // A body that is no track: the range is empty and "output" stays.
    s->getStateTrack().set(Step(), PtrT<Body>(body("plain")));
    EXPECT_EQ((std::pair<double, double>(0, 0)), s->getRange());
    s->eval();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
}

TEST_F(TrackSensor, TheStepEvaluatesTheSensorOnlyWhileItIsOn) {
    RefT<JointTrack> a = on(track, 2);
    RefT<SensorTrack> s = sensor(0, 5);
    manager.step();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
    const Step stamp = s->getStateOutput().getStep();
    s->getStateOn().set(Step(), false);
    // Moves the joint out of the stretch from 0 to 5. The sensor is off, so its output keeps the
    // joint until it is switched on again and a step runs.
    a->getStateValue().set(Step(), 7.0);
    manager.step();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
    EXPECT_EQ(stamp.get(), s->getStateOutput().getStep().get());
    s->getStateOn().set(Step(), true);
    manager.step();
    EXPECT_EQ(Nodes{}, nodes(s->getStateOutput().getValues()));
}

// A bound state takes its value from the expression, so the sensor's write throws instead of
// replacing it; the message names the state.
TEST_F(TrackSensor, AnOutputBoundToAnExpressionIsNotWritten) {
    on(track, 2);
    RefT<SensorTrack> s = sensor(0, 5);
    s->getStateOutput().bindExpr(RefT<ExprT<TypeArray>>(new TestSupport::ArrayLeaf(
        RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdJoint>>::get()), TestSupport::makeArray<TypeIdJoint>({}))));
    EXPECT_EQ("Illegal write access to a state 'output' bound to expression!",
              TestSupport::errorText([&] { s->eval(); }));
}

// ---------------------------------------------------------------- volumes

struct VolumeSensor : TestSupport::VCDCell {
    TestSupport::ProtoRef cube = TestSupport::makeCube();

    RefT<Body> plain(const std::string& name, const RefT<Body>& origin = RefT<Body>()) {
        RefT<Body> b = body(name, origin ? RoleProduct : RoleResource);
        if (origin) b->getStateOrigin().set(Step(), PtrT<Body>(origin));
        return b;
    }
    static std::vector<PtrT<Body>> list(std::initializer_list<RefT<Body>> bodies) {
        return std::vector<PtrT<Body>>(bodies.begin(), bodies.end());
    }
    RefT<SensorVolumeCollision> sensor(Body& body, std::initializer_list<RefT<Body>> filter, bool checkAll = false) {
        return RefT<SensorVolumeCollision>(
            new SensorVolumeCollision(project, SrcRef(), "s", "s", body, checkAll, list(filter)));
    }
};

// The first index of the matrix belongs to the recording body and the second to the recorded one,
// following the last argument of protoBody(). The cubes stand alike in both cases, so the bit
// alone decides: (0, 1) lets the volume list b, while (1, 0) lets b list the volume, which this
// sensor does not look at.
TEST_F(VolumeSensor, OnlyWhatTheBodyRecordsIsReported) {
    struct Case {
        const char* what;
        std::pair<int, int> bit;
        bool reported;
    };
    const Case cases[] = {
        {"the volume records the body", {0, 1}, true},
        {"only the body records the volume", {1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatrixT<bool> m(2, 2);
        m.set(std::uint64_t(c.bit.first), std::uint64_t(c.bit.second), true);
        manager.setVCDMatrix(m);
        RefT<Body> volume = protoBody("v", cube, M(), 0), b = protoBody("b", cube, M::makeTranslation({0.9, 0, 0}), 1);
        RefT<SensorVolumeCollision> s = sensor(*volume, {}, true);
        // One step suffices: the collisions are found before the sensors are evaluated.
        manager.step();
        EXPECT_EQ(c.reported ? Nodes{b.get()} : Nodes{}, nodes(s->getStateOutput().getValues()));
        // The next case creates bodies with the same names and places, and leftovers would collide
        // with them.
        project.removeBody(volume);
        project.removeBody(b);
    }
}

// The collision list is written by hand, without a step. {c, gone, a, c, b, a} becomes a, b, c:
// sorted by creation, repeats merged and the removed body left out.
TEST_F(VolumeSensor, SortsByCreationDropsRepeatsAndDeadEntries) {
    RefT<Body> volume = plain("v"), a = plain("a"), b = plain("b"), c = plain("c");
    RefT<Body> gone = plain("gone");
    volume->getStateCollisions().set(Step(), list({c, gone, a, c, b, a}));
    project.removeBody(gone);
    // The local reference has to go as well, or the body would outlive its removal and its entry
    // in the collision list would not be dead.
    gone.reset();
    RefT<SensorVolumeCollision> s = sensor(*volume, {}, true);
    s->eval();
    EXPECT_EQ((Nodes{a.get(), b.get(), c.get()}), nodes(s->getStateOutput().getValues()));
    // The filter keeps the order of creation, not its own.
    s->getStateCheckAll().set(Step(), false);
    s->getStateBodies().set(Step(), list({c, a}));
    s->eval();
    EXPECT_EQ((Nodes{a.get(), c.get()}), nodes(s->getStateOutput().getValues()));
}

// A body is compared by its origin, or by itself if it has none, and the filter's entries are
// treated alike. P, P1 and P2 stand for P, so filtering by P or by P2 gives these three. P11
// stands for P1, while P1 itself stands for P; filtering by P11 therefore finds P11 alone. An
// empty entry must not match P or Q, whose origin is empty too.
TEST_F(VolumeSensor, TheFilterMatchesCopiesThroughTheirOrigin) {
    RefT<Body> volume = plain("v"), proto = plain("P"), other = plain("Q");
    RefT<Body> copy1 = plain("P1", proto), copy2 = plain("P2", proto), copyOfCopy = plain("P11", copy1);
    volume->getStateCollisions().set(Step(), list({proto, other, copy1, copy2, copyOfCopy}));
    struct Case {
        const char* what;
        std::vector<PtrT<Body>> filter;
        Nodes output;
    };
    const Case cases[] = {
        {"the prototype", list({proto}), {proto.get(), copy1.get(), copy2.get()}},
        {"a copy stands for its prototype", list({copy2}), {proto.get(), copy1.get(), copy2.get()}},
        {"one step of origin only", list({copyOfCopy}), {copyOfCopy.get()}},
        {"empty entries match nothing", list({RefT<Body>()}), {}},
        {"the other", list({other}), {other.get()}},
    };
    // An empty filter with checkAll off reports nothing; it does not mean "no restriction".
    RefT<SensorVolumeCollision> s = sensor(*volume, {});
    s->eval();
    EXPECT_TRUE(s->getStateOutput().getValues().empty());
    // Each change of "bodies" takes effect at the next evaluation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->getStateBodies().set(Step(), c.filter);
        s->eval();
        EXPECT_EQ(c.output, nodes(s->getStateOutput().getValues()));
    }
}

TEST_F(VolumeSensor, NoBodyNothingReported) {
    RefT<Body> volume = plain("v"), a = plain("a");
    volume->getStateCollisions().set(Step(), list({a}));
    RefT<SensorVolumeCollision> s = sensor(*volume, {}, true);
    s->eval();
    EXPECT_EQ(Nodes{a.get()}, nodes(s->getStateOutput().getValues()));
    s->getStateBody().set(Step(), PtrT<Body>());
    s->eval();
    EXPECT_TRUE(s->getStateOutput().getValues().empty());
}

// ---------------------------------------------------------------- kinds

/// The flags of a sensor's states in the compiler's, the decoder's and the
/// image's sensor, '1' read-only; an image takes the bound flag of an
/// unbound state here.
struct FlagRow {
    const char* state;
    // Indexed by the `kind` of expectFlags(); "101" thus is writable in the decoded sensor alone.
    const char* flags;
};

void expectFlags(const Node& node, unsigned kind, const std::vector<FlagRow>& rows, const std::string& what) {
    for (const FlagRow& row : rows) {
        const auto it = node.getStates().find(row.state);
        ASSERT_NE(node.getStates().end(), it) << what << " " << row.state;
        EXPECT_EQ(row.flags[kind] == '1', it->second->isReadOnly()) << what << " " << row.state << " kind " << kind;
    }
}

struct SensorKinds : TestSupport::FlowCell {
    ProjectImg image{manager, 0};

    /// Checks the compiler's sensor `s`, its image and a decoded sensor of
    /// the same class.
    template <class S>
    void expectKinds(const RefT<S>& s, const std::vector<FlagRow>& own, const std::string& what) {
        std::vector<FlagRow> rows{{"on", "000"}, {"object", "100"}};
        rows.insert(rows.end(), own.begin(), own.end());
        RefT<S> decoded(new S(project, SrcRef()));
        RefT<Node> img = s->cloneImg(image, 0);
        ASSERT_NE(nullptr, dynamic_cast<S*>(img.get())) << what;
        expectFlags(*s, 0, rows, what);
        expectFlags(*decoded, 1, rows, what);
        expectFlags(*img, 2, rows, what);
        for (const Sensor* x : {static_cast<const Sensor*>(s.get()), static_cast<const Sensor*>(decoded.get())})
            EXPECT_EQ(TypeIdSensor, x->getTypeId()) << what;
        EXPECT_TRUE(decoded->getStateOn().getValue()) << what;
    }
};

// The strings differ between the classes even for states of the same name: "closest" is read-only
// in a decoded SensorDistance but writable in a decoded SensorBuffer.
TEST_F(SensorKinds, FlagsOfTheThreeConstructors) {
    RefT<Body> r = body("r");
    RefT<Buffer> b = buffer("b", r);
    RefT<Track> t = track();
    expectKinds(RefT<SensorBuffer>(new SensorBuffer(project, SrcRef(), "sb", "sb", *b, 1, false, {})),
                {{"buffer", "101"},
                 {"threshold", "000"},
                 {"checkAll", "000"},
                 {"buffers", "000"},
                 {"output", "100"},
                 {"distances", "100"},
                 {"closest", "101"},
                 {"distanceClosest", "101"}},
                "buffer");
    expectKinds(RefT<SensorDistance>(new SensorDistance(project, SrcRef(), "sd", "sd", *r, 1, false, {})),
                {{"body", "111"},
                 {"threshold", "000"},
                 {"checkAll", "000"},
                 {"bodies", "000"},
                 {"output", "100"},
                 {"distances", "100"},
                 {"closest", "111"},
                 {"distanceClosest", "111"}},
                "distance");
    expectKinds(RefT<SensorTrack>(new SensorTrack(project, SrcRef(), "st", "st", *t, 0, 1, false, {})),
                {{"track", "111"},
                 {"value1", "000"},
                 {"value2", "000"},
                 {"checkAll", "000"},
                 {"joints", "000"},
                 {"output", "100"}},
                "track");
    expectKinds(RefT<SensorVolumeCollision>(new SensorVolumeCollision(project, SrcRef(), "sv", "sv", *r, false, {})),
                {{"body", "111"}, {"checkAll", "000"}, {"bodies", "000"}, {"output", "100"}}, "volume");
}

// Binding makes a state read-only, and the image takes over that mark: its threshold is read-only,
// although the same state is writable in the image of an unbound sensor. checkAll, bound to
// nothing, stays writable.
TEST_F(SensorKinds, AnImageMarksWhatItsSourceFollowsAsBound) {
    RefT<Body> r = body("r");
    RefT<SensorDistance> s(new SensorDistance(project, SrcRef(), "sd", "sd", *r, 1, false, {}));
    s->getStateThreshold().bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(2.0)));
    RefT<SensorDistance> img(s->cloneImg(image, 0));
    EXPECT_TRUE(img->getStateThreshold().isReadOnly());
    EXPECT_FALSE(img->getStateCheckAll().isReadOnly());
}

} // namespace
} // namespace Ko::Tesu::Sim
