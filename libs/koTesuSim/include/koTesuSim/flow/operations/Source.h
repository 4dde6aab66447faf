// The operation that brings new products into the simulation.
#pragma once

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>

#include <string>

namespace Ko::Tesu::Sim {

class Buffer;
class Joint;

/// "Wrong role! (Not a product prototype.)": a Source met a body of its
/// prototype whose role is not RoleProductProto.
extern const char* const _ErrorNoProductProto;

/// Copies a product prototype, the graph of bodies and joints below the
/// prototype's attach joint "product", whenever its condition holds and its
/// out buffer is empty, and places the copy into that buffer.
class Source : public CondOp {
public:
    static const char* const StateProduct; //!< "product"

    /// The compiler's source of copies of `product` into `outBuf`, placed
    /// mounted when `mount` is set.
    Source(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
           const PtrT<Buffer>& outBuf, const PtrT<Joint>& product, bool mount);
    /// A source of a trace being decoded.
    Source(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Source(const Source& source, ProjectImg& image, unsigned index);
    ~Source() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateOutBuf() noexcept { return stateOutBuf_; }
    StateT<TypePrimT<TypeIdJoint>>& getStateProduct() noexcept { return stateProduct_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Copies the prototype into the empty out buffer: 1; 0 when the
    /// condition is false or the buffer is full. A prototype body whose role
    /// is not RoleProductProto raises Error (_ErrorNoProductProto), before
    /// anything is copied.
    EvalExecRetType evalExec() override;
    void prefetchExec(unsigned depth) const noexcept override;

private:
    StateT<TypePrimT<TypeIdBuffer>> stateOutBuf_;
    StateT<TypePrimT<TypeIdJoint>> stateProduct_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
};

} // namespace Ko::Tesu::Sim
