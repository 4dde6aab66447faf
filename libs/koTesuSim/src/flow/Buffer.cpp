// Buffers: the places of a resource where a product is put down or taken
// from, and their snap joints.
#include <koTesuKest/automation/Buffer.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ExprConstImpl.h"
#include "internal/HeldNode.h"
#include "internal/NodeImages.h"
#include "internal/PackedImpl.h"
#include "internal/Prefetch.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Keeps the product joint of a place on a resource and moves it in and out. Placing links the
// joint to the resource body and records it as product; taking clears the product and hands the
// joint back. With snapping, both also re-base the joint's matrix by the buffer's local matrix, in
// opposite directions. Each change is written at the manager's current step and then queues the
// operations attached to the buffer. Constructors enter the buffer in the project's list, and
// images are built empty and completed by updateImg.
const char* const _ErrorField_1_NotConnected =
    "[Ko::Tesu::Sim::ErrorField_1_NotConnected]%1 not connected (or connection broken)!";

const char* const Buffer::StateInOps = "inOps";
const char* const Buffer::StateMatL = "matL";
const char* const Buffer::StateOutOps = "outOps";
const char* const Buffer::StateProduct = "product";
const char* const Buffer::StateResource = "resource";

Buffer::Buffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
               const PtrT<Body>& resource, const Matrix4x4T<double>& matL, bool snap, bool snapAll,
               const std::vector<PtrT<Joint>>& snapJoints)
    : Node(project, srcRef, id, name),
      stateResource_(*this, StateResource, true, resource),
      stateMatL_(*this, StateMatL, true, matL),
      stateInOps_(*this, StateInOps, true),
      stateOutOps_(*this, StateOutOps, true),
      stateProduct_(*this, StateProduct, true, PtrT<Joint>()),
      snap_(snap),
      snapAll_(snapAll),
      snapJoints_(snapJoints.begin(), snapJoints.end()) {
    // Last: a buffer whose states failed is in no list.
    project.getBufs().add(RefT<Buffer>(this));
}

// Snapping starts switched off, so canSnap refuses every joint as long as snap_ stays false.
Buffer::Buffer(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef),
      stateResource_(*this, StateResource, false, PtrT<Body>()),
      stateMatL_(*this, StateMatL, false, Matrix4x4T<double>()),
      stateInOps_(*this, StateInOps, false),
      stateOutOps_(*this, StateOutOps, false),
      stateProduct_(*this, StateProduct, false, PtrT<Joint>()),
      snap_(false),
      snapAll_(false) {
    project.getBufs().add(RefT<Buffer>(this));
}

// Only the matrix and the snap flags are taken from the source. Resource, operations and product
// would refer to nodes of the source project, so they start empty, and snapJoints_ is filled later
// by updateImg.
Buffer::Buffer(const Buffer& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateResource_(*this, StateResource, true, PtrT<Body>()),
      stateMatL_(*this, StateMatL, source.stateMatL_.isBoundToExpr(), source.stateMatL_.getValue()),
      stateInOps_(*this, StateInOps, true),
      stateOutOps_(*this, StateOutOps, true),
      stateProduct_(*this, StateProduct, true, PtrT<Joint>()),
      snap_(source.snap_),
      snapAll_(source.snapAll_) {
    static_cast<Project&>(image).getBufs().add(RefT<Buffer>(this));
}

Buffer::~Buffer() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Buffer>::isListed(*this)) getProject().getBufs().removeFailed(*this);
}

TypeId Buffer::getTypeId() const { return TypeIdBuffer; }

RefT<Node> Buffer::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Buffer>(*this, image, index);
}

// The snap joints are taken over only from a source that is a Buffer; the step is copied in either
// case.
void Buffer::updateImg(const Node& source) {
    if (const auto* buffer = dynamic_cast<const Buffer*>(&source))
        detail::takeSnapImages(*this, snapJoints_, buffer->snapJoints_);
    setStep(source.getStep());
}

// A joint can snap when it is an attach joint in the product role and the buffer snaps at all.
// Unless snapAll_ is set, the joint's origin, not the joint itself, must be among snapJoints_, so
// joints sharing a listed origin are accepted too.
bool Buffer::canSnap(const RefT<Joint>& joint) const {
    if (!joint || !snap_ || joint->getType() != JointTypeAttach) return false;
    if (joint->getStateRole().getValue() != RoleProduct) return false;
    return snapAll_ || snapJoints_.count(joint->getStateOrigin().getValue()) != 0;
}

// Throws when no resource is connected. place and takeOn also call it just for this check,
// ignoring the result.
Body& Buffer::getResource() const {
    Body* body = stateResource_.getValue().get();
    if (!body) throw Error(getSrcRef(), compose(Ko::getLocText(_ErrorField_1_NotConnected), StateResource));
    return *body;
}

// Applies the local matrix first and the resource's matrix second, which places the buffer
// relative to its resource. Throws like getResource.
Matrix4x4T<double> Buffer::getMat() const { return getResource().getStateMat().getValue() * stateMatL_.getValue(); }

