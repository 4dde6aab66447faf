// The remainder nodes and their builder.
#include <koTesuSim/operators/ExprMod.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Instantiates the remainder node for each type of the mod list, with both operands and the result
// of that one type, and builds such a node from two untyped operands.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprModT, detail::OpMod)

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprModT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_MOD(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprMod(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    // Constexpr, so the table is made at compile time.
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprModT KO_TESU_SIM_FOR_EACH_MOD(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
