// Template bodies of the fold node; the sources of arrayfold/ instantiate
// them over the 35 result type classes, a part each. What does not depend on
// the result type is built once, in ExprFoldShape.cpp.
#pragma once

#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>

#include "internal/BodyCopy.h"
#include "internal/LoopArgs.h"
#include "internal/NewExprFold.h"

#include <algorithm>
#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

// The composite types are mapped by hand, while the others carry their id as `T::Id`.
// `getFoldResultType` compares this id with the one found at run time.
template <class T>
constexpr unsigned typeIdOf() {
    if constexpr (std::is_same_v<T, TypeArray>)
        return TypeIdArray;
    else if constexpr (std::is_same_v<T, TypeTuple>)
        return TypeIdTuple;
    else if constexpr (std::is_same_v<T, TypeStruct>)
        return TypeIdStruct;
    else if constexpr (std::is_same_v<T, TypeFunc>)
        return TypeIdFunc;
    else
        return unsigned(T::Id);
}

// Passed to `bindLoopArgs` as a function pointer, so that shared code can create a variable of T
// without being a template. Where T alone does not settle the result type, the variable is given
// the full `type`.
template <class T>
RefT<Expr> newAccumulator(const SrcRef& srcRef, const RefT<Type>& type) {
    if constexpr (PrimResult<T>)
        return RefT<Expr>(new ExprVarT<T>(srcRef));
    else
        return RefT<Expr>(new ExprVarT<T>(srcRef, RefT<T>(type)));
}

/// The fold's solve and copy, a friend of each member.
struct FoldAccess {
    // `init` is a separate slot because the shared code works with plain Expr references, while
    // the node's own `init_` is typed; the constructor converts it afterwards.
    template <class T>
    static LoopParts parts(ExprFoldT<T>& node, RefT<Expr>& init) {
        return LoopParts{node.func_,    node.fromArrays_, init,          node.args_, node.fromIdxs_,
                         node.withIdx_, node.fromCast_,   node.accCast_, node.index_};
    }

    // Runs in two parts: the first callback builds the body copy from the function's current
    // value, the second loops over the elements. Each step solves the same body again after
    // changing the index and the accumulator.
    template <class T, class S>
    static typename ExprFoldT<T>::Result solve(ExprFoldT<T>& node, S& s) {
        if (!node.isModified()) return node.value_;
        return BodyCopy::run(
            node.body_, node,
            [&] {
                const RefT<Func> func(operandOf(node.func_, node).solve(s).get());
                BodyCopy::make(node.body_, node, func.get(), node.args_, *node.getType(), &isExprOf<T>);
            },
            [&]() -> typename ExprFoldT<T>::Result {
                // The next statement reads the first array, so an empty list has to be refused
                // here.
                if (node.fromArrays_.empty()) throwNoOperand(node);
                // The first array twice: a clean array answers from its cache.
                std::uint32_t n = operandOf(node.fromArrays_.front(), node).solve(s).getNum();
                // The shortest array sets the number of steps: lengths 3 and 5 give 3, and the
                // last two elements of the longer one are not visited.
                for (const RefT<ExprT<TypeArray>>& array : node.fromArrays_)
                    n = std::min(n, operandOf(array, node).solve(s).getNum());
                ExprVarT<T>* acc = node.getAccumulator();
                if (!acc) throwNoOperand(node);
                // Held for the solve: a body change cannot take it away.
                const RefT<Expr> hold(acc);
                // Written before the loop, so arrays of length 0 give the initial value as the
                // result.
                acc->write(operandOf(node.init_, node).solve(s));
                // The slot only ever holds a node of T (BodyCopy::make).
                auto& body = *static_cast<ExprT<T>*>(node.body_.root.getClass());
                for (std::uint32_t i = 0; i < n; ++i) {
                    BodyCopy::step(node.index_, i);
                    // The order matters: the index moves, the accumulator announces, and the body
                    // is solved while the accumulator still holds the previous step's value. Only
                    // then is the result written. For a sum from 10 over 1, 2, 3 the writes are
                    // 11, 13 and 16.
                    acc->announce();
                    acc->write(body.solve(s));
                }
                return node.cacheValue(acc->getValue());
            });
    }
};

} // namespace detail

// Gives null unless the function's result type has exactly the id of T; nothing is converted or
// reported here.
template <class T>
RefT<T> getFoldResultType(const RefT<ExprT<TypeFunc>>& func) {
    if (!func) return RefT<T>();
    const RefT<TypeFunc> type(func->getType());
    if (!type) return RefT<T>();
    const RefT<Type>& result = type->getResultType();
    if (!result || unsigned(result->getId()) != detail::typeIdOf<T>()) return RefT<T>();
    return RefT<T>(result);
}

template <class T>
ExprFoldT<T>::ExprFoldT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                        std::vector<std::uint64_t> fromPositions, std::uint64_t withPosition, ErrorManager& errors)
    : ExprT<T>(srcRef, getFoldResultType<T>(func)),
      func_(func),
      args_(args.size()),
      fromIdxs_(std::move(fromPositions)),
      withIdx_(withPosition),
      index_(srcRef) {
    // No array can have an element at this index, because a loop node refuses any index not below
    // the length. Reading an element before the first step therefore throws instead of returning
    // element 0.
    index_.write(UINT32_MAX);
    // `getArg` pairs `fromIdxs_[k]` with `fromArrays_[k]`, so both must be in the same order.
    // Positions {3, 1} become {1, 3}, and the first array then belongs to argument 1.
    std::sort(fromIdxs_.begin(), fromIdxs_.end());
    // Only a function of this node's result type gives it its type.
    const RefT<Type> type = getFoldResultType<T>(func) ? this->getType() : RefT<Type>();
    RefT<Expr> init;
    // On failure the constructor returns with nothing connected and `init_` null. Such a node
    // still exists, but `newInstance` refuses to copy it.
    if (!detail::bindLoopArgs(srcRef, detail::FoldAccess::parts(*this, init), type, args, &detail::newAccumulator<T>,
                              errors))
        return;
    init_ = detail::asExprOf<T>(init);
    // The operands are connected only after binding has succeeded, as the function and the initial
    // value are dereferenced without a test.
    this->connect(*func_);
    for (const RefT<ExprT<TypeArray>>& array : fromArrays_)
        if (array) this->connect(*array);
    this->connect(*init_);
    setModified(*this);
}

