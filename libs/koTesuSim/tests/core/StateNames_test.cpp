// The names of the simulation's states against the names of the model's
// fields they mirror.
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Buffer.h>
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
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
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
#include <koTesuSim/project/Project.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Ko::Tesu::Sim;

// Read by a dynamic initialiser of this program, which may run before or
// after those of the library: the constants are constant data.
const std::string idAtLoad = Node::StateId;

// The states that mirror a field of the model carry the field's name.
struct SameName {
    // The constant's name as text, used for the failure message alone. The comparison is written
    // once for the whole table, so without this text a failure would show two differing strings
    // but not which row they came from. It has to be kept in step by hand when a constant is
    // renamed, as the compiler does not look inside it.
    const char* constant;
    // The name on the simulation side. The row stores the address and makes no copy, so the
    // characters have to stay in place until the test runs, which holds for constants with static
    // lifetime.
    const char* state;
    // The name on the model side, also held by address. It comes from the class that declares the
    // field, which need not have the same name as the simulation class in the first column.
    const char* field;
};

// One row for each mirrored field. The short class names mean the simulation's classes through the
// using directive above, while the model's classes are written out in full because many have the
// same names, such as Body, Joint and Sensor. Rows are sorted by the text of the first column in
// byte order, capitals before small letters, so CtrlConveyor::StateAMax comes before
// CtrlConveyor::StateAccumulate. A new state that mirrors a field is checked once it has a row
// here; a state with no counterpart in the model does not belong in the table.
const SameName sameNames[] = {
    {"Assembly::StateInBufOut", Assembly::StateInBufOut, Ko::Tesu::Kest::Assembly::FieldInBufOut},
    {"Assembly::StateMountSub", Assembly::StateMountSub, Ko::Tesu::Kest::Assembly::FieldMountSub},
    {"Body::StateAlpha", Body::StateAlpha, Ko::Tesu::Kest::Body::FieldAlpha},
    {"Body::StateBuffers", Body::StateBuffers, Ko::Tesu::Kest::Body::FieldBuffers},
    {"Body::StateClickable", Body::StateClickable, Ko::Tesu::Kest::Class::FieldClickable},
    {"Body::StateColorHighlight", Body::StateColorHighlight, Ko::Tesu::Kest::Body::FieldColorHighlight},
    {"Body::StateFix", Body::StateFix, Ko::Tesu::Kest::Body::FieldFix},
    {"Body::StateHighlight", Body::StateHighlight, Ko::Tesu::Kest::Body::FieldHighlight},
    {"Body::StateJoints", Body::StateJoints, Ko::Tesu::Kest::Body::FieldJoints},
    {"Body::StateMat", Body::StateMat, Ko::Tesu::Kest::CoordSys::FieldMat},
    {"Body::StateMixHighlight", Body::StateMixHighlight, Ko::Tesu::Kest::Body::FieldMixHighlight},
    {"Body::StateObject", Body::StateObject, Ko::Tesu::Kest::Body::FieldObject},
    {"Body::StateRole", Body::StateRole, Ko::Tesu::Kest::Body::FieldRole},
    {"Buffer::StateInOps", Buffer::StateInOps, Ko::Tesu::Kest::Buffer::FieldInOps},
    {"Buffer::StateMatL", Buffer::StateMatL, Ko::Tesu::Kest::Frame::FieldMatL},
    {"Buffer::StateOutOps", Buffer::StateOutOps, Ko::Tesu::Kest::Buffer::FieldOutOps},
    {"Buffer::StateResource", Buffer::StateResource, Ko::Tesu::Kest::Buffer::FieldResource},
    {"Ctrl::StateObject", Ctrl::StateObject, Ko::Tesu::Kest::Action::FieldObject},
    {"CtrlConveyor::StateAMax", CtrlConveyor::StateAMax, Ko::Tesu::Kest::CtrlConveyor::FieldAMax},
    {"CtrlConveyor::StateAccumulate", CtrlConveyor::StateAccumulate, Ko::Tesu::Kest::CtrlConveyor::FieldAccumulate},
    {"CtrlConveyor::StateTrack", CtrlConveyor::StateTrack, Ko::Tesu::Kest::CtrlConveyor::FieldTrack},
    {"CtrlConveyor::StateVMax", CtrlConveyor::StateVMax, Ko::Tesu::Kest::CtrlConveyor::FieldVMax},
    {"CtrlJointAttach::StateBody", CtrlJointAttach::StateBody, Ko::Tesu::Kest::CtrlJointAttach::FieldBody},
    {"CtrlJointAxis::StateAMax", CtrlJointAxis::StateAMax, Ko::Tesu::Kest::CtrlJointAxis::FieldAMax},
    {"CtrlJointAxis::StateJoint", CtrlJointAxis::StateJoint, Ko::Tesu::Kest::CtrlJointAxis::FieldJoint},
    {"CtrlJointAxis::StateVMax", CtrlJointAxis::StateVMax, Ko::Tesu::Kest::CtrlJointAxis::FieldVMax},
    {"CtrlJointTrack::StateAMax", CtrlJointTrack::StateAMax, Ko::Tesu::Kest::CtrlJointTrack::FieldAMax},
    {"CtrlJointTrack::StateAccumulate", CtrlJointTrack::StateAccumulate,
     Ko::Tesu::Kest::CtrlJointTrack::FieldAccumulate},
    {"CtrlJointTrack::StateJoint", CtrlJointTrack::StateJoint, Ko::Tesu::Kest::CtrlJointTrack::FieldJoint},
    {"CtrlJointTrack::StateVMax", CtrlJointTrack::StateVMax, Ko::Tesu::Kest::CtrlJointTrack::FieldVMax},
    {"CtrlJointValue::StateJoints", CtrlJointValue::StateJoints, Ko::Tesu::Kest::CtrlJointValue::FieldJoints},
    {"CtrlJointValue::StateValue", CtrlJointValue::StateValue, Ko::Tesu::Kest::CtrlJointValue::FieldValue},
    {"CtrlSetValue::StateNodes", CtrlSetValue::StateNodes, Ko::Tesu::Kest::CtrlSetValue::FieldNodes},
    {"CtrlSetValue::StatePedantic", CtrlSetValue::StatePedantic, Ko::Tesu::Kest::CtrlSetValue::FieldPedantic},
    {"CtrlSetValue::StateState", CtrlSetValue::StateState, Ko::Tesu::Kest::CtrlSetValue::FieldState},
    {"CtrlSetValue::StateValue", CtrlSetValue::StateValue, Ko::Tesu::Kest::CtrlSetValue::FieldValue},
    {"CtrlTrackAttach::StateResetTilt", CtrlTrackAttach::StateResetTilt,
     Ko::Tesu::Kest::CtrlTrackAttach::FieldResetTilt},
    {"CtrlTrackAttach::StateRevertMode", CtrlTrackAttach::StateRevertMode,
     Ko::Tesu::Kest::CtrlTrackAttach::FieldRevertMode},
    {"CtrlTrackAttach::StateTiltAngle", CtrlTrackAttach::StateTiltAngle,
     Ko::Tesu::Kest::CtrlTrackAttach::FieldTiltAngle},
    {"CtrlTrackAttach::StateTrack", CtrlTrackAttach::StateTrack, Ko::Tesu::Kest::CtrlTrackAttach::FieldTrack},
    {"CtrlTrackConnect::StateResetTilt", CtrlTrackConnect::StateResetTilt,
     Ko::Tesu::Kest::CtrlTrackConnect::FieldResetTilt},
    {"CtrlTrackConnect::StateRevertMode", CtrlTrackConnect::StateRevertMode,
     Ko::Tesu::Kest::CtrlTrackConnect::FieldRevertMode},
    {"CtrlTrackConnect::StateSeparate", CtrlTrackConnect::StateSeparate,
     Ko::Tesu::Kest::CtrlTrackConnect::FieldSeparate},
    {"CtrlTrackConnect::StateTiltAngle", CtrlTrackConnect::StateTiltAngle,
     Ko::Tesu::Kest::CtrlTrackConnect::FieldTiltAngle},
    {"CtrlTrackMatch::StateTanAngleThreshold", CtrlTrackMatch::StateTanAngleThreshold,
     Ko::Tesu::Kest::CtrlTrackMatch::FieldTanAngleThreshold},
    {"CtrlTrackMatch::StateThreshold", CtrlTrackMatch::StateThreshold, Ko::Tesu::Kest::CtrlTrackMatch::FieldThreshold},
    {"CtrlTrackMatch::StateUpAngleThreshold", CtrlTrackMatch::StateUpAngleThreshold,
     Ko::Tesu::Kest::CtrlTrackMatch::FieldUpAngleThreshold},
    {"CtrlTrackSwitch::StateI1", CtrlTrackSwitch::StateI1, Ko::Tesu::Kest::CtrlTrackSwitch::FieldI1},
    {"CtrlTrackSwitch::StateI2", CtrlTrackSwitch::StateI2, Ko::Tesu::Kest::CtrlTrackSwitch::FieldI2},
    {"Disassembly::StateMountSub", Disassembly::StateMountSub, Ko::Tesu::Kest::Disassembly::FieldMountSub},
    {"Disassembly::StateProducts", Disassembly::StateProducts, Ko::Tesu::Kest::Disassembly::FieldProducts},
    {"Joint::StateBody1", Joint::StateBody1, Ko::Tesu::Kest::Joint::FieldBody1},
    {"Joint::StateBody2", Joint::StateBody2, Ko::Tesu::Kest::Joint::FieldBody2},
    {"Joint::StateLockMat1", Joint::StateLockMat1, Ko::Tesu::Kest::Joint::FieldLockMat1},
    {"Joint::StateLockMat2", Joint::StateLockMat2, Ko::Tesu::Kest::Joint::FieldLockMat2},
    {"Joint::StateMat", Joint::StateMat, Ko::Tesu::Kest::CoordSys::FieldMat},
    {"Joint::StateRole", Joint::StateRole, Ko::Tesu::Kest::Body::FieldRole},
    {"JointAxis::StateActive", JointAxis::StateActive, Ko::Tesu::Kest::JointAxis::FieldActive},
    {"JointAxis::StateAxis", JointAxis::StateAxis, Ko::Tesu::Kest::JointAxis::FieldAxis},
    {"JointAxis::StateMax", JointAxis::StateMax, Ko::Tesu::Kest::JointAxis::FieldMax},
    {"JointAxis::StateMin", JointAxis::StateMin, Ko::Tesu::Kest::JointAxis::FieldMin},
    {"JointAxis::StateSplit", JointAxis::StateSplit, Ko::Tesu::Kest::JointAxis::FieldSplit},
    {"JointAxis::StateValue0", JointAxis::StateValue0, Ko::Tesu::Kest::JointAxis::FieldValue0},
    {"JointTrack::StateActive", JointTrack::StateActive, Ko::Tesu::Kest::JointTrack::FieldActive},
    {"JointTrack::StateValue0", JointTrack::StateValue0, Ko::Tesu::Kest::JointTrack::FieldValue0},
    {"Node::StateId", Node::StateId, Ko::Tesu::Kest::Class::FieldId},
    {"Node::StateName", Node::StateName, Ko::Tesu::Kest::DataClass::FieldName},
    {"Node::StateVisible", Node::StateVisible, Ko::Tesu::Kest::Class::FieldVisible},
    {"Object::StateBodies", Object::StateBodies, Ko::Tesu::Kest::Object::FieldBodies},
    {"Object::StateChildren", Object::StateChildren, Ko::Tesu::Kest::Object::FieldChildren},
    {"Object::StateParent", Object::StateParent, Ko::Tesu::Kest::Object::FieldParent},
    {"Object::StateRole", Object::StateRole, Ko::Tesu::Kest::Object::FieldRole},
    {"Object::StateSensors", Object::StateSensors, Ko::Tesu::Kest::Object::FieldSensors},
    {"Operation::StateInBuf", Operation::StateInBuf, Ko::Tesu::Kest::Operation::FieldInBuf},
    {"Operation::StateInBufs", Operation::StateInBufs, Ko::Tesu::Kest::Operation::FieldInBufs},
    {"Operation::StateMount", Operation::StateMount, Ko::Tesu::Kest::Operation::FieldMount},
    {"Operation::StateOutBuf", Operation::StateOutBuf, Ko::Tesu::Kest::Operation::FieldOutBuf},
    {"Operation::StateOutBufs", Operation::StateOutBufs, Ko::Tesu::Kest::Operation::FieldOutBufs},
    {"Pick::StateThreshold", Pick::StateThreshold, Ko::Tesu::Kest::Pick::FieldThreshold},
    {"Place::StateThreshold", Place::StateThreshold, Ko::Tesu::Kest::Place::FieldThreshold},
    {"PortDrvUI::StateOn", PortDrvUI::StateOn, Ko::Tesu::Kest::PortDrvUI::FieldOn},
    {"PortDrvZoomToFit::StateBodies", PortDrvZoomToFit::StateBodies, Ko::Tesu::Kest::PortDrvZoomToFit::FieldBodies},
    {"PortDrvZoomToFit::StateLOS", PortDrvZoomToFit::StateLOS, Ko::Tesu::Kest::PortDrvZoomToFit::FieldLOS},
    {"PortDrvZoomToFit::StateOn", PortDrvZoomToFit::StateOn, Ko::Tesu::Kest::PortDrvZoomToFit::FieldOn},
    {"PortDrvZoomToFit::StateUp", PortDrvZoomToFit::StateUp, Ko::Tesu::Kest::PortDrvZoomToFit::FieldUp},
    {"Project::StateProducts", Project::StateProducts, Ko::Tesu::Kest::Project::FieldProducts},
    {"Project::StateResources", Project::StateResources, Ko::Tesu::Kest::Project::FieldResources},
    {"Sensor::StateObject", Sensor::StateObject, Ko::Tesu::Kest::Sensor::FieldObject},
    {"Sensor::StateOn", Sensor::StateOn, Ko::Tesu::Kest::Sensor::FieldOn},
    {"SensorBuffer::StateBuffer", SensorBuffer::StateBuffer, Ko::Tesu::Kest::SensorBuffer::FieldBuffer},
    {"SensorBuffer::StateBuffers", SensorBuffer::StateBuffers, Ko::Tesu::Kest::SensorBuffer::FieldBuffers},
    {"SensorBuffer::StateCheckAll", SensorBuffer::StateCheckAll, Ko::Tesu::Kest::SensorBuffer::FieldCheckAll},
    {"SensorBuffer::StateThreshold", SensorBuffer::StateThreshold, Ko::Tesu::Kest::SensorBuffer::FieldThreshold},
    {"SensorDistance::StateBodies", SensorDistance::StateBodies, Ko::Tesu::Kest::SensorDistance::FieldBodies},
    {"SensorDistance::StateBody", SensorDistance::StateBody, Ko::Tesu::Kest::SensorDistance::FieldBody},
    {"SensorDistance::StateCheckAll", SensorDistance::StateCheckAll, Ko::Tesu::Kest::SensorDistance::FieldCheckAll},
    {"SensorDistance::StateThreshold", SensorDistance::StateThreshold, Ko::Tesu::Kest::SensorDistance::FieldThreshold},
    {"SensorTrack::StateCheckAll", SensorTrack::StateCheckAll, Ko::Tesu::Kest::SensorTrack::FieldCheckAll},
    {"SensorTrack::StateJoints", SensorTrack::StateJoints, Ko::Tesu::Kest::SensorTrack::FieldJoints},
    {"SensorTrack::StateTrack", SensorTrack::StateTrack, Ko::Tesu::Kest::SensorTrack::FieldTrack},
    {"SensorTrack::StateValue1", SensorTrack::StateValue1, Ko::Tesu::Kest::SensorTrack::FieldValue1},
    {"SensorTrack::StateValue2", SensorTrack::StateValue2, Ko::Tesu::Kest::SensorTrack::FieldValue2},
    {"SensorVolumeCollision::StateBodies", SensorVolumeCollision::StateBodies,
     Ko::Tesu::Kest::SensorVolumeCollision::FieldBodies},
    {"SensorVolumeCollision::StateBody", SensorVolumeCollision::StateBody,
     Ko::Tesu::Kest::SensorVolumeCollision::FieldBody},
    {"SensorVolumeCollision::StateCheckAll", SensorVolumeCollision::StateCheckAll,
     Ko::Tesu::Kest::SensorVolumeCollision::FieldCheckAll},
    {"SetValue::StatePedantic", SetValue::StatePedantic, Ko::Tesu::Kest::SetValue::FieldPedantic},
    {"SetValue::StateState", SetValue::StateState, Ko::Tesu::Kest::SetValue::FieldState},
    {"SetValue::StateValue", SetValue::StateValue, Ko::Tesu::Kest::SetValue::FieldValue},
    {"Source::StateProduct", Source::StateProduct, Ko::Tesu::Kest::Source::FieldProduct},
};

