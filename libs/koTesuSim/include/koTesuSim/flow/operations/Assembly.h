// The operation that joins several products into one.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

class Buffer;

/// Joins the products of its input buffers: the product of input buffer
/// "inBufOut" is the main product, every other one is hung on the main
/// product's body, and the main product goes into the output buffer.
class Assembly : public CondOp {
public:
    static const char* const StateInBufOut; //!< "inBufOut"
    static const char* const StateMountSub; //!< "mountSub"

    /// The compiler's assembly of the products of `inBufs` into `outBuf`.
    Assembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const std::vector<PtrT<Buffer>>& inBufs, const PtrT<Buffer>& outBuf, unsigned inBufOut, bool mount,
             bool mountSub);
    /// An assembly of a trace being decoded.
    Assembly(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Assembly(const Assembly& source, ProjectImg& image, unsigned index);
    ~Assembly() override;

    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateInBufs() noexcept { return stateInBufs_; }
    StateT<TypePrimT<TypeIdBuffer>>& getStateOutBuf() noexcept { return stateOutBuf_; }
    StateT<TypePrimT<TypeIdUInt32>>& getStateInBufOut() noexcept { return stateInBufOut_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMountSub() noexcept { return stateMountSub_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Assembles: 1; 0 when the condition is false, an input buffer empty
    /// or the output buffer full; 2 without "mountSub" while an input
    /// product was mounted in this step. An "inBufOut" that names no input
    /// buffer raises Ko::Tesu::Sim::Error (Ko::_Error_1_OutOfRange_2_3)
    /// before anything is taken.
    EvalExecRetType evalExec() override;

private:
    StateArrayT<TypePrimT<TypeIdBuffer>> stateInBufs_;
    StateT<TypePrimT<TypeIdBuffer>> stateOutBuf_;
    StateT<TypePrimT<TypeIdUInt32>> stateInBufOut_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
    StateT<TypePrimT<TypeIdBool>> stateMountSub_;
};

} // namespace Ko::Tesu::Sim
