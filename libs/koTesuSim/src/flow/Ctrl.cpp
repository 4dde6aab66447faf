// Controllers: the base class and the states every controller has.
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ArrayChange.h"
#include "internal/ExprConstImpl.h"
#include "internal/PackedImpl.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

#include <cmath>

namespace Ko::Tesu::Sim {

// Supplies what controllers share: the link to a controlled object, access to the current step and
// its length, and a speed calculation. The object state and the object's list of controllers are
// two sides of one relation; a handler on the state moves the controller between lists whenever
// the object changes. That handler is connected by init(), which only the constructor taking an id
// and a name calls here.
const char* const _ErrorCtrlPassEndless_1 =
    "[Ko::Tesu::Sim::ErrorCtrlPassEndless_1]Controllers still report changes after %1 walks!";

const char* const Ctrl::StateObject = "object";

Ctrl::Ctrl(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name), stateObject_(*this, StateObject, true, PtrT<Object>()) {
    project.getCtrls().add(RefT<Ctrl>(this));
    init();
}

Ctrl::Ctrl(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef), stateObject_(*this, StateObject, false, PtrT<Object>()) {
    project.getCtrls().add(RefT<Ctrl>(this));
}

// The image takes over whether the object state is bound to an expression, but not the object,
// which belongs to the source's project.
Ctrl::Ctrl(const Ctrl& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateObject_(*this, StateObject, source.stateObject_.isBoundToExpr(), PtrT<Object>()) {
    static_cast<Project&>(image).getCtrls().add(RefT<Ctrl>(this));
}

Ctrl::~Ctrl() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Ctrl>::isListed(*this)) getProject().getCtrls().removeFailed(*this);
}

TypeId Ctrl::getTypeId() const { return TypeIdCtrl; }

void Ctrl::init() {
    // The handle is dropped: the handler lives as long as the state.
    stateObject_.sigSet.connect(*this, &Ctrl::onObjectSigSet);
}

void Ctrl::prefetchExec(unsigned) const noexcept {}

const Step& Ctrl::currentStep() const noexcept { return getProject().getManager().getStep(); }

double Ctrl::getStepLength() const noexcept { return getProject().getManager().dtSimStep.get().get(); }

// Takes this controller out of the old object's list and enters it in the new one's. GuardObject
// stops the handler from entering itself again while it is at work. The two references keep both
// objects alive during the move.
void Ctrl::onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data) {
    if (testFlags(GuardObject)) return;
    Flags::Guard guard(*this, GuardObject);
    const RefT<Object> previous(data.oldValue);
    const RefT<Object> current(stateObject_.getValue());
    detail::moveMember(
        previous.get(), current.get(), Object::GuardCtrls, currentStep(), *this,
        [](Object & o) -> auto& { return o.getStateCtrls(); });
}

// Advances a speed towards vMax by one step of constant acceleration. From v = 0 with vMax = 10,
// aMax = 2 and dt = 1, the wanted 10 is cut to a = 2, giving v = 2 and s = (0 + 2 * 1 / 2) * 1 =
// 1. A dt that is zero, negative or NaN returns false and leaves motion unchanged.
bool Ctrl::speedStep(double v, double vMax, double aMax, double dt, Motion& motion) noexcept {
    if (!(dt > 0)) return false;
    double a = (vMax - v) / dt;
    // The limit ignores the sign of aMax and copysign keeps the direction, so braking is limited
    // as well: from 10 towards 0 with aMax = 2 and dt = 1, a is -2.
    const double limit = std::fabs(aMax);
    if (std::fabs(a) > limit) a = std::copysign(limit, a);
    motion.a = a;
    motion.v = v + a * dt;
    motion.s = (v + a * dt / 2) * dt;
    return true;
}

void Ctrl::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Ctrl::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateObject, &Ctrl::stateObject_},
                               });
}

// The cases of the library's templates that cast to Ctrl, instantiated where
// the class is complete.
template struct Packed<PtrT<Ctrl>>;
template class StateArrayT<TypePrimT<TypeIdCtrl>>;
template RefT<Expr> detail::newNodeConst<TypeIdCtrl>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
