// Template bodies of the call node; the sources of calls/ instantiate them
// over the 35 result type classes, a part each.
#pragma once

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "internal/CallLimits.h"
#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

namespace detail {
/// The result type of the function type of `callee`, as the node's type
/// class T takes it: empty when there is none or it is of another class.
template <class T>
RefT<T> callResultType(const RefT<ExprT<TypeFunc>>& callee) {
    if (!callee) return RefT<T>();
    const RefT<TypeFunc> type(callee->getType());
    if (!type) return RefT<T>();
    return RefT<T>(type->getResultType());
}
} // namespace detail

template <class T>
ExprFuncCallT<T>::ExprFuncCallT(const SrcRef& srcRef, const Callee& callee, const std::vector<RefT<Expr>>& args,
                                ErrorManager& errors)
    : ExprT<T>(srcRef, detail::callResultType<T>(callee)), callee_(callee) {
    const RefT<TypeFunc> type(callee ? callee->getType() : RefT<Type>());
    if (type) {
        const std::vector<RefT<Type>>& params = type->getParamTypes();
        const auto n = unsigned(params.size());
        this->checkMinArgs(args, n, errors);
        this->checkMaxArgs(args, n, errors);
        const std::size_t k = std::min(args.size(), params.size());
        args_.reserve(k);
        for (std::size_t i = 0; i < k; ++i) args_.push_back(Ko::cast(srcRef, params[i], args[i], errors));
    }
    init();
}

template <class T>
ExprFuncCallT<T>::ExprFuncCallT(const SrcRef& srcRef, const Callee& callee, std::vector<RefT<Expr>>&& args)
    : ExprT<T>(srcRef, detail::callResultType<T>(callee)), callee_(callee), args_(std::move(args)) {
    init();
}

template <class T>
void ExprFuncCallT<T>::init() {
    // Only the callee: a change of an argument reaches the node through the
    // expansion, where the body uses it.
    if (Ko::Class* obj = callee_.getClass()) this->connect(*static_cast<ExprT<TypeFunc>*>(obj));
    setModified(*this);
}

template <class T>
ExprFuncCallT<T>::~ExprFuncCallT() {
    detail::releaseOperand(body_);
    for (RefT<Expr>& arg : args_)
        if (arg) detail::releaseOperand(std::move(arg));
    detail::releaseOperand(callee_);
}

template <class T>
RefT<Expr> ExprFuncCallT<T>::newInstance(const Expr::Map& map) const {
    std::vector<RefT<Expr>> args(args_.size());
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (const Expr* arg = args_[i].get()) args[i] = arg->newInstance(map);
    Callee callee = detail::copyOperandOf(callee_, map);
    return RefT<Expr>(new ExprFuncCallT(this->getSrcRef(), callee, std::move(args)));
}

template <class T>
void ExprFuncCallT<T>::setModified(const Expr& source) {
    // Noted even when already marked: another call over the same callee may
    // solve it (clearing its mark) before this node expands again.
    const Ko::Class* changed = &source;
    if (changed == callee_.getClass()) calleeChanged_ = true;
    Expr::setModified(source);
}

template <class T>
void ExprFuncCallT<T>::dropBody() noexcept {
    if (Ko::Class* obj = body_.getClass()) {
        // Only this node's own entry: the body's root may be an argument or
        // a constant that others read, or the callee itself.
        this->disconnectOne(*static_cast<ExprT<T>*>(obj));
        detail::releaseOperand(body_);
    }
    bodyHeight_ = 0;
}

template <class T>
template <class S>
void ExprFuncCallT<T>::expand(S& s) {
    const RefT<Func> func(detail::operandOf(callee_, *this).solve(s).get());
    if (!func) throw Error(this->getSrcRef(), Ko::getLocText(_ErrorNoFunc));
    const RefT<Expr>& body = func->getBody();
    if (!body) throw Error(this->getSrcRef(), Ko::getLocText(_ErrorNoFuncBody));
    const std::vector<RefT<Expr>>& params = func->getParams();
    if (args_.size() < params.size()) detail::throwNoOperand(*this);
    Expr::Map map;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!args_[i]) detail::throwNoOperand(*this);
        if (params[i]) map.emplace(params[i], args_[i]);
    }
    const detail::BodyShape shape = detail::measureBody(*body);
    detail::CallGuard::countExpansion(shape.nodes, *this);
    RefT<Expr> copy = body->newInstance(map);
    RefT<ExprT<T>> typed = detail::asExprOf<T>(copy);
    if (!typed) {
        const RefT<Type> resultType = this->getType();
        const RefT<Type> copyType = copy ? copy->getType() : RefT<Type>();
        detail::releaseOperand(std::move(copy));
        if (resultType) throw ErrorTypeMismatch(this->getSrcRef(), copyType, *resultType);
        throw ErrorTypeMismatch(this->getSrcRef(), copyType);
    }
    detail::releaseOperand(std::move(copy));
    dropBody();
    body_ = std::move(typed);
    bodyHeight_ = shape.height;
    this->connect(*body_);
    calleeChanged_ = false;
}

template <class T>
template <class S>
typename ExprFuncCallT<T>::Result ExprFuncCallT<T>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    detail::CallGuard guard;
    try {
        guard.checkDepth(*this);
        if (!body_.getClass() || calleeChanged_ || detail::operandOf(callee_, *this).isModified()) expand(s);
        guard.enter(bodyHeight_, *this);
        // The body only ever holds an ExprT<T>: no dynamic cast.
        return this->cacheValue(static_cast<ExprT<T>*>(body_.getClass())->solve(s));
    } catch (const ErrorCallLimit&) {
        // The memory comes back, and the next solve starts afresh.
        dropBody();
        throw;
    }
}

template <class T>
typename ExprFuncCallT<T>::Result ExprFuncCallT<T>::solve(const Step& step) {
    return compute(step);
}

template <class T>
typename ExprFuncCallT<T>::Result ExprFuncCallT<T>::solve(Expr::Context& context) {
    return compute(context);
}

template <class T>
unsigned ExprFuncCallT<T>::getNumArgs() const {
    return unsigned(args_.size()) + 1;
}

template <class T>
RefT<Expr> ExprFuncCallT<T>::getArg(unsigned index) const {
    if (index == 0) return RefT<Expr>(callee_);
    if (index - 1 < args_.size()) return args_[index - 1];
    return RefT<Expr>();
}

} // namespace Ko::Tesu::Sim
