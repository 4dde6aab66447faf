// The negation nodes and their builder.
#include <koTesuSim/operators/ExprNeg.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Instantiates the negation nodes and builds one for an operand, in a signed type where the
// operand's own type could not hold the result.
KO_TESU_SIM_DEFINE_OPERATOR1(ExprNegT, detail::OpNeg)

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprNegT<TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_NEG(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprNeg(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    // Indexed by type id; a null entry marks a type that has no negation node.
    static constexpr detail::Makers1ById makers =
        detail::makers1ById<ExprNegT KO_TESU_SIM_FOR_EACH_NEG(KO_TESU_SIM_LIST_ITEM)>();
    const RefT<Type> type = detail::operandType(operand);
    if (!type) return RefT<Expr>();
    // Unsigned and narrow integers negate in a signed type.
    TypeId node = type->getId();
    // A UInt32 operand of 1 thus gives an Int32 node whose value is -1.
    if (node <= TypeIdUInt32)
        node = TypeIdInt32;
    else if (node == TypeIdUInt64)
        node = TypeIdInt64;
    // The range test must come first, since it bounds the index into the table.
    if (node > TypeIdMat4x4 || !makers.make[node]) return detail::refuseType(srcRef, type, errors);
    return detail::buildOperator1(makers.make[node], srcRef, node, operand, errors);
}

} // namespace Ko::Tesu::Sim
