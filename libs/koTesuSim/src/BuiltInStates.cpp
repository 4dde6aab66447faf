// The registration of the built-in states of every node class, run while
// the library loads.
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>

#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

// Fills the built-in states database once, by running the static registration of each node class
// in a fixed order, and triggers that run itself while the library's globals are initialised. The
// registerStates() helpers in detail serve such registrations: they run a base registration first
// and then add the class's own entries. Later calls of initBuiltInStatesDB() find the work done
// and add nothing.
void initBuiltInStatesDB() {
    // The initialiser of a function-local static runs once, even with several threads calling. No
    // registration below may call this function again, since re-entering the initialisation is
    // undefined behaviour. If one throws, the static stays unset and the next call starts again
    // from Body.
    static const bool done = [] {
        Body::initBuiltInStatesDB();
        Track::initBuiltInStatesDB();
        CtrlConveyor::initBuiltInStatesDB();
        CtrlJointAttach::initBuiltInStatesDB();
        CtrlJointAxis::initBuiltInStatesDB();
        CtrlJointTrack::initBuiltInStatesDB();
        CtrlJointValue::initBuiltInStatesDB();
        CtrlSetValue::initBuiltInStatesDB();
        CtrlTrackAttach::initBuiltInStatesDB();
        CtrlTrackMatch::initBuiltInStatesDB();
        CtrlTrackSwitch::initBuiltInStatesDB();
        JointFix::initBuiltInStatesDB();
        JointAttach::initBuiltInStatesDB();
        JointPrismatic::initBuiltInStatesDB();
        JointRevolute::initBuiltInStatesDB();
        JointTrack::initBuiltInStatesDB();
        Object::initBuiltInStatesDB();
        Buffer::initBuiltInStatesDB();
        Assembly::initBuiltInStatesDB();
        Disassembly::initBuiltInStatesDB();
        Pick::initBuiltInStatesDB();
        Place::initBuiltInStatesDB();
        Sink::initBuiltInStatesDB();
        Source::initBuiltInStatesDB();
        Transfer::initBuiltInStatesDB();
        Sensor::initBuiltInStatesDB();
        SensorCollision::initBuiltInStatesDB();
        SensorBuffer::initBuiltInStatesDB();
        SensorDistance::initBuiltInStatesDB();
        SensorTrack::initBuiltInStatesDB();
        SensorVolumeCollision::initBuiltInStatesDB();
        SetValue::initBuiltInStatesDB();
        PortDrv::initBuiltInStatesDB();
        PortDrvUI::initBuiltInStatesDB();
        PortDrvZoomToFit::initBuiltInStatesDB();
        return true;
    }();
    (void)done;
}

namespace detail {

namespace {

void addStates(const Ko::Kest::ClassInfo& record, std::initializer_list<StateEntry> states) {
    for (const StateEntry& e : states) Ko::Tesu::Kest::BuiltInStatesDB::add(record, e.name, e.type);
}

} // namespace

// For a base that needs no record. The pointer is called unchecked, so it must not be null; the
// constant true lets a caller use the call as the initialiser of a static.
bool registerStates(const Ko::Kest::ClassInfo& record, void (*base)(), std::initializer_list<StateEntry> states) {
    base();
    addStates(record, states);
    return true;
}

// Here the base receives the derived class's record, so it can file inherited states under that
// class, ahead of the class's own.
bool registerStates(const Ko::Kest::ClassInfo& record, void (*base)(const Ko::Kest::ClassInfo&),
                    std::initializer_list<StateEntry> states) {
    base(record);
    addStates(record, states);
    return true;
}

} // namespace detail

namespace {
// Uses only function-local statics and constant data, so it does not
// depend on the order in which the library initialises its globals.
const bool registeredAtLoad = (initBuiltInStatesDB(), true);
} // namespace

} // namespace Ko::Tesu::Sim
