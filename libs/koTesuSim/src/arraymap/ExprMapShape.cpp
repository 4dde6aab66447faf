// Map nodes of the node and composite result types, their result type and
// the builder.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koUtil/ErrorManager.h>

#include "arraymap/ExprMapImpl.h"
#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

// These classes are the results of the mapped function, that is, the element types. The node
// itself is always an array expression.
#define KO_TESU_SIM_INSTANTIATE(N) template class ExprMapT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_NODE_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
template class ExprMapT<TypeArray>;
template class ExprMapT<TypeTuple>;
template class ExprMapT<TypeStruct>;
template class ExprMapT<TypeFunc>;

// Runs in the base initializer of ExprMapT, before func_ is set, so it works on the constructor's
// argument. An empty result leaves type_ empty, which makes the constructor return early.
RefT<TypeArray> getMapType(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func) {
    if (!func) return RefT<TypeArray>();
    const RefT<TypeFunc> type(func->getType());
    if (!type) return RefT<TypeArray>();
    return RefT<TypeArray>(new TypeArray(srcRef, type->getResultType()));
}

RefT<Expr> newExprMap(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                      std::vector<std::uint64_t> fromPositions, ErrorManager& errors) {
    const std::vector<std::uint64_t> positions(std::move(fromPositions));
    if (!func) return RefT<Expr>();
    const RefT<TypeFunc> type(func->getType());
    if (!type || !type->getResultType()) return RefT<Expr>();
    // Chooses T from the element type: a function that returns a string gives ExprMapT over the
    // string class, whose own type is an array of strings. A node whose arguments did not bind is
    // still returned, so callers must look at errors too.
    return detail::withTypeClass(
        unsigned(type->getResultType()->getId()),
        [&]<class T>() { return RefT<Expr>(new ExprMapT<T>(srcRef, func, args, positions, errors)); },
        [&] {
            errors.add(ErrorTypeMismatch(srcRef));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
