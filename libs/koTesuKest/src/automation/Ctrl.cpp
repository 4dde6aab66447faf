#include <koTesuKest/automation/Ctrl.h>

#include "Concrete.h"

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>

#include <limits>

namespace Ko::Tesu::Kest {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

const Ko::Kest::ClassInfo Ctrl::classInfo = {&Action::classInfo, "TesuCtrl"};

Ctrl::Ctrl() = default;
Ctrl::Ctrl(const Ctrl& src) : Action(src) {}
Ctrl::~Ctrl() = default;
const Ko::Kest::ClassInfo& Ctrl::getClassInfo() const { return classInfo; }

const Ko::Kest::ClassInfo CtrlConveyor::classInfo = {&Ctrl::classInfo, "TesuCtrlConveyor"};
const char* const CtrlConveyor::FieldTrack = "track";
const char* const CtrlConveyor::FieldLoop = "loop";
const char* const CtrlConveyor::FieldVMax = "vMax";
const char* const CtrlConveyor::FieldAMax = "aMax";
const char* const CtrlConveyor::FieldAccumulate = "accumulate";

CtrlConveyor::CtrlConveyor()
    : track(*this, FieldTrack),
      loop(*this, FieldLoop),
      vMax(*this, FieldVMax),
      aMax(*this, FieldAMax, 0, inf),
      accumulate(*this, FieldAccumulate) {}
CtrlConveyor::CtrlConveyor(const CtrlConveyor& src)
    : Ctrl(src),
      track(*this, src.track),
      loop(*this, src.loop),
      vMax(*this, src.vMax),
      aMax(*this, src.aMax),
      accumulate(*this, src.accumulate) {}
CtrlConveyor::~CtrlConveyor() = default;
KO_TESU_KEST_CONCRETE(CtrlConveyor, CtrlConveyor)

const Ko::Kest::ClassInfo CtrlJointAttach::classInfo = {&Ctrl::classInfo, "TesuCtrlJointAttach"};
const char* const CtrlJointAttach::FieldBody = "body";

CtrlJointAttach::CtrlJointAttach() : body(*this, FieldBody) {}
CtrlJointAttach::CtrlJointAttach(const CtrlJointAttach& src) : Ctrl(src), body(*this, src.body) {}
CtrlJointAttach::~CtrlJointAttach() = default;
KO_TESU_KEST_CONCRETE(CtrlJointAttach, CtrlJointAttach)

const Ko::Kest::ClassInfo CtrlJointAxis::classInfo = {&Ctrl::classInfo, "TesuCtrlJointAxis"};
const char* const CtrlJointAxis::FieldJoint = "joint";
const char* const CtrlJointAxis::FieldVMax = "vMax";
const char* const CtrlJointAxis::FieldAMax = "aMax";

CtrlJointAxis::CtrlJointAxis() : joint(*this, FieldJoint), vMax(*this, FieldVMax), aMax(*this, FieldAMax, 0, inf) {}
CtrlJointAxis::CtrlJointAxis(const CtrlJointAxis& src)
    : Ctrl(src), joint(*this, src.joint), vMax(*this, src.vMax), aMax(*this, src.aMax) {}
CtrlJointAxis::~CtrlJointAxis() = default;
KO_TESU_KEST_CONCRETE(CtrlJointAxis, CtrlJointAxis)

const Ko::Kest::ClassInfo CtrlJointTrack::classInfo = {&Ctrl::classInfo, "TesuCtrlJointTrack"};
const char* const CtrlJointTrack::FieldJoint = "joint";
const char* const CtrlJointTrack::FieldVMax = "vMax";
const char* const CtrlJointTrack::FieldAMax = "aMax";
const char* const CtrlJointTrack::FieldAccumulate = "accumulate";

CtrlJointTrack::CtrlJointTrack()
    : joint(*this, FieldJoint),
      vMax(*this, FieldVMax),
      aMax(*this, FieldAMax, 0, inf),
      accumulate(*this, FieldAccumulate) {}
CtrlJointTrack::CtrlJointTrack(const CtrlJointTrack& src)
    : Ctrl(src),
      joint(*this, src.joint),
      vMax(*this, src.vMax),
      aMax(*this, src.aMax),
      accumulate(*this, src.accumulate) {}
CtrlJointTrack::~CtrlJointTrack() = default;
KO_TESU_KEST_CONCRETE(CtrlJointTrack, CtrlJointTrack)

const Ko::Kest::ClassInfo CtrlJointValue::classInfo = {&Ctrl::classInfo, "TesuCtrlJointValue"};
const char* const CtrlJointValue::FieldJoints = "joints";
const char* const CtrlJointValue::FieldValue = "value";

CtrlJointValue::CtrlJointValue() : joints(*this, FieldJoints), value(*this, FieldValue) {}
CtrlJointValue::CtrlJointValue(const CtrlJointValue& src)
    : Ctrl(src), joints(*this, src.joints), value(*this, src.value) {}
CtrlJointValue::~CtrlJointValue() = default;
KO_TESU_KEST_CONCRETE(CtrlJointValue, CtrlJointValue)

const Ko::Kest::ClassInfo CtrlSetValue::classInfo = {&Ctrl::classInfo, "TesuCtrlSetValue"};
const char* const CtrlSetValue::FieldNodes = "nodes";
const char* const CtrlSetValue::FieldState = "state";
const char* const CtrlSetValue::FieldType = "type";
const char* const CtrlSetValue::FieldValue = "value";
const char* const CtrlSetValue::FieldPedantic = "pedantic";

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
KO_TESU_KEST_CONCRETE(CtrlSetValue, CtrlSetValue)

const Ko::Kest::ClassInfo CtrlTrackAttach::classInfo = {&Ctrl::classInfo, "TesuCtrlTrackAttach"};
const char* const CtrlTrackAttach::FieldTrack = "track";
const char* const CtrlTrackAttach::FieldRevertMode = "revertMode";
const char* const CtrlTrackAttach::FieldTiltAngle = "tiltAngle";
const char* const CtrlTrackAttach::FieldResetTilt = "resetTilt";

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
KO_TESU_KEST_CONCRETE(CtrlTrackAttach, CtrlTrackAttach)

} // namespace Ko::Tesu::Kest
