// The division nodes and their builder.
#include <koTesuSim/operators/ExprDiv.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Defines the division nodes and builds them for two numbers or for a shape with a number. Makers
// are found by result, left and right type together, since these may differ within one node. The
// same list yields the instantiations and the table rows.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprDivT, detail::OpDiv)

#define KO_TESU_SIM_INSTANTIATE(R, A, B) template class ExprDivT<TypePrimT<R>, TypePrimT<A>, TypePrimT<B>>;
KO_TESU_SIM_FOR_EACH_DIV(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprDiv(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Maker2Row makers[] = {
#define KO_TESU_SIM_ENTRY(R, A, B) {R, A, B, &detail::makeOperator2<ExprDivT, R, A, B>},
        KO_TESU_SIM_FOR_EACH_DIV(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    };
    const RefT<Type> typeA = detail::operandType(left), typeB = detail::operandType(right);
    if (!typeA || !typeB) return RefT<Expr>();
    const TypeId ta = typeA->getId(), tb = typeB->getId();
    // Every pair without a shape goes this way, even one that holds no number, so buildNumbers has
    // to judge those types.
    if (!detail::isShape(ta) && !detail::isShape(tb)) return detail::buildNumbers(makers, srcRef, left, right, errors);
    // A vector or quaternion and a number on either side; every other pair
    // names the right operand's type id.
    const detail::ShapeRow row = detail::getScaleRow(ta, tb);
    if (row.r == TypeIdNone) return detail::refuseTypeId(srcRef, tb, errors);
    // Each operand gets its own target type from the row, unlike the orderings, where both share
    // one.
    return detail::buildOperator2(detail::findMaker(makers, row.r, row.a, row.b), srcRef, row.a, left, row.b, right,
                                  errors);
}

} // namespace Ko::Tesu::Sim
