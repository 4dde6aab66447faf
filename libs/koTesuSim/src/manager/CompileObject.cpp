// Objects and buffers: the nodes of the material flow.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// The states are put on the node before it is registered, so whoever finds the node under its
// model object finds them too. Their value texts are worked out later, by compileStateExprs.
void Compiler::compileObject(Ko::Tesu::Kest::Object& object) {
    RefT<Object> node(new Object(manager.getProject(), makeSrcRef(object), object.id.get(), object.name.get(),
                                 toRole(object.role.get(), object)));
    compileStates(object.states, *node);
    addNode(object, node);
}

// Accepts a frame or a body as resource. For a frame the result is its reference body, which may
// be null, and matL receives the frame's matrix. Otherwise matL is left untouched, so the caller's
// initial value stands. Null or an object of another class gives null.
RefT<Ko::Tesu::Kest::Body> Compiler::getResourceBody(const Ko::Kest::Object* resource, Matrix4x4T<double>& matL) {
    if (const auto* frame = dynamic_cast<const Ko::Tesu::Kest::Frame*>(resource)) {
        matL = Ko::Tesu::Kest::getMat(frame->matL);
        return RefT<Ko::Tesu::Kest::Body>(frame->refCS.get().get());
    }
    // The cast only drops the const that the reference type does not take; the body is not changed
    // here.
    return RefT<Ko::Tesu::Kest::Body>(
        const_cast<Ko::Tesu::Kest::Body*>(dynamic_cast<const Ko::Tesu::Kest::Body*>(resource)));
}

// Returns the body's node, or null if the buffer cannot be built. matL may have been written even
// when the result is null, so use it only with a valid body.
RefT<Body> Compiler::resolveBufferResource(const Ko::Tesu::Kest::Buffer& buffer, Matrix4x4T<double>& matL) {
    const RefT<Ko::Tesu::Kest::Body> model = getResourceBody(buffer.resource.get().get(), matL);
    if (!model) {
        reportError(makeSrcRef(buffer),
                    compose(getLocText(_ErrorField_1_NotConnected), Ko::Tesu::Kest::Buffer::FieldResource));
        return RefT<Body>();
    }
    Body* body = findNode<Body>(model.get());
    // Nothing is reported here when the body has no node. Bodies must be compiled before buffers
    // for this lookup to succeed.
    if (!body) return RefT<Body>();
    if (body->getStateRole().getValue() != RoleResource) {
        reportError(makeSrcRef(buffer, Ko::Tesu::Kest::Buffer::FieldResource),
                    compose(getLocText(_ErrorField_1_WrongValueText_2), Ko::Tesu::Kest::Buffer::FieldResource,
                            getLocText(_ErrorNoResourceBody)));
        return RefT<Body>();
    }
    return RefT<Body>(body);
}

// The checks run on after a fault so that one compile reports as many as it can. Only a missing
// resource keeps the buffer from getting a node; an empty operation list is an error but does not
// stop it.
void Compiler::compileBuffer(Ko::Tesu::Kest::Buffer& buffer) {
    using KBuffer = Ko::Tesu::Kest::Buffer;
    if (buffer.disable.get()) return;
    for (const auto& [ops, field] :
         {std::pair{&buffer.inOps, KBuffer::FieldInOps}, {&buffer.outOps, KBuffer::FieldOutOps}})
        if (ops->getNum() == 0)
            reportError(makeSrcRef(buffer, field), compose(getLocText(_ErrorField_1_NotConnected), field));
    Matrix4x4T<double> matL;
    const RefT<Body> resource = resolveBufferResource(buffer, matL);
    std::vector<PtrT<Joint>> snapJoints;
    const std::uint64_t n = buffer.snapJoints.getNum();
    // The joint list counts only when snapping is on and restricted. Entries without a node are
    // left out, so three joints of which one has no node give a list of two.
    if (buffer.snap.get() && !buffer.snapAll.get()) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (JointAttach* joint = findNode<JointAttach>(
                    dynamic_cast<const Ko::Tesu::Kest::JointAttach*>(buffer.snapJoints.get(i).get())))
                snapJoints.emplace_back(joint);
        // A warning only: the buffer is still built, with an empty list.
        if (snapJoints.empty()) reportWarning(makeSrcRef(buffer), getLocText(_WarnSnapJointsEmpty));
    } else if (n > 0) {
        // With snapping off or open to all joints the list is ignored. Three entries then give a
        // warning about 3 extra values, and the node gets an empty list.
        reportWarning(makeSrcRef(buffer, KBuffer::FieldSnapJoints),
                      compose(getLocText(_WarnField_1_2_ExtraValues), KBuffer::FieldSnapJoints, n));
    }
    // Tested this late so that the snapping warnings appear even when the resource is bad.
    if (!resource) return;
    addNode(buffer, RefT<Node>(new Buffer(manager.getProject(), makeSrcRef(buffer), buffer.id.get(), buffer.name.get(),
                                          PtrT<Body>(resource.get()), matL, buffer.snap.get(), buffer.snapAll.get(),
                                          snapJoints)));
}

} // namespace Ko::Tesu::Sim
