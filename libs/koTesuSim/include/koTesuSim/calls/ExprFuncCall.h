// Calls of function values: each call site expands the called function's
// body once, with the call's arguments in place of the parameters, and then
// evaluates that private copy lazily like any other expression.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

extern const char* const _ErrorNoFuncBody;  //!< "Function right hand side is missing!"
extern const char* const _ErrorCallDepth_1; //!< "Function calls nested deeper than %1!"
extern const char* const _ErrorCallSize_1;  //!< "Function call expansions larger than %1 nodes!"

/// The most call nodes that solve at once on one thread. Scripts come from
/// project files: a recursion that never ends must end in an error, not in
/// a stack overflow.
inline constexpr unsigned MaxCallDepth = 1000;
/// The most nodes that expansions may create during one outermost call
/// solve on one thread (a doubly recursive function would otherwise copy its
/// body millions of times).
inline constexpr std::uint64_t MaxCallExpansionNodes = 1000000;

/// A call nested too deeply, or expansions grown too large. Every call node
/// that it passes drops its expansion, so the memory comes back and the
/// next solve starts afresh.
struct ErrorCallLimit : Error {
    using Error::Error;
    ErrorCallLimit(const ErrorCallLimit& other);
    ~ErrorCallLimit() override;
};

/// A call of the function that the callee yields, over a result type class
/// T (any of the 35).
///
/// The first solve copies the function's body with the arguments in place
/// of its parameters (the arguments are shared, not copied) and from then on
/// solves that copy. The copy is made again when the callee has changed
/// since: the node notes every change that its callee reports, also while it
/// is already marked, so that call nodes sharing one callee all follow it.
///
/// A solve throws Sim::Error at the node, expanding nothing and staying
/// marked, for a callee without function ("Function is missing!"), a
/// function without body ("Function right hand side is missing!"), fewer
/// arguments than parameters or an empty one ("Operand is missing!"), and a
/// body of another result class (ErrorTypeMismatch); ErrorCallLimit past
/// MaxCallDepth nested calls, past the stack that the bodies' heights allow,
/// or past MaxCallExpansionNodes.
template <class T>
class ExprFuncCallT final : public ExprT<T> {
public:
    using Callee = RefT<ExprT<TypeFunc>>;
    using Result = typename ExprT<T>::Result;

    /// Checks the argument count against the callee's parameters (reporting
    /// "Too less arguments!" or "Too many arguments!") and converts the
    /// arguments, up to the smaller count, to the parameter types (a failed
    /// conversion reported by the cast and kept as an empty argument).
    ExprFuncCallT(const SrcRef& srcRef, const Callee& callee, const std::vector<RefT<Expr>>& args,
                  ErrorManager& errors);
    ~ExprFuncCallT() override;

    /// A call of the same class over the copies of the callee and the
    /// arguments, without expansion and marked.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;
    /// The stored arguments plus one.
    unsigned getNumArgs() const override;
    /// 0 the callee, then the stored (converted) arguments; empty beyond.
    RefT<Expr> getArg(unsigned index) const override;

    /// This call site's expansion; empty before the first solve.
    const RefT<ExprT<T>>& getBody() const noexcept { return body_; }

protected:
    /// The copies' form: no check, no conversion.
    ExprFuncCallT(const SrcRef& srcRef, const Callee& callee, std::vector<RefT<Expr>>&& args);

    void setModified(const Expr& source) override;

private:
    void init();
    template <class S>
    Result compute(S& s);
    template <class S>
    void expand(S& s);
    void dropBody() noexcept;

    Callee callee_;
    std::vector<RefT<Expr>> args_;
    RefT<ExprT<T>> body_;
    std::uint32_t bodyHeight_ = 0; //!< nested solves that the body may take
    bool calleeChanged_ = false;   //!< the callee reported a change since the last expansion
};

#define KO_TESU_SIM_EXTERN(T) extern template class ExprFuncCallT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The call of `callee` with `args`: empty without report for an empty
/// callee, one without function type or result type, or an empty argument;
/// for a result type whose id is not 0 to 34, an ErrorTypeMismatch ("Type
/// <type> not accepted.") at `srcRef` and an empty reference. Otherwise the
/// node of the result type's class, also when its construction reported
/// errors.
RefT<Expr> newExprFuncCall(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& callee,
                           const std::vector<RefT<Expr>>& args, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
