// The controllers of conveyors, joints, tracks and set values.
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Ctrl.h>

namespace Ko::Tesu::Sim {

const char* const CtrlConveyor::StateAccumulate = "accumulate";
const char* const CtrlConveyor::StateAMax = "aMax";
const char* const CtrlConveyor::StateTrack = "track";
const char* const CtrlConveyor::StateV = "v";
const char* const CtrlConveyor::StateVMax = "vMax";

CtrlConveyor::CtrlConveyor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlConveyor::~CtrlConveyor() = default;

void CtrlConveyor::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlConveyor::classInfo, CtrlConveyor::StateTrack, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlConveyor::classInfo, CtrlConveyor::StateV, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlConveyor::classInfo, CtrlConveyor::StateVMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlConveyor::classInfo, CtrlConveyor::StateAMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlConveyor::classInfo, CtrlConveyor::StateAccumulate,
                                             "bool");
        return true;
    }();
    (void)done;
}

const char* const CtrlJointAttach::StateBody = "body";
const char* const CtrlJointAttach::StateJoints = "joints";

CtrlJointAttach::CtrlJointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlJointAttach::~CtrlJointAttach() = default;

void CtrlJointAttach::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAttach::classInfo, CtrlJointAttach::StateBody,
                                             "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAttach::classInfo, CtrlJointAttach::StateJoints,
                                             "joint[]");
        return true;
    }();
    (void)done;
}

const char* const CtrlJointAxis::StateA = "a";
const char* const CtrlJointAxis::StateAMax = "aMax";
const char* const CtrlJointAxis::StateJoint = "joint";
const char* const CtrlJointAxis::StateV = "v";
const char* const CtrlJointAxis::StateVMax = "vMax";

CtrlJointAxis::CtrlJointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlJointAxis::~CtrlJointAxis() = default;

void CtrlJointAxis::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAxis::classInfo, CtrlJointAxis::StateJoint,
                                             "joint");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAxis::classInfo, CtrlJointAxis::StateVMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAxis::classInfo, CtrlJointAxis::StateAMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAxis::classInfo, CtrlJointAxis::StateV, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointAxis::classInfo, CtrlJointAxis::StateA, "double");
        return true;
    }();
    (void)done;
}

const char* const CtrlJointTrack::StateA = "a";
const char* const CtrlJointTrack::StateAccumulate = "accumulate";
const char* const CtrlJointTrack::StateAMax = "aMax";
const char* const CtrlJointTrack::StateJoint = "joint";
const char* const CtrlJointTrack::StateV = "v";
const char* const CtrlJointTrack::StateVMax = "vMax";

CtrlJointTrack::CtrlJointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlJointTrack::~CtrlJointTrack() = default;

void CtrlJointTrack::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateJoint,
                                             "joint");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateVMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateAMax,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateV,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateA,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointTrack::classInfo, CtrlJointTrack::StateAccumulate,
                                             "bool");
        return true;
    }();
    (void)done;
}

const char* const CtrlJointValue::StateJoints = "joints";
const char* const CtrlJointValue::StateValue = "value";

CtrlJointValue::CtrlJointValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlJointValue::~CtrlJointValue() = default;

void CtrlJointValue::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointValue::classInfo, CtrlJointValue::StateJoints,
                                             "joint[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlJointValue::classInfo, CtrlJointValue::StateValue,
                                             "double");
        return true;
    }();
    (void)done;
}

const char* const CtrlSetValue::StateNodes = "nodes";
const char* const CtrlSetValue::StatePedantic = "pedantic";
const char* const CtrlSetValue::StateState = "state";
const char* const CtrlSetValue::StateValue = "value";

CtrlSetValue::CtrlSetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlSetValue::~CtrlSetValue() = default;

void CtrlSetValue::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlSetValue::classInfo, CtrlSetValue::StateNodes,
                                             "node[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlSetValue::classInfo, CtrlSetValue::StateState,
                                             "string");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlSetValue::classInfo, CtrlSetValue::StateValue, "");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlSetValue::classInfo, CtrlSetValue::StatePedantic,
                                             "bool");
        return true;
    }();
    (void)done;
}

const char* const CtrlTrackAttach::StateJoints = "joints";
const char* const CtrlTrackAttach::StateResetTilt = "resetTilt";
const char* const CtrlTrackAttach::StateRevertMode = "revertMode";
const char* const CtrlTrackAttach::StateTiltAngle = "tiltAngle";
const char* const CtrlTrackAttach::StateTrack = "track";

CtrlTrackAttach::CtrlTrackAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlTrackAttach::~CtrlTrackAttach() = default;

void CtrlTrackAttach::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackAttach::classInfo, CtrlTrackAttach::StateTrack,
                                             "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackAttach::classInfo,
                                             CtrlTrackAttach::StateRevertMode, "int8");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackAttach::classInfo,
                                             CtrlTrackAttach::StateTiltAngle, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackAttach::classInfo,
                                             CtrlTrackAttach::StateResetTilt, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackAttach::classInfo, CtrlTrackAttach::StateJoints,
                                             "joint[]");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
