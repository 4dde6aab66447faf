// What the operator builders share: the node type of a common scalar type,
// the conversion of an operand by the cast builder of a type id, the type
// mismatch reports, and the making of a node over converted operands.
#pragma once

#include <koTesuSim/core/TypeId.h>
#include <koTesuSim/expr/ExprT.h>

#include <span>
#include <utility>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim::detail {

/// The result type of an operand; empty for an empty operand.
RefT<Type> operandType(const RefT<Expr>& operand);

/// The type of the numeric node that computes in the common scalar type
/// `common` (0 to 10): Int32 for Bool, Int8, Int16 and Int32; UInt32 for
/// UInt8, UInt16 and UInt32; the type itself for the 64-bit and floating
/// types. Nodes narrower than 32 bits do not exist.
constexpr TypeId numericNodeType(TypeId common) {
    switch (common) {
        case TypeIdBool:
        case TypeIdInt8:
        case TypeIdInt16: return TypeIdInt32;
        case TypeIdUInt8:
        case TypeIdUInt16: return TypeIdUInt32;
        default: return common;
    }
}

/// Whether `id` is a scalar that the vector, quaternion and matrix products
/// take as a double: Int64, UInt64 and Double.
constexpr bool isWideScalar(TypeId id) { return id == TypeIdInt64 || id == TypeIdUInt64 || id == TypeIdDouble; }

/// The double-precision type of a vector, quaternion or matrix type (12 to
/// 21): Vec2 for Vec2F and Vec2, and so on.
constexpr TypeId doubleShape(TypeId id) { return TypeId(id | 1u); }

/// `operand` converted by the cast builder of the primitive type `id` (0 to
/// 30): the operand itself when it has that type, else a cast node at
/// `srcRef`, or empty after the builder's report.
RefT<Expr> castToId(TypeId id, const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);

/// Adds ErrorTypeMismatch "Type <type> not accepted." at `srcRef`, the
/// type named by its own text ("vec3F"); gives the empty result.
RefT<Expr> refuseType(const SrcRef& srcRef, const RefT<Type>& type, ErrorManager& errors);
/// The same naming a type id by its table text ("vec3f").
RefT<Expr> refuseTypeId(const SrcRef& srcRef, TypeId id, ErrorManager& errors);

/// Throws Sim::Error "Division by zero!" at `node`'s source reference.
[[noreturn]] void throwDivByZero(const Expr& node);

/// Makes a node of one operator class from operands of its operand types.
using MakeOperator1Fn = RefT<Expr> (*)(const SrcRef& srcRef, RefT<Expr>&& a);
using MakeOperator2Fn = RefT<Expr> (*)(const SrcRef& srcRef, RefT<Expr>&& a, RefT<Expr>&& b);

template <template <class, class> class Node, unsigned R, unsigned A>
RefT<Expr> makeOperator1(const SrcRef& srcRef, RefT<Expr>&& a) {
    using ArgA = RefT<ExprT<TypePrimT<A>>>;
    return RefT<Expr>(new Node<TypePrimT<R>, TypePrimT<A>>(srcRef, ArgA::staticCast(std::move(a))));
}

template <template <class, class, class> class Node, unsigned R, unsigned A, unsigned B>
RefT<Expr> makeOperator2(const SrcRef& srcRef, RefT<Expr>&& a, RefT<Expr>&& b) {
    using ArgA = RefT<ExprT<TypePrimT<A>>>;
    using ArgB = RefT<ExprT<TypePrimT<B>>>;
    return RefT<Expr>(new Node<TypePrimT<R>, TypePrimT<A>, TypePrimT<B>>(srcRef, ArgA::staticCast(std::move(a)),
                                                                         ArgB::staticCast(std::move(b))));
}

/// The makers of a family's nodes of one type (result and operands), by
/// that type id; null where the family has none.
struct Makers1ById {
    MakeOperator1Fn make[TypeIdMat4x4 + 1] = {};
};
struct Makers2ById {
    MakeOperator2Fn make[TypeIdMat4x4 + 1] = {};
};

