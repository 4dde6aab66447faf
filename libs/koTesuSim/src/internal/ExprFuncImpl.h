// Template bodies of the built-in frame; the sources of calls/ instantiate
// the shapes their built-ins use.
#pragma once

#include <koTesuSim/calls/ExprFunc.h>
#include <koTesuSim/cast/Cast.h>
#include <koUtil/ErrorManager.h>

#include <array>
#include <tuple>

namespace Ko::Tesu::Sim {

// Builds the node from unconverted arguments: the counts are checked against minArgs and N, each
// argument is cast to P, and init then connects the results.
template <class R, class P, unsigned N>
ExprFuncArgsT<R, P, N>::ExprFuncArgsT(Manager&, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                      ErrorManager& errors, unsigned minArgs)
    : ExprFuncT<R>(srcRef) {
    // Neither check's outcome is read here, so the loop below bounds itself by both N and
    // args.size(). With N = 3 and two arguments, operands_[0] and operands_[1] are filled and
    // operands_[2] keeps its initial value.
    this->checkMinArgs(args, minArgs, errors);
    this->checkMaxArgs(args, N, errors);
    const RefT<Type> type(P::get());
    for (unsigned i = 0; i < N && i < args.size(); ++i)
        operands_[i] = detail::asExprOf<P>(Ko::cast(srcRef, type, args[i], errors));
    init();
}

// Takes operands that already have type P, so it neither counts nor casts them. The copying path
// ends here: newInstance, copyOperands, then this constructor.
template <class R, class P, unsigned N>
ExprFuncArgsT<R, P, N>::ExprFuncArgsT(const SrcRef& srcRef, Operands&& operands)
    : ExprFuncT<R>(srcRef), operands_(std::move(operands)) {
    init();
}

template <class R, class P, unsigned N>
void ExprFuncArgsT<R, P, N>::init() {
    // Runs only after operands_ is filled, and hands over every entry, those of missing arguments
    // included.
    for (const Operand& op : operands_) this->connectOperand(op);
    // compute returns value_ while the node is unmodified, so a new node has to start out marked
    // or its first solve would return a value nobody computed.
    this->setModified(*this);
}

template <class R, class P, unsigned N>
ExprFuncArgsT<R, P, N>::~ExprFuncArgsT() {
    // Releases from last to first. The test comes before the decrement, so N = 3 visits 2, 1, 0
    // and the unsigned counter never indexes below zero.
    for (unsigned i = N; i-- > 0;) detail::releaseOperand(operands_[i]);
}

template <class R, class P, unsigned N>
unsigned ExprFuncArgsT<R, P, N>::getNumArgs() const {
    // The number of slots, not of arguments given: a call with fewer arguments still reports N.
    return N;
}

template <class R, class P, unsigned N>
RefT<Expr> ExprFuncArgsT<R, P, N>::getArg(unsigned index) const {
    return index < N ? RefT<Expr>(operands_[index]) : RefT<Expr>();
}

template <class R, class P, unsigned N>
typename ExprFuncArgsT<R, P, N>::Operands ExprFuncArgsT<R, P, N>::copyOperands(const Expr::Map& map) const {
    Operands copies;
    // Slot i of the copy comes from slot i of this node, which keeps the operands in F's parameter
    // order.
    for (unsigned i = 0; i < N; ++i) copies[i] = detail::copyOperandOf(operands_[i], map);
    return copies;
}

template <class R, class P, class Fn, Fn F>
ExprFuncPureT<R, P, Fn, F>::ExprFuncPureT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                          ErrorManager& errors)
    : Base(manager, srcRef, args, errors) {}

template <class R, class P, class Fn, Fn F>
ExprFuncPureT<R, P, Fn, F>::ExprFuncPureT(const SrcRef& srcRef, typename Base::Operands operands)
    : Base(srcRef, std::move(operands)) {}

template <class R, class P, class Fn, Fn F>
ExprFuncPureT<R, P, Fn, F>::~ExprFuncPureT() = default;

template <class R, class P, class Fn, Fn F>
RefT<Expr> ExprFuncPureT<R, P, Fn, F>::newInstance(const Expr::Map& map) const {
    // The copy keeps the source place but not value_; its constructor marks it modified, so it
    // computes its own value first.
    return RefT<Expr>(new ExprFuncPureT(this->getSrcRef(), this->copyOperands(map)));
}

template <class R, class P, class Fn, Fn F>
template <class S>
typename ExprFuncPureT<R, P, Fn, F>::Result ExprFuncPureT<R, P, Fn, F>::compute(S& s) {
    // Unmodified nodes answer from the cache without solving any operand.
    if (!this->isModified()) return this->value_;
    constexpr unsigned N = detail::FuncArity<Fn>::value;
    // One statement per operand, in order; F sees them all at once.
    std::array<typename ExprT<P>::Value, N> values;
    for (unsigned i = 0; i < N; ++i) values[i] = this->solveArg(i, s);
    // Spreads the array over F's parameters: for N = 2 this calls F(values[0], values[1]). If
    // solving an operand throws, this line is not reached and nothing is cached.
    return this->cacheValue(std::apply(F, values));
}

template <class R, class P, class Fn, Fn F>
typename ExprFuncPureT<R, P, Fn, F>::Result ExprFuncPureT<R, P, Fn, F>::solve(const Step& step) {
    // Both solve overloads share compute, which differs only in what it hands to solveArg.
    return compute(step);
}

template <class R, class P, class Fn, Fn F>
typename ExprFuncPureT<R, P, Fn, F>::Result ExprFuncPureT<R, P, Fn, F>::solve(Expr::Context& context) {
    return compute(context);
}

} // namespace Ko::Tesu::Sim
