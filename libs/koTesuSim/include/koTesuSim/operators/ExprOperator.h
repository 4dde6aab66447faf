// What the arithmetic operator node classes share. Each is a thin instance
// of its family's template, whose members one macro declares: the nodes of
// a family differ only in the operation their solve applies.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim::detail {
struct OperatorAccess;
}

/// The members of a two-operand operator class NAME<R, A, B> (derived from
/// Expr2T<R, A, B>; R the result, A the left and B the right operand's
/// type class):
/// - NAME(srcRef, a, b), also taking the references over: a new node over
///   the left operand `a` and the right operand `b`, marked, so that its
///   first solve computes;
/// - newInstance: a new node of the class at this node's source reference
///   over the copies of the left, then the right operand;
/// - solve, with a Step or a Context: the cached value while the node is not
///   marked; else the right operand is solved, then the left one (with the
///   same argument), and the operation's value is cached and the mark
///   cleared. An operand or an operation that throws leaves the node marked
///   with its previous value.
#define KO_TESU_SIM_OPERATOR2_MEMBERS(NAME)                                       \
public:                                                                           \
    using Result = typename ExprT<R>::Result;                                     \
                                                                                  \
    NAME(const SrcRef& srcRef, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b); \
    NAME(const SrcRef& srcRef, RefT<ExprT<A>>&& a, RefT<ExprT<B>>&& b);           \
    ~NAME() override;                                                             \
                                                                                  \
    RefT<Expr> newInstance(const Expr::Map& map) const override;                  \
    Result solve(const Step& step) override;                                      \
    Result solve(Expr::Context& context) override;                                \
                                                                                  \
private:                                                                          \
    friend struct detail::OperatorAccess;                                         \
                                                                                  \
    NAME(const NAME& src, const Expr::Map& map);

/// The members of a one-operand operator class NAME<R, A> (derived from
/// Expr1T<R, A>), as above: NAME(srcRef, a), newInstance over the copy of
/// the operand, and both solves over the operand's value.
#define KO_TESU_SIM_OPERATOR1_MEMBERS(NAME)                      \
public:                                                          \
    using Result = typename ExprT<R>::Result;                    \
                                                                 \
    NAME(const SrcRef& srcRef, const RefT<ExprT<A>>& a);         \
    NAME(const SrcRef& srcRef, RefT<ExprT<A>>&& a);              \
    ~NAME() override;                                            \
                                                                 \
    RefT<Expr> newInstance(const Expr::Map& map) const override; \
    Result solve(const Step& step) override;                     \
    Result solve(Expr::Context& context) override;               \
                                                                 \
private:                                                         \
    friend struct detail::OperatorAccess;                        \
                                                                 \
    NAME(const NAME& src, const Expr::Map& map);
