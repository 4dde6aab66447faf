#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/JointKinds.h>

namespace Ko::Tesu::Sim {

JointFix::JointFix(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Joint(project, srcRef, id, name) {}

JointFix::~JointFix() = default;

void JointFix::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Joint::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

JointAttach::JointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Joint(project, srcRef, id, name) {}

JointAttach::~JointAttach() = default;

void JointAttach::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Joint::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

const char* const JointAxis::StateActive = "active";
const char* const JointAxis::StateAxis = "axis";
const char* const JointAxis::StateMax = "max";
const char* const JointAxis::StateMin = "min";
const char* const JointAxis::StateSplit = "split";
const char* const JointAxis::StateValue = "value";
const char* const JointAxis::StateValue0 = "value0";

JointAxis::JointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Joint(project, srcRef, id, name) {}

JointAxis::~JointAxis() = default;

void JointAxis::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Joint::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateAxis, "vec3");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateMin, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateMax, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateValue0, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateValue, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointAxis::classInfo, JointAxis::StateActive, "bool");
        return true;
    }();
    (void)done;
}

JointPrismatic::JointPrismatic(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : JointAxis(project, srcRef, id, name) {}

JointPrismatic::~JointPrismatic() = default;

void JointPrismatic::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        JointAxis::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

JointRevolute::JointRevolute(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : JointAxis(project, srcRef, id, name) {}

JointRevolute::~JointRevolute() = default;

void JointRevolute::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        JointAxis::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

const char* const JointTrack::StateActive = "active";
const char* const JointTrack::StateValue = "value";
const char* const JointTrack::StateValue0 = "value0";

JointTrack::JointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Joint(project, srcRef, id, name) {}

JointTrack::~JointTrack() = default;

void JointTrack::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Joint::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointTrack::classInfo, JointTrack::StateValue0, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointTrack::classInfo, JointTrack::StateValue, "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::JointTrack::classInfo, JointTrack::StateActive, "bool");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
