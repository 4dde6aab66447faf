// Template bodies of the map node; the sources of arraymap/ instantiate them
// over the 35 result type classes, a part each.
#pragma once

#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>

#include "internal/BodyCopy.h"
#include "internal/LoopArgs.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

/// The map's solve and copy, a friend of each member.
struct MapAccess {
    // Bundles references to the node's members for the shared loop helpers. UINT64_MAX stands for
    // "no 'with' position", as a map has no start value. init and accCast are locals of the caller
    // that only fill the remaining fields, so the result must not outlive them.
    template <class T>
    static LoopParts parts(ExprMapT<T>& node, RefT<Expr>& init, bool& accCast) {
        return LoopParts{node.func_, node.fromArrays_, init,    node.args_, node.fromIdxs_,
                         UINT64_MAX, node.fromCast_,   accCast, node.index_};
    }

    // One body serves both solve overloads, with S as Step or Context. The first callback makes
    // the body copy from the solved function; the second runs that body once per element and
    // gathers the results.
    template <class T, class S>
    static const Array& solve(ExprMapT<T>& node, S& s) {
        if (!node.isModified()) return node.value_;
        return BodyCopy::run(
            node.body_, node,
            [&] {
                const RefT<Func> func(operandOf(node.func_, node).solve(s).get());
                BodyCopy::make(node.body_, node, func.get(), node.args_, *node.type_->getElemType(), &isExprOf<T>);
            },
            [&]() -> const Array& {
                if (node.fromArrays_.empty()) throwNoOperand(node);
                // The first array twice: a clean array answers from its cache.
                std::uint32_t n = operandOf(node.fromArrays_.front(), node).solve(s).getNum();
                // The shortest array sets the length: arrays of 5 and 3 elements give n = 3, and
                // elements 3 and 4 of the longer one are not read.
                for (const RefT<ExprT<TypeArray>>& array : node.fromArrays_)
                    n = std::min(n, operandOf(array, node).solve(s).getNum());
                // Elements of another type than those mapped: an array of
                // bools maps to one of matrices 128 times its size.
                checkArraySize(node.getSrcRef(), *node.type_->getElemType(), n);
                Array result(node.type_, n);
                // The slot only ever holds a node of T (BodyCopy::make).
                auto& body = *static_cast<ExprT<T>*>(node.body_.root.getClass());
                using V = typename ExprT<T>::Value;
                // Running sum of the text lengths, checked before each append. Texts of 10 and 20
                // bytes are checked at 10 and then at 30, so an oversized result stops at the
                // element that exceeds the limit.
                std::uint64_t textBytes = 0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    // The index must move before the body is solved, because the loop entries in
                    // the body read their element through it.
                    BodyCopy::step(node.index_, i);
                    const auto& value = body.solve(s);
                    if constexpr (std::is_same_v<V, std::string>) {
                        // Each element holds a copy of its text.
                        textBytes += value.size();
                        checkArraySize(node.getSrcRef(), *node.type_->getElemType(), n, textBytes);
                    }
                    result.template append<V>(value);
                }
                // Reached only when all n elements were solved. A throw in the loop skips this
                // caching step.
                return node.cacheValue(result);
            });
    }
};

} // namespace detail

// On a failed binding the constructor returns early and leaves a node without connections; the
// caller learns of it through errors.
template <class T>
ExprMapT<T>::ExprMapT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                      std::vector<std::uint64_t> fromPositions, ErrorManager& errors)
    : ExprT<TypeArray>(srcRef, getMapType(srcRef, func)),
      func_(func),
      args_(args.size()),
      fromIdxs_(std::move(fromPositions)),
      index_(srcRef) {
    // The loop counts i from 0 to below n, and n is at most UINT32_MAX, so this start value
    // differs from each index that the loop writes, 0 included.
    index_.write(UINT32_MAX);
    // bindLoopArgs searches the positions by halves and pairs them with the arrays in rising
    // order. {2, 0} becomes {0, 2}, and fromArrays_[0] then belongs to argument 0.
    std::sort(fromIdxs_.begin(), fromIdxs_.end());
    RefT<Expr> init;
    bool accCast = false;
    if (!type_ || !detail::bindLoopArgs(srcRef, detail::MapAccess::parts(*this, init, accCast), RefT<Type>(type_), args,
                                        nullptr, errors))
        return;
    // Connects the function and the arrays only. The other arguments get no connection here.
    connect(*func_);
    for (const RefT<ExprT<TypeArray>>& array : fromArrays_)
        if (array) connect(*array);
    // Marks the new node as modified, so that the first solve computes instead of returning the
    // still unfilled value_.
    setModified(*this);
}

