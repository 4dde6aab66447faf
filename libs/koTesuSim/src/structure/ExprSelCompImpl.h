// The template bodies of the component selections and what their builders
// share, instantiated by the sources of the struct and the tuple selection.
#pragma once

#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/structure/ExprSelComp.h>
#include <koUtil/ErrorManager.h>

#include "internal/StructureImpl.h"

#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

// Selects one component of a struct or tuple value. newSelComp chooses the node class by the id of
// the component's type, and this constructor turns the index into an offset taken from the
// operand's type. Solving then only adds that offset to the operand's data and reads the value
// there. The struct and tuple nodes share this base and differ in the operand they accept.
template <class T, class A>
ExprSelCompT<T, A>::ExprSelCompT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<A>>& operand,
                                 std::uint32_t index)
    : Expr1T<T, A>(srcRef, type, operand) {
    Ko::Class* obj = operand.getClass();
    if (!obj) return;
    // A struct's type is read through the tuple type as well, so one offset lookup serves both
    // kinds of operand.
    const RefT<TypeTuple> operandType(static_cast<ExprT<A>*>(obj)->getType());
    if (!operandType) return;
    // newSelComp has refused such an index before it makes a node, so this check concerns nodes
    // constructed directly.
    KO_CHECK(index < operandType->getMemberTypes().size());
    offset_ = operandType->getOffset(index);
}

// The offset is taken over from the source node, because the index it came from is not stored.
template <class T, class A>
ExprSelCompT<T, A>::ExprSelCompT(const ExprSelCompT& src, const Expr::Map& map)
    : Expr1T<T, A>(src.getSrcRef(), resultTypeOf<T>(src), copyOperandOf(src.arg0_, map)), offset_(src.offset_) {}

template <class T, class A>
ExprSelCompT<T, A>::~ExprSelCompT() = default;

template <class T, class A>
RefT<Expr> ExprSelCompT<T, A>::newInstance(const Expr::Map& map) const {
    using Self = std::conditional_t<std::is_same_v<A, TypeStruct>, ExprSelCompStructT<T>, ExprSelCompTupleT<T>>;
    // The downcast holds as long as a base over TypeStruct or TypeTuple is used only beneath the
    // matching node class. Another class derived from this base would need its own newInstance.
    return RefT<Expr>(new Self(static_cast<const Self&>(*this), map));
}

template <class T, class A>
template <class S>
typename ExprSelCompT<T, A>::Result ExprSelCompT<T, A>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    const char* data = this->arg0().solve(s).getData();
    // An operand without data passes null on, instead of an address made by adding the offset to
    // null.
    return this->cacheValue(storedValueOrZero<typename ExprT<T>::Value>(data ? data + offset_ : nullptr));
}

template <class T, class A>
typename ExprSelCompT<T, A>::Result ExprSelCompT<T, A>::solve(const Step& step) {
    return compute(step);
}

template <class T, class A>
typename ExprSelCompT<T, A>::Result ExprSelCompT<T, A>::solve(Expr::Context& context) {
    return compute(context);
}

/// The selection node Node<T> of component `index` of `type`, the operand's
/// type; `refuse()` reports an index beyond the components or a component
/// type of another id and gives the empty reference.
template <template <class> class Node, class Operand, class Refuse>
RefT<Expr> newSelComp(const SrcRef& srcRef, const TypeTuple& type, const Operand& operand, std::uint32_t index,
                      Refuse&& refuse) {
    const std::vector<RefT<Type>>& members = type.getMemberTypes();
    // This has to come before the member is accessed: of 3 components, index 2 is the last one
    // accepted and 3 is refused.
    if (index >= members.size()) return refuse();
    const RefT<Type>& member = members[index];
    // A component without a type gives the empty reference without calling refuse, so nothing is
    // reported.
    if (!member) return RefT<Expr>();
    return withTypeClass(
        member->getId(), [&]<class T>() { return RefT<Expr>(new Node<T>(srcRef, RefT<T>(member), operand, index)); },
        refuse);
}

} // namespace detail

// Primitive types need no type argument: the base receives an empty reference in its place.
template <class T>
ExprSelCompStructT<T>::ExprSelCompStructT(const SrcRef& srcRef, const Arg& operand,
                                          std::uint32_t index) requires detail::PrimResult<T>
    : detail::ExprSelCompT<T, TypeStruct>(srcRef, RefT<T>(), operand, index) {}

template <class T>
ExprSelCompStructT<T>::ExprSelCompStructT(const SrcRef& srcRef, const RefT<T>& type, const Arg& operand,
                                          std::uint32_t index)
    : detail::ExprSelCompT<T, TypeStruct>(srcRef, type, operand, index) {}

template <class T>
ExprSelCompStructT<T>::ExprSelCompStructT(const ExprSelCompStructT& src, const Expr::Map& map)
    : detail::ExprSelCompT<T, TypeStruct>(src, map) {}

template <class T>
ExprSelCompStructT<T>::~ExprSelCompStructT() = default;

// The operand comes in as a general expression. Where asExprOf gives an empty reference, the base
// constructor returns before it looks up an offset.
template <class T>
ExprSelCompTupleT<T>::ExprSelCompTupleT(const SrcRef& srcRef, const RefT<Expr>& operand,
                                        std::uint32_t index) requires detail::PrimResult<T>
    : detail::ExprSelCompT<T, TypeTuple>(srcRef, RefT<T>(), detail::asExprOf<TypeTuple>(operand), index) {}

template <class T>
ExprSelCompTupleT<T>::ExprSelCompTupleT(const SrcRef& srcRef, const RefT<T>& type, const RefT<Expr>& operand,
                                        std::uint32_t index)
    : detail::ExprSelCompT<T, TypeTuple>(srcRef, type, detail::asExprOf<TypeTuple>(operand), index) {}

template <class T>
ExprSelCompTupleT<T>::ExprSelCompTupleT(const ExprSelCompTupleT& src, const Expr::Map& map)
    : detail::ExprSelCompT<T, TypeTuple>(src, map) {}

template <class T>
ExprSelCompTupleT<T>::~ExprSelCompTupleT() = default;

} // namespace Ko::Tesu::Sim
