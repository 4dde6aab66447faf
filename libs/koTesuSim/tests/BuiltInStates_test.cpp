// The registration of the built-in states at load time, looked up through
// the model's registry as the project compiler does.
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using DB = Ko::Tesu::Kest::BuiltInStatesDB;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries registered under the record itself, without those of its
// base records.
Entries own(const Ko::Kest::ClassInfo& record) {
    // Works by position: the lookup has to list the entries of the base records first and the
    // record's own last. The number found for the direct base is then exactly the number to skip.
    // For a record with 24 entries whose base has 23, only the entry at index 23 is left. If the
    // lookup ever changed that order, the slice would return the wrong entries and the table below
    // would no longer match.
    std::vector<DB::Entry> all = DB::find(record);
    // The base's list already contains what that base inherits, so one step up is enough however
    // deep the chain is. A record without a base skips nothing.
    std::size_t inherited = record.base ? DB::find(*record.base).size() : 0;
    Entries out;
    // Copied into plain string pairs, which compare with == and which the test framework can print
    // when a row differs.
    for (std::size_t i = inherited; i < all.size(); ++i) out.emplace_back(all[i].name, all[i].type);
    return out;
}

Entries everything() {
    // A snapshot for comparing the registry before and after a call. Lookups include base entries,
    // so a record that derives from another in the list repeats that one's entries. This does no
    // harm, because both snapshots are built in the same way. Records that are neither in the list
    // nor among the bases of one that is are not watched: a new family of records has to be added
    // here to be covered.
    Entries out;
    for (const Ko::Kest::ClassInfo* record :
         {&Ko::Tesu::Kest::Body::classInfo, &Ko::Tesu::Kest::Track::classInfo,
          &Ko::Tesu::Kest::CtrlTrackMatch::classInfo, &Ko::Tesu::Kest::JointTrack::classInfo,
          &Ko::Tesu::Kest::SensorBuffer::classInfo, &Ko::Tesu::Kest::PortDrv::classInfo,
          &Ko::Tesu::Kest::Operation::classInfo})
        for (const DB::Entry& e : DB::find(*record)) out.emplace_back(e.name, e.type);
    return out;
}

// One expected result: a record and the entries it should add to those of its bases. When a state
// is added, removed, renamed or moved in the order of registration, its row has to change with it,
// as whole vectors are compared. States of a base belong in the base's row only.
struct Row {
    const Ko::Kest::ClassInfo* record;
    // Serves only as the label in a failure message; the lookup goes by the record pointer.
    const char* name;
    Entries entries;
};

