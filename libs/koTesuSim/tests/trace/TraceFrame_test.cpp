// Class ids and transmitted states of the frame format.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Frame.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Trace::ClassId;
using Trace::NodeList;

namespace {

// The prototype reference is empty, so the body has no geometry behind it; the tests that use it
// ask only for class ids and state names.
RefT<Node> makeBody(Project& p) {
    return RefT<Node>(new Body(p, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
}
// Like makeBody without a prototype, but a Track gets a vertex list here, which holds a single
// default vertex.
RefT<Node> makeTrack(Project& p) {
    return RefT<Node>(
        new Track(p, SrcRef(), {}, {Track::Vtx()}, {}, 1e-3, RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
}
// Covers the classes whose constructor takes just the project and a source reference. Each
// instantiation has the signature of the `make` members in the tables below, so a row can name it
// directly; a class that needs more arguments, such as PortDrvUI, gets a lambda instead.
template <class C>
RefT<Node> makeTraced(Project& p) {
    return RefT<Node>(new C(p, SrcRef()));
}

// Keeps the order of the states, so a comparison of the result checks the order in which they
// travel as well as which ones do.
std::vector<std::string> namesOf(const std::vector<State*>& states) {
    std::vector<std::string> names;
    for (const State* s : states) names.emplace_back(s->getName());
    return names;
}

// The names come out in the iteration order of the set, which the tests compare with lists written
// in name order.
std::vector<std::string> namesOf(const Trace::StateNames& set) { return {set.begin(), set.end()}; }

// `make` builds a fresh node in the project it is given, and `what` names the row in the output of
// a failure.
struct ClassRow {
    const char* what;
    std::function<RefT<Node>(Project&)> make;
    ClassId id;
};

class TraceFrame : public ::testing::Test {
protected:
    Manager manager{1};
    // Refers to the project that the manager hands out, so `manager` has to stay declared before
    // it: members are initialized in the order of their declaration.
    Project& project = manager.getProject();
    // Supplies the error target that newState() takes. The qualification is needed because the
    // Sink of Ko::Tesu::Sim is a node class, which the rows below trace.
    KoTest::Sink sink;
};

// The rows "of another class" build nodes that are none of the specific kinds, so they have to
// fall back to the id of their base, such as Joint or Sensor. PortDrvUI has no id of its own and
// reports PortDrv.
TEST_F(TraceFrame, ClassIdsFollowTheFirstMatchingClass) {
    const ClassRow rows[] = {
        {"body", makeBody, ClassId::Body},
        {"track", makeTrack, ClassId::Track},
        {"joint of another class", [](Project& p) { return RefT<Node>(TestSupport::makeNode<Joint>(p)); },
         ClassId::Joint},
        {"attach", makeTraced<JointAttach>, ClassId::JointAttach},
        {"fix", makeTraced<JointFix>, ClassId::JointFix},
        {"prismatic", makeTraced<JointPrismatic>, ClassId::JointPrismatic},
        {"revolute", makeTraced<JointRevolute>, ClassId::JointRevolute},
        {"track joint", makeTraced<JointTrack>, ClassId::JointTrack},
        {"object", makeTraced<Object>, ClassId::Object},
        {"buffer", makeTraced<Buffer>, ClassId::Buffer},
        {"operation of another class", [](Project& p) { return RefT<Node>(TestSupport::makeNode<CondOp>(p)); },
         ClassId::Operation},
        {"assembly", makeTraced<Assembly>, ClassId::Assembly},
        {"disassembly", makeTraced<Disassembly>, ClassId::Disassembly},
        {"pick", makeTraced<Pick>, ClassId::Pick},
        {"place", makeTraced<Place>, ClassId::Place},
        {"set value", makeTraced<SetValue>, ClassId::SetValue},
        {"sink", makeTraced<Sink>, ClassId::Sink},
        {"source", makeTraced<Source>, ClassId::Source},
        {"transfer", makeTraced<Transfer>, ClassId::Transfer},
        {"port driver", makeTraced<PortDrv>, ClassId::PortDrv},
        {"UI port driver",
         [](Project& p) { return RefT<Node>(new PortDrvUI(p, SrcRef(), "ui", "ui", true, true, {})); },
         ClassId::PortDrv},
        {"sensor of another class", [](Project& p) { return RefT<Node>(TestSupport::makeNode<Sensor>(p)); },
         ClassId::Sensor},
        {"buffer sensor", makeTraced<SensorBuffer>, ClassId::SensorBuffer},
        {"distance sensor", makeTraced<SensorDistance>, ClassId::SensorDistance},
        {"track sensor", makeTraced<SensorTrack>, ClassId::SensorTrack},
        {"volume sensor", makeTraced<SensorVolumeCollision>, ClassId::SensorVolumeCollision},
        {"controller of another class", [](Project& p) { return RefT<Node>(TestSupport::makeNode<Ctrl>(p)); },
         ClassId::Ctrl},
        {"conveyor", makeTraced<CtrlConveyor>, ClassId::CtrlConveyor},
        {"joint attach ctrl", makeTraced<CtrlJointAttach>, ClassId::CtrlJointAttach},
        {"joint axis ctrl", makeTraced<CtrlJointAxis>, ClassId::CtrlJointAxis},
        {"joint track ctrl", makeTraced<CtrlJointTrack>, ClassId::CtrlJointTrack},
        {"joint value ctrl", makeTraced<CtrlJointValue>, ClassId::CtrlJointValue},
        {"set value ctrl", makeTraced<CtrlSetValue>, ClassId::CtrlSetValue},
        {"track attach ctrl", makeTraced<CtrlTrackAttach>, ClassId::CtrlTrackAttach},
        {"track match ctrl", makeTraced<CtrlTrackMatch>, ClassId::CtrlTrackMatch},
        {"track switch ctrl", makeTraced<CtrlTrackSwitch>, ClassId::CtrlTrackSwitch},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.what);
        RefT<Node> node = row.make(project);
        NodeList list = NodeList::None;
        EXPECT_EQ(Trace::getClassId(*node, &list), row.id);
        // The list found from the node and the one derived from the id alone have to agree, since
        // whoever holds only an id has just the second way.
        EXPECT_EQ(list, Trace::getNodeList(row.id));
    }
}

TEST_F(TraceFrame, BodiesOfBothVersions) {
    RefT<Node> body = makeBody(project);
    RefT<Node> track = makeTrack(project);
    // Name order goes by character code, with capitals before small letters: "collisionHints"
    // precedes "collisions" because 'H' is less than 's'.
    const std::vector<std::string> v11 = {
        "alpha",       "buffers",   "clickable", "cog",      "collisionHints", "collisions", "colorHighlight", "fix",
        "flagsTarget", "highlight", "id",        "instance", "joints",         "mat",        "mixHighlight",   "name",
        "object",      "origin",    "role",      "target",   "touches",        "untouches",  "visible"};
    Trace::SupportedStates newer(Trace::V1_1), older(Trace::V1_0);
    EXPECT_EQ(namesOf(newer.get(*body)), v11);
    std::vector<State*> states;
    Trace::getTransmittedStates(*body, newer.get(*body), states);
    EXPECT_EQ(namesOf(states), v11);

    std::vector<std::string> v10 = v11;
    // Index 2 is "clickable", after "alpha" and "buffers". The rest is the same in both versions,
    // which leaves 22 of the 23 names.
    v10.erase(v10.begin() + 2);
    // `states` still holds the 23 states of the call before. The comparison below only passes if
    // the call replaces them instead of appending.
    Trace::getTransmittedStates(*body, older.get(*body), states);
    EXPECT_EQ(namesOf(states), v10);
    // Every state after "clickable" moves one index down.
    EXPECT_EQ(states[2]->getName(), std::string("cog"));

    // "length" tells a track from a body in both versions, while "clickable" depends on the
    // version alone.
    EXPECT_TRUE(newer.get(*track).count("clickable"));
    EXPECT_TRUE(newer.get(*track).count("length"));
    EXPECT_FALSE(older.get(*track).count("clickable"));
    EXPECT_TRUE(older.get(*track).count("length"));
    EXPECT_FALSE(older.get(*body).count("length"));
}

// Checks that the answers depend on nothing but the node's class and the version last set, and
// that copies and moved objects own what they answer from.
TEST_F(TraceFrame, SetsFollowTheVersionAndOutliveTheirSource) {
    RefT<Node> body = makeBody(project);
    RefT<Node> track = makeTrack(project);
    // Held by pointer so that the source can be destroyed in the middle of the test, while its
    // copies live on.
    auto sets = std::make_unique<Trace::SupportedStates>(Trace::V1_1);
    // Asked again and again, the node's class and the version decide.
    struct Row {
        Trace::Version version;
        const Node* node;
        bool clickable, length;
    } const rows[] = {{Trace::V1_1, body.get(), true, false},  {Trace::V1_1, body.get(), true, false},
                      {Trace::V1_1, track.get(), true, true},  {Trace::V1_0, track.get(), false, true},
                      {Trace::V1_0, body.get(), false, false}, {Trace::V1_1, body.get(), true, false}};
    // The rows repeat a question, change the class, then the version, and come back to the first
    // question. A set kept from an earlier row would show up as a wrong flag. The last row leaves
    // the version at V1_1, which the copies below take over.
    for (const Row& row : rows) {
        sets->setVersion(row.version);
        const Trace::StateNames& names = sets->get(*row.node);
        EXPECT_EQ(names.count("clickable") != 0, row.clickable);
        EXPECT_EQ(names.count("length") != 0, row.length);
    }
    // A copy answers from its own sets, and a copy and what is moved still
    // answer once the source is gone.
    const Trace::StateNames* original = &sets->get(*body);
    // The names are copied as strings now because the set behind `original` may be gone after the
    // move and the reset.
    const std::vector<std::string> bodyNames = namesOf(*original);
    Trace::SupportedStates copy(*sets);
    // Starts with the other version on purpose: if the assignment did not bring the version along,
    // "clickable" would be absent from its answer below.
    Trace::SupportedStates assigned(Trace::V1_0);
    assigned = *sets;
    // The moved object is left out of this check, as a move may well hand over the very same set.
    for (Trace::SupportedStates* s : {&copy, &assigned}) EXPECT_NE(&s->get(*body), original);
    Trace::SupportedStates moved(std::move(*sets));
    sets.reset();
    for (Trace::SupportedStates* s : {&copy, &assigned, &moved}) EXPECT_EQ(namesOf(s->get(*body)), bodyNames);
}

// Spells out the whole set for one or more classes of each family, so a name added, dropped or
// misplaced fails. A revolute joint, for example, has the ten names of a fixed joint and six more:
// "active", "axis", "max", "min", "value" and "value0".
TEST_F(TraceFrame, SetsByFamily) {
    struct Row {
        const char* what;
        std::function<RefT<Node>(Project&)> make;
        std::vector<std::string> names;
    } const rows[] = {
        {"port driver", makeTraced<PortDrv>, {"id", "name"}},
        {"UI port driver",
         [](Project& p) { return RefT<Node>(new PortDrvUI(p, SrcRef(), "ui", "ui", true, true, {})); },
         {"id", "name"}},
        {"revolute",
         makeTraced<JointRevolute>,
         {"active", "axis", "body1", "body2", "id", "instance", "lockMat1", "lockMat2", "mat", "max", "min", "name",
          "origin", "role", "value", "value0"}},
        {"fix",
         makeTraced<JointFix>,
         {"body1", "body2", "id", "instance", "lockMat1", "lockMat2", "mat", "name", "origin", "role"}},
        {"sink", makeTraced<Sink>, {"condition", "id", "inBuf", "name"}},
        {"source", makeTraced<Source>, {"condition", "id", "mount", "name", "outBuf", "product"}},
        {"volume sensor",
         makeTraced<SensorVolumeCollision>,
         {"bodies", "body", "checkAll", "id", "name", "object", "output"}},
        {"sensor of another class",
         [](Project& p) { return RefT<Node>(TestSupport::makeNode<Sensor>(p)); },
         {"id", "name", "object"}},
        {"track match ctrl",
         makeTraced<CtrlTrackMatch>,
         {"condition", "id", "name", "object", "resetTilt", "revertMode", "separate", "tanAngleThreshold", "threshold",
          "tiltAngle", "upAngleThreshold"}},
        {"track switch ctrl",
         makeTraced<CtrlTrackSwitch>,
         {"condition", "i1", "i2", "id", "name", "object", "resetTilt", "revertMode", "separate", "tiltAngle"}},
        {"buffer", makeTraced<Buffer>, {"id", "inOps", "name", "outOps", "product", "resource"}},
    };
    // One object answers for all rows, so the names of one class must not leak into the set of the
    // next.
    Trace::SupportedStates sets(Trace::V1_1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RefT<Node> node = row.make(project);
        EXPECT_EQ(namesOf(sets.get(*node)), row.names);
    }
}

TEST_F(TraceFrame, DeclaredStatesTravelAndUnlistedOnesDoNot) {
    RefT<Node> sensor = makeTraced<SensorDistance>(project);
    // The sensor has to own this state, or its absence from the transmitted names further down
    // would prove nothing.
    ASSERT_TRUE(sensor->getStates().count(Sensor::StateOn));
    // "aaa" and "zzz" enclose the built-in names in name order, so the first and the last state
    // sent are known. Their types differ, and both have to travel although the supported set lists
    // neither.
    newState(SrcRef(), *sensor, "aaa", false, TypeIdInt32, RefT<Expr>(), sink.errors);
    newState(SrcRef(), *sensor, "zzz", false, TypeIdPortDrv, RefT<Expr>(), sink.errors);
    Trace::SupportedStates sets(Trace::V1_1);
    std::vector<State*> states;
    Trace::getTransmittedStates(*sensor, sets.get(*sensor), states);
    const std::vector<std::string> names = namesOf(states);
    EXPECT_EQ(names.front(), "aaa");
    EXPECT_EQ(names.back(), "zzz");
    EXPECT_EQ(std::count(names.begin(), names.end(), "on"), 0);
    EXPECT_TRUE(Trace::isDeclaredState(*states.front()));
    // Index 1 follows "aaa" and is thus the first built-in state.
    EXPECT_FALSE(Trace::isDeclaredState(*states[1]));
}

// A cursor is asked for names in ascending order and moves through the set along with them, so
// each run below gets a new one.
TEST(TraceStateNameCursor, AnswersAscendingNamesByTextOrByTheSetsOwnText) {
    static const char* const own[] = {"alpha", "gamma", "omega"};
    const Trace::StateNames set(std::begin(own), std::end(own));
    // A copy has the text of a set entry at another address, as a heap
    // state's name has.
    const std::string alpha = "alpha", gamma = "gamma", omega = "omega";
    struct Query {
        const char* name;
        bool held;
    };
    // A miss must not use up the entry after it: "beta" is refused and "gamma" is still found.
    // "gam" and "gammas" show that whole names count, not prefixes. The last run begins at
    // "omega", so one question has to pass two entries.
    const std::vector<std::vector<Query>> runs = {
        {{"a", false}, {own[0], true}, {"beta", false}, {own[1], true}, {"o", false}, {own[2], true}, {"z", false}},
        {{alpha.c_str(), true}, {gamma.c_str(), true}, {omega.c_str(), true}},
        {{"gam", false}, {gamma.c_str(), true}, {"gammas", false}, {own[2], true}},
        {{"zeta", false}},
        {{own[2], true}, {"zz", false}},
    };
    for (const std::vector<Query>& run : runs) {
        Trace::StateNameCursor cursor(set);
        for (const Query& q : run) EXPECT_EQ(cursor.holds(q.name), q.held) << q.name;
    }
    Trace::StateNameCursor none(Trace::StateNames{});
    EXPECT_FALSE(none.holds("alpha"));
}

// Compares addresses: two bodies share one set, a track has another. The sets are fetched anew
// after each setVersion(), and `first` is not used again.
TEST_F(TraceFrame, OneSetPerClassUntilTheVersionChanges) {
    RefT<Node> a = makeBody(project), b = makeBody(project), track = makeTrack(project);
    Trace::SupportedStates sets(Trace::V1_1);
    const Trace::StateNames& first = sets.get(*a);
    EXPECT_EQ(&first, &sets.get(*b));
    EXPECT_NE(&first, &sets.get(*track));
    sets.setVersion(Trace::V1_1);
    EXPECT_TRUE(sets.get(*a).count("clickable"));
    sets.setVersion(Trace::V1_0);
    EXPECT_FALSE(sets.get(*a).count("clickable"));
}

TEST_F(TraceFrame, AtMostTheFirstStatesInNameOrderTravel) {
    RefT<Node> object = makeTraced<Object>(project);
    // Five more than the 65,535 that can travel, so the limit is reached whatever built-in states
    // the object has.
    for (int i = 0; i < 65540; ++i) {
        char name[16];
        // The zero padding makes name order equal to number order; without it "s10" would sort
        // before "s2".
        std::snprintf(name, sizeof name, "s%05d", i);
        newState(SrcRef(), *object, name, false, TypeIdInt32, RefT<Expr>(), sink.errors);
    }
    Trace::SupportedStates sets(Trace::V1_1);
    std::vector<State*> states;
    Trace::getTransmittedStates(*object, sets.get(*object), states);
    ASSERT_EQ(states.size(), Trace::MaxFrameStates);
    // Built-in names sort among the declared ones; the last that travels is
    // the 65,535th in name order.
    std::vector<std::string> expected;
    // Builds the expectation independently: the node's states in name order, kept when they are
    // declared or in the supported set.
    for (const auto& [name, state] : object->getStates())
        if (Trace::isDeclaredState(*state) || sets.get(*object).count(name)) expected.emplace_back(name);
    // Only ever shortens, as the declared states alone exceed the limit. Each built-in name
    // sorting before "s00000" pushes out one more declared state: with three of them, the last to
    // travel would be "s65531".
    expected.resize(Trace::MaxFrameStates);
    EXPECT_EQ(namesOf(states), expected);
}

} // namespace
