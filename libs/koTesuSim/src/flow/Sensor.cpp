// Sensors: the base class with the states every sensor has, and the
// collision sensors' base.
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Sensor.h>

#include "core/PackedImpl.h"
#include "core/StateArrayTImpl.h"
#include "expr/ExprConstImpl.h"

namespace Ko::Tesu::Sim {

const char* const Sensor::StateObject = "object";
const char* const Sensor::StateOn = "on";
const char* const Sensor::StateOutput = "output";

Sensor::Sensor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getSensors().add(RefT<Sensor>(this));
}

Sensor::Sensor(const Sensor& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getSensors().add(RefT<Sensor>(this));
}

Sensor::~Sensor() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Sensor>::isListed(*this)) getProject().getSensors().removeFailed(*this);
}

TypeId Sensor::getTypeId() const { return TypeIdSensor; }

void Sensor::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Sensor::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Sensor::classInfo, Sensor::StateOn, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Sensor::classInfo, Sensor::StateObject, "object");
        return true;
    }();
    (void)done;
}

SensorCollision::SensorCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Sensor(project, srcRef, id, name) {}

SensorCollision::~SensorCollision() = default;

void SensorCollision::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Sensor::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

// The cases of the library's templates that cast to Sensor, instantiated where
// the class is complete.
template struct Packed<PtrT<Sensor>>;
template class StateArrayT<TypePrimT<TypeIdSensor>>;
template RefT<Expr> detail::newNodeConst<TypeIdSensor>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
