// The shift nodes and their builders.
#include <koTesuSim/operators/ExprShift.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Instantiates the left and right shift nodes and builds them from two untyped operands. The count
// has the same type as the shifted value and is reduced modulo the width when the node is solved,
// so a 32-bit 1 shifted left by 33 moves by 33 & 31 = 1 and gives 2.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprShLT, detail::OpShL)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprShRT, detail::OpShR)

#define KO_TESU_SIM_INSTANTIATE(T)                                     \
    template class ExprShLT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprShRT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_SHIFT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprShL(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprShLT KO_TESU_SIM_FOR_EACH_SHIFT(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

// Signedness decides the result: -8 by 1 gives -4.
RefT<Expr> newExprShR(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprShRT KO_TESU_SIM_FOR_EACH_SHIFT(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