/// The makers of the nodes of class template Node over each of the types
/// `Ids`, one type for the result and the operands. A list macro of the
/// types gives the ids through KO_TESU_SIM_LIST_ITEM:
///     makers2ById<ExprAddT KO_TESU_SIM_FOR_EACH_ADD(KO_TESU_SIM_LIST_ITEM)>()
template <template <class, class> class Node, TypeId... Ids>
constexpr Makers1ById makers1ById() {
    Makers1ById m;
    ((m.make[Ids] = &makeOperator1<Node, Ids, Ids>), ...);
    return m;
}
template <template <class, class, class> class Node, TypeId... Ids>
constexpr Makers2ById makers2ById() {
    Makers2ById m;
    ((m.make[Ids] = &makeOperator2<Node, Ids, Ids, Ids>), ...);
    return m;
}
#define KO_TESU_SIM_LIST_ITEM(T) , T

/// The maker of a node with a Bool result over two operands of the type
/// class T (a comparison), from operands of that type or empty ones.
template <template <class, class, class> class Node, class T>
RefT<Expr> makeCompare(const SrcRef& srcRef, RefT<Expr>&& a, RefT<Expr>&& b) {
    using Arg = RefT<ExprT<T>>;
    return RefT<Expr>(
        new Node<TypePrimT<TypeIdBool>, T, T>(srcRef, Arg::staticCast(std::move(a)), Arg::staticCast(std::move(b))));
}
/// The makers of a comparison family by the type id of its operands (0 to
/// 34); null where the family has none.
struct CompareMakers {
    MakeOperator2Fn make[NumTypeIds] = {};
};

/// The maker of the node of a family with result type `r`, left operand
/// type `a` and right operand type `b`.
struct Maker2Row {
    TypeId r, a, b;
    MakeOperator2Fn make;
};
/// The maker of the row of `rows` with those types; null where none is.
MakeOperator2Fn findMaker(std::span<const Maker2Row> rows, TypeId r, TypeId a, TypeId b);

/// Converts `operand` to type `a` and makes the node with `make`; empty
/// when the conversion fails.
RefT<Expr> buildOperator1(MakeOperator1Fn make, const SrcRef& srcRef, TypeId a, const RefT<Expr>& operand,
                          ErrorManager& errors);
/// Converts the right operand to type `b`, then the left one to type `a`,
/// and makes the node with `make`; empty when a conversion fails.
RefT<Expr> buildOperator2(MakeOperator2Fn make, const SrcRef& srcRef, TypeId a, const RefT<Expr>& left, TypeId b,
                          const RefT<Expr>& right, ErrorManager& errors);

/// The common type of two operands of addition or subtraction, chosen by
/// the left type: the scalar rule for 0 to 10, the rule of the vector or
/// quaternion shape for 12 to 19, each reporting the right operand when it
/// does not fit; any other left type is reported itself. TypeIdNone after a
/// report or for an empty operand or type.
TypeId getSumType(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

/// The node of addition or subtraction: the common type of getSumType, in
/// the node type of a scalar one, made by `makers` over both operands
/// converted to it, the right one first. Empty after a report, or for an
/// empty operand or type.
RefT<Expr> buildSum(const Makers2ById& makers, const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right,
                    ErrorManager& errors);

/// The node of a product or quotient of two operands that are no vector,
/// quaternion or matrix: a left type beyond Double is reported itself; else
/// the common type of the scalar rule (which reports a right type beyond
/// Double), in its node type, made by the row of `rows` over both operands
/// converted to it, the right one first.
RefT<Expr> buildNumbers(std::span<const Maker2Row> rows, const SrcRef& srcRef, const RefT<Expr>& left,
                        const RefT<Expr>& right, ErrorManager& errors);

/// The node of an operation of two integers (remainder, bit operators,
/// shifts): the common type of the scalar rule (which reports a left, else
/// a right type beyond Double); a Float or Double common type is refused by
/// the left operand's type, integer or not; else the node of its node type,
/// made by `makers` over both operands converted to it, the right one
/// first.
RefT<Expr> buildIntegers(const Makers2ById& makers, const SrcRef& srcRef, const RefT<Expr>& left,
                         const RefT<Expr>& right, ErrorManager& errors);

/// Whether `id` is a vector, quaternion or matrix type (12 to 21).
constexpr bool isShape(TypeId id) { return id >= TypeIdVec2F && id <= TypeIdMat4x4; }

/// The node types of a product or quotient of a number and a vector or
/// quaternion (12 to 19), on either side: the vector side in double
/// precision when it is double or the number is Int64, UInt64 or Double,
/// the number as Float or Double to match.
struct ShapeRow {
    TypeId r = TypeIdNone, a = TypeIdNone, b = TypeIdNone; //!< all TypeIdNone: no such row
};
ShapeRow getScaleRow(TypeId left, TypeId right);

} // namespace Ko::Tesu::Sim::detail
