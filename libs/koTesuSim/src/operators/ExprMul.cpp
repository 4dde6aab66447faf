// The multiplication nodes, the holder shapes of the products and quotients
// of a number and a vector, quaternion or matrix, and the builder.
#include <koTesuSim/operators/ExprMul.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(V, S)                                \
    template class Expr2T<TypePrimT<V>, TypePrimT<S>, TypePrimT<V>>; \
    template class Expr2T<TypePrimT<V>, TypePrimT<V>, TypePrimT<S>>;
KO_TESU_SIM_FOR_EACH_SCALED(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
template class Expr2T<TypePrimT<TypeIdVec4F>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdVec4F>>;
template class Expr2T<TypePrimT<TypeIdVec4>, TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdVec4>>;

KO_TESU_SIM_DEFINE_OPERATOR2(ExprMulT, detail::OpMul)

#define KO_TESU_SIM_INSTANTIATE(R, A, B) template class ExprMulT<TypePrimT<R>, TypePrimT<A>, TypePrimT<B>>;
KO_TESU_SIM_FOR_EACH_MUL(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {

constexpr detail::Maker2Row mulMakers[] = {
#define KO_TESU_SIM_ENTRY(R, A, B) {R, A, B, &detail::makeOperator2<ExprMulT, R, A, B>},
    KO_TESU_SIM_FOR_EACH_MUL(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

bool isMatrix(TypeId id) { return id == TypeIdMat4x4F || id == TypeIdMat4x4; }

// The node types of a product with a vector, quaternion or matrix operand:
// scaling on either side, two quaternions, a matrix and a 4-vector, two
// matrices; in double precision when either operand is.
detail::ShapeRow productRow(TypeId left, TypeId right) {
    const detail::ShapeRow scaled = detail::getScaleRow(left, right);
    if (scaled.r != TypeIdNone) return scaled;
    const bool wide = left % 2 == 1 || right % 2 == 1;
    const auto shape = [wide](TypeId id) { return wide ? detail::doubleShape(id) : id; };
    const bool leftQuat = left == TypeIdQuatF || left == TypeIdQuat;
    const bool rightQuat = right == TypeIdQuatF || right == TypeIdQuat;
    if (leftQuat && rightQuat) return {shape(TypeIdQuatF), shape(TypeIdQuatF), shape(TypeIdQuatF)};
    if (isMatrix(left) && (right == TypeIdVec4F || right == TypeIdVec4))
        return {shape(TypeIdVec4F), shape(TypeIdMat4x4F), shape(TypeIdVec4F)};
    if (isMatrix(left) && isMatrix(right)) return {shape(TypeIdMat4x4F), shape(TypeIdMat4x4F), shape(TypeIdMat4x4F)};
    return {};
}

} // namespace

RefT<Expr> newExprMul(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    const RefT<Type> typeA = detail::operandType(left), typeB = detail::operandType(right);
    if (!heldType(typeA) || !heldType(typeB)) return RefT<Expr>();
    const TypeId ta = heldType(typeA)->getId(), tb = heldType(typeB)->getId();
    if (detail::isShape(ta) || detail::isShape(tb)) {
        const detail::ShapeRow row = productRow(ta, tb);
        if (row.r == TypeIdNone) return detail::refuseTypeId(srcRef, tb, errors);
        return detail::buildOperator2(detail::findMaker(mulMakers, row.r, row.a, row.b), srcRef, row.a, left, row.b,
                                      right, errors);
    }
    return detail::buildNumbers(mulMakers, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
