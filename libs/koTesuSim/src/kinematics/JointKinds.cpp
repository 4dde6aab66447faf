// The joint kinds: fixed, attach, prismatic, revolute and track joints, and
// the snap sets their images take over.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/JointKinds.h>

#include "project/NodeImages.h"

namespace Ko::Tesu::Sim {

JointFix::JointFix(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                   bool lockMat2)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2) {
    setType(JointTypeFix);
}

JointFix::JointFix(Project& project, const SrcRef& srcRef) : Joint(project, srcRef) { setType(JointTypeFix); }

JointFix::JointFix(const JointFix& source, ProjectImg& image, unsigned index) : Joint(source, image, index) {
    setType(JointTypeFix);
}

JointFix::~JointFix() = default;

RefT<Node> JointFix::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointFix>(*this, image, index);
}

void JointFix::updateImg(const Node& source) { setStep(source.getStep()); }

void JointFix::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Joint::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

JointAttach::JointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                         const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                         bool lockMat2, bool snap, bool snapAll)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2), snap_(snap), snapAll_(snapAll) {
    setType(JointTypeAttach);
}

JointAttach::JointAttach(Project& project, const SrcRef& srcRef)
    : Joint(project, srcRef), snap_(false), snapAll_(false) {
    setType(JointTypeAttach);
}

JointAttach::JointAttach(const JointAttach& source, ProjectImg& image, unsigned index)
    : Joint(source, image, index), snap_(source.snap_), snapAll_(source.snapAll_) {
    setType(JointTypeAttach);
}

JointAttach::~JointAttach() = default;

bool JointAttach::canSnap(const RefT<Body>& body) const {
    if (!body || !snap_) return false;
    return snapAll_ || snapBodies_.count(PtrT<Body>(body)) != 0;
}

RefT<Node> JointAttach::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointAttach>(*this, image, index);
}

void JointAttach::updateImg(const Node& source) {
    setStep(source.getStep());
    if (const auto* joint = dynamic_cast<const JointAttach*>(&source))
        detail::takeSnapImages(*this, snapBodies_, joint->snapBodies_);
    setStep(source.getStep());
}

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
    : JointAxis(project, srcRef, id, name) {
    setType(JointTypePrismatic);
}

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
    : JointAxis(project, srcRef, id, name) {
    setType(JointTypeRevolute);
}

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

JointTrack::JointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                       const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                       bool lockMat2, double value0, bool active, bool snap, bool snapAll)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2),
      stateValue0_(*this, StateValue0, true, value0),
      stateValue_(*this, StateValue, false, value0),
      stateActive_(*this, StateActive, false, active),
      snap_(snap),
      snapAll_(snapAll) {
    setType(JointTypeTrack);
}

JointTrack::JointTrack(Project& project, const SrcRef& srcRef)
    : Joint(project, srcRef),
      stateValue0_(*this, StateValue0, false, 0.0),
      stateValue_(*this, StateValue, false, 0.0),
      stateActive_(*this, StateActive, false, false),
      snap_(false),
      snapAll_(false) {
    setType(JointTypeTrack);
}

JointTrack::JointTrack(const JointTrack& source, ProjectImg& image, unsigned index)
    : Joint(source, image, index),
      stateValue0_(*this, StateValue0, true, 0.0),
      stateValue_(*this, StateValue, source.stateValue_.isBoundToExpr(), 0.0),
      stateActive_(*this, StateActive, source.stateActive_.isBoundToExpr(), false),
      snap_(source.snap_),
      snapAll_(source.snapAll_) {
    setType(JointTypeTrack);
}

JointTrack::~JointTrack() = default;

bool JointTrack::canSnap(const RefT<Body>& body) const {
    if (!body || !snap_) return false;
    return snapAll_ || snapTracks_.count(PtrT<Body>(body)) != 0;
}

RefT<Node> JointTrack::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointTrack>(*this, image, index);
}

void JointTrack::updateImg(const Node& source) {
    setStep(source.getStep());
    if (const auto* joint = dynamic_cast<const JointTrack*>(&source))
        detail::takeSnapImages(*this, snapTracks_, joint->snapTracks_);
    setStep(source.getStep());
}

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
