// Sensors: the base class with the states every sensor has, and the
// collision sensors' base.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ArrayChange.h"
#include "internal/ExprConstImpl.h"
#include "internal/PackedImpl.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

// Keeps the states that sensors have in common and ties each sensor to its project and its object.
// Each constructor enters the new sensor in the project's sensor list, and the destructor takes it
// out again if construction fails further down. Once `init()` has connected the handler, setting
// "object" moves the sensor from the old object's sensors to the new one's, so the two sides stay
// in step. `SensorCollision` adds no state of its own and serves as a link between `Sensor` and
// the collision sensors.
const char* const Sensor::StateObject = "object";
const char* const Sensor::StateOn = "on";
const char* const Sensor::StateOutput = "output";

Sensor::Sensor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool on)
    : Node(project, srcRef, id, name),
      stateOn_(*this, StateOn, false, on),
      stateObject_(*this, StateObject, true, PtrT<Object>()) {
    // Listed before the derived constructor has run, so code that walks the list must not rely on
    // the derived part yet.
    project.getSensors().add(RefT<Sensor>(this));
    init();
}

Sensor::Sensor(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef),
      stateOn_(*this, StateOn, false, true),
      stateObject_(*this, StateObject, false, PtrT<Object>()) {
    project.getSensors().add(RefT<Sensor>(this));
}

Sensor::Sensor(const Sensor& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateOn_(*this, StateOn, source.stateOn_.isBoundToExpr(), true),
      stateObject_(*this, StateObject, source.stateObject_.isBoundToExpr(), PtrT<Object>()) {
    // The copy is entered in the image that is being built, not in the project of `source`.
    static_cast<Project&>(image).getSensors().add(RefT<Sensor>(this));
}

// C++ destroys a finished base when a derived constructor throws. Without this removal the list
// would keep an entry for a sensor that is gone.
Sensor::~Sensor() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Sensor>::isListed(*this)) getProject().getSensors().removeFailed(*this);
}

TypeId Sensor::getTypeId() const { return TypeIdSensor; }

// Carries over the step alone; no state value is copied here.
void Sensor::updateImg(const Node& source) { setStep(source.getStep()); }

void Sensor::init() {
    // The handle is dropped: the handler lives as long as the state.
    stateObject_.sigSet.connect(*this, &Sensor::onObjectSigSet);
}

const Step& Sensor::currentStep() const noexcept { return getProject().getManager().getStep(); }

// Setting "object" while the move below is under way would call this handler again. The flag makes
// such an inner call return at once, and the guard holds it until the outer call ends.
void Sensor::onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data) {
    if (testFlags(GuardObject)) return;
    Flags::Guard guard(*this, GuardObject);
    // The old value has to come from the signal's data, since the state is read for the new one.
    const RefT<Object> previous(data.oldValue);
    const RefT<Object> current(stateObject_.getValue());
    // Either pointer can be null: the old one when the sensor had no object, the new one when
    // "object" is cleared.
    detail::moveMember(
        previous.get(), current.get(), Object::GuardSensors, currentStep(), *this,
        [](Object & o) -> auto& { return o.getStateSensors(); });
}

// The initialiser of a function-local static runs once, however often the method is called. The
// base class's method is handed over with the table, which links the classes into a chain.
void Sensor::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Sensor::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateOn, &Sensor::stateOn_},
                                   {StateObject, &Sensor::stateObject_},
                               });
}

SensorCollision::SensorCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                                 bool on)
    : Sensor(project, srcRef, id, name, on) {}

SensorCollision::SensorCollision(Project& project, const SrcRef& srcRef) : Sensor(project, srcRef) {}

SensorCollision::SensorCollision(const SensorCollision& source, ProjectImg& image, unsigned index)
    : Sensor(source, image, index) {}

SensorCollision::~SensorCollision() = default;

// The table is empty, but the step is needed: the collision sensors name this method as their
// base, and through it they reach "on" and "object".
void SensorCollision::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SensorCollision::classInfo, &Sensor::initBuiltInStatesDB, {});
}

// The cases of the library's templates that cast to Sensor, instantiated where
// the class is complete.
template struct Packed<PtrT<Sensor>>;
template class StateArrayT<TypePrimT<TypeIdSensor>>;
template RefT<Expr> detail::newNodeConst<TypeIdSensor>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