// Every record's own entries in the order of registration.
const Row golden[] = {
    {&Ko::Tesu::Kest::Body::classInfo,
     "Body",
     {{"id", "string"},
      {"name", "string"},
      {"object", "object"},
      {"joints", "joint[]"},
      {"buffers", "buffer[]"},
      {"role", "int32"},
      {"mat", "mat4x4"},
      {"cog", "vec3"},
      {"fix", "bool"},
      {"highlight", "bool"},
      {"colorHighlight", "vec3f"},
      {"mixHighlight", "float"},
      {"alpha", "float"},
      {"visible", "bool"},
      {"clickable", "bool"},
      {"origin", "body"},
      {"instance", "uint32"},
      {"collisions", "body[]"},
      {"collisionHints", "vec3[]"},
      {"touches", "body[]"},
      {"untouches", "body[]"},
      {"target", "mat4x4"},
      {"flagsTarget", "uint8"}}},
    {&Ko::Tesu::Kest::Track::classInfo, "Track", {{"length", "double"}}},
    {&Ko::Tesu::Kest::Ctrl::classInfo, "Ctrl", {{"id", "string"}, {"name", "string"}, {"object", "object"}}},
    {&Ko::Tesu::Kest::CtrlConveyor::classInfo,
     "CtrlConveyor",
     {{"track", "body"}, {"v", "double"}, {"vMax", "double"}, {"aMax", "double"}, {"accumulate", "bool"}}},
    {&Ko::Tesu::Kest::CtrlJointAttach::classInfo, "CtrlJointAttach", {{"body", "body"}, {"joints", "joint[]"}}},
    {&Ko::Tesu::Kest::CtrlJointAxis::classInfo,
     "CtrlJointAxis",
     {{"joint", "joint"}, {"vMax", "double"}, {"aMax", "double"}, {"v", "double"}, {"a", "double"}}},
    {&Ko::Tesu::Kest::CtrlJointTrack::classInfo,
     "CtrlJointTrack",
     {{"joint", "joint"},
      {"vMax", "double"},
      {"aMax", "double"},
      {"v", "double"},
      {"a", "double"},
      {"accumulate", "bool"}}},
    {&Ko::Tesu::Kest::CtrlJointValue::classInfo, "CtrlJointValue", {{"joints", "joint[]"}, {"value", "double"}}},
    {&Ko::Tesu::Kest::CtrlSetValue::classInfo,
     "CtrlSetValue",
     {{"nodes", "node[]"}, {"state", "string"}, {"value", ""}, {"pedantic", "bool"}}},
    {&Ko::Tesu::Kest::CtrlTrackAttach::classInfo,
     "CtrlTrackAttach",
     {{"track", "body"},
      {"revertMode", "int8"},
      {"tiltAngle", "double"},
      {"resetTilt", "bool"},
      {"joints", "joint[]"}}},
    {&Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
     "CtrlTrackConnect",
     {{"separate", "bool"},
      {"revertMode", "int8"},
      {"tiltAngle", "double"},
      {"resetTilt", "bool"},
      {"condition", "bool"}}},
    {&Ko::Tesu::Kest::CtrlTrackMatch::classInfo,
     "CtrlTrackMatch",
     {{"threshold", "double"}, {"tanAngleThreshold", "double"}, {"upAngleThreshold", "double"}}},
    {&Ko::Tesu::Kest::CtrlTrackSwitch::classInfo, "CtrlTrackSwitch", {{"i1", "uint32"}, {"i2", "uint32"}}},
    {&Ko::Tesu::Kest::Joint::classInfo,
     "Joint",
     {{"id", "string"},
      {"name", "string"},
      {"body1", "body"},
      {"body2", "body"},
      {"role", "int32"},
      {"lockMat1", "bool"},
      {"lockMat2", "bool"},
      {"mat", "mat4x4"},
      {"origin", "joint"},
      {"instance", "uint32"}}},
    {&Ko::Tesu::Kest::JointAxis::classInfo,
     "JointAxis",
     {{"axis", "vec3"},
      {"min", "double"},
      {"max", "double"},
      {"value0", "double"},
      {"value", "double"},
      {"active", "bool"}}},
    {&Ko::Tesu::Kest::JointTrack::classInfo,
     "JointTrack",
     {{"value0", "double"}, {"value", "double"}, {"active", "bool"}}},
    {&Ko::Tesu::Kest::Object::classInfo,
     "Object",
     {{"id", "string"},
      {"name", "string"},
      {"parent", "object"},
      {"children", "object[]"},
      {"bodies", "body[]"},
      {"sensors", "sensor[]"},
      {"ctrls", "ctrl[]"},
      {"role", "int32"},
      {"origin", "object"},
      {"instance", "uint32"}}},
    {&Ko::Tesu::Kest::Buffer::classInfo,
     "Buffer",
     {{"id", "string"},
      {"name", "string"},
      {"resource", "body"},
      {"matL", "mat4x4"},
      {"inOps", "operation[]"},
      {"outOps", "operation[]"},
      {"product", "joint"}}},
    {&Ko::Tesu::Kest::Operation::classInfo, "Operation", {{"id", "string"}, {"name", "string"}}},
    {&Ko::Tesu::Kest::Assembly::classInfo,
     "Assembly",
     {{"condition", "bool"},
      {"inBufs", "buffer[]"},
      {"outBuf", "buffer"},
      {"inBufOut", "uint32"},
      {"mount", "bool"},
      {"mountSub", "bool"}}},
    {&Ko::Tesu::Kest::Disassembly::classInfo,
     "Disassembly",
     {{"condition", "bool"},
      {"inBuf", "buffer"},
      {"outBufs", "buffer[]"},
      {"products", "joint[]"},
      {"mount", "bool"},
      {"mountSub", "bool"}}},
    {&Ko::Tesu::Kest::Pick::classInfo,
     "Pick",
     {{"condition", "bool"},
      {"inBufs", "buffer[]"},
      {"outBuf", "buffer"},
      {"threshold", "double"},
      {"mount", "bool"},
      {"distance", "double"}}},
    {&Ko::Tesu::Kest::Place::classInfo,
     "Place",
     {{"condition", "bool"},
      {"inBuf", "buffer"},
      {"outBufs", "buffer[]"},
      {"threshold", "double"},
      {"mount", "bool"},
      {"distance", "double"}}},
    {&Ko::Tesu::Kest::Sink::classInfo, "Sink", {{"condition", "bool"}, {"inBuf", "buffer"}}},
    {&Ko::Tesu::Kest::Source::classInfo,
     "Source",
     {{"condition", "bool"}, {"outBuf", "buffer"}, {"product", "joint"}, {"mount", "bool"}}},
    {&Ko::Tesu::Kest::Transfer::classInfo,
     "Transfer",
     {{"condition", "bool"}, {"inBuf", "buffer"}, {"outBuf", "buffer"}, {"mount", "bool"}}},
    {&Ko::Tesu::Kest::Sensor::classInfo,
     "Sensor",
     {{"id", "string"}, {"name", "string"}, {"on", "bool"}, {"object", "object"}}},
    {&Ko::Tesu::Kest::SensorBuffer::classInfo,
     "SensorBuffer",
     {{"buffer", "buffer"},
      {"threshold", "double"},
      {"checkAll", "bool"},
      {"buffers", "buffer[]"},
      {"output", "buffer[]"},
      {"distances", "double[]"},
      {"closest", "buffer"},
      {"distanceClosest", "double"}}},
    {&Ko::Tesu::Kest::SensorDistance::classInfo,
     "SensorDistance",
     {{"body", "body"},
      {"threshold", "double"},
      {"checkAll", "bool"},
      {"bodies", "body[]"},
      {"output", "body[]"},
      {"distances", "double[]"},
      {"closest", "body"},
      {"distanceClosest", "double"}}},
    {&Ko::Tesu::Kest::SensorTrack::classInfo,
     "SensorTrack",
     {{"track", "body"},
      {"value1", "double"},
      {"value2", "double"},
      {"checkAll", "bool"},
      {"joints", "joint[]"},
      {"output", "joint[]"}}},
    {&Ko::Tesu::Kest::SensorVolumeCollision::classInfo,
     "SensorVolumeCollision",
     {{"body", "body"}, {"checkAll", "bool"}, {"bodies", "body[]"}, {"output", "body[]"}}},
    {&Ko::Tesu::Kest::SetValue::classInfo,
     "SetValue",
     {{"condition", "bool"},
      {"inBuf", "buffer"},
      {"outBuf", "buffer"},
      {"mount", "bool"},
      {"state", "string"},
      {"value", ""},
      {"pedantic", "bool"}}},
    {&Ko::Tesu::Kest::PortDrv::classInfo, "PortDrv", {{"id", "string"}, {"name", "string"}}},
    {&Ko::Tesu::Kest::PortDrvUI::classInfo,
     "PortDrvUI",
     {{"on", "bool"}, {"drag", "bool"}, {"body", "body"}, {"posTouch", "vec3"}, {"vecDrag", "vec3"}}},
    {&Ko::Tesu::Kest::PortDrvZoomToFit::classInfo,
     "PortDrvZoomToFit",
     {{"on", "bool"}, {"bodies", "body[]"}, {"points", "vec3[]"}, {"los", "vec3"}, {"up", "vec3"}}},
};

