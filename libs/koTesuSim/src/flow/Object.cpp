// Objects: the nodes that group bodies, sensors and controllers.
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/model/Object.h>

#include "core/PackedImpl.h"
#include "core/StateArrayTImpl.h"
#include "expr/ExprConstImpl.h"
#include "project/NodeImages.h"

namespace Ko::Tesu::Sim {

const char* const Object::StateBodies = "bodies";
const char* const Object::StateChildren = "children";
const char* const Object::StateCtrls = "ctrls";
const char* const Object::StateParent = "parent";
const char* const Object::StateRole = "role";
const char* const Object::StateSensors = "sensors";

Object::Object(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Role role)
    : Node(project, srcRef, id, name),
      stateParent_(*this, StateParent, true, PtrT<Object>()),
      stateChildren_(*this, StateChildren, true),
      stateBodies_(*this, StateBodies, true),
      stateSensors_(*this, StateSensors, true),
      stateCtrls_(*this, StateCtrls, true),
      stateRole_(*this, StateRole, true, role),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    // Last: an object whose states failed is in no list.
    project.getObjs().add(RefT<Object>(this));
}

Object::Object(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef),
      stateParent_(*this, StateParent, false, PtrT<Object>()),
      stateChildren_(*this, StateChildren, false),
      stateBodies_(*this, StateBodies, false),
      stateSensors_(*this, StateSensors, false),
      stateCtrls_(*this, StateCtrls, false),
      stateRole_(*this, StateRole, false, 0),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    project.getObjs().add(RefT<Object>(this));
}

Object::Object(const Object& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateParent_(*this, StateParent, true, PtrT<Object>()),
      stateChildren_(*this, StateChildren, true),
      stateBodies_(*this, StateBodies, true),
      stateSensors_(*this, StateSensors, true),
      stateCtrls_(*this, StateCtrls, true),
      stateRole_(*this, StateRole, true, 0),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    static_cast<Project&>(image).getObjs().add(RefT<Object>(this));
}

Object::~Object() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Object>::isListed(*this)) getProject().getObjs().removeFailed(*this);
}

RefT<Node> Object::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Object>(*this, image, index);
}

void Object::updateImg(const Node& source) { setStep(source.getStep()); }

TypeId Object::getTypeId() const { return TypeIdObject; }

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

// The cases of the library's templates that cast to Object, instantiated where
// the class is complete.
template struct Packed<PtrT<Object>>;
template class StateArrayT<TypePrimT<TypeIdObject>>;
template RefT<Expr> detail::newNodeConst<TypeIdObject>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
