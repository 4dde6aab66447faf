// The body copy of the looping nodes (filter, fold, map): their function's
// body with the node's argument entries in place of the parameters, made at
// the node's first solve and kept until the function changes.
#pragma once

#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/expr/ExprVar.h>

#include "internal/CallLimits.h"

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

class Func;

namespace detail {

/// Makes and drops the body copies of the looping nodes. A node holds its
/// copy in a BodySlot and is registered with the copy's root while it holds
/// one, so that a change of anything the body reads (an argument, the loop
/// node, the index variable) marks the node. The node classes make this
/// struct a friend: it registers them.
///
/// The copies count towards the bounds on call expansions of the thread
/// (CallLimits.h): a looping node's modified solve is one level of the
/// call depth, and the nodes its copy creates count towards the expansion
/// size of the outermost call, filter, fold or map solve.
struct BodyCopy {
    /// Makes the copy of `func`'s body for `owner` into `slot`, parameter i
    /// mapped to `args[i]` (to nothing beyond the entries or for an empty
    /// entry, so that the body node reading it reports "Operand is
    /// missing!"), and registers `owner` with it. Throws at `owner`, making
    /// nothing: Sim::Error "Function is missing!" for no function,
    /// "Function right hand side is missing!" for no body, ErrorCallLimit
    /// when the copy would pass the expansion size, "Operand is missing!"
    /// for an empty copy and ErrorTypeMismatch (the copy's type,
    /// `resultType`) for a copy that `isResult` refuses.
    template <class Owner>
    static void make(BodySlot& slot, Owner& owner, const Func* func, const std::vector<RefT<Expr>>& args,
                     const Type& resultType, bool (*isResult)(Ko::Class*)) {
        RefT<Expr> root = copy(owner, func, args, resultType, isResult, slot.height);
        owner.connect(*static_cast<Expr*>(root.getClass()));
        slot.root = std::move(root);
    }
    /// Withdraws one registration of `owner` from the copy (the root may
    /// also be an argument or a 'from' array, which `owner` keeps
    /// following) and releases the copy.
    template <class Owner>
    static void drop(BodySlot& slot, Owner& owner) noexcept {
        if (Ko::Class* obj = slot.root.getClass()) owner.disconnectOne(*static_cast<Expr*>(obj));
        release(slot);
    }
    /// The marking of `owner`, whose function operand is `func`: a change of
    /// the function drops the copy first. An owner is marked once per
    /// element of each of its loops over the body, so the common case costs a
    /// test and a jump, and the drop stands out of line.
    template <class Owner>
    static void mark(BodySlot& slot, Owner& owner, const Expr& source, const Ko::Class* func) {
        if (&source == func) [[unlikely]]
            return dropThenMark(slot, owner, source);
        // During the owner's own loops it is marked already: no call.
        if (owner.isModified()) return;
        owner.Expr::setModified(source);
    }
    /// Releases the copy without stack depth, for the owner's destructor:
    /// the owner's entry in the root's readers expires with it.
    static void release(BodySlot& slot) noexcept {
        releaseOperand(std::move(slot.root));
        slot.height = 0;
    }

    /// Runs one modified solve of `owner`: counts it as a level of the
    /// call depth, makes the copy with `make` when `slot` holds none, adds
    /// the levels the copy may nest and returns what `solve` gives. Past a
    /// bound ErrorCallLimit is thrown at `owner`; the copy is dropped
    /// whenever that error passes, so the memory comes back and the next
    /// solve starts afresh.
    template <class Owner, class Make, class Solve>
    static decltype(auto) run(BodySlot& slot, Owner& owner, Make&& make, Solve&& solve) {
        CallGuard guard;
        try {
            guard.checkDepth(owner);
            if (!slot.root.getClass()) make();
            guard.enter(slot.height, owner);
            return solve();
        } catch (const ErrorCallLimit&) {
            drop(slot, owner);
            throw;
        }
    }

    /// Writes position `i` into `index` and marks what reads it, up to the
    /// owner, which is marked already and stops the walk.
    static void step(ExprVarT<TypePrimT<TypeIdUInt32>>& index, std::uint32_t i) {
        index.write(i);
        index.announce();
    }
    /// The element count of the shortest of `arrays` (0 for none).
    static std::uint32_t shortest(const std::vector<Array>& arrays) noexcept;

private:
    template <class Owner>
    [[gnu::noinline, gnu::cold]] static void dropThenMark(BodySlot& slot, Owner& owner, const Expr& source) {
        drop(slot, owner);
        owner.Expr::setModified(source);
    }
    /// The checked copy of make, and in `height` how far its solve may
    /// nest.
    static RefT<Expr> copy(const Expr& owner, const Func* func, const std::vector<RefT<Expr>>& args,
                           const Type& resultType, bool (*isResult)(Ko::Class*), std::uint32_t& height);
};

} // namespace detail
} // namespace Ko::Tesu::Sim
