// Operand type rules: the type in which a two-operand operation computes
// when its operands may differ in width or precision, or be nodes of
// different classes, or tuples mixing such types.
#pragma once

#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/Expr.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The process-wide primitive type of an id below 31; empty for the others.
RefT<Type> getTypePrim(TypeId id);

/// The type rules over two operand types, each given with the source
/// reference of its operand. Each admits a set of type ids and gives the
/// common type, or TypeIdNone:
/// - silently when either type is empty;
/// - after reporting ErrorTypeMismatch ("Type <type> not accepted.") for
///   the first operand outside the set, at that operand's source reference
///   (the second is then not looked at).
/// Nothing is thrown and nothing is converted.
///
/// Bool and the numbers (0 to 10): the later of both in the order bool,
/// int8, uint8, int16, uint16, int32, uint32, int64, uint64, float, double.
TypeId getArithmeticType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                         ErrorManager& errors);
/// vec2f and vec2: double precision as soon as one operand has it.
TypeId getArithmeticVec2Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors);
/// vec3f and vec3, as getArithmeticVec2Type.
TypeId getArithmeticVec3Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors);
/// vec4f and vec4, as getArithmeticVec2Type.
TypeId getArithmeticVec4Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors);
/// quatf and quat, as getArithmeticVec2Type.
TypeId getArithmeticQuatType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                             ErrorManager& errors);
/// mat4x4f and mat4x4, as getArithmeticVec2Type.
TypeId getArithmeticMat4x4Type(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                               ErrorManager& errors);
/// The node kinds (22 to 30): the kind of both when they agree, else node.
TypeId getCommonNodeType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB, const RefT<Type>& b,
                         ErrorManager& errors);

/// Tuples of as many members: a new tuple type whose member i is the common
/// type of both members i by the rule of a's member (numbers, vectors,
/// quaternions, matrices, node kinds; nested tuples recursively); strings,
/// arrays, structs and functions must be equal and stay a's. Empty for an
/// empty type (silently), for an operand that is not a tuple (reported as
/// not accepted) and for different member counts (reported as "Cannot
/// convert b to a" at b's source reference). Member mismatches do not stop
/// the rule: each is reported ("Cannot convert b to a", after the member
/// rule's own report) and leaves its member empty, except that a string,
/// array, struct or function member stays a's.
RefT<TypeTuple> getCommonTupleType(const SrcRef& srcRefA, const RefT<Type>& a, const SrcRef& srcRefB,
                                   const RefT<Type>& b, ErrorManager& errors);

/// The rules above over two operand expressions, with the operator's source
/// reference for both: no type, and no report, when either expression is
/// empty.
TypeId getExprArithmeticType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
TypeId getExprArithmeticVec2Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
TypeId getExprArithmeticVec3Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
TypeId getExprArithmeticVec4Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
TypeId getExprArithmeticQuatType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
TypeId getExprArithmeticMat4x4Type(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b,
                                   ErrorManager& errors);
TypeId getExprCommonNodeType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors);
RefT<TypeTuple> getExprCommonTupleType(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b,
                                       ErrorManager& errors);

} // namespace Ko::Tesu::Sim
