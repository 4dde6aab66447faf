// Array literals of the 35 element type classes and their builder.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koUtil/ErrorManager.h>

#include "internal/StructureImpl.h"

#include <string>
#include <type_traits>

namespace Ko::Tesu::Sim {

// Converts each element to the array's element type. An element whose conversion gives no node of
// T is left out, so three elements with one failure make an array of two; the caller learns of it
// through `errors`, not from the node.
template <class T>
ExprConstArrayT<T>::ExprConstArrayT(const SrcRef& srcRef, const RefT<TypeArray>& type,
                                    const std::vector<RefT<Expr>>& elements, ErrorManager& errors)
    : ExprHolderT(srcRef, type) {
    elements_.reserve(elements.size());
    const RefT<Type> elemType = type ? type->getElemType() : RefT<Type>();
    for (const RefT<Expr>& element : elements) {
        Element converted = detail::asExprOf<T>(Ko::cast(srcRef, elemType, element, errors));
        if (converted) elements_.push_back(std::move(converted));
    }
    init();
}

// Takes elements that are already nodes of T, which is how `newInstance` builds its copy without
// converting again.
template <class T>
ExprConstArrayT<T>::ExprConstArrayT(const SrcRef& srcRef, const RefT<TypeArray>& type, std::vector<Element> elements)
    : ExprHolderT(srcRef, type), elements_(std::move(elements)) {
    init();
}

// Shared by both constructors, and run only once `elements_` is final: elements added later would
// not be connected. Marking the node modified makes the first solve compute instead of returning
// the empty cache.
template <class T>
void ExprConstArrayT<T>::init() {
    for (const Element& element : elements_) connectOperand(element);
    setModified(*this);
}

template <class T>
ExprConstArrayT<T>::~ExprConstArrayT() {
    for (Element& element : elements_) detail::releaseOperand(element);
}

template <class T>
RefT<Expr> ExprConstArrayT<T>::newInstance(const Expr::Map& map) const {
    // Sized up front and filled by index, so the copy has as many slots as the source, in the same
    // order.
    std::vector<Element> copies(elements_.size());
    for (std::size_t i = 0; i < elements_.size(); ++i) copies[i] = copyOperand(elements_[i], map);
    return RefT<Expr>(new ExprConstArrayT(getSrcRef(), type_, std::move(copies)));
}

template <class T>
unsigned ExprConstArrayT<T>::getNumArgs() const {
    return unsigned(elements_.size());
}

template <class T>
RefT<Expr> ExprConstArrayT<T>::getArg(unsigned index) const {
    // An index past the end gives a null reference, not an error.
    return index < elements_.size() ? RefT<Expr>(elements_[index]) : RefT<Expr>();
}

// One body for both `solve` overloads; S is either a step or a context and is handed on unchanged
// to the elements. The value is rebuilt in full after a change, never patched element by element.
template <class T>
template <class S>
const Array& ExprConstArrayT<T>::compute(S& s) {
    if (!isModified()) return value_;
    // The element type is needed for the size check below, so a node without one fails here before
    // allocating.
    KO_CHECK(type_ && type_->getElemType());
    // A throwing element releases the partial block with `result`.
    Array result(type_, std::uint32_t(elements_.size()));
    using V = typename ExprT<T>::Value;
    std::uint64_t textBytes = 0;
    for (const Element& element : elements_) {
        const auto& value = operand(element).solve(s);
        if constexpr (std::is_same_v<V, std::string>) {
            // Each element holds a copy of its text: one text named ten
            // thousand times is ten thousand texts.
            textBytes += value.size();
            // Checked inside the loop and before the append, so the text that exceeds the limit is
            // not copied into the block. Texts of 3 and 5 bytes are checked with totals 3 and 8,
            // each time with the full element count.
            checkArraySize(getSrcRef(), *type_->getElemType(), elements_.size(), textBytes);
        }
        result.append<V>(value);
    }
    return cacheValue(result);
}

template <class T>
const Array& ExprConstArrayT<T>::solve(const Step& step) {
    return compute(step);
}

template <class T>
const Array& ExprConstArrayT<T>::solve(Expr::Context& context) {
    return compute(context);
}

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprConstArrayT<T>;
// The template bodies live in this source, so other sources can link only against the classes
// instantiated here.
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprConstArray(const SrcRef& srcRef, const RefT<TypeArray>& type, const std::vector<RefT<Expr>>& elements,
                             ErrorManager& errors) {
    // A missing type gives null without a report; only an element type that has no class adds an
    // error below.
    if (!type || !type->getElemType()) return RefT<Expr>();
    return detail::withTypeClass(
        unsigned(type->getElemType()->getId()),
        [&]<class T>() { return RefT<Expr>(new ExprConstArrayT<T>(srcRef, type, elements, errors)); },
        [&] {
            errors.add(ErrorTypeMismatch(srcRef, RefT<Type>(type)));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
