// Template bodies of the loop node; the sources of arrayfilter/ instantiate
// them over the 35 element type classes, a part each.
#pragma once

#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koUtil/Error.h>

#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

/// The loop node's solve, a friend of each member.
struct LoopAccess {
    // Arrays, tuples and structs share the element's block; node and
    // function values are weak pointers, the rest copies (the cache takes
    // each as its kind does).
    template <class Node, class S>
    static typename Node::Result solve(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        const Array& array = node.arg0().solve(s);
        const std::uint32_t index = node.arg1().solve(s);
        if (index >= array.getNum()) throw Ko::ErrorOutOfRange();
        using Value = std::remove_cvref_t<decltype(node.value_)>;
        return node.cacheValue(array.template get<Value>(index));
    }
};

} // namespace detail

template <class T>
ExprLoopT<T>::ExprLoopT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
                        const Index& index) requires detail::PrimResult<T>
    : Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>>(srcRef, array, index) {}

template <class T>
ExprLoopT<T>::ExprLoopT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<TypeArray>>& array,
                        const Index& index)
    : Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>>(srcRef, type, array, index) {}

template <class T>
ExprLoopT<T>::ExprLoopT(const ExprLoopT& source, const Expr::Map& map)
    : ExprLoopT(source.getSrcRef(), RefT<T>(source.getType()), detail::copyOperandOf(source.arg0_, map),
                mapIndex(source, map)) {}

template <class T>
ExprLoopT<T>::~ExprLoopT() = default;

template <class T>
typename ExprLoopT<T>::Index ExprLoopT<T>::mapIndex(const ExprLoopT& source, const Expr::Map& map) {
    Ko::Class* obj = source.arg1_.getClass();
    if (!obj) return Index();
    // The key holds the node as an Expr: the same address only through it.
    const auto it = map.find(RefT<Expr>(static_cast<ExprT<TypePrimT<TypeIdUInt32>>*>(obj)));
    if (it == map.end()) return Index();
    return detail::asExprOf<TypePrimT<TypeIdUInt32>>(it->second);
}

template <class T>
RefT<Expr> ExprLoopT<T>::newInstance(const Expr::Map& map) const {
    return RefT<Expr>(new ExprLoopT(*this, map));
}

template <class T>
typename ExprLoopT<T>::Result ExprLoopT<T>::solve(const Step& step) {
    return detail::LoopAccess::solve(*this, step);
}

template <class T>
typename ExprLoopT<T>::Result ExprLoopT<T>::solve(Expr::Context& context) {
    return detail::LoopAccess::solve(*this, context);
}

} // namespace Ko::Tesu::Sim
