// Nodes of no particular kind, listed among the project's others; their
// built-in states are those of every node.
#include <koTesuKest/model/Class.h>
#include <koTesuSim/core/Any.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

namespace Ko::Tesu::Sim {

Any::Any(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getOthers().add(RefT<Any>(this));
}

Any::Any(const Any& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getOthers().add(RefT<Any>(this));
}

Any::~Any() {
    // Still listed only when the constructor of the derived class failed:
    // the list must not keep the half-built node.
    if (NodeListT<Any>::isListed(*this)) getProject().getOthers().removeFailed(*this);
}

TypeId Any::getTypeId() const { return TypeIdNode; }

void Any::updateImg(const Node& source) { setStep(source.getStep()); }

void Any::initBuiltInStatesDB() { Node::initBuiltInStatesDB(Ko::Tesu::Kest::Class::classInfo); }

} // namespace Ko::Tesu::Sim
