// The conditional expression: a value chosen by a condition, with only the
// chosen branch evaluated.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// cond ? then : else over a result type class T: TypePrimT of bool and of
/// int32 to ctrl, TypeArray, TypeTuple, TypeStruct or TypeFunc (no node of
/// the narrow integers, which the builder widens to int32 or uint32).
///
/// A solve evaluates the condition, notes it (getLastChoice) and then only
/// the chosen branch, whose value it caches (arrays, tuples and structs
/// sharing the branch value's block, nodes and functions as weak pointers).
/// An empty operand that a solve needs throws Sim::Error "Operand is
/// missing!" at the node. While the node is clean, a change of the branch
/// not chosen neither marks it nor reaches its readers, unless that node is
/// also the condition or the chosen branch.
template <class T>
class ExprCondT final : public ExprT<T> {
public:
    using Cond = RefT<ExprT<TypePrimT<TypeIdBool>>>;
    using Arg = RefT<ExprT<T>>;
    using Result = typename ExprT<T>::Result;

    /// A node over the three operands, registered with each one that is set
    /// and marked.
    ExprCondT(const SrcRef& srcRef, const Cond& cond, const Arg& thenExpr,
              const Arg& elseExpr) requires detail::PrimResult<T>;
    /// A node of result type `type` over the three operands. Only when the
    /// type, the operands and the branches' types are all set is the node
    /// checked: a branch whose type `type` does not accept is reported
    /// ("Cannot convert <branch type> to <type>.") at the branch's source
    /// reference, the first branch first, and the node then stays
    /// unregistered and clean, as it does when anything is missing;
    /// otherwise it is registered and marked.
    ExprCondT(const SrcRef& srcRef, const RefT<T>& type, const Cond& cond, const Arg& thenExpr, const Arg& elseExpr,
              ErrorManager& errors) requires(!detail::PrimResult<T>);
    /// The copies' form: registered with the operands that are set and
    /// marked, without a check. A node of a primitive type ignores `type`.
    ExprCondT(const SrcRef& srcRef, const RefT<T>& type, const Cond& cond, const Arg& thenExpr, const Arg& elseExpr);
    ~ExprCondT() override;

    /// -1 before the first evaluation of the condition, then its last value:
    /// 1 for true, 0 for false.
    std::int32_t getLastChoice() const noexcept { return lastChoice_; }

    /// A node of the same class, source reference and result type over the
    /// copies of the operands (the else-branch copied first, the condition
    /// last), marked and not yet evaluated.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;
    /// 3.
    unsigned getNumArgs() const override;
    /// 0 the condition, 1 the then-branch, 2 the else-branch; empty beyond.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    void setModified(const Expr& source) override;

private:
    void init();
    template <class S>
    Result compute(S& s);

    Cond cond_;
    Arg then_;
    Arg else_;
    std::int32_t lastChoice_ = -1;
};

/// The result type classes of the conditional.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_COND(X) \
    X(TypePrimT<TypeIdBool>) X(TypePrimT<TypeIdInt32>) X(TypePrimT<TypeIdUInt32>) X(TypePrimT<TypeIdInt64>) \
    X(TypePrimT<TypeIdUInt64>) X(TypePrimT<TypeIdFloat>) X(TypePrimT<TypeIdDouble>) X(TypePrimT<TypeIdString>) \
    X(TypePrimT<TypeIdVec2F>) X(TypePrimT<TypeIdVec2>) X(TypePrimT<TypeIdVec3F>) X(TypePrimT<TypeIdVec3>) \
    X(TypePrimT<TypeIdVec4F>) X(TypePrimT<TypeIdVec4>) X(TypePrimT<TypeIdQuatF>) X(TypePrimT<TypeIdQuat>) \
    X(TypePrimT<TypeIdMat4x4F>) X(TypePrimT<TypeIdMat4x4>) X(TypePrimT<TypeIdNode>) X(TypePrimT<TypeIdBody>) \
    X(TypePrimT<TypeIdJoint>) X(TypePrimT<TypeIdObject>) X(TypePrimT<TypeIdBuffer>) X(TypePrimT<TypeIdOperation>) \
    X(TypePrimT<TypeIdPortDrv>) X(TypePrimT<TypeIdSensor>) X(TypePrimT<TypeIdCtrl>) X(TypeArray) X(TypeTuple) \
    X(TypeStruct) X(TypeFunc)
// clang-format on

#define KO_TESU_SIM_EXTERN(T) extern template class ExprCondT<T>;
KO_TESU_SIM_FOR_EACH_COND(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// cond ? a : b. Empty without a report when an operand is empty or a
/// branch has no type. The first branch's type chooses the rule: for bool
/// and the numbers the common arithmetic type (int8 and int16 giving int32,
/// uint8 and uint16 uint32), for the vectors, quaternions and matrices the
/// common precision, for the node kinds the common kind, for a tuple the
/// common tuple type; a string, array, struct or function first branch
/// gives its own type. Both branches are converted to the result (an array,
/// struct or function first branch stays as it is), the else-branch first,
/// and the condition to bool. Every refusal is an ErrorTypeMismatch at
/// `srcRef`, from the type rule or the cast that refused, and gives an empty
/// reference; a first branch of a type id outside 0 to 34 is reported as
/// not accepted.
RefT<Expr> newExprCond(const SrcRef& srcRef, const RefT<Expr>& cond, const RefT<Expr>& a, const RefT<Expr>& b,
                       ErrorManager& errors);

} // namespace Ko::Tesu::Sim