// Makes no registration call of its own, so the rows match only if the entries were put in while
// the program started. A record whose registration is not linked in or not run shows up here as an
// empty list against a filled row.
TEST(BuiltInStates, RegisteredWhileTheLibraryLoads) {
    // An expectation rather than an assertion, so a mismatch doesn't hide those in later rows: one
    // run names each record that differs.
    for (const Row& row : golden) EXPECT_EQ(own(*row.record), row.entries) << row.name;
}

// These classes have no states beyond the inherited ones, so their lookup must be exactly as long
// as that of their base. An entry registered again under such a class, even one with the same name
// as in the base, would make the slice non-empty and fail.
TEST(BuiltInStates, NodeClassesWithoutStatesOfTheirOwnRegisterNothing) {
    for (const Ko::Kest::ClassInfo* record :
         {&Ko::Tesu::Kest::JointFix::classInfo, &Ko::Tesu::Kest::JointAttach::classInfo,
          &Ko::Tesu::Kest::JointPrismatic::classInfo, &Ko::Tesu::Kest::JointRevolute::classInfo,
          &Ko::Tesu::Kest::SensorCollision::classInfo})
        EXPECT_TRUE(own(*record).empty()) << record->name;
}

// Checks the lookup by name, which returns a pointer to the entry, or null if neither the record
// nor a base has it. One name is the record's own, one comes from a base, and one has an array
// type.
TEST(BuiltInStates, LookupWalksTheBaseRecords) {
    const DB::Entry* length = DB::find(Ko::Tesu::Kest::Track::classInfo, "length");
    // An assertion is needed before each use of a pointer: it leaves the test on null, where an
    // expectation would go on and dereference it.
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->type, "double");
    // The table lists mat under Body and not under Track, so this entry can be found only by going
    // up to the base record.
    const DB::Entry* mat = DB::find(Ko::Tesu::Kest::Track::classInfo, "mat");
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->type, "mat4x4");
    const DB::Entry* hints = DB::find(Ko::Tesu::Kest::Body::classInfo, "collisionHints");
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->type, "vec3[]");
}

