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
#include <koTesuSim/kinematics/IK.h>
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
#include <koUtil/Numeric.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Ko::Tesu::Sim;

// Read by a dynamic initialiser of this program, which may run before or
// after those of the library: the constants are constant data.
const std::string idAtLoad = Node::StateId;

struct Name {
    const char* cls;
    const char* constant;
    const char* value;
    const char* text;
    const char* model; //!< the model's constant of the same field; null for the simulation's own names
};

const Name names[] = {
    {"Assembly", "StateInBufOut", Assembly::StateInBufOut, "inBufOut", Ko::Tesu::Kest::Assembly::FieldInBufOut},
    {"Assembly", "StateMountSub", Assembly::StateMountSub, "mountSub", Ko::Tesu::Kest::Assembly::FieldMountSub},
    {"Body", "StateAlpha", Body::StateAlpha, "alpha", Ko::Tesu::Kest::Body::FieldAlpha},
    {"Body", "StateBuffers", Body::StateBuffers, "buffers", Ko::Tesu::Kest::Body::FieldBuffers},
    {"Body", "StateClickable", Body::StateClickable, "clickable", Ko::Tesu::Kest::Class::FieldClickable},
    {"Body", "StateColorHighlight", Body::StateColorHighlight, "colorHighlight",
     Ko::Tesu::Kest::Body::FieldColorHighlight},
    {"Body", "StateFix", Body::StateFix, "fix", Ko::Tesu::Kest::Body::FieldFix},
    {"Body", "StateHighlight", Body::StateHighlight, "highlight", Ko::Tesu::Kest::Body::FieldHighlight},
    {"Body", "StateJoints", Body::StateJoints, "joints", Ko::Tesu::Kest::Body::FieldJoints},
    {"Body", "StateMat", Body::StateMat, "mat", Ko::Tesu::Kest::CoordSys::FieldMat},
    {"Body", "StateMixHighlight", Body::StateMixHighlight, "mixHighlight", Ko::Tesu::Kest::Body::FieldMixHighlight},
    {"Body", "StateObject", Body::StateObject, "object", Ko::Tesu::Kest::Body::FieldObject},
    {"Body", "StateRole", Body::StateRole, "role", Ko::Tesu::Kest::Body::FieldRole},
    {"Body", "StateCoG", Body::StateCoG, "cog", nullptr},
    {"Body", "StateCollisionHints", Body::StateCollisionHints, "collisionHints", nullptr},
    {"Body", "StateCollisions", Body::StateCollisions, "collisions", nullptr},
    {"Body", "StateFlagsTarget", Body::StateFlagsTarget, "flagsTarget", nullptr},
    {"Body", "StateTarget", Body::StateTarget, "target", nullptr},
    {"Body", "StateTouches", Body::StateTouches, "touches", nullptr},
    {"Body", "StateUntouches", Body::StateUntouches, "untouches", nullptr},
    {"Buffer", "StateInOps", Buffer::StateInOps, "inOps", Ko::Tesu::Kest::Buffer::FieldInOps},
    {"Buffer", "StateMatL", Buffer::StateMatL, "matL", Ko::Tesu::Kest::Frame::FieldMatL},
    {"Buffer", "StateOutOps", Buffer::StateOutOps, "outOps", Ko::Tesu::Kest::Buffer::FieldOutOps},
    {"Buffer", "StateResource", Buffer::StateResource, "resource", Ko::Tesu::Kest::Buffer::FieldResource},
    {"Buffer", "StateProduct", Buffer::StateProduct, "product", nullptr},
    {"CondOp", "StateCondition", CondOp::StateCondition, "condition", nullptr},
    {"Ctrl", "StateObject", Ctrl::StateObject, "object", Ko::Tesu::Kest::Action::FieldObject},
    {"CtrlConveyor", "StateAMax", CtrlConveyor::StateAMax, "aMax", Ko::Tesu::Kest::CtrlConveyor::FieldAMax},
    {"CtrlConveyor", "StateAccumulate", CtrlConveyor::StateAccumulate, "accumulate",
     Ko::Tesu::Kest::CtrlConveyor::FieldAccumulate},
    {"CtrlConveyor", "StateTrack", CtrlConveyor::StateTrack, "track", Ko::Tesu::Kest::CtrlConveyor::FieldTrack},
    {"CtrlConveyor", "StateVMax", CtrlConveyor::StateVMax, "vMax", Ko::Tesu::Kest::CtrlConveyor::FieldVMax},
    {"CtrlConveyor", "StateV", CtrlConveyor::StateV, "v", nullptr},
    {"CtrlJointAttach", "StateBody", CtrlJointAttach::StateBody, "body", Ko::Tesu::Kest::CtrlJointAttach::FieldBody},
    {"CtrlJointAttach", "StateJoints", CtrlJointAttach::StateJoints, "joints", nullptr},
    {"CtrlJointAxis", "StateAMax", CtrlJointAxis::StateAMax, "aMax", Ko::Tesu::Kest::CtrlJointAxis::FieldAMax},
    {"CtrlJointAxis", "StateJoint", CtrlJointAxis::StateJoint, "joint", Ko::Tesu::Kest::CtrlJointAxis::FieldJoint},
    {"CtrlJointAxis", "StateVMax", CtrlJointAxis::StateVMax, "vMax", Ko::Tesu::Kest::CtrlJointAxis::FieldVMax},
    {"CtrlJointAxis", "StateA", CtrlJointAxis::StateA, "a", nullptr},
    {"CtrlJointAxis", "StateV", CtrlJointAxis::StateV, "v", nullptr},
    {"CtrlJointTrack", "StateAMax", CtrlJointTrack::StateAMax, "aMax", Ko::Tesu::Kest::CtrlJointTrack::FieldAMax},
    {"CtrlJointTrack", "StateAccumulate", CtrlJointTrack::StateAccumulate, "accumulate",
     Ko::Tesu::Kest::CtrlJointTrack::FieldAccumulate},
    {"CtrlJointTrack", "StateJoint", CtrlJointTrack::StateJoint, "joint", Ko::Tesu::Kest::CtrlJointTrack::FieldJoint},
    {"CtrlJointTrack", "StateVMax", CtrlJointTrack::StateVMax, "vMax", Ko::Tesu::Kest::CtrlJointTrack::FieldVMax},
    {"CtrlJointTrack", "StateA", CtrlJointTrack::StateA, "a", nullptr},
    {"CtrlJointTrack", "StateV", CtrlJointTrack::StateV, "v", nullptr},
    {"CtrlJointValue", "StateJoints", CtrlJointValue::StateJoints, "joints",
     Ko::Tesu::Kest::CtrlJointValue::FieldJoints},
    {"CtrlJointValue", "StateValue", CtrlJointValue::StateValue, "value", Ko::Tesu::Kest::CtrlJointValue::FieldValue},
    {"CtrlSetValue", "StateNodes", CtrlSetValue::StateNodes, "nodes", Ko::Tesu::Kest::CtrlSetValue::FieldNodes},
    {"CtrlSetValue", "StatePedantic", CtrlSetValue::StatePedantic, "pedantic",
     Ko::Tesu::Kest::CtrlSetValue::FieldPedantic},
    {"CtrlSetValue", "StateState", CtrlSetValue::StateState, "state", Ko::Tesu::Kest::CtrlSetValue::FieldState},
    {"CtrlSetValue", "StateValue", CtrlSetValue::StateValue, "value", Ko::Tesu::Kest::CtrlSetValue::FieldValue},
    {"CtrlTrackAttach", "StateResetTilt", CtrlTrackAttach::StateResetTilt, "resetTilt",
     Ko::Tesu::Kest::CtrlTrackAttach::FieldResetTilt},
    {"CtrlTrackAttach", "StateRevertMode", CtrlTrackAttach::StateRevertMode, "revertMode",
     Ko::Tesu::Kest::CtrlTrackAttach::FieldRevertMode},
    {"CtrlTrackAttach", "StateTiltAngle", CtrlTrackAttach::StateTiltAngle, "tiltAngle",
     Ko::Tesu::Kest::CtrlTrackAttach::FieldTiltAngle},
    {"CtrlTrackAttach", "StateTrack", CtrlTrackAttach::StateTrack, "track",
     Ko::Tesu::Kest::CtrlTrackAttach::FieldTrack},
    {"CtrlTrackAttach", "StateJoints", CtrlTrackAttach::StateJoints, "joints", nullptr},
    {"CtrlTrackConnect", "StateResetTilt", CtrlTrackConnect::StateResetTilt, "resetTilt",
     Ko::Tesu::Kest::CtrlTrackConnect::FieldResetTilt},
    {"CtrlTrackConnect", "StateRevertMode", CtrlTrackConnect::StateRevertMode, "revertMode",
     Ko::Tesu::Kest::CtrlTrackConnect::FieldRevertMode},
    {"CtrlTrackConnect", "StateSeparate", CtrlTrackConnect::StateSeparate, "separate",
     Ko::Tesu::Kest::CtrlTrackConnect::FieldSeparate},
    {"CtrlTrackConnect", "StateTiltAngle", CtrlTrackConnect::StateTiltAngle, "tiltAngle",
     Ko::Tesu::Kest::CtrlTrackConnect::FieldTiltAngle},
    {"CtrlTrackConnect", "StateCondition", CtrlTrackConnect::StateCondition, "condition", nullptr},
    {"CtrlTrackMatch", "StateTanAngleThreshold", CtrlTrackMatch::StateTanAngleThreshold, "tanAngleThreshold",
     Ko::Tesu::Kest::CtrlTrackMatch::FieldTanAngleThreshold},
    {"CtrlTrackMatch", "StateThreshold", CtrlTrackMatch::StateThreshold, "threshold",
     Ko::Tesu::Kest::CtrlTrackMatch::FieldThreshold},
    {"CtrlTrackMatch", "StateUpAngleThreshold", CtrlTrackMatch::StateUpAngleThreshold, "upAngleThreshold",
     Ko::Tesu::Kest::CtrlTrackMatch::FieldUpAngleThreshold},
    {"CtrlTrackSwitch", "StateI1", CtrlTrackSwitch::StateI1, "i1", Ko::Tesu::Kest::CtrlTrackSwitch::FieldI1},
    {"CtrlTrackSwitch", "StateI2", CtrlTrackSwitch::StateI2, "i2", Ko::Tesu::Kest::CtrlTrackSwitch::FieldI2},
    {"Disassembly", "StateMountSub", Disassembly::StateMountSub, "mountSub",
     Ko::Tesu::Kest::Disassembly::FieldMountSub},
    {"Disassembly", "StateProducts", Disassembly::StateProducts, "products",
     Ko::Tesu::Kest::Disassembly::FieldProducts},
    {"Joint", "StateBody1", Joint::StateBody1, "body1", Ko::Tesu::Kest::Joint::FieldBody1},
    {"Joint", "StateBody2", Joint::StateBody2, "body2", Ko::Tesu::Kest::Joint::FieldBody2},
    {"Joint", "StateLockMat1", Joint::StateLockMat1, "lockMat1", Ko::Tesu::Kest::Joint::FieldLockMat1},
    {"Joint", "StateLockMat2", Joint::StateLockMat2, "lockMat2", Ko::Tesu::Kest::Joint::FieldLockMat2},
    {"Joint", "StateMat", Joint::StateMat, "mat", Ko::Tesu::Kest::CoordSys::FieldMat},
    {"Joint", "StateRole", Joint::StateRole, "role", Ko::Tesu::Kest::Body::FieldRole},
    {"JointAxis", "StateActive", JointAxis::StateActive, "active", Ko::Tesu::Kest::JointAxis::FieldActive},
    {"JointAxis", "StateAxis", JointAxis::StateAxis, "axis", Ko::Tesu::Kest::JointAxis::FieldAxis},
    {"JointAxis", "StateMax", JointAxis::StateMax, "max", Ko::Tesu::Kest::JointAxis::FieldMax},
    {"JointAxis", "StateMin", JointAxis::StateMin, "min", Ko::Tesu::Kest::JointAxis::FieldMin},
    {"JointAxis", "StateSplit", JointAxis::StateSplit, "split", Ko::Tesu::Kest::JointAxis::FieldSplit},
    {"JointAxis", "StateValue0", JointAxis::StateValue0, "value0", Ko::Tesu::Kest::JointAxis::FieldValue0},
    {"JointAxis", "StateValue", JointAxis::StateValue, "value", nullptr},
    {"JointTrack", "StateActive", JointTrack::StateActive, "active", Ko::Tesu::Kest::JointTrack::FieldActive},
    {"JointTrack", "StateValue0", JointTrack::StateValue0, "value0", Ko::Tesu::Kest::JointTrack::FieldValue0},
    {"JointTrack", "StateValue", JointTrack::StateValue, "value", nullptr},
    {"Node", "StateId", Node::StateId, "id", Ko::Tesu::Kest::Class::FieldId},
    {"Node", "StateName", Node::StateName, "name", Ko::Tesu::Kest::DataClass::FieldName},
    {"Node", "StateVisible", Node::StateVisible, "visible", Ko::Tesu::Kest::Class::FieldVisible},
    {"Node", "StateInstance", Node::StateInstance, "instance", nullptr},
    {"Node", "StateOrigin", Node::StateOrigin, "origin", nullptr},
    {"Object", "StateBodies", Object::StateBodies, "bodies", Ko::Tesu::Kest::Object::FieldBodies},
    {"Object", "StateChildren", Object::StateChildren, "children", Ko::Tesu::Kest::Object::FieldChildren},
    {"Object", "StateParent", Object::StateParent, "parent", Ko::Tesu::Kest::Object::FieldParent},
    {"Object", "StateRole", Object::StateRole, "role", Ko::Tesu::Kest::Object::FieldRole},
    {"Object", "StateSensors", Object::StateSensors, "sensors", Ko::Tesu::Kest::Object::FieldSensors},
    {"Object", "StateCtrls", Object::StateCtrls, "ctrls", nullptr},
    {"Operation", "StateInBuf", Operation::StateInBuf, "inBuf", Ko::Tesu::Kest::Operation::FieldInBuf},
    {"Operation", "StateInBufs", Operation::StateInBufs, "inBufs", Ko::Tesu::Kest::Operation::FieldInBufs},
    {"Operation", "StateMount", Operation::StateMount, "mount", Ko::Tesu::Kest::Operation::FieldMount},
    {"Operation", "StateOutBuf", Operation::StateOutBuf, "outBuf", Ko::Tesu::Kest::Operation::FieldOutBuf},
    {"Operation", "StateOutBufs", Operation::StateOutBufs, "outBufs", Ko::Tesu::Kest::Operation::FieldOutBufs},
    {"Pick", "StateThreshold", Pick::StateThreshold, "threshold", Ko::Tesu::Kest::Pick::FieldThreshold},
    {"Pick", "StateDistance", Pick::StateDistance, "distance", nullptr},
    {"Place", "StateThreshold", Place::StateThreshold, "threshold", Ko::Tesu::Kest::Place::FieldThreshold},
    {"Place", "StateDistance", Place::StateDistance, "distance", nullptr},
    {"PortDrvUI", "StateOn", PortDrvUI::StateOn, "on", Ko::Tesu::Kest::PortDrvUI::FieldOn},
    {"PortDrvUI", "StateBody", PortDrvUI::StateBody, "body", nullptr},
    {"PortDrvUI", "StateDrag", PortDrvUI::StateDrag, "drag", nullptr},
    {"PortDrvUI", "StatePosTouch", PortDrvUI::StatePosTouch, "posTouch", nullptr},
    {"PortDrvUI", "StateVecDrag", PortDrvUI::StateVecDrag, "vecDrag", nullptr},
    {"PortDrvZoomToFit", "StateBodies", PortDrvZoomToFit::StateBodies, "bodies",
     Ko::Tesu::Kest::PortDrvZoomToFit::FieldBodies},
    {"PortDrvZoomToFit", "StateLOS", PortDrvZoomToFit::StateLOS, "los", Ko::Tesu::Kest::PortDrvZoomToFit::FieldLOS},
    {"PortDrvZoomToFit", "StateOn", PortDrvZoomToFit::StateOn, "on", Ko::Tesu::Kest::PortDrvZoomToFit::FieldOn},
    {"PortDrvZoomToFit", "StateUp", PortDrvZoomToFit::StateUp, "up", Ko::Tesu::Kest::PortDrvZoomToFit::FieldUp},
    {"PortDrvZoomToFit", "StatePoints", PortDrvZoomToFit::StatePoints, "points", nullptr},
    {"Project", "StateProducts", Project::StateProducts, "products", Ko::Tesu::Kest::Project::FieldProducts},
    {"Project", "StateResources", Project::StateResources, "resources", Ko::Tesu::Kest::Project::FieldResources},
    {"Project", "StateTemplates", Project::StateTemplates, "templates", nullptr},
    {"Sensor", "StateObject", Sensor::StateObject, "object", Ko::Tesu::Kest::Sensor::FieldObject},
    {"Sensor", "StateOn", Sensor::StateOn, "on", Ko::Tesu::Kest::Sensor::FieldOn},
    {"Sensor", "StateOutput", Sensor::StateOutput, "output", nullptr},
    {"SensorBuffer", "StateBuffer", SensorBuffer::StateBuffer, "buffer", Ko::Tesu::Kest::SensorBuffer::FieldBuffer},
    {"SensorBuffer", "StateBuffers", SensorBuffer::StateBuffers, "buffers", Ko::Tesu::Kest::SensorBuffer::FieldBuffers},
    {"SensorBuffer", "StateCheckAll", SensorBuffer::StateCheckAll, "checkAll",
     Ko::Tesu::Kest::SensorBuffer::FieldCheckAll},
    {"SensorBuffer", "StateThreshold", SensorBuffer::StateThreshold, "threshold",
     Ko::Tesu::Kest::SensorBuffer::FieldThreshold},
    {"SensorBuffer", "StateClosest", SensorBuffer::StateClosest, "closest", nullptr},
    {"SensorBuffer", "StateDistanceClosest", SensorBuffer::StateDistanceClosest, "distanceClosest", nullptr},
    {"SensorBuffer", "StateDistances", SensorBuffer::StateDistances, "distances", nullptr},
    {"SensorDistance", "StateBodies", SensorDistance::StateBodies, "bodies",
     Ko::Tesu::Kest::SensorDistance::FieldBodies},
    {"SensorDistance", "StateBody", SensorDistance::StateBody, "body", Ko::Tesu::Kest::SensorDistance::FieldBody},
    {"SensorDistance", "StateCheckAll", SensorDistance::StateCheckAll, "checkAll",
     Ko::Tesu::Kest::SensorDistance::FieldCheckAll},
    {"SensorDistance", "StateThreshold", SensorDistance::StateThreshold, "threshold",
     Ko::Tesu::Kest::SensorDistance::FieldThreshold},
    {"SensorDistance", "StateClosest", SensorDistance::StateClosest, "closest", nullptr},
    {"SensorDistance", "StateDistanceClosest", SensorDistance::StateDistanceClosest, "distanceClosest", nullptr},
    {"SensorDistance", "StateDistances", SensorDistance::StateDistances, "distances", nullptr},
    {"SensorTrack", "StateCheckAll", SensorTrack::StateCheckAll, "checkAll",
     Ko::Tesu::Kest::SensorTrack::FieldCheckAll},
    {"SensorTrack", "StateJoints", SensorTrack::StateJoints, "joints", Ko::Tesu::Kest::SensorTrack::FieldJoints},
    {"SensorTrack", "StateTrack", SensorTrack::StateTrack, "track", Ko::Tesu::Kest::SensorTrack::FieldTrack},
    {"SensorTrack", "StateValue1", SensorTrack::StateValue1, "value1", Ko::Tesu::Kest::SensorTrack::FieldValue1},
    {"SensorTrack", "StateValue2", SensorTrack::StateValue2, "value2", Ko::Tesu::Kest::SensorTrack::FieldValue2},
    {"SensorVolumeCollision", "StateBodies", SensorVolumeCollision::StateBodies, "bodies",
     Ko::Tesu::Kest::SensorVolumeCollision::FieldBodies},
    {"SensorVolumeCollision", "StateBody", SensorVolumeCollision::StateBody, "body",
     Ko::Tesu::Kest::SensorVolumeCollision::FieldBody},
    {"SensorVolumeCollision", "StateCheckAll", SensorVolumeCollision::StateCheckAll, "checkAll",
     Ko::Tesu::Kest::SensorVolumeCollision::FieldCheckAll},
    {"SetValue", "StatePedantic", SetValue::StatePedantic, "pedantic", Ko::Tesu::Kest::SetValue::FieldPedantic},
    {"SetValue", "StateState", SetValue::StateState, "state", Ko::Tesu::Kest::SetValue::FieldState},
    {"SetValue", "StateValue", SetValue::StateValue, "value", Ko::Tesu::Kest::SetValue::FieldValue},
    {"Source", "StateProduct", Source::StateProduct, "product", Ko::Tesu::Kest::Source::FieldProduct},
    {"Track", "StateLength", Track::StateLength, "length", nullptr},
};

TEST(StateNames, EveryConstantHasItsText) {
    EXPECT_EQ(std::size(names), 147u);
    for (const Name& n : names) {
        ASSERT_NE(n.value, nullptr) << n.cls << "::" << n.constant;
        EXPECT_STREQ(n.value, n.text) << n.cls << "::" << n.constant;
        if (n.model) {
            EXPECT_STREQ(n.model, n.value) << n.cls << "::" << n.constant;
        }
    }
}

TEST(StateNames, ReadableAtLoadTime) { EXPECT_EQ(idAtLoad, "id"); }

TEST(StateNames, SameTextDistinctConstants) {
    EXPECT_STREQ(CondOp::StateCondition, CtrlTrackConnect::StateCondition);
    EXPECT_STREQ(PortDrvZoomToFit::StateLOS, "los");
}

TEST(StateNames, StepLimitOfTheInverseKinematics) { EXPECT_EQ(IK::MaxTaskStep, 45 / Ko::RadToDeg); }

} // namespace
