// The operation that moves a product from one buffer to another.
#pragma once

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>

#include <string>

namespace Ko::Tesu::Sim {

class Buffer;

/// Moves the product of its input buffer into its empty output buffer
/// whenever its condition holds.
class Transfer : public CondOp {
public:
    /// The compiler's transfer from `inBuf` to `outBuf`, taking and placing
    /// mounted when `mount` is set.
    Transfer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const PtrT<Buffer>& inBuf, const PtrT<Buffer>& outBuf, bool mount);
    /// A transfer of a trace being decoded.
    Transfer(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Transfer(const Transfer& source, ProjectImg& image, unsigned index);
    ~Transfer() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateInBuf() noexcept { return stateInBuf_; }
    StateT<TypePrimT<TypeIdBuffer>>& getStateOutBuf() noexcept { return stateOutBuf_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Moves the product: 1; 0 when the condition is false, the input
    /// buffer empty or the output buffer full; 2 without "mount" while the
    /// product was mounted in this step.
    EvalExecRetType evalExec() override;
    void prefetchExec(unsigned depth) const noexcept override;

private:
    StateT<TypePrimT<TypeIdBuffer>> stateInBuf_;
    StateT<TypePrimT<TypeIdBuffer>> stateOutBuf_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
};

} // namespace Ko::Tesu::Sim
