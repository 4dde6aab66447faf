// The remainder nodes and their builder.
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/operators/ExprMod.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

KO_TESU_SIM_DEFINE_OPERATOR2(ExprModT, detail::OpMod)

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprModT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_MOD(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprMod(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprModT KO_TESU_SIM_FOR_EACH_MOD(KO_TESU_SIM_LIST_ITEM)>();
    // The type rule reports a left, else a right type beyond Double.
    const TypeId common = getExprArithmeticType(srcRef, left, right, errors);
    if (common == TypeIdNone) return RefT<Expr>();
    if (common == TypeIdFloat || common == TypeIdDouble)
        return detail::refuseType(srcRef, detail::operandType(left), errors);
    const TypeId node = detail::numericNodeType(common);
    return detail::buildOperator2(makers.make[node], srcRef, node, left, node, right, errors);
}

} // namespace Ko::Tesu::Sim
