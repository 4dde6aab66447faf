// The operation that takes an assembled product apart.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>

#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class Buffer;
class Joint;

/// "Leading product part lost in disassembly! (...)": the product of the
/// input buffer is not among the listed parts.
extern const char* const _ErrorDisassemblyInProductLost;
/// "No matching node found!": a listed part is not in the product.
extern const char* const _ErrorNoMatchingNode;

/// Takes the product of its input buffer apart: the joint copied from the
/// prototype joint "products"[k] goes into output buffer k.
class Disassembly : public CondOp {
public:
    static const char* const StateMountSub; //!< "mountSub"
    static const char* const StateProducts; //!< "products"

    /// The compiler's disassembly of the products of `inBuf` into
    /// `outBufs`, one part per buffer, told by the prototype joints
    /// `products`.
    Disassembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                const PtrT<Buffer>& inBuf, const std::vector<PtrT<Buffer>>& outBufs,
                const std::vector<PtrT<Joint>>& products, bool mount, bool mountSub);
    /// A disassembly of a trace being decoded.
    Disassembly(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Disassembly(const Disassembly& source, ProjectImg& image, unsigned index);
    ~Disassembly() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateInBuf() noexcept { return stateInBuf_; }
    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateOutBufs() noexcept { return stateOutBufs_; }
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateProducts() noexcept { return stateProducts_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMountSub() noexcept { return stateMountSub_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Takes the product apart: 1; 0 when the condition is false, the input
    /// buffer empty or an output buffer full. A part that the product lacks
    /// raises Error (_ErrorNoMatchingNode), a product that is no listed part
    /// (or no output buffer) Error (_ErrorDisassemblyInProductLost); both
    /// before the product is taken.
    EvalExecRetType evalExec() override;

private:
    /// For every joint reached from `joint` downwards whose "origin" is a
    /// listed part, that joint at the part's index; the one visited last
    /// wins.
    void findProducts(Joint& joint, std::vector<Joint*>& found) const;

    StateT<TypePrimT<TypeIdBuffer>> stateInBuf_;
    StateArrayT<TypePrimT<TypeIdBuffer>> stateOutBufs_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateProducts_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
    StateT<TypePrimT<TypeIdBool>> stateMountSub_;
    // The index of each prototype joint of "products", sorted by joint; a
    // joint listed twice keeps its last.
    std::vector<std::pair<const Joint*, unsigned>> partIndex_;
};

} // namespace Ko::Tesu::Sim