// Exists only to widen access: the using-declaration makes the function of Node a public member
// here, so the next test can call it by name. No object of this type is created.
struct NodeRegistration : Node {
    using Node::initBuiltInStatesDB;
};

// Registration must be repeatable, since it has already run at load time and can be called again
// by hand. The general function, the one of Node for two different records, and the one of Body
// are each called once more. If one of them appended without checking, a second id under Body, for
// example, would make the later snapshot longer than the first.
TEST(BuiltInStates, LaterCallsAddNothing) {
    const Entries before = everything();
    initBuiltInStatesDB();
    // Node's function takes the record to register under, so it is tried with two unrelated kinds,
    // a body and a port driver.
    NodeRegistration::initBuiltInStatesDB(Ko::Tesu::Kest::Body::classInfo);
    NodeRegistration::initBuiltInStatesDB(Ko::Tesu::Kest::PortDrv::classInfo);
    Body::initBuiltInStatesDB();
    EXPECT_EQ(everything(), before);
}

// Unlike the classes above, Any is not registered at load time but only by an explicit call. The
// order within the test matters: the scene class is checked first while it is still empty, and
// this holds only as long as nothing else in the same process has made that call. The entries stay
// in the registry afterwards, so a later test would see them.
TEST(BuiltInStates, AnyRegistersUnderTheSceneClassOnlyWhenAsked) {
    const Ko::Kest::ClassInfo& scene = Ko::Tesu::Kest::Class::classInfo;
    EXPECT_TRUE(own(scene).empty());
    // Called twice on purpose: the expected list still holds one id and one name, two entries and
    // not four, so the second call must add nothing.
    Any::initBuiltInStatesDB();
    Any::initBuiltInStatesDB();
    // The order counts here too: id is registered before name.
    EXPECT_EQ(own(scene), (Entries{{"id", "string"}, {"name", "string"}}));
}

} // namespace
