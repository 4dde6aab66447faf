// The equality and inequality nodes, the holder shape of every comparison,
// and the builders of "==" and "!=".
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/operators/ExprEq.h>

#include "internal/NewExprOperators.h"
#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N, T) template class Expr2T<TypePrimT<TypeIdBool>, T, T>;
KO_TESU_SIM_FOR_EACH_EQ(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

KO_TESU_SIM_DEFINE_OPERATOR2_SOLVES(ExprEqT, detail::OpEq)

// The right operand is copied first, so that copies of debug nodes number
// their labels in that order.
template <class R, class A, class B>
RefT<Expr> ExprEqT<R, A, B>::newInstance(const Expr::Map& map) const {
    RefT<ExprT<B>> b = this->copyOperand(this->arg1_, map);
    RefT<ExprT<A>> a = this->copyOperand(this->arg0_, map);
    return RefT<Expr>(new ExprEqT(this->getSrcRef(), std::move(a), std::move(b)));
}

KO_TESU_SIM_DEFINE_OPERATOR2(ExprNEqT, detail::OpNEq)

#define KO_TESU_SIM_INSTANTIATE(N, T)                    \
    template class ExprEqT<TypePrimT<TypeIdBool>, T, T>; \
    template class ExprNEqT<TypePrimT<TypeIdBool>, T, T>;
KO_TESU_SIM_FOR_EACH_EQ(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {

template <template <class, class, class> class Node>
constexpr detail::CompareMakers equalityMakers() {
    detail::CompareMakers m;
#define KO_TESU_SIM_ENTRY(N, T) m.make[N] = &detail::makeCompare<Node, T>;
    KO_TESU_SIM_FOR_EACH_EQ(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    return m;
}

// The comparison type that the left type `left` chooses by its rule; the
// right operand's type may be refused there (TypeIdNone). The composite
// types are their own.
TypeId equalityType(TypeId left, const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    switch (left) {
        case TypeIdString:
        case TypeIdArray:
        case TypeIdTuple:
        case TypeIdStruct:
        case TypeIdFunc: return left;
        case TypeIdVec2F:
        case TypeIdVec2: return getExprArithmeticVec2Type(srcRef, a, b, errors);
        case TypeIdVec3F:
        case TypeIdVec3: return getExprArithmeticVec3Type(srcRef, a, b, errors);
        case TypeIdVec4F:
        case TypeIdVec4: return getExprArithmeticVec4Type(srcRef, a, b, errors);
        case TypeIdQuatF:
        case TypeIdQuat: return getExprArithmeticQuatType(srcRef, a, b, errors);
        case TypeIdMat4x4F:
        case TypeIdMat4x4: return getExprArithmeticMat4x4Type(srcRef, a, b, errors);
        default: break;
    }
    if (left <= TypeIdDouble) {
        const TypeId common = getExprArithmeticType(srcRef, a, b, errors);
        return common == TypeIdNone ? common : detail::numericNodeType(common);
    }
    if (left >= TypeIdNode && left <= TypeIdCtrl) return getExprCommonNodeType(srcRef, a, b, errors);
    return TypeIdNone;
}

// Whether the rule of the left type `left` may give `type`: its own pair of
// precisions, a node kind for a node kind, the scalar node types for a
// scalar, the type itself otherwise.
bool isListed(TypeId left, TypeId type) {
    if (left <= TypeIdDouble)
        return type == TypeIdInt32 || type == TypeIdUInt32 || (type >= TypeIdInt64 && type <= TypeIdDouble);
    if (detail::isShape(left)) return (type | 1u) == (left | 1u);
    if (left >= TypeIdNode && left <= TypeIdCtrl) return type >= TypeIdNode && type <= TypeIdCtrl;
    return type == left;
}

// The node of "==" (keepFailed) or "!=": both operands converted to the
// comparison type, the right one first; after a failed cast the node of
// "==" keeps the operand empty, "!=" gives none.
RefT<Expr> buildEquality(const detail::CompareMakers& makers, bool keepFailed, const SrcRef& srcRef,
                         const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    const RefT<Type> typeA = detail::operandType(left), typeB = detail::operandType(right);
    if (!typeA || !typeB) return RefT<Expr>();
    const TypeId ta = typeA->getId();
    if (ta >= NumTypeIds) return detail::refuseType(srcRef, typeA, errors);
    const TypeId type = equalityType(ta, srcRef, left, right, errors);
    if (type == TypeIdNone) return RefT<Expr>();
    if (!isListed(ta, type)) return detail::refuseType(srcRef, typeA, errors);
    RefT<Expr> castB, castA;
    switch (type) {
        case TypeIdArray:
            castB = castArray(srcRef, RefT<TypeArray>::staticCast(RefT<Type>(typeA)), right, errors);
            castA = left;
            break;
        case TypeIdStruct:
            castB = castStruct(srcRef, RefT<TypeStruct>::staticCast(RefT<Type>(typeA)), right, errors);
            castA = left;
            break;
        case TypeIdFunc:
            castB = castFunc(srcRef, RefT<TypeFunc>::staticCast(RefT<Type>(typeA)), right, errors);
            castA = left;
            break;
        case TypeIdTuple: {
            // An empty common type (reported by the rule) fails both casts
            // without a further report.
            const RefT<TypeTuple> common = getExprCommonTupleType(srcRef, left, right, errors);
            castB = castTuple(srcRef, common, right, errors);
            castA = castTuple(srcRef, common, left, errors);
            break;
        }
        default:
            castB = detail::castToId(type, srcRef, right, errors);
            castA = detail::castToId(type, srcRef, left, errors);
            break;
    }
    if (!keepFailed && (!castA || !castB)) return RefT<Expr>();
    return makers.make[type](srcRef, std::move(castA), std::move(castB));
}

} // namespace

RefT<Expr> newExprEq(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = equalityMakers<ExprEqT>();
    return buildEquality(makers, true, srcRef, left, right, errors);
}

RefT<Expr> newExprNEq(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    static constexpr detail::CompareMakers makers = equalityMakers<ExprNEqT>();
    return buildEquality(makers, false, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
