// Port drivers and the external time input.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Keeps the order of the field. Bodies without a node are left out and not reported, so the result
// may be shorter than the field or empty.
std::vector<PtrT<Body>> Compiler::collectBodies(const Ko::Kest::MFieldPtrT<Ko::Tesu::Kest::Body>& field) {
    std::vector<PtrT<Body>> bodies;
    bodies.reserve(field.getNum());
    for (std::uint64_t i = 0; i < field.getNum(); ++i)
        if (Body* body = findNode<Body>(dynamic_cast<const Ko::Tesu::Kest::Body*>(field.get(i).get())))
            bodies.emplace_back(body);
    return bodies;
}

// Asks the hook first, and only if that returns nothing picks a way by the driver's class: a
// registered compile function or one of the built-in drivers.
void Compiler::compilePortDrv(Ko::Tesu::Kest::PortDrv& drv) {
    if (drv.disable.get()) return;
    if (const RefT<Class> node = hook(manager, drv, errors, progress)) {
        // If the hook's node is not a PortDrv, the cast gives null and the driver is registered
        // with a null entry. Code that looks up a driver has to expect that.
        addNode(drv, RefT<Node>(dynamic_cast<PortDrv*>(node.get())));
        return;
    }
    RefT<Node> node;
    switch (drv.getClassId()) {
        case Ko::Tesu::Kest::ClassId::PortDrv: {
            // The table is keyed by the address of the class description, so the match is exact: a
            // function registered for a base class is not found for a derived one.
            const auto it = Manager::_tblCompileFuncs.find(&drv.getClassInfo());
            if (it == Manager::_tblCompileFuncs.end()) {
                reportError(makeSrcRef(drv), getLocText(_ErrorNoCompileFct));
                return;
            }
            // Holds the result until the node has taken its own reference. A result of another
            // class turns into null here and, unlike one from the hook, is not registered at all.
            const RefT<Class> made = it->second(manager, drv, errors, progress);
            node = RefT<Node>(dynamic_cast<PortDrv*>(made.get()));
            break;
        }
        case Ko::Tesu::Kest::ClassId::PortDrvUI: {
            auto& ui = static_cast<Ko::Tesu::Kest::PortDrvUI&>(drv);
            node = RefT<Node>(new PortDrvUI(manager.getProject(), makeSrcRef(drv), drv.id.get(), drv.name.get(),
                                            ui.on.get(), ui.all.get(), collectBodies(ui.bodies)));
            break;
        }
        case Ko::Tesu::Kest::ClassId::PortDrvZoomToFit: {
            auto& zoom = static_cast<Ko::Tesu::Kest::PortDrvZoomToFit&>(drv);
            node = RefT<Node>(new PortDrvZoomToFit(
                manager.getProject(), makeSrcRef(drv), drv.id.get(), drv.name.get(), zoom.on.get(),
                collectBodies(zoom.bodies), Ko::Tesu::Kest::getVec3(zoom.los), Ko::Tesu::Kest::getVec3(zoom.up)));
            break;
        }
        // Other driver classes get neither a node nor a message.
        default: return;
    }
    if (node) addNode(drv, node);
}

// Must run after the port drivers, since it searches the states of the driver's node. Each path
// ends up calling setMasterPort once, so scale and offset are handed over even when no usable port
// is found.
void Compiler::compileExtTimeInPort() {
    const double scale = project.extTimeScale.get();
    const double offset = project.extTimeOffset.get();
    State* state = nullptr;
    // A missing port leaves the driver null and with it the state. A state therefore implies a
    // valid port, which the error report further down relies on.
    const Ko::Tesu::Kest::InPort* port = dynamic_cast<const Ko::Tesu::Kest::InPort*>(project.extTimeInPort.get().get());
    const Ko::Tesu::Kest::PortDrv* drv =
        port ? dynamic_cast<const Ko::Tesu::Kest::PortDrv*>(port->parent.get().get()) : nullptr;
    // A null entry (a hook's node of another class) is no driver either.
    if (const PortDrv* node = drv ? findNode<PortDrv>(drv) : nullptr) {
        // Driver compile functions name the state of an input port after
        // the port; the driver's own name is the older convention.
        const Node::States& states = node->getStates();
        auto it = states.find(port->name.get().c_str());
        if (it == states.end()) it = states.find(drv->name.get().c_str());
        if (it != states.end()) state = it->second;
    }
    // Also reached when a port is set but its driver has no node or no state of a matching name;
    // that is not reported.
    if (!state) {
        // Without a port only the scale and offset are kept.
        manager.setMasterPort(nullptr, scale, offset);
        return;
    }
    const unsigned id = state->getType().getId();
    // Relies on the ids of the integral and floating-point types lying together from TypeIdInt8 to
    // TypeIdDouble, both included. A type id added inside that range would be accepted as a time
    // input.
    if (id < TypeIdInt8 || id > TypeIdDouble) {
        manager.setMasterPort(nullptr, scale, offset);
        reportError(makeSrcRef(*port), compose(getLocText(_ErrorExtTimeInPortType), state->getType().getText()));
        return;
    }
    manager.setMasterPort(state, scale, offset);
}

} // namespace Ko::Tesu::Sim
