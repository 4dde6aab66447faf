// The argument entries of the fold and map nodes: binding the arguments to
// the function's parameters, loop nodes at the 'from' positions and the
// accumulator at the 'with' position, and their copies.
#pragma once

#include <koTesuSim/expr/ExprVar.h>

#include <cstdint>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim::detail {

/// The parts of a fold or map node that do not depend on its result type.
/// A map has no 'with' position and no initial value.
struct LoopParts {
    RefT<ExprT<TypeFunc>>& func;
    std::vector<RefT<ExprT<TypeArray>>>& fromArrays;
    RefT<Expr>& init;
    std::vector<RefT<Expr>>& args;
    const std::vector<std::uint64_t>& fromIdxs;
    std::uint64_t withIdx;
    std::vector<bool>& fromCast;
    bool& accCast;
    ExprVarT<TypePrimT<TypeIdUInt32>>& index;
};

/// The accumulator variable of a fold of result type `type`.
using NewAccumulator = RefT<Expr> (*)(const SrcRef& srcRef, const RefT<Type>& type);

/// Construction after the fields are set: converts and binds the arguments,
/// reporting at `srcRef`. True when the node is complete (a 'from' array,
/// and for a fold an initial value), else after the report of the missing
/// one where the function was usable. `type` is a fold's result type, empty
/// when the function's result type is not the node's; `newAcc` is null for
/// a map, which makes no 'with' position.
bool bindLoopArgs(const SrcRef& srcRef, const LoopParts& parts, const RefT<Type>& type,
                  const std::vector<RefT<Expr>>& args, NewAccumulator newAcc, ErrorManager& errors);
/// The argument entries and 'from' arrays of a copy through `map`, with
/// `source`'s index variable replaced by `parts.index`.
void copyLoopArgs(const LoopParts& parts, const std::vector<RefT<Expr>>& sourceArgs,
                  const ExprVarT<TypePrimT<TypeIdUInt32>>& sourceIndex, const Expr::Map& map);
/// Whether the 'from' lists are fit for copying: of one length, without
/// empty or repeated entries, each entry of `args` there the loop node over
/// its array at `index`, or one conversion over it as its bit says.
bool loopCopyable(const LoopParts& parts);
/// The node under the accumulator entry (through the conversion when
/// `accCast`); null when there is none.
Expr* loopAccumulator(const std::vector<RefT<Expr>>& args, std::uint64_t withIdx, bool accCast);

} // namespace Ko::Tesu::Sim::detail
