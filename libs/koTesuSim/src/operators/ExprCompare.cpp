// The ordering comparison nodes and their builders.
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/operators/ExprCompare.h>

#include "internal/NewExprOperators.h"
#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Defines and instantiates the four ordering nodes, whose result is a Bool, and builds them
// through one shared function. Each public builder differs only in its table of makers, indexed by
// the type in which the operands are compared. buildOrdering picks that type from the operands,
// reports or passes on a refusal, and then has the node made with both sides in that type.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprGET, detail::OpGE)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprGTT, detail::OpGT)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprLET, detail::OpLE)
KO_TESU_SIM_DEFINE_OPERATOR2(ExprLTT, detail::OpLT)

#define KO_TESU_SIM_INSTANTIATE(T)                                             \
    template class ExprGET<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprGTT<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprLET<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    template class ExprLTT<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_ORDER(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {

// Fills the table from the list that also drives the instantiations above, so the two cannot drift
// apart. Types outside the list keep the default entry, and buildOrdering must not select them.
template <template <class, class, class> class Node>
constexpr detail::CompareMakers orderingMakers() {
    detail::CompareMakers m;
#define KO_TESU_SIM_ENTRY(T) m.make[T] = &detail::makeCompare<Node, TypePrimT<T>>;
    KO_TESU_SIM_FOR_EACH_ORDER(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    return m;
}

// The node of an ordering: numbers in their common type (two Bools are
// refused), strings as strings, anything else refused by its left type.
RefT<Expr> buildOrdering(const detail::CompareMakers& makers, const SrcRef& srcRef, const RefT<Expr>& left,
                         const RefT<Expr>& right, ErrorManager& errors) {
    const RefT<Type> typeA = detail::operandType(left), typeB = detail::operandType(right);
    // An operand without a type ends the build with an empty expression, and nothing is reported
    // here.
    if (!typeA || !typeB) return RefT<Expr>();
    const TypeId ta = typeA->getId();
    // Holds for a String on the left. The right operand's type is not tested here: it goes to
    // buildOperator2 with String as its target.
    TypeId type = TypeIdString;
    if (ta <= TypeIdDouble) {
        const TypeId common = getExprArithmeticType(srcRef, left, right, errors);
        // The rule was given `errors`, so its refusal is passed on without a second report.
        if (common == TypeIdNone) return RefT<Expr>();
        if (common == TypeIdBool) return detail::refuseType(srcRef, typeA, errors);
        // Must follow the Bool test, which looks at the common type itself and not at the node
        // type it maps to.
        type = detail::numericNodeType(common);
    } else if (ta != TypeIdString) {
        return detail::refuseType(srcRef, typeA, errors);
    }
    return detail::buildOperator2(makers.make[type], srcRef, type, left, type, right, errors);
}

} // namespace

RefT<Expr> newExprLT(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = orderingMakers<ExprLTT>();
    return buildOrdering(makers, srcRef, left, right, errors);
}

RefT<Expr> newExprLE(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = orderingMakers<ExprLET>();
    return buildOrdering(makers, srcRef, left, right, errors);
}

// Has its own node instead of a swapped "less than", so left and right keep their places in the
// tree.
RefT<Expr> newExprGT(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = orderingMakers<ExprGTT>();
    return buildOrdering(makers, srcRef, left, right, errors);
}

RefT<Expr> newExprGE(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = orderingMakers<ExprGET>();
    return buildOrdering(makers, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