// A name may change on one side only if it changes on the other, because the two sets of constants
// are defined separately and nothing in the compiler ties them together. Several states mirror a
// field that the model declares in a different class: Body::StateMat and Joint::StateMat both
// stand against CoordSys::FieldMat, Joint::StateRole against Body::FieldRole, and
// Ctrl::StateObject against Action::FieldObject. In such rows the text must match although the
// class names do not.
TEST(StateNames, StatesOfModelFieldsCarryTheFieldNames) {
    // The characters are compared, not the addresses, since the two sides may keep equal text in
    // different places. The check does not stop at a failure, so one run lists all rows that
    // differ, each marked with the name from its first column. For the row of Node::StateId, the
    // simulation's text is "id", and Class::FieldId has to spell the same two letters.
    for (const SameName& n : sameNames) EXPECT_STREQ(n.state, n.field) << n.constant;
}

// What counts is when idAtLoad was filled, not when it is compared. Its std::string was built from
// Node::StateId before main, and the order of such initialisers between source files is not fixed.
// If the constant itself needed code to run at start-up, the copy could have been taken too early
// and would not hold "id". Reading Node::StateId directly in this test would prove nothing, as by
// then every initialiser has run. The literal also pins the actual text, which the table above
// does not do, as it just compares the two sides with each other.
TEST(StateNames, ReadableAtLoadTime) { EXPECT_EQ(idAtLoad, "id"); }

} // namespace
