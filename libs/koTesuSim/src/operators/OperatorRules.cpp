// What the operator builders share, and the error of an integer division by
// zero.
#include "operators/OperatorRules.h"

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/operators/ExprDiv.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Builds operator nodes from operands of differing types. A common type is chosen first, then
// mapped to a type for which nodes exist; both operands are converted to it through a table of
// cast builders, and a maker function creates the node. buildSum, buildNumbers and buildIntegers
// differ in the types they accept and in how they look up the maker, but all end in
// buildOperator2. Failure travels back as an empty reference or TypeIdNone, with reports collected
// in the ErrorManager that is passed along. Nothing is stored between calls.
const char* const _ErrorDivByZero = "[Ko::Tesu::Sim::ErrorDivByZero]Division by zero!";

namespace detail {

void throwDivByZero(const Expr& node) { throw Error(node.getSrcRef(), Ko::getLocText(_ErrorDivByZero)); }

RefT<Type> operandType(const RefT<Expr>& operand) {
    // The null test has to come before the downcast, because getType is called on the object
    // itself.
    Ko::Class* obj = operand.getClass();
    return obj ? static_cast<Expr*>(obj)->getType() : RefT<Type>();
}

namespace {

using OperandCastFn = RefT<Expr> (*)(const SrcRef&, const RefT<Expr>&, ErrorManager&);

// The cast builders of the primitive types, by id.
#define KO_TESU_SIM_OPERAND_CAST(NAME)                                                        \
    [](const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) -> RefT<Expr> { \
        return RefT<Expr>(NAME(srcRef, operand, errors));                                     \
    }
// Indexed directly by TypeId, so the entries must stand in the order of the ids: castBool at 0,
// castDouble at 10, castVec2F at 12, castCtrl at 30. A swapped pair would still compile and
// convert to the wrong type. Each lambda captures nothing, so it converts to a plain function
// pointer, and it brings the builder's result to RefT<Expr>.
const OperandCastFn operandCasts[NumTypePrim] = {
    KO_TESU_SIM_OPERAND_CAST(castBool),    KO_TESU_SIM_OPERAND_CAST(castInt8),
    KO_TESU_SIM_OPERAND_CAST(castUInt8),   KO_TESU_SIM_OPERAND_CAST(castInt16),
    KO_TESU_SIM_OPERAND_CAST(castUInt16),  KO_TESU_SIM_OPERAND_CAST(castInt32),
    KO_TESU_SIM_OPERAND_CAST(castUInt32),  KO_TESU_SIM_OPERAND_CAST(castInt64),
    KO_TESU_SIM_OPERAND_CAST(castUInt64),  KO_TESU_SIM_OPERAND_CAST(castFloat),
    KO_TESU_SIM_OPERAND_CAST(castDouble),  KO_TESU_SIM_OPERAND_CAST(castString),
    KO_TESU_SIM_OPERAND_CAST(castVec2F),   KO_TESU_SIM_OPERAND_CAST(castVec2),
    KO_TESU_SIM_OPERAND_CAST(castVec3F),   KO_TESU_SIM_OPERAND_CAST(castVec3),
    KO_TESU_SIM_OPERAND_CAST(castVec4F),   KO_TESU_SIM_OPERAND_CAST(castVec4),
    KO_TESU_SIM_OPERAND_CAST(castQuatF),   KO_TESU_SIM_OPERAND_CAST(castQuat),
    KO_TESU_SIM_OPERAND_CAST(castMat4x4F), KO_TESU_SIM_OPERAND_CAST(castMat4x4),
    KO_TESU_SIM_OPERAND_CAST(castNode),    KO_TESU_SIM_OPERAND_CAST(castBody),
    KO_TESU_SIM_OPERAND_CAST(castJoint),   KO_TESU_SIM_OPERAND_CAST(castObject),
    KO_TESU_SIM_OPERAND_CAST(castBuffer),  KO_TESU_SIM_OPERAND_CAST(castOperation),
    KO_TESU_SIM_OPERAND_CAST(castPortDrv), KO_TESU_SIM_OPERAND_CAST(castSensor),
    KO_TESU_SIM_OPERAND_CAST(castCtrl),
};
#undef KO_TESU_SIM_OPERAND_CAST

} // namespace

RefT<Expr> castToId(TypeId id, const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors) {
    // Ids from NumTypePrim upwards exist but have no entry in the table.
    KO_CHECK(id < NumTypePrim);
    return operandCasts[id](srcRef, operand, errors);
}

RefT<Expr> refuseType(const SrcRef& srcRef, const RefT<Type>& type, ErrorManager& errors) {
    errors.add(ErrorTypeMismatch(srcRef, type));
    return RefT<Expr>();
}

RefT<Expr> refuseTypeId(const SrcRef& srcRef, TypeId id, ErrorManager& errors) {
    errors.add(ErrorTypeMismatch(srcRef, id));
    return RefT<Expr>();
}

MakeOperator2Fn findMaker(std::span<const Maker2Row> rows, TypeId r, TypeId a, TypeId b) {
    // Linear search over all three types; the first matching row wins. buildOperator2 calls the
    // maker without a null test, so the rows given to buildNumbers must cover every node type that
    // can result there.
    for (const Maker2Row& row : rows)
        if (row.r == r && row.a == a && row.b == b) return row.make;
    return nullptr;
}

RefT<Expr> buildOperator1(MakeOperator1Fn make, const SrcRef& srcRef, TypeId a, const RefT<Expr>& operand,
                          ErrorManager& errors) {
    RefT<Expr> castA = castToId(a, srcRef, operand, errors);
    if (!castA) return RefT<Expr>();
    // The maker downcasts its argument statically, so `a` must be the operand type it was
    // instantiated for; the conversion above is what makes that downcast valid.
    return make(srcRef, std::move(castA));
}

RefT<Expr> buildOperator2(MakeOperator2Fn make, const SrcRef& srcRef, TypeId a, const RefT<Expr>& left, TypeId b,
                          const RefT<Expr>& right, ErrorManager& errors) {
    // The order decides what is reported: when the right operand fails, the left one is not
    // converted and adds no report of its own.
    RefT<Expr> castB = castToId(b, srcRef, right, errors);
    if (!castB) return RefT<Expr>();
    RefT<Expr> castA = castToId(a, srcRef, left, errors);
    if (!castA) return RefT<Expr>();
    return make(srcRef, std::move(castA), std::move(castB));
}

TypeId getSumType(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    const RefT<Type> typeA = operandType(left), typeB = operandType(right);
    // An empty operand or type ends here without a new report.
    if (!heldType(typeA) || !heldType(typeB)) return TypeIdNone;
    switch (heldType(typeA)->getId()) {
        case TypeIdBool:
        case TypeIdInt8:
        case TypeIdUInt8:
        case TypeIdInt16:
        case TypeIdUInt16:
        case TypeIdInt32:
        case TypeIdUInt32:
        case TypeIdInt64:
        case TypeIdUInt64:
        case TypeIdFloat:
        case TypeIdDouble: return getExprArithmeticType(srcRef, left, right, errors);
        case TypeIdVec2F:
        case TypeIdVec2: return getExprArithmeticVec2Type(srcRef, left, right, errors);
        case TypeIdVec3F:
        case TypeIdVec3: return getExprArithmeticVec3Type(srcRef, left, right, errors);
        case TypeIdVec4F:
        case TypeIdVec4: return getExprArithmeticVec4Type(srcRef, left, right, errors);
        case TypeIdQuatF:
        case TypeIdQuat: return getExprArithmeticQuatType(srcRef, left, right, errors);
        // Strings, matrices and the object types land here. The empty node that refuseType returns
        // is dropped, since this function answers with a type id.
        default: refuseType(srcRef, typeA, errors); return TypeIdNone;
    }
}

RefT<Expr> buildSum(const Makers2ById& makers, const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right,
                    ErrorManager& errors) {
    const TypeId common = getSumType(srcRef, left, right, errors);
    if (common == TypeIdNone) return RefT<Expr>();
    // Only narrow scalars change here: Int16 becomes Int32, while Vec3 passes through unchanged.
    // One id serves as maker index and as both operand types, matching makers whose result and
    // operands share a type.
    const TypeId node = numericNodeType(common);
    return buildOperator2(makers.make[node], srcRef, node, left, node, right, errors);
}

RefT<Expr> buildNumbers(std::span<const Maker2Row> rows, const SrcRef& srcRef, const RefT<Expr>& left,
                        const RefT<Expr>& right, ErrorManager& errors) {
    const RefT<Type> typeA = operandType(left);
    if (!heldType(typeA)) return RefT<Expr>();
    // Relies on the scalar ids 0 to 10 preceding all others. Testing before the scalar rule runs
    // makes the report name the left type.
    if (heldType(typeA)->getId() > TypeIdDouble) return refuseType(srcRef, typeA, errors);
    const TypeId common = getExprArithmeticType(srcRef, left, right, errors);
    if (common == TypeIdNone) return RefT<Expr>();
    const TypeId node = numericNodeType(common);
    return buildOperator2(findMaker(rows, node, node, node), srcRef, node, left, node, right, errors);
}

RefT<Expr> buildIntegers(const Makers2ById& makers, const SrcRef& srcRef, const RefT<Expr>& left,
                         const RefT<Expr>& right, ErrorManager& errors) {
    const TypeId common = getExprArithmeticType(srcRef, left, right, errors);
    if (common == TypeIdNone) return RefT<Expr>();
    if (common == TypeIdFloat || common == TypeIdDouble) return refuseType(srcRef, operandType(left), errors);
    // With the floating types gone, the node type is Int32, UInt32, Int64 or UInt64, so `makers`
    // needs an entry for each of these four.
    const TypeId node = numericNodeType(common);
    return buildOperator2(makers.make[node], srcRef, node, left, node, right, errors);
}

ShapeRow getScaleRow(TypeId left, TypeId right) {
    // Vectors and quaternions; no matrix is scaled.
    auto isScaled = [](TypeId id) { return id >= TypeIdVec2F && id <= TypeIdQuat; };
    const bool leftScalar = left <= TypeIdDouble, rightScalar = right <= TypeIdDouble;
    if (leftScalar && isScaled(right)) {
        // From Vec2F on, single-precision shapes have even ids and their double versions the next
        // odd one, so the remainder tells the precision. Int32 with Vec3F (14) is not wide and
        // gives {Vec3F, Float, Vec3F}; Double with Vec3F is wide, 14 | 1 = 15, and gives {Vec3,
        // Double, Vec3}.
        const bool wide = isWideScalar(left) || right % 2 == 1;
        const TypeId shape = wide ? doubleShape(right) : right;
        return {shape, wide ? TypeIdDouble : TypeIdFloat, shape};
    }
    if (isScaled(left) && rightScalar) {
        // Mirror case with the number on the right: Vec2 (13) with Int8 is wide through the odd id
        // alone and gives {Vec2, Vec2, Double}.
        const bool wide = isWideScalar(right) || left % 2 == 1;
        const TypeId shape = wide ? doubleShape(left) : left;
        return {shape, shape, wide ? TypeIdDouble : TypeIdFloat};
    }
    // Reached for two scalars, two shapes, or any pair with a matrix, string or object type.
    return {};
}

} // namespace detail

} // namespace Ko::Tesu::Sim