// The body is not copied; the copy builds its own at its first solve. The index variable is also
// new, so source and copy step independently.
template <class T>
ExprFoldT<T>::ExprFoldT(const ExprFoldT& source, const Expr::Map& map)
    : ExprT<T>(source.getSrcRef(), RefT<T>(source.getType())),
      func_(detail::copyOperandOf(source.func_, map)),
      init_(detail::copyOperandOf(source.init_, map)),
      args_(source.args_.size()),
      fromIdxs_(source.fromIdxs_),
      withIdx_(source.withIdx_),
      fromCast_(source.fromCast_),
      accCast_(source.accCast_),
      index_(source.getSrcRef()) {
    index_.write(UINT32_MAX);
    // `init_` was already copied above, so the slot that `parts` asks for is a throwaway here.
    RefT<Expr> unused;
    detail::copyLoopArgs(detail::FoldAccess::parts(*this, unused), source.args_, source.index_, map);
    // Only what is there; newInstance gives no copy that lacks any.
    if (func_) this->connect(*func_);
    for (const RefT<ExprT<TypeArray>>& array : fromArrays_)
        if (array) this->connect(*array);
    if (init_) this->connect(*init_);
    setModified(*this);
}

template <class T>
ExprFoldT<T>::~ExprFoldT() {
    // The body was built over the argument entries, so it goes before them, and the operands
    // follow.
    detail::BodyCopy::release(body_);
    for (RefT<Expr>& arg : args_)
        if (arg) detail::releaseOperand(std::move(arg));
    detail::releaseOperand(init_);
    for (RefT<ExprT<TypeArray>>& array : fromArrays_) detail::releaseOperand(array);
    detail::releaseOperand(func_);
}

template <class T>
RefT<Expr> ExprFoldT<T>::newInstance(const Expr::Map& map) const {
    RefT<Expr> init(init_);
    // Needed only because `parts` binds mutable references; the source is to be read, not changed.
    auto* self = const_cast<ExprFoldT*>(this);
    if (!func_ || !init_ || !getAccumulator() || !detail::loopCopyable(detail::FoldAccess::parts(*self, init)))
        return RefT<Expr>();
    // The source passing its test is not enough: the map may leave the copy without an operand, so
    // the copy is tested as well and dropped if anything is absent.
    RefT<ExprFoldT> copy(new ExprFoldT(*this, map));
    if (!copy->func_ || !copy->init_ || !copy->getAccumulator()) return RefT<Expr>();
    for (const RefT<ExprT<TypeArray>>& array : copy->fromArrays_)
        if (!array) return RefT<Expr>();
    return RefT<Expr>(std::move(copy));
}

template <class T>
unsigned ExprFoldT<T>::getNumArgs() const {
    // One more than the arguments, because the function itself is argument 0.
    return unsigned(args_.size()) + 1;
}

template <class T>
RefT<Expr> ExprFoldT<T>::getArg(unsigned index) const {
    if (index == 0) return RefT<Expr>(func_);
    // Cannot wrap, as index 0 has already returned. With 'from' position 1 and 'with' position 2,
    // index 2 gives the array, index 3 the initial value and index 1 the plain entry `args_[0]`.
    const std::uint32_t p = index - 1;
    // Searched from the back, so the last of two equal positions wins.
    for (std::size_t k = fromIdxs_.size(); k-- > 0;) {
        if (fromIdxs_[k] != p) continue;
        return k < fromArrays_.size() ? RefT<Expr>(fromArrays_[k]) : RefT<Expr>();
    }
    // At the 'from' and 'with' positions `args_` holds the loop node and the accumulator, so the
    // operands behind them are returned instead.
    if (p == withIdx_) return RefT<Expr>(init_);
    if (p < args_.size()) return args_[p];
    return RefT<Expr>();
}

template <class T>
typename ExprFoldT<T>::Result ExprFoldT<T>::solve(const Step& step) {
    return detail::FoldAccess::solve(*this, step);
}

template <class T>
typename ExprFoldT<T>::Result ExprFoldT<T>::solve(Expr::Context& context) {
    return detail::FoldAccess::solve(*this, context);
}

template <class T>
RefT<Expr> ExprFoldT<T>::getBody() const {
    return body_.root;
}

template <class T>
ExprVarT<T>* ExprFoldT<T>::getAccumulator() const {
    // Looked up in the 'with' entry on each call, not stored, so it follows whatever `args_`
    // holds. Null when that entry has no variable of T, which both `solve` and `newInstance` test
    // for.
    return dynamic_cast<ExprVarT<T>*>(detail::loopAccumulator(args_, withIdx_, accCast_));
}

template <class T>
void ExprFoldT<T>::setModified(const Expr& source) {
    detail::BodyCopy::mark(body_, *this, source, func_.getClass());
}

} // namespace Ko::Tesu::Sim
