/*
 * Defines the controller actions for conveyors, joints, tracks and node values as classes that
 * consist of fields and have no behaviour of their own here. Each concrete class repeats one
 * pattern: a class record chained to Ctrl, field names, a default constructor that sets the
 * starting values, a copy constructor that builds each field from the source's field, and
 * overrides for record, clone and id. The classes are siblings under Ctrl, so fields of the same
 * name are declared separately in each.
 */
#include <koTesuKest/automation/Ctrl.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>

#include <limits>

namespace Ko::Tesu::Kest {

namespace {
// Infinity as a limit means that no finite value exceeds it, so code that compares against the
// limit needs no special case for "not set". Arithmetic with it needs care, since infinity minus
// infinity is NaN.
constexpr double Unbounded = std::numeric_limits<double>::infinity();
}

// The record holds the address of its base record, not a copy, so the order in which source files
// initialise their statics does not matter.
const Ko::Kest::ClassInfo Ctrl::classInfo = {&Action::classInfo, "TesuCtrl"};

Ctrl::Ctrl() = default;
// Ctrl adds no fields, so only the Action part is copied. Clone and class id are left to the
// concrete classes below.
Ctrl::Ctrl(const Ctrl& src) : Action(src) {}
Ctrl::~Ctrl() = default;
const Ko::Kest::ClassInfo& Ctrl::getClassInfo() const { return classInfo; }

const Ko::Kest::ClassInfo CtrlConveyor::classInfo = {&Ctrl::classInfo, "TesuCtrlConveyor"};
const char* const CtrlConveyor::FieldTrack = "track";
const char* const CtrlConveyor::FieldLoop = "loop";
const char* const CtrlConveyor::FieldVMax = "vMax";
const char* const CtrlConveyor::FieldAMax = "aMax";
const char* const CtrlConveyor::FieldAccumulate = "accumulate";

// Only aMax is given an explicit starting value, Unbounded; vMax starts at its field type's own
// default. A conveyor therefore has no acceleration limit until one is set.
CtrlConveyor::CtrlConveyor()
    : track(*this, FieldTrack),
      loop(*this, FieldLoop),
      vMax(*this, FieldVMax),
      aMax(*this, FieldAMax, 0, Unbounded),
      accumulate(*this, FieldAccumulate) {}
// A field added to this class needs an entry here as well as in the default constructor, since the
// two lists are kept by hand.
CtrlConveyor::CtrlConveyor(const CtrlConveyor& src)
    : Ctrl(src),
      track(*this, src.track),
      loop(*this, src.loop),
      vMax(*this, src.vMax),
      aMax(*this, src.aMax),
      accumulate(*this, src.accumulate) {}
CtrlConveyor::~CtrlConveyor() = default;
const Ko::Kest::ClassInfo& CtrlConveyor::getClassInfo() const { return classInfo; }
// Here *this has the static type CtrlConveyor. Each concrete class brings its own clone() so that
// the copy is made with its own type.
RefT<Ko::Kest::Object> CtrlConveyor::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlConveyor::getClassId() const { return ClassId::CtrlConveyor; }

const Ko::Kest::ClassInfo CtrlJointAttach::classInfo = {&Ctrl::classInfo, "TesuCtrlJointAttach"};
const char* const CtrlJointAttach::FieldBody = "body";

CtrlJointAttach::CtrlJointAttach() : body(*this, FieldBody) {}
CtrlJointAttach::CtrlJointAttach(const CtrlJointAttach& src) : Ctrl(src), body(*this, src.body) {}
CtrlJointAttach::~CtrlJointAttach() = default;
const Ko::Kest::ClassInfo& CtrlJointAttach::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlJointAttach::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlJointAttach::getClassId() const { return ClassId::CtrlJointAttach; }

const Ko::Kest::ClassInfo CtrlJointAxis::classInfo = {&Ctrl::classInfo, "TesuCtrlJointAxis"};
const char* const CtrlJointAxis::FieldJoint = "joint";
const char* const CtrlJointAxis::FieldVMax = "vMax";
const char* const CtrlJointAxis::FieldAMax = "aMax";

CtrlJointAxis::CtrlJointAxis()
    : joint(*this, FieldJoint), vMax(*this, FieldVMax), aMax(*this, FieldAMax, 0, Unbounded) {}
// The joint is handed over along with the limits, unlike in Buffer's copy constructor, where the
// links start empty.
CtrlJointAxis::CtrlJointAxis(const CtrlJointAxis& src)
    : Ctrl(src), joint(*this, src.joint), vMax(*this, src.vMax), aMax(*this, src.aMax) {}
CtrlJointAxis::~CtrlJointAxis() = default;
const Ko::Kest::ClassInfo& CtrlJointAxis::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlJointAxis::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlJointAxis::getClassId() const { return ClassId::CtrlJointAxis; }

// Although it shares three field names with CtrlJointAxis, this class does not derive from it, so
// a cast or type test for one does not match the other.
const Ko::Kest::ClassInfo CtrlJointTrack::classInfo = {&Ctrl::classInfo, "TesuCtrlJointTrack"};
const char* const CtrlJointTrack::FieldJoint = "joint";
const char* const CtrlJointTrack::FieldVMax = "vMax";
const char* const CtrlJointTrack::FieldAMax = "aMax";
const char* const CtrlJointTrack::FieldAccumulate = "accumulate";

// The starting limits are the same as in CtrlJointAxis. They are written out again here, so a
// change to one does not reach the other.
CtrlJointTrack::CtrlJointTrack()
    : joint(*this, FieldJoint),
      vMax(*this, FieldVMax),
      aMax(*this, FieldAMax, 0, Unbounded),
      accumulate(*this, FieldAccumulate) {}
CtrlJointTrack::CtrlJointTrack(const CtrlJointTrack& src)
    : Ctrl(src),
      joint(*this, src.joint),
      vMax(*this, src.vMax),
      aMax(*this, src.aMax),
      accumulate(*this, src.accumulate) {}
CtrlJointTrack::~CtrlJointTrack() = default;
const Ko::Kest::ClassInfo& CtrlJointTrack::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlJointTrack::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlJointTrack::getClassId() const { return ClassId::CtrlJointTrack; }

const Ko::Kest::ClassInfo CtrlJointValue::classInfo = {&Ctrl::classInfo, "TesuCtrlJointValue"};
const char* const CtrlJointValue::FieldJoints = "joints";
const char* const CtrlJointValue::FieldValue = "value";

// Neither field gets an explicit starting value, and there are no speed or acceleration limits as
// in the two classes above.
CtrlJointValue::CtrlJointValue() : joints(*this, FieldJoints), value(*this, FieldValue) {}
CtrlJointValue::CtrlJointValue(const CtrlJointValue& src)
    : Ctrl(src), joints(*this, src.joints), value(*this, src.value) {}
CtrlJointValue::~CtrlJointValue() = default;
const Ko::Kest::ClassInfo& CtrlJointValue::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlJointValue::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlJointValue::getClassId() const { return ClassId::CtrlJointValue; }

const Ko::Kest::ClassInfo CtrlSetValue::classInfo = {&Ctrl::classInfo, "TesuCtrlSetValue"};
const char* const CtrlSetValue::FieldNodes = "nodes";
const char* const CtrlSetValue::FieldState = "state";
const char* const CtrlSetValue::FieldType = "type";
const char* const CtrlSetValue::FieldValue = "value";
const char* const CtrlSetValue::FieldPedantic = "pedantic";

// All five fields start at the defaults of their field types. The constructor connects no
// handlers, so nothing here checks value against type or state.
CtrlSetValue::CtrlSetValue()
    : nodes(*this, FieldNodes),
      state(*this, FieldState),
      type(*this, FieldType),
      value(*this, FieldValue),
      pedantic(*this, FieldPedantic) {}
CtrlSetValue::CtrlSetValue(const CtrlSetValue& src)
    : Ctrl(src),
      nodes(*this, src.nodes),
      state(*this, src.state),
      type(*this, src.type),
      value(*this, src.value),
      pedantic(*this, src.pedantic) {}
CtrlSetValue::~CtrlSetValue() = default;
const Ko::Kest::ClassInfo& CtrlSetValue::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlSetValue::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlSetValue::getClassId() const { return ClassId::CtrlSetValue; }

const Ko::Kest::ClassInfo CtrlTrackAttach::classInfo = {&Ctrl::classInfo, "TesuCtrlTrackAttach"};
const char* const CtrlTrackAttach::FieldTrack = "track";
const char* const CtrlTrackAttach::FieldRevertMode = "revertMode";
const char* const CtrlTrackAttach::FieldTiltAngle = "tiltAngle";
const char* const CtrlTrackAttach::FieldResetTilt = "resetTilt";

// The 15.0 for tiltAngle is repeated in CtrlTrackConnect, which has its own revertMode, tiltAngle
// and resetTilt fields; keep the two in step if they are meant to start alike.
CtrlTrackAttach::CtrlTrackAttach()
    : track(*this, FieldTrack),
      revertMode(*this, FieldRevertMode),
      tiltAngle(*this, FieldTiltAngle, 0, 15.0),
      resetTilt(*this, FieldResetTilt) {}
CtrlTrackAttach::CtrlTrackAttach(const CtrlTrackAttach& src)
    : Ctrl(src),
      track(*this, src.track),
      revertMode(*this, src.revertMode),
      tiltAngle(*this, src.tiltAngle),
      resetTilt(*this, src.resetTilt) {}
CtrlTrackAttach::~CtrlTrackAttach() = default;
const Ko::Kest::ClassInfo& CtrlTrackAttach::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlTrackAttach::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlTrackAttach::getClassId() const { return ClassId::CtrlTrackAttach; }

} // namespace Ko::Tesu::Kest
