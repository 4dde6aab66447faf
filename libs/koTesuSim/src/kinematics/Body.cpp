#include <koTesuSim/kinematics/Body.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Body.h>

namespace Ko::Tesu::Sim {

const char* const Body::StateAlpha = "alpha";
const char* const Body::StateBuffers = "buffers";
const char* const Body::StateClickable = "clickable";
const char* const Body::StateCoG = "cog";
const char* const Body::StateCollisionHints = "collisionHints";
const char* const Body::StateCollisions = "collisions";
const char* const Body::StateColorHighlight = "colorHighlight";
const char* const Body::StateFix = "fix";
const char* const Body::StateFlagsTarget = "flagsTarget";
const char* const Body::StateHighlight = "highlight";
const char* const Body::StateJoints = "joints";
const char* const Body::StateMat = "mat";
const char* const Body::StateMixHighlight = "mixHighlight";
const char* const Body::StateObject = "object";
const char* const Body::StateRole = "role";
const char* const Body::StateTarget = "target";
const char* const Body::StateTouches = "touches";
const char* const Body::StateUntouches = "untouches";

Body::Body(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {}

Body::~Body() = default;

TypeId Body::getTypeId() const { return TypeId(23); }

void Body::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Body::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateObject, "object");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateJoints, "joint[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateBuffers, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateRole, "int32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateMat, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCoG, "vec3");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateFix, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateHighlight, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateColorHighlight, "vec3f");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateMixHighlight, "float");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateAlpha, "float");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateVisible, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateClickable, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateOrigin, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateInstance, "uint32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCollisions, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCollisionHints, "vec3[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateTouches, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateUntouches, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateTarget, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateFlagsTarget, "uint8");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
