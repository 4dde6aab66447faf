// Buffers: the places of the material flow that hold a product.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/project/NodeList.h>

#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

/// "%1 not connected (or connection broken)!": a field of the model, %1,
/// names no node in the simulation.
extern const char* const _ErrorField_1_NotConnected;

/// A buffer node, a place on a resource body that holds at most one
/// product; values of type "buffer" (26) point to it. The product is the
/// attach joint that hangs the product's top body on the resource.
class Buffer : public Node {
public:
    static const char* const StateInOps;    //!< "inOps"
    static const char* const StateMatL;     //!< "matL"
    static const char* const StateOutOps;   //!< "outOps"
    static const char* const StateProduct;  //!< "product"
    static const char* const StateResource; //!< "resource"

    using SnapJoints = std::set<PtrT<Joint>>;

    /// The compiler's buffer on `resource` at `matL`, appended to the
    /// buffers of `project`.
    Buffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
           const PtrT<Body>& resource = PtrT<Body>(), const Matrix4x4T<double>& matL = Matrix4x4T<double>(),
           bool snap = false, bool snapAll = false, const std::vector<PtrT<Joint>>& snapJoints = {});
    /// The trace decoder's buffer: starting values, every state writable.
    Buffer(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, with its "matL" and snap
    /// flags; the snap joints come with updateImg.
    Buffer(const Buffer& source, ProjectImg& image, unsigned index);
    ~Buffer() override;

    /// The next buffer of the project's buffer list.
    const RefT<Buffer>& getNext() const noexcept { return next_; }

    StateT<TypePrimT<TypeIdBody>>& getStateResource() noexcept { return stateResource_; }
    const StateT<TypePrimT<TypeIdBody>>& getStateResource() const noexcept { return stateResource_; }
    StateT<TypePrimT<TypeIdMat4x4>>& getStateMatL() noexcept { return stateMatL_; }
    const StateT<TypePrimT<TypeIdMat4x4>>& getStateMatL() const noexcept { return stateMatL_; }
    StateArrayT<TypePrimT<TypeIdOperation>>& getStateInOps() noexcept { return stateInOps_; }
    StateArrayT<TypePrimT<TypeIdOperation>>& getStateOutOps() noexcept { return stateOutOps_; }
    StateT<TypePrimT<TypeIdJoint>>& getStateProduct() noexcept { return stateProduct_; }
    const StateT<TypePrimT<TypeIdJoint>>& getStateProduct() const noexcept { return stateProduct_; }

    /// Whether "product" holds a joint.
    bool isOccupied() const noexcept { return stateProduct_.getValue().get() != nullptr; }
    /// The world matrix of the buffer frame: the resource's "mat" times
    /// "matL". Raises Error (_ErrorField_1_NotConnected, "resource") when the
    /// resource holds no body.
    Matrix4x4T<double> getMat() const;

    /// Whether product joints may snap into the buffer at all.
    bool canSnap() const noexcept { return snap_; }
    /// Whether every product may, or only copies of getSnapJoints.
    bool canSnapAll() const noexcept { return snapAll_; }
    /// The prototype joints whose copies may snap into the buffer.
    const SnapJoints& getSnapJoints() const noexcept { return snapJoints_; }
    /// Whether the product joint `joint` may snap into the buffer.
    bool canSnap(const RefT<Joint>& joint) const;

    /// Puts the product of `joint` into the buffer at the manager's current
    /// step: mounts the joint on the buffer's resource, "lockMat1" set to
    /// `snap`, and makes it the buffer's "product". With `snap` the joint's
    /// frame on the resource moves by the buffer frame "matL". Then every
    /// operation of "inOps" and of "outOps" is queued. With `snap` and no
    /// resource body it raises Error (_ErrorField_1_NotConnected) before it
    /// changes anything.
    void place(const RefT<Joint>& joint, bool snap);
    /// place for a product at hand, which the caller keeps alive for the
    /// call.
    void place(Joint& joint, bool snap);
    /// Takes the product out at the manager's current step: "lockMat1" of
    /// its joint becomes `snap`, with `snap` the move of place is undone,
    /// "product" becomes empty and the operations are queued as by place.
    /// Returns the joint, whose "body1" stays as it was; empty when the
    /// buffer holds none. Raises as place does.
    RefT<Joint> take(bool snap);
    /// take for a caller that hands the product on at once (into another
    /// buffer): the joint as it stands, which the project's list of joints
    /// keeps alive, without an owning reference made and dropped again;
    /// null when the buffer holds none.
    Joint* takeOn(bool snap);
    /// Asks the caches for what place and take read, `depth` links away
    /// (0: the buffer's states, 1: its lists of operations, the states of
    /// its resource and product and the signal of its "product", 2: the
    /// operations it queues, what its resource and product name and the slot
    /// of that signal), as Operation::prefetchExec asks. Changes nothing.
    void prefetch(unsigned depth) const noexcept;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    template <class, class>
    friend class NodeListT;

    /// The resource body; raises when there is none.
    Body& getResource() const;
    /// Re-bases the kinematic frame of `joint` on body 1 by the buffer frame
    /// (`into`) or back.
    void snapJoint(Joint& joint, bool into) const;
    /// Queues the operations of "inOps", then those of "outOps".
    void queueOps();

    StateT<TypePrimT<TypeIdBody>> stateResource_;
    StateT<TypePrimT<TypeIdMat4x4>> stateMatL_;
    StateArrayT<TypePrimT<TypeIdOperation>> stateInOps_;
    StateArrayT<TypePrimT<TypeIdOperation>> stateOutOps_;
    StateT<TypePrimT<TypeIdJoint>> stateProduct_;

    RefT<Buffer> next_;
    PtrT<Buffer> prev_;
    bool snap_;
    bool snapAll_;
    SnapJoints snapJoints_;
};

} // namespace Ko::Tesu::Sim
