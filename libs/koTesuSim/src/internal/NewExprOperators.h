// The builders of the comparisons and of the subscript with one index, for
// the script compiler inside the library.
#pragma once

#include <koTesuSim/expr/ExprT.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The equality test of `left` and `right` for a "==" at `srcRef`, an
/// ExprEqT (operators/ExprEq.h). The left operand's type chooses the
/// comparison type:
/// - Bool to Double: the common type of getExprArithmeticType (the later
///   type of the two), compared as Int32 for Bool, Int8, Int16 and Int32,
///   as UInt32 for UInt8, UInt16 and UInt32;
/// - String: both through castString;
/// - a vector, quaternion or matrix: the precision rule of its pair
///   (double when either operand is);
/// - a node kind: getExprCommonNodeType (the kind when both agree, else
///   Node);
/// - Array, Struct, Func: the left operand's own type, the right operand
///   through the cast to it;
/// - Tuple: getExprCommonTupleType, both operands through the cast to it.
/// Operands are converted at `srcRef`, the right one first. A rule that
/// refuses the right operand reports it and gives the empty result; a cast
/// that fails reports and leaves its operand empty in the node, which is
/// made all the same (its solve throws "Operand is missing!"). Empty
/// without report for an empty operand or type. Nothing is thrown.
RefT<Expr> newExprEq(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

/// The inequality test for a "!=", an ExprNEqT, with the types and reports
/// of newExprEq, except that after any failed cast (both run, the right
/// one first) the result is empty.
RefT<Expr> newExprNEq(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

/// The ordering comparisons "<", "<=", ">" and ">=" (ExprLTT, ExprLET,
/// ExprGTT, ExprGET of operators/ExprCompare.h):
/// - empty, reporting nothing, when an operand or its type is empty;
/// - for a scalar left operand (Bool to Double), the common type of
///   getExprArithmeticType (which reports a right type beyond Double),
///   compared as Int32 for Int8, Int16 and Int32, as UInt32 for UInt8,
///   UInt16 and UInt32; two Bools are refused ("Type bool not accepted.");
/// - for a String left operand, both through castString (which reports a
///   right operand that is no string);
/// - any other left type is refused by its own text.
/// Operands are converted at `srcRef`, the right one first. At most one
/// error is added; nothing is thrown.
RefT<Expr> newExprLT(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprLE(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprGT(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprGE(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

/// The element `index` (already uint32) of `operand` for a subscript with
/// one index at `srcRef` (operators/ExprSubscr.h):
/// - a vector: an ExprSubscrT over the vector converted to single precision
///   (vec2 to vec2f and so on), so every component is a float;
/// - an array whose element type is set: an ExprSubscrArrayT of the element
///   type, over the array itself;
/// - empty, reporting nothing, for an empty operand, index, operand type or
///   element type; for any other operand type empty after one
///   ErrorTypeMismatch "Type <type> not accepted." at `srcRef`.
/// Nothing is thrown; the index is tested when the node is solved.
RefT<Expr> newExprSubscrElem(const SrcRef& srcRef, const RefT<Expr>& operand,
                             const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& index, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
