// The argument entries of the fold and map nodes.
#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "internal/LoopArgs.h"
#include "internal/NewExprArrayFilter.h"

#include <algorithm>

namespace Ko::Tesu::Sim {

using IndexRef = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

namespace detail {

namespace {

/// The node that a 'from' entry reads: the entry, or the operand of the
/// conversion over it.
const Expr* loopOf(const RefT<Expr>& entry, bool cast) {
    // A cast entry is conversion over loop node, so the loop is one operand down; without a cast
    // the entry is the loop node itself. A null entry comes back as null.
    const Expr* node = entry.get();
    if (!node || !cast) return node;
    // The conversion holds its operand: the plain pointer stays valid.
    return node->getArg(0).get();
}

} // namespace

// Fills the node's members through the references in parts, which is why a const parts can be
// written. parts.args must already have room for each position, and parts.fromIdxs must be sorted.
// True means that there is at least one array and, for a fold, a start value; it does not mean
// that errors stayed empty.
bool bindLoopArgs(const SrcRef& srcRef, const LoopParts& parts, const RefT<Type>& type,
                  const std::vector<RefT<Expr>>& args, NewAccumulator newAcc, ErrorManager& errors) {
    if (!parts.func || !type) return false;
    const RefT<TypeFunc> funcType(parts.func->getType());
    if (!funcType) return false;
    const std::vector<RefT<Type>>& params = funcType->getParamTypes();
    // A wrong count is reported but does not stop the binding. With 3 arguments for 2 parameters,
    // positions 0 and 1 are still bound below.
    if (args.size() < params.size())
        errors.add(ErrorTypeMismatch(srcRef, Ko::getLocText(_ErrorTooLessArgs)));
    else if (args.size() > params.size())
        errors.add(ErrorTypeMismatch(srcRef, Ko::getLocText(_ErrorTooManyArgs)));
    parts.fromArrays.reserve(parts.fromIdxs.size());
    parts.fromCast.reserve(parts.fromIdxs.size());
    const std::size_t k = std::min(args.size(), params.size());
    for (std::size_t p = 0; p < k; ++p) {
        const RefT<Type>& pt = params[p];
        if (!args[p] || !pt) continue;
        // The binary search needs the sorted positions. As p rises too, fromArrays fills in the
        // order of fromIdxs: with positions {0, 2}, fromArrays[1] belongs to argument 2.
        if (std::binary_search(parts.fromIdxs.begin(), parts.fromIdxs.end(), std::uint64_t(p))) {
            // Pushed before the element is built and cast. If either of those fails, fromArrays
            // ends up longer than fromCast, and loopCopyable then refuses to copy the node.
            parts.fromArrays.push_back(castArray(srcRef, args[p], errors));
            const RefT<Expr> elem = newExprLoop(srcRef, parts.fromArrays.back(), IndexRef(&parts.index), errors);
            if (!elem) continue;
            RefT<Expr> c = Ko::cast(srcRef, pt, elem, errors);
            if (!c) continue;
            // A cast that gives back the same node added no conversion. loopOf needs this flag to
            // know whether to step down one operand.
            parts.fromCast.push_back(c.get() != elem.get());
            parts.args[p] = std::move(c);
        } else if (p == parts.withIdx && newAcc) {
            // The start value takes the fold's result type, while the accumulator entry takes the
            // parameter's type. The two may differ, so each has its own cast.
            parts.init = Ko::cast(srcRef, type, args[p], errors);
            const RefT<Expr> acc = newAcc(srcRef, type);
            RefT<Expr> c = Ko::cast(srcRef, pt, acc, errors);
            parts.accCast = c.get() != acc.get();
            parts.args[p] = std::move(c);
        } else {
            parts.args[p] = Ko::cast(srcRef, pt, args[p], errors);
        }
    }
    if (parts.fromArrays.empty()) {
        errors.add(Error(srcRef, Ko::getLocText(_ErrorNoFromParam)));
        return false;
    }
    // Also reached when a start value was given but its cast failed, so this error can follow that
    // of the cast.
    if (newAcc && !parts.init) {
        errors.add(Error(srcRef, Ko::getLocText(_ErrorNoWithParam)));
        return false;
    }
    return true;
}

void copyLoopArgs(const LoopParts& parts, const std::vector<RefT<Expr>>& sourceArgs,
                  const ExprVarT<TypePrimT<TypeIdUInt32>>& sourceIndex, const Expr::Map& map) {
    // The caller's map stays as it is; an entry it holds for the source's
    // index variable is replaced in this copy only.
    Expr::Map local(map);
    // Makes the copied loop nodes read the copy's own index. Without it they would follow the
    // source's index, which the copy's solve does not step.
    local[RefT<Expr>(const_cast<ExprVarT<TypePrimT<TypeIdUInt32>>*>(&sourceIndex))] = RefT<Expr>(&parts.index);
    for (std::size_t i = 0; i < sourceArgs.size(); ++i)
        if (const Expr* arg = sourceArgs[i].get()) parts.args[i] = arg->newInstance(local);
    parts.fromArrays.reserve(parts.fromIdxs.size());
    // The arrays are read back out of the copied loop nodes instead of being copied a second time,
    // so node and loop share one array. A loop that can't be found leaves an empty entry, which
    // keeps fromArrays[i] paired with fromIdxs[i].
    for (std::size_t i = 0; i < parts.fromIdxs.size(); ++i) {
        const std::uint64_t p = parts.fromIdxs[i];
        const Expr* loop =
            p < parts.args.size() && i < parts.fromCast.size() ? loopOf(parts.args[p], parts.fromCast[i]) : nullptr;
        parts.fromArrays.push_back(loop ? asExprOf<TypeArray>(loop->getArg(0)) : RefT<ExprT<TypeArray>>());
    }
}

bool loopCopyable(const LoopParts& parts) {
    const std::size_t n = parts.fromIdxs.size();
    if (n == 0 || parts.fromArrays.size() != n || parts.fromCast.size() != n) return false;
    // Comparing neighbours is enough because the positions are sorted.
    if (std::adjacent_find(parts.fromIdxs.begin(), parts.fromIdxs.end()) != parts.fromIdxs.end()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t p = parts.fromIdxs[i];
        if (!parts.fromArrays[i] || p >= parts.args.size()) return false;
        const Expr* loop = loopOf(parts.args[p], parts.fromCast[i]);
        // Only the loop node reads this node's index variable.
        if (!loop || loop->getArg(1).get() != static_cast<Expr*>(&parts.index) ||
            loop->getArg(0).get() != static_cast<Expr*>(parts.fromArrays[i].get()))
            return false;
    }
    return true;
}

// Gives the accumulator node under a possible conversion, or null when the position is past the
// arguments.
Expr* loopAccumulator(const std::vector<RefT<Expr>>& args, std::uint64_t withIdx, bool accCast) {
    if (withIdx >= args.size()) return nullptr;
    Expr* entry = args[withIdx].get();
    if (!entry || !accCast) return entry;
    // The conversion holds its operand: the plain pointer stays valid.
    return entry->getArg(0).get();
}

} // namespace detail

} // namespace Ko::Tesu::Sim
