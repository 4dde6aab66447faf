// The states of objects and set-value controllers that name other nodes,
// filled once every node exists.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>

namespace Ko::Tesu::Sim {

// Fills the states that refer to other nodes, so it may run only after those nodes are in the map.
// An object whose source is not a model object keeps its states as they are.
void Compiler::linkObject(Object& object) {
    const auto* model = dynamic_cast<const Kest::Object*>(object.getSrcRef().object.get());
    if (!model) return;
    const Step& step = manager.getStep();
    // The parent state is set just when a parent node is found; otherwise it keeps its value. The
    // list states below are set in each case.
    if (Object* parent = findNode<Object>(dynamic_cast<const Kest::Object*>(model->parent.get().get())))
        object.getStateParent().set(step, PtrT<Object>(parent));
    object.getStateChildren().set(step, collectNodes<Kest::Object, Object>(model->children, true));
    object.getStateBodies().set(step, collectNodes<Kest::Body, Body>(model->bodies, true));
    object.getStateSensors().set(step, collectNodes<Kest::Sensor, Sensor>(model->sensors, true));
    // The controllers come from the model's list of actions, looked up as controllers.
    object.getStateCtrls().set(step, collectNodes<Kest::Ctrl, Ctrl>(model->actions, true));
}

// Accepts any controller and returns at once for other kinds, so the caller need not sort them. It
// fills the node list that compileCtrl left empty.
void Compiler::linkCtrlSetValue(Ctrl& ctrl) {
    auto* setter = dynamic_cast<CtrlSetValue*>(&ctrl);
    if (!setter) return;
    const auto* model = dynamic_cast<const Kest::CtrlSetValue*>(ctrl.getSrcRef().object.get());
    if (!model) return;
    // Targets are looked up as plain nodes, because a value can be set on different kinds of them.
    setter->getStateNodes().set(manager.getStep(), collectNodes<Kest::Class, Node>(model->nodes, true));
}

} // namespace Ko::Tesu::Sim
