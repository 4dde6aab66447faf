// The operation that takes products out of the simulation.
#pragma once

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Operation.h>

#include <string>

namespace Ko::Tesu::Sim {

class Buffer;

/// Removes the product of its in buffer, whenever its condition holds: the
/// copied bodies and joints of the product leave the project, leaves before
/// parents, and then their kinematic bodies.
class Sink : public CondOp {
public:
    /// The compiler's sink of the products of `inBuf`.
    Sink(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
         const PtrT<Buffer>& inBuf);
    /// A sink of a trace being decoded.
    Sink(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    Sink(const Sink& source, ProjectImg& image, unsigned index);
    ~Sink() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateInBuf() noexcept { return stateInBuf_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Removes the product of the in buffer: 1; 0 when the condition is
    /// false or the buffer is empty. Bodies of another role than
    /// RoleProduct stay; a body reached twice is removed once.
    EvalExecRetType evalExec() override;
    void prefetchExec(unsigned depth) const noexcept override;

private:
    StateT<TypePrimT<TypeIdBuffer>> stateInBuf_;
};

} // namespace Ko::Tesu::Sim
