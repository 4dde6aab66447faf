// The frame of the built-in functions: the base of their nodes, and the
// operand handling that the built-ins with a fixed list of operands of one
// type share.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <array>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// Base of every built-in function node of result type class T (any of the
/// 35). It adds nothing to ExprT: the built-in library builds one node per
/// built-in, over the function's parameters, as the body of a Func; every
/// call site solves its own copy of it (newInstance).
template <class T>
class ExprFuncT : public ExprHolderT<T> {
protected:
    explicit ExprFuncT(const SrcRef& srcRef);
    /// The type is not used for a primitive result type.
    ExprFuncT(const SrcRef& srcRef, const RefT<T>& type);
    ~ExprFuncT() override;
};

#define KO_TESU_SIM_EXTERN(T) extern template class ExprFuncT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// A built-in of result type class R over N operands of type class P.
///
/// The library's constructor checks the count (reporting "Too less
/// arguments!" or "Too many arguments!"), converts each present argument up
/// to N to P (a refused one reported by the cast and left empty) and
/// registers the node with each operand that is set. A solve that needs an
/// empty operand throws Sim::Error "Operand is missing!" at the node; a copy
/// keeps it empty.
template <class R, class P, unsigned N>
class ExprFuncArgsT : public ExprFuncT<R> {
public:
    using Operand = RefT<ExprT<P>>;
    using Operands = std::array<Operand, N>;

    /// N.
    unsigned getNumArgs() const override;
    /// Operand `index`; empty at N and beyond.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    /// The library's form; `manager` is for the built-ins that need one.
    /// Fewer than `minArgs` arguments are reported, as more than N are.
    ExprFuncArgsT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors,
                  unsigned minArgs = N);
    /// The copies' form: the operands taken as they are.
    ExprFuncArgsT(const SrcRef& srcRef, Operands&& operands);
    ~ExprFuncArgsT() override;

    /// The copies of the operands for newInstance.
    Operands copyOperands(const Expr::Map& map) const;
    /// Operand `index`, solved.
    template <class S>
    decltype(auto) solveArg(unsigned index, S& s) const {
        return this->operand(operands_[index]).solve(s);
    }

    Operands operands_;

private:
    void init();
};

namespace detail {
using TypeD = TypePrimT<TypeIdDouble>;
using TypeF = TypePrimT<TypeIdFloat>;
using TypeI = TypePrimT<TypeIdInt32>;

/// The parameter count of a function pointer type.
template <class Fn>
struct FuncArity;
template <class V, class... A>
struct FuncArity<V (*)(A...)> {
    static constexpr unsigned value = sizeof...(A);
};
} // namespace detail

/// A built-in whose value is F of its operands' values, the first operand
/// first, each operand of type class P. The operands are solved in order,
/// then F is called once; what F throws leaves the node marked with its
/// previous value.
template <class R, class P, class Fn, Fn F>
class ExprFuncPureT final : public ExprFuncArgsT<R, P, detail::FuncArity<Fn>::value> {
    using Base = ExprFuncArgsT<R, P, detail::FuncArity<Fn>::value>;

public:
    using Result = typename ExprT<R>::Result;

    /// The library's form: the arguments converted to P.
    ExprFuncPureT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncPureT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

protected:
    /// The copies' form, over typed operands in parameter order.
    ExprFuncPureT(const SrcRef& srcRef, typename Base::Operands operands);

private:
    template <class S>
    Result compute(S& s);
};

} // namespace Ko::Tesu::Sim