// Applies matL, or its inverse on the way out, as seen from the kinematic body: the factor is m *
// matL * m^-1. With unchanged matrices, taking cancels placing, since the inner m^-1 * m and
// matL^-1 * matL drop out. With m the identity and matL a shift of 1 along x, placing moves the
// joint by +1 and taking by -1.
void Buffer::snapJoint(Joint& joint, bool into) const {
    Kin::Joint* kinJoint = joint.getKinJointPtr().get();
    Body* body1 = joint.getStateBody1().getValue().get();
    // Nothing to re-base before the kinematic graph holds the joint.
    if (!kinJoint || !body1) return;
    const Matrix4x4T<double>& m = body1->getMatKinBody();
    const Matrix4x4T<double>& matL = stateMatL_.getValue();
    const Matrix4x4T<double> frame = m * (into ? matL : matL.invertTR()) * m.invertTR();
    kinJoint->setMatBody1(frame * kinJoint->getMatBody1());
}

void Buffer::queueOps() {
    // Queueing evaluates nothing and changes no buffer's lists, so the lists
    // are read in place (copies of their weak pointers cost more than the
    // queueing).
    for (const auto* ops : {&stateInOps_, &stateOutOps_}) {
        const auto& list = ops->getValues();
        // An operation that no longer exists leaves a null pointer in the list and is skipped.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (Operation* op = list[i].get()) op->checkEvalExec();
    }
}

void Buffer::place(const RefT<Joint>& joint, bool snap) { place(*joint, snap); }

void Buffer::place(Joint& joint, bool snap) {
    // Checked before the first write, so that a snap without a resource throws while the joint and
    // the product are still untouched.
    if (snap) getResource();
    const Step& step = getProject().getManager().getStep();
    joint.getStateLockMat1().set(step, snap);
    // The resource and the joint are linked as they stand: the project's
    // lists keep both alive on this thread.
    if (Body* resource = stateResource_.getValue().get())
        joint.getStateBody1().set(step, *resource);
    else
        joint.getStateBody1().set(step, PtrT<Body>());
    // Must follow the linking above, because snapJoint reads body 1 from the joint and uses that
    // body's matrix.
    if (snap) snapJoint(joint, true);
    stateProduct_.set(step, joint);
    queueOps();
}

// Wraps the result of takeOn in an owning reference; null when there is nothing to take.
RefT<Joint> Buffer::take(bool snap) { return RefT<Joint>(takeOn(snap)); }

// Returns the joint without owning it. Body 1 is not reset, so the joint stays linked to the body
// it had until someone links it elsewhere.
Joint* Buffer::takeOn(bool snap) {
    Joint* joint = stateProduct_.getValue().get();
    // What a promotion of "product" would refuse.
    if (!joint || !detail::isOwnable(*joint)) return nullptr;
    // As in place, a missing resource must throw before any state is written.
    if (snap) getResource();
    const Step& step = getProject().getManager().getStep();
    joint->getStateLockMat1().set(step, snap);
    if (snap) snapJoint(*joint, false);
    stateProduct_.set(step, PtrT<Joint>());
    queueOps();
    return joint;
}

// Loads memory in rounds, one level of pointers further with each depth: first the buffer's own
// states, then the operation lists, then the operations in them. A round relies on the one before
// it, as it reads the pointers that one requested.
void Buffer::prefetch(unsigned depth) const noexcept {
    switch (depth) {
        case 0:
            detail::prefetchNode(*this);
            detail::prefetchState(stateProduct_);
            detail::prefetchState(stateResource_);
            // A snap multiplies by all of it.
            detail::prefetchWhole(stateMatL_);
            detail::prefetchState(stateInOps_);
            detail::prefetchState(stateOutOps_);
            __builtin_prefetch(&stateProduct_.sigSet);
            // Leaves before the lines below the switch: they would follow pointers whose memory
            // was only just requested, and depth - 1 would wrap around for an unsigned 0.
            return;
        case 1:
            for (const auto* ops : {&stateInOps_, &stateOutOps_}) __builtin_prefetch(ops->getValues().data());
            stateProduct_.sigSet.prefetch(0);
            break;
        default:
            for (const auto* ops : {&stateInOps_, &stateOutOps_})
                for (const PtrT<Operation>& op : ops->getValues())
                    detail::prefetchOperation(detail::prefetchTarget(op));
            stateProduct_.sigSet.prefetch(1);
            break;
    }
    if (const Body* resource = detail::prefetchTarget(stateResource_.getValue())) resource->prefetchJoints(depth - 1);
    if (const Joint* product = detail::prefetchTarget(stateProduct_.getValue())) product->prefetchBody1(depth - 1);
}

// The static local makes the registration run once, however often this is called. Node's
// initializer is handed along as that of the base class.
void Buffer::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Buffer::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateResource, &Buffer::stateResource_},
                                   {StateMatL, &Buffer::stateMatL_},
                                   {StateInOps, &Buffer::stateInOps_},
                                   {StateOutOps, &Buffer::stateOutOps_},
                                   {StateProduct, &Buffer::stateProduct_},
                               });
}

// The cases of the library's templates that cast to Buffer, instantiated where
// the class is complete.
template struct Packed<PtrT<Buffer>>;
template class StateArrayT<TypePrimT<TypeIdBuffer>>;
template RefT<Expr> detail::newNodeConst<TypeIdBuffer>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
