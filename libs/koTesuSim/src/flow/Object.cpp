#include <koTesuSim/flow/Object.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Sim {

const char* const Object::StateBodies = "bodies";
const char* const Object::StateChildren = "children";
const char* const Object::StateCtrls = "ctrls";
const char* const Object::StateParent = "parent";
const char* const Object::StateRole = "role";
const char* const Object::StateSensors = "sensors";

Object::Object(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {}

Object::~Object() = default;

TypeId Object::getTypeId() const { return TypeId(25); }

void Object::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Object::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateParent, "object");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateChildren, "object[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateBodies, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateSensors, "sensor[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateCtrls, "ctrl[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Object::StateRole, "int32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Node::StateOrigin, "object");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Object::classInfo, Node::StateInstance, "uint32");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
