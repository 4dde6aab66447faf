// Fold nodes of the node and composite result types, and the builder.
#include <koTesuSim/core/Error.h>
#include <koUtil/ErrorManager.h>

#include "arrayfold/ExprFoldImpl.h"
#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

const char* const _ErrorNoWithParam = "[Ko::Tesu::Sim::ErrorNoWithParam]Missing 'with' parameter!";

// One use emits both the node class and getFoldResultType for the same T, so the two stay in step:
// a result class added here gets both.
#define KO_TESU_SIM_INSTANTIATE(T) \
    template class ExprFoldT<T>;   \
    template RefT<T> getFoldResultType<T>(const RefT<ExprT<TypeFunc>>&);
#define KO_TESU_SIM_INSTANTIATE_NODE(N) KO_TESU_SIM_INSTANTIATE(TypePrimT<N>)
KO_TESU_SIM_FOR_EACH_NODE_PRIM(KO_TESU_SIM_INSTANTIATE_NODE)
#undef KO_TESU_SIM_INSTANTIATE_NODE
KO_TESU_SIM_INSTANTIATE(TypeArray)
KO_TESU_SIM_INSTANTIATE(TypeTuple)
KO_TESU_SIM_INSTANTIATE(TypeStruct)
KO_TESU_SIM_INSTANTIATE(TypeFunc)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprFold(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                       std::vector<std::uint64_t> fromPositions, std::uint64_t withPosition, ErrorManager& errors) {
    // Const, so the lambda below can only hand the node a copy of the positions.
    const std::vector<std::uint64_t> positions(std::move(fromPositions));
    if (!func) return RefT<Expr>();
    const RefT<TypeFunc> type(func->getType());
    if (!type || !type->getResultType()) return RefT<Expr>();
    // Turns the run-time id of the function's result type into the class T. A function that
    // returns a string, for example, gets the node of the string class.
    return detail::withTypeClass(
        unsigned(type->getResultType()->getId()),
        [&]<class T>() { return RefT<Expr>(new ExprFoldT<T>(srcRef, func, args, positions, withPosition, errors)); },
        [&] {
            // Only an id without a node class is reported; the empty returns above add nothing to
            // errors.
            errors.add(ErrorTypeMismatch(srcRef));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
