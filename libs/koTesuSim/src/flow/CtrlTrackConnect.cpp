// The controller that connects tracks.
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>

namespace Ko::Tesu::Sim {

const char* const CtrlTrackConnect::StateCondition = "condition";
const char* const CtrlTrackConnect::StateResetTilt = "resetTilt";
const char* const CtrlTrackConnect::StateRevertMode = "revertMode";
const char* const CtrlTrackConnect::StateSeparate = "separate";
const char* const CtrlTrackConnect::StateTiltAngle = "tiltAngle";

CtrlTrackConnect::CtrlTrackConnect(Project& project, const SrcRef& srcRef, const std::string& id,
                                   const std::string& name)
    : Ctrl(project, srcRef, id, name) {}

CtrlTrackConnect::~CtrlTrackConnect() = default;

void CtrlTrackConnect::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Ctrl::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
                                             CtrlTrackConnect::StateSeparate, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
                                             CtrlTrackConnect::StateRevertMode, "int8");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
                                             CtrlTrackConnect::StateTiltAngle, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
                                             CtrlTrackConnect::StateResetTilt, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackConnect::classInfo,
                                             CtrlTrackConnect::StateCondition, "bool");
        return true;
    }();
    (void)done;
}

const char* const CtrlTrackMatch::StateTanAngleThreshold = "tanAngleThreshold";
const char* const CtrlTrackMatch::StateThreshold = "threshold";
const char* const CtrlTrackMatch::StateUpAngleThreshold = "upAngleThreshold";

CtrlTrackMatch::CtrlTrackMatch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CtrlTrackConnect(project, srcRef, id, name) {}

CtrlTrackMatch::~CtrlTrackMatch() = default;

void CtrlTrackMatch::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CtrlTrackConnect::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackMatch::classInfo, CtrlTrackMatch::StateThreshold,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackMatch::classInfo,
                                             CtrlTrackMatch::StateTanAngleThreshold, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackMatch::classInfo,
                                             CtrlTrackMatch::StateUpAngleThreshold, "double");
        return true;
    }();
    (void)done;
}

const char* const CtrlTrackSwitch::StateI1 = "i1";
const char* const CtrlTrackSwitch::StateI2 = "i2";

CtrlTrackSwitch::CtrlTrackSwitch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : CtrlTrackConnect(project, srcRef, id, name) {}

CtrlTrackSwitch::~CtrlTrackSwitch() = default;

void CtrlTrackSwitch::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        CtrlTrackConnect::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackSwitch::classInfo, CtrlTrackSwitch::StateI1,
                                             "uint32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::CtrlTrackSwitch::classInfo, CtrlTrackSwitch::StateI2,
                                             "uint32");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
