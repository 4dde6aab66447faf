// The bounds on nested call expansions, per thread: how many calls solve at
// once, how deep their bodies may take the stack, and how many nodes the
// expansions of one outermost call may create.
#pragma once

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/expr/Expr.h>

#include <cstdint>

namespace Ko::Tesu::Sim::detail {

/// What one thread counts of the calls solving on it.
struct CallCounts {
    std::uint32_t depth = 0;          //!< call nodes solving
    std::uint32_t levels = 0;         //!< the levels their bodies may nest
    std::uint64_t expansionNodes = 0; //!< made under the outermost call
};

/// This thread's counts. Every call node's solve reads them: initial-exec
/// storage with a constant start spares a lookup call each time.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local CallCounts t_callCounts;

/// Throws ErrorCallLimit "Function calls nested deeper than %1!" at `node`.
[[noreturn]] void throwCallDepth(const Expr& node);

/// The most nested solves that the bodies of the calls solving at once on
/// one thread may take, each call counting its body's height plus one. The
/// deepest chain allowed fits the default 8 MB stack of a thread with a
/// margin, also in the sanitizer build.
inline constexpr std::uint32_t MaxCallLevels = 12000;

/// How far a body's solve may nest and how many nodes a copy of it creates
/// (parameters count as none, every other node as one; shared operands are
/// counted once per place, as the copy duplicates them). Both saturate.
struct BodyShape {
    std::uint32_t height = 0;
    std::uint64_t nodes = 0;
};
BodyShape measureBody(const Expr& body);

/// One call node solving: counted from construction to destruction on this
/// thread. The first guard of a thread starts a new count of expansion
/// nodes.
class CallGuard {
public:
    CallGuard() noexcept : counts_(&t_callCounts) {
        if (counts_->depth++ == 0) counts_->expansionNodes = 0;
    }
    ~CallGuard() {
        --counts_->depth;
        counts_->levels -= levels_;
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    /// Throws ErrorCallLimit at `node` when more than MaxCallDepth calls
    /// solve at once.
    void checkDepth(const Expr& node) const {
        if (counts_->depth > MaxCallDepth) [[unlikely]]
            throwCallDepth(node);
    }
    /// Adds the levels of a body about to be solved; throws ErrorCallLimit
    /// at `node` when the sum passes MaxCallLevels.
    void enter(std::uint32_t bodyHeight, const Expr& node) {
        const std::uint64_t levels = std::uint64_t(bodyHeight) + 1;
        if (counts_->levels + levels > MaxCallLevels) [[unlikely]]
            throwCallDepth(node);
        counts_->levels += std::uint32_t(levels);
        levels_ += std::uint32_t(levels);
    }
    /// Counts the nodes of an expansion about to be made; throws
    /// ErrorCallLimit at `node`, counting nothing, when the expansions of
    /// the outermost call would pass MaxCallExpansionNodes.
    static void countExpansion(std::uint64_t nodes, const Expr& node);

private:
    CallCounts* counts_; //!< this thread's, looked up once
    std::uint32_t levels_ = 0;
};

} // namespace Ko::Tesu::Sim::detail
