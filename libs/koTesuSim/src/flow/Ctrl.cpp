#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Ctrl.h>

namespace Ko::Tesu::Sim {

const char* const Ctrl::StateObject = "object";

Ctrl::Ctrl(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getCtrls().add(RefT<Ctrl>(this));
}

Ctrl::Ctrl(const Ctrl& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getCtrls().add(RefT<Ctrl>(this));
}

Ctrl::~Ctrl() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Ctrl>::isListed(*this)) getProject().getCtrls().removeFailed(*this);
}

TypeId Ctrl::getTypeId() const { return TypeId(30); }

void Ctrl::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Ctrl::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Ctrl::classInfo, Ctrl::StateObject, "object");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
