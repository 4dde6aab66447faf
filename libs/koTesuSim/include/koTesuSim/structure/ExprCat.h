// Concatenation: two arrays of one array type joined into a new array.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The elements of the first operand's array value followed by those of the
/// second, in a new block of exactly their number; E is the element type
/// class: TypePrimT of every id but node, portdrv, sensor and ctrl,
/// TypeArray, TypeTuple, TypeStruct or TypeFunc. Numbers, vectors and
/// matrices are copied, texts too, each into a text of its own; arrays,
/// tuples and structs share the element's block; node and function elements
/// become new weak pointers to the same object (empty once it is gone). The
/// first operand is solved first. A value handed out before keeps its
/// block and elements. More than 2^32 - 1 elements throw
/// Ko::ErrorOutOfRange, and the node stays marked with its previous value.
template <class E>
class ExprCatT final : public Expr2T<TypeArray, TypeArray, TypeArray> {
public:
    using Arg = RefT<ExprT<TypeArray>>;

    /// A node of result type `type` (whose element type must be set) over
    /// `a` and `b`, marked. Reports an operand whose type `type` does not
    /// accept ("Cannot convert <operand type> to <type>.") and builds the
    /// node all the same.
    ExprCatT(const SrcRef& srcRef, const RefT<TypeArray>& type, const Arg& a, const Arg& b, ErrorManager& errors);
    ~ExprCatT() override;

    /// A node of the same class, source reference and result type over the
    /// copies of the operands (the second copied first).
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    const Array& solve(const Step& step) override;
    const Array& solve(Expr::Context& context) override;

private:
    ExprCatT(const SrcRef& srcRef, const RefT<TypeArray>& type, const Arg& a, const Arg& b);

    template <class S>
    const Array& compute(S& s);
};

/// The element type classes of concatenation.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_CAT(X) \
    X(TypePrimT<TypeIdBool>) X(TypePrimT<TypeIdInt8>) X(TypePrimT<TypeIdUInt8>) X(TypePrimT<TypeIdInt16>) \
    X(TypePrimT<TypeIdUInt16>) X(TypePrimT<TypeIdInt32>) X(TypePrimT<TypeIdUInt32>) X(TypePrimT<TypeIdInt64>) \
    X(TypePrimT<TypeIdUInt64>) X(TypePrimT<TypeIdFloat>) X(TypePrimT<TypeIdDouble>) X(TypePrimT<TypeIdString>) \
    X(TypePrimT<TypeIdVec2F>) X(TypePrimT<TypeIdVec2>) X(TypePrimT<TypeIdVec3F>) X(TypePrimT<TypeIdVec3>) \
    X(TypePrimT<TypeIdVec4F>) X(TypePrimT<TypeIdVec4>) X(TypePrimT<TypeIdQuatF>) X(TypePrimT<TypeIdQuat>) \
    X(TypePrimT<TypeIdMat4x4F>) X(TypePrimT<TypeIdMat4x4>) X(TypePrimT<TypeIdBody>) X(TypePrimT<TypeIdJoint>) \
    X(TypePrimT<TypeIdObject>) X(TypePrimT<TypeIdBuffer>) X(TypePrimT<TypeIdOperation>) X(TypeArray) X(TypeTuple) \
    X(TypeStruct) X(TypeFunc)
// clang-format on

#define KO_TESU_SIM_EXTERN(E) extern template class ExprCatT<E>;
KO_TESU_SIM_FOR_EACH_CAT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The concatenation of `a` and `b`, taken as they are (no conversion):
/// - empty without a report when either is empty or has no type;
/// - "Type <type> not accepted." for the first operand, else the second,
///   when it is no array;
/// - "Cannot convert <b's type> to <a's type>." for unequal array types;
/// - "Type mismatch!" for arrays of node, portdrv, sensor or ctrl, and of an
///   element type whose id is not 0 to 34;
/// - otherwise an ExprCatT of the element type whose result type is a's
///   type object.
/// Each report is an ErrorTypeMismatch at `srcRef`; nothing is thrown.
RefT<Expr> newExprCat(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
