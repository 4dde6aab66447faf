/*
 * Defines the kinds of joint built on Joint: attached, fixed, prismatic, revolute and track, with
 * JointAxis as the shared base of the prismatic and revolute ones. Most of the code sets up
 * fields, with defaults in one constructor and the source's values in the copy constructor, while
 * the base classes copy what they own. Clone and class id are given per concrete kind. JointTrack
 * also restricts what its body1 accepts.
 */
#include <koTesuKest/kinematics/JointKinds.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Track.h>

#include <limits>

namespace Ko::Tesu::Kest {

namespace {

const double axisZ[3] = {0.0, 0.0, 1.0};
// Every finite value lies between minus and plus infinity, so an axis joint has no bounds until
// min or max is set.
constexpr double NoLimit = std::numeric_limits<double>::infinity();

} // namespace

// JointAttach

const Ko::Kest::ClassInfo JointAttach::classInfo = {&Joint::classInfo, "TesuJointAttach"};
const char* const JointAttach::FieldSnap = "snap";
const char* const JointAttach::FieldSnapAll = "snapAll";
const char* const JointAttach::FieldSnapBodies = "snapBodies";

// The field count goes up through Joint and CoordSys to Class; the copy constructors pass the
// source instead and need no count.
JointAttach::JointAttach()
    : Joint(NumMemberFields),
      snap(*this, FieldSnap, 0, false),
      snapAll(*this, FieldSnapAll, 0, true),
      snapBodies(*this, FieldSnapBodies) {}

JointAttach::JointAttach(const JointAttach& src)
    : Joint(src),
      snap(*this, FieldSnap, 0, src.snap.get()),
      snapAll(*this, FieldSnapAll, 0, src.snapAll.get()),
      snapBodies(*this, FieldSnapBodies) {
    // The field is constructed empty, so its list is filled once the member exists.
    snapBodies.set(src.snapBodies.get());
}

JointAttach::~JointAttach() = default;
const Ko::Kest::ClassInfo& JointAttach::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> JointAttach::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId JointAttach::getClassId() const { return ClassId::JointAttach; }

// JointAxis

const Ko::Kest::ClassInfo JointAxis::classInfo = {&Joint::classInfo, "TesuJointAxis"};
const char* const JointAxis::FieldAxis = "axis";
const char* const JointAxis::FieldMin = "min";
const char* const JointAxis::FieldMax = "max";
const char* const JointAxis::FieldValue0 = "value0";
const char* const JointAxis::FieldActive = "active";
const char* const JointAxis::FieldSplit = "split";
const char* const JointAxis::FieldEps = "eps";

JointAxis::JointAxis() : JointAxis(0u) {}

// Takes the field count from the derived kind, because the object's full set of fields is known
// only there. The defaults are the z axis, an unlimited range, a start value of 0 and an active
// joint.
JointAxis::JointAxis(std::uint32_t numMemberFields)
    : Joint(numMemberFields),
      axis(*this, FieldAxis, 0, 3, axisZ),
      min(*this, FieldMin, 0, -NoLimit),
      max(*this, FieldMax, 0, NoLimit),
      value0(*this, FieldValue0, 0, 0.0),
      active(*this, FieldActive, 0, true),
      split(*this, FieldSplit, 0, false),
      eps(*this, FieldEps, 0, 0.00001) {}

// Copies the axis settings only. Joint's copy constructor leaves the body links out, so the copy
// is not yet connected to any body.
JointAxis::JointAxis(const JointAxis& src)
    : Joint(src),
      axis(*this, FieldAxis, 0, src.axis.get()),
      min(*this, FieldMin, 0, src.min.get()),
      max(*this, FieldMax, 0, src.max.get()),
      value0(*this, FieldValue0, 0, src.value0.get()),
      active(*this, FieldActive, 0, src.active.get()),
      split(*this, FieldSplit, 0, src.split.get()),
      eps(*this, FieldEps, 0, src.eps.get()) {}

JointAxis::~JointAxis() = default;
const Ko::Kest::ClassInfo& JointAxis::getClassInfo() const { return classInfo; }

// JointFix

const Ko::Kest::ClassInfo JointFix::classInfo = {&Joint::classInfo, "TesuJointFix"};
// Adds no fields of its own, so copying it is just copying the Joint part.
JointFix::JointFix() : Joint(NumMemberFields) {}
JointFix::JointFix(const JointFix& src) : Joint(src) {}
JointFix::~JointFix() = default;
const Ko::Kest::ClassInfo& JointFix::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> JointFix::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId JointFix::getClassId() const { return ClassId::JointFix; }

// JointPrismatic

const Ko::Kest::ClassInfo JointPrismatic::classInfo = {&JointAxis::classInfo, "TesuJointPrismatic"};
// Has the same fields and defaults as the revolute kind, all from JointAxis; in this code the two
// differ only by their class info and class id.
JointPrismatic::JointPrismatic() : JointAxis(NumMemberFields) {}
JointPrismatic::JointPrismatic(const JointPrismatic& src) : JointAxis(src) {}
JointPrismatic::~JointPrismatic() = default;
const Ko::Kest::ClassInfo& JointPrismatic::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> JointPrismatic::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId JointPrismatic::getClassId() const { return ClassId::JointPrismatic; }

// JointRevolute

const Ko::Kest::ClassInfo JointRevolute::classInfo = {&JointAxis::classInfo, "TesuJointRevolute"};
// Whoever handles joints has to tell this kind from the prismatic one by its type or class id,
// since the axis fields look alike in both.
JointRevolute::JointRevolute() : JointAxis(NumMemberFields) {}
JointRevolute::JointRevolute(const JointRevolute& src) : JointAxis(src) {}
JointRevolute::~JointRevolute() = default;
const Ko::Kest::ClassInfo& JointRevolute::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> JointRevolute::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId JointRevolute::getClassId() const { return ClassId::JointRevolute; }

// JointTrack

const Ko::Kest::ClassInfo JointTrack::classInfo = {&Joint::classInfo, "TesuJointTrack"};
const char* const JointTrack::FieldValue0 = "value0";
const char* const JointTrack::FieldActive = "active";
const char* const JointTrack::FieldSnap = "snap";
const char* const JointTrack::FieldSnapAll = "snapAll";
const char* const JointTrack::FieldSnapTracks = "snapTracks";

JointTrack::JointTrack()
    : Joint(NumMemberFields),
      value0(*this, FieldValue0, 0, 0.0),
      active(*this, FieldActive, 0, true),
      snap(*this, FieldSnap, 0, false),
      snapAll(*this, FieldSnapAll, 0, true),
      snapTracks(*this, FieldSnapTracks) {
    init();
}

// The slot connected by init captures the object it was made for, so a copy must call init itself
// to get the check on its own body1.
JointTrack::JointTrack(const JointTrack& src)
    : Joint(src),
      value0(*this, FieldValue0, 0, src.value0.get()),
      active(*this, FieldActive, 0, src.active.get()),
      snap(*this, FieldSnap, 0, src.snap.get()),
      snapAll(*this, FieldSnapAll, 0, src.snapAll.get()),
      snapTracks(*this, FieldSnapTracks) {
    snapTracks.set(src.snapTracks.get());
    init();
}

JointTrack::~JointTrack() = default;

void JointTrack::init() {
    // body1 is the track; a plain body is admitted as well (a track is a
    // body), anything else never.
    body1.sigCanSet.connect([this](const FieldPtrDblLink::SigCanSetData& d) {
        // A null value passes, so that body1 can be cleared. Only body1 is restricted here; body2
        // gets no such check.
        Ko::Class* obj = d.value.getClass();
        if (obj && !dynamic_cast<Body*>(obj)) throw Ko::Kest::ErrorTypeMismatch(body1);
    });
}

const Ko::Kest::ClassInfo& JointTrack::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> JointTrack::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId JointTrack::getClassId() const { return ClassId::JointTrack; }

} // namespace Ko::Tesu::Kest