// Copies the operands but not body_: the copy makes its own body when it is solved. fromIdxs_ and
// fromCast_ must be set before copyLoopArgs runs, which finds the arrays through them.
template <class T>
ExprMapT<T>::ExprMapT(const ExprMapT& source, const Expr::Map& map)
    : ExprT<TypeArray>(source.getSrcRef(), RefT<TypeArray>(source.getType())),
      func_(detail::copyOperandOf(source.func_, map)),
      args_(source.args_.size()),
      fromIdxs_(source.fromIdxs_),
      fromCast_(source.fromCast_),
      index_(source.getSrcRef()) {
    index_.write(UINT32_MAX);
    RefT<Expr> init;
    bool accCast = false;
    detail::copyLoopArgs(detail::MapAccess::parts(*this, init, accCast), source.args_, source.index_, map);
    // Only what is there; newInstance gives no copy that lacks any.
    if (func_) connect(*func_);
    for (const RefT<ExprT<TypeArray>>& array : fromArrays_)
        if (array) connect(*array);
    setModified(*this);
}

template <class T>
ExprMapT<T>::~ExprMapT() {
    // The body copy was made over the arguments and the function, so it is released before them.
    detail::BodyCopy::release(body_);
    for (RefT<Expr>& arg : args_)
        if (arg) detail::releaseOperand(std::move(arg));
    for (RefT<ExprT<TypeArray>>& array : fromArrays_) detail::releaseOperand(array);
    detail::releaseOperand(func_);
}

// Returns an empty reference when the node can't be copied whole. The source is checked first,
// then the copy, since the function or an array may still have failed to copy. The const_cast only
// serves parts(), which takes a mutable node; loopCopyable just reads.
template <class T>
RefT<Expr> ExprMapT<T>::newInstance(const Expr::Map& map) const {
    RefT<Expr> init;
    bool accCast = false;
    auto* self = const_cast<ExprMapT*>(this);
    if (!func_ || !detail::loopCopyable(detail::MapAccess::parts(*self, init, accCast))) return RefT<Expr>();
    RefT<ExprMapT> copy(new ExprMapT(*this, map));
    if (!copy->func_) return RefT<Expr>();
    for (const RefT<ExprT<TypeArray>>& array : copy->fromArrays_)
        if (!array) return RefT<Expr>();
    return RefT<Expr>(std::move(copy));
}

template <class T>
unsigned ExprMapT<T>::getNumArgs() const {
    return unsigned(args_.size()) + 1;
}

// Index 0 is the function and index p + 1 is argument p. A 'from' argument answers with its array,
// not with the loop entry stored in args_. With two arguments and fromIdxs_ = {1}, index 1 gives
// args_[0] and index 2 gives fromArrays_[0].
template <class T>
RefT<Expr> ExprMapT<T>::getArg(unsigned index) const {
    if (index == 0) return RefT<Expr>(func_);
    const std::uint32_t p = index - 1;
    // Testing k before the decrement lets an unsigned counter run down to 0, and an empty list
    // ends at once.
    for (std::size_t k = fromIdxs_.size(); k-- > 0;) {
        if (fromIdxs_[k] != p) continue;
        return k < fromArrays_.size() ? RefT<Expr>(fromArrays_[k]) : RefT<Expr>();
    }
    if (p < args_.size()) return args_[p];
    return RefT<Expr>();
}

template <class T>
const Array& ExprMapT<T>::solve(const Step& step) {
    return detail::MapAccess::solve(*this, step);
}

template <class T>
const Array& ExprMapT<T>::solve(Expr::Context& context) {
    return detail::MapAccess::solve(*this, context);
}

template <class T>
RefT<Expr> ExprMapT<T>::getBody() const {
    return body_.root;
}

template <class T>
void ExprMapT<T>::setModified(const Expr& source) {
    detail::BodyCopy::mark(body_, *this, source, func_.getClass());
}

} // namespace Ko::Tesu::Sim
