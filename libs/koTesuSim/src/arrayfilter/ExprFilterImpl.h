// Template bodies of the filter node; the sources of arrayfilter/
// instantiate them over the 35 element type classes, a part each. What does
// not depend on the element type is built once, in ExprFilterShape.cpp.
#pragma once

#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>

#include "internal/BodyCopy.h"
#include "internal/NewExprArrayFilter.h"

namespace Ko::Tesu::Sim {

namespace detail {

/// The parts of a filter that do not depend on the element type.
struct FilterParts {
    RefT<ExprT<TypeFunc>>& func;
    std::vector<RefT<Expr>>& args;
    std::uint64_t fromPosition;
    bool& fromCast;
    RefT<ExprT<TypeArray>>& fromArray;
    ExprVarT<TypePrimT<TypeIdUInt32>>& index;
};

/// Construction after the fields are set: checks the function, converts
/// the arguments and makes the loop node, reporting at `srcRef`. True when
/// the filter is complete (a 'from' array found), else after the report of
/// the missing 'from' argument where the function was usable.
bool buildFilter(const SrcRef& srcRef, const FilterParts& parts, const std::vector<RefT<Expr>>& args,
                 ErrorManager& errors);
/// The argument entries of a filter's copy through `map`, with `source`'s
/// index variable replaced by `parts.index`, and the copy's 'from' array.
void copyFilter(const FilterParts& parts, const std::vector<RefT<Expr>>& sourceArgs,
                const ExprVarT<TypePrimT<TypeIdUInt32>>& sourceIndex, const Expr::Map& map);
/// The node in the 'from' entry under the conversion when `fromCast`;
/// null when there is no such entry.
const Expr* filterLoop(const std::vector<RefT<Expr>>& args, std::uint64_t fromPosition, bool fromCast);

/// The filter's solve and copy, a friend of each member.
struct FilterAccess {
    template <class T>
    static FilterParts parts(ExprFilterT<T>& node) {
        return FilterParts{node.func_, node.args_, node.fromPosition_, node.fromCast_, node.fromArray_, node.index_};
    }

    template <class T, class S>
    static const Array& solve(ExprFilterT<T>& node, S& s) {
        if (!node.isModified()) return node.value_;
        return BodyCopy::run(
            node.body_, node,
            [&] {
                const RefT<Func> func(operandOf(node.func_, node).solve(s).get());
                BodyCopy::make(node.body_, node, func.get(), node.args_, *TypePrimT<TypeIdBool>::get(),
                               &isExprOf<TypePrimT<TypeIdBool>>);
            },
            [&]() -> const Array& {
                // A value of its own: the body may read the 'from' array too.
                const Array from = operandOf(node.fromArray_, node).solve(s);
                const std::uint32_t n = from.getNum();
                Array result(node.type_, n);
                // The slot only ever holds a bool node (BodyCopy::make).
                auto& body = *static_cast<ExprT<TypePrimT<TypeIdBool>>*>(node.body_.root.getClass());
                using V = typename ExprT<T>::Value;
                for (std::uint32_t i = 0; i < n; ++i) {
                    BodyCopy::step(node.index_, i);
                    if (body.solve(s)) result.template append<V>(from.template get<V>(i));
                }
                return node.cacheValue(result);
            });
    }
};

} // namespace detail

template <class T>
ExprFilterT<T>::ExprFilterT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func,
                            const std::vector<RefT<Expr>>& args, std::size_t fromPosition, ErrorManager& errors)
    : ExprT<TypeArray>(srcRef, getFromArrayType(srcRef, args, fromPosition, errors)),
      func_(func),
      args_(args.size()),
      fromPosition_(fromPosition),
      index_(srcRef) {
    index_.write(UINT32_MAX);
    if (!detail::buildFilter(srcRef, detail::FilterAccess::parts(*this), args, errors)) return;
    connect(*func_);
    connect(*fromArray_);
    setModified(*this);
}

template <class T>
ExprFilterT<T>::ExprFilterT(const ExprFilterT& source, const Expr::Map& map)
    : ExprT<TypeArray>(source.getSrcRef(), RefT<TypeArray>(source.getType())),
      func_(detail::copyOperandOf(source.func_, map)),
      args_(source.args_.size()),
      fromPosition_(source.fromPosition_),
      fromCast_(source.fromCast_),
      index_(source.getSrcRef()) {
    index_.write(UINT32_MAX);
    detail::copyFilter(detail::FilterAccess::parts(*this), source.args_, source.index_, map);
    // Only what is there; newInstance gives no copy that lacks either.
    if (func_) connect(*func_);
    if (fromArray_) connect(*fromArray_);
    setModified(*this);
}

template <class T>
ExprFilterT<T>::~ExprFilterT() {
    detail::BodyCopy::release(body_);
    detail::releaseOperand(fromArray_);
    for (RefT<Expr>& arg : args_)
        if (arg) detail::releaseOperand(std::move(arg));
    detail::releaseOperand(func_);
}

template <class T>
RefT<Expr> ExprFilterT<T>::newInstance(const Expr::Map& map) const {
    // Only a complete filter whose 'from' entry is the loop node, or one
    // conversion over it, can be copied.
    const Expr* loop = detail::filterLoop(args_, fromPosition_, fromCast_);
    if (!fromArray_ || !func_ || !dynamic_cast<const ExprLoopT<T>*>(loop)) return RefT<Expr>();
    RefT<ExprFilterT> copy(new ExprFilterT(*this, map));
    if (!copy->func_ || !copy->fromArray_) return RefT<Expr>();
    return RefT<Expr>(std::move(copy));
}

template <class T>
unsigned ExprFilterT<T>::getNumArgs() const {
    return unsigned(args_.size()) + 1;
}

template <class T>
RefT<Expr> ExprFilterT<T>::getArg(unsigned index) const {
    if (index == 0) return RefT<Expr>(func_);
    if (index - 1 == fromPosition_) return RefT<Expr>(fromArray_);
    if (index - 1 < args_.size()) return args_[index - 1];
    return RefT<Expr>();
}

template <class T>
const Array& ExprFilterT<T>::solve(const Step& step) {
    return detail::FilterAccess::solve(*this, step);
}

template <class T>
const Array& ExprFilterT<T>::solve(Expr::Context& context) {
    return detail::FilterAccess::solve(*this, context);
}

template <class T>
RefT<Expr> ExprFilterT<T>::getBody() const {
    return body_.root;
}

template <class T>
void ExprFilterT<T>::setModified(const Expr& source) {
    detail::BodyCopy::mark(body_, *this, source, func_.getClass());
}

} // namespace Ko::Tesu::Sim
