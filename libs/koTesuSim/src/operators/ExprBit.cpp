// The bit operator nodes and their builders.
#include <koTesuSim/operators/ExprBit.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Defines the bit operator nodes, instantiates them for the types of one list, and builds them
// from operand expressions. Each builder owns a table of node makers filled from that same list,
// so a type added there gets both its node and its table entry. The two-operand builders leave the
// type checks to buildIntegers, while "not" makes its own.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprBitAndT, detail::OpBitAnd)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprBitOrT, detail::OpBitOr)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprBitXorT, detail::OpBitXor)
KO_TESU_SIM_DEFINE_OPERATOR1(ExprBitNotT, detail::OpBitNot)

#define KO_TESU_SIM_INSTANTIATE(T)                                        \
    template class ExprBitAndT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprBitOrT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;  \
    template class ExprBitXorT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprBitNotT<TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprBitAnd(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    // The list items follow the node's name directly, so each must bring its own leading comma.
    // The table is a compile-time constant and costs nothing per call.
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprBitAndT KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

RefT<Expr> newExprBitOr(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprBitOrT KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

RefT<Expr> newExprBitXor(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprBitXorT KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildIntegers(makers, srcRef, left, right, errors);
}

RefT<Expr> newExprBitNot(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    static constexpr detail::Makers1ById makers =
        detail::makers1ById<ExprBitNotT KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_LIST_ITEM)>();
    const RefT<Type> type = detail::operandType(operand);
    if (!type) return RefT<Expr>();
    // Relies on the order of the type ids: everything above TypeIdUInt64 is refused, so a Double
    // is reported here and never reaches the table.
    if (type->getId() > TypeIdUInt64) return detail::refuseType(srcRef, type, errors);
    // The node's type can differ from the operand's, so the maker is looked up by the mapped id,
    // and the same id goes to buildOperator1.
    const TypeId node = detail::numericNodeType(type->getId());
    return detail::buildOperator1(makers.make[node], srcRef, node, operand, errors);
}

} // namespace Ko::Tesu::Sim
