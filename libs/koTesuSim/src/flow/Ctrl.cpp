// Controllers: the base class and the states every controller has.
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Ctrl.h>

#include "core/PackedImpl.h"
#include "core/StateArrayTImpl.h"
#include "expr/ExprConstImpl.h"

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

TypeId Ctrl::getTypeId() const { return TypeIdCtrl; }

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

// The cases of the library's templates that cast to Ctrl, instantiated where
// the class is complete.
template struct Packed<PtrT<Ctrl>>;
template class StateArrayT<TypePrimT<TypeIdCtrl>>;
template RefT<Expr> detail::newNodeConst<TypeIdCtrl>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
