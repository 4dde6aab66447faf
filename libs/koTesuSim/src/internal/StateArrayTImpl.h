// The members of the array states. StateArrayT.cpp instantiates them for
// the value types and Node; the source of every other node class
// instantiates its own beside the class, where the class is complete
// (indexOf casts to it). StateArrayT.h declares every case extern. Every
// member, bindExpr too, is defined here: a member instantiated on its own
// elsewhere would be instantiated twice wherever one unity batch joins that
// source with a whole-class instantiation.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/expr/ExprState.h>
#include <koUtil/Check.h>
#include <koUtil/Error.h>
#include <koUtil/Prop.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace Ko::Tesu::Sim {

namespace detail {

/// The first position from `i` on, below `n`, where `elem` differs from
/// `stored` (n when there is none). A node element is a weak pointer whose
/// target is an atomic read, which the compiler neither merges nor moves:
/// four of them are compared per branch. `elem` is taken by value, so that
/// what it holds stays in registers across those reads.
template <unsigned N, class V, class Source>
std::uint64_t firstChangedElement(const V* stored, Source elem, std::uint64_t i, std::uint64_t n) {
    if constexpr (N >= TypeIdNode) {
        const auto at = [](const V& v) { return reinterpret_cast<std::uintptr_t>(v.getClass()); };
        for (const std::uint64_t runsEnd = i + (n - i) / 4 * 4; i != runsEnd; i += 4) {
            const std::uintptr_t changed = (at(stored[i]) ^ at(elem(i))) | (at(stored[i + 1]) ^ at(elem(i + 1))) |
                                           (at(stored[i + 2]) ^ at(elem(i + 2))) |
                                           (at(stored[i + 3]) ^ at(elem(i + 3)));
            if (changed) break;
        }
    }
    while (i < n && sameValue<N>(stored[i], elem(i))) ++i;
    return i;
}

} // namespace detail

template <unsigned N>
StateArrayT<TypePrimT<N>>::StateArrayT(Node& node, const char* name, bool readOnly, const std::vector<Value>& values)
    : State(node, name, readOnly), values_(values) {
    own();
}

template <unsigned N>
StateArrayT<TypePrimT<N>>::StateArrayT(Node& node, const char* name, bool readOnly, std::uint64_t num,
                                       const Value* values)
    : State(node, name, readOnly), values_(values, values + num) {
    own();
}

template <unsigned N>
StateArrayT<TypePrimT<N>>::StateArrayT(Node& node, const StateArrayT& source)
    : State(node, source.getName(), source.isBoundToExpr()), values_(source.values_) {
    own();
}

template <unsigned N>
StateArrayT<TypePrimT<N>>::~StateArrayT() {
    // A slot destroyed the state while the emission of an append runs: the
    // remaining slots still read the removed elements.
    if (pinned_) unpin(values_);
}

template <unsigned N>
const typename StateArrayT<TypePrimT<N>>::Value* StateArrayT<TypePrimT<N>>::unpin(std::vector<Value>& old) noexcept {
    pinned_->values = std::move(old);
    pinned_->taken = true;
    const Value* removed = pinned_->values.data();
    pinned_ = nullptr;
    return removed;
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::replace(const Step& step, std::uint64_t numRemoved, std::uint64_t numInserted,
                                        const Value* values) {
    // The source may be this state's own elements: replaceFrom reads them all
    // before it changes any.
    replaceFrom(step, numRemoved, numInserted, [values](std::uint64_t i) -> const Value& { return values[i]; });
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::replaceKeepingFront(const Step& step, std::uint64_t numRemoved, std::uint64_t numKept,
                                                    const Value* value) {
    KO_CHECK(numKept <= numRemoved);
    if (value && numKept == values_.size() && numRemoved == numKept && !pinned_) {
        append(step, *value);
        return;
    }
    replaceFrom(step, numRemoved, numKept + (value ? 1 : 0),
                [this, numKept, value](std::uint64_t i) -> const Value& { return i < numKept ? values_[i] : *value; });
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::appendNode(const Step& step,
                                           typename detail::ElementOf<Value>::type* node) requires(N >= TypeIdNode) {
    if (pinned_) {
        const Value value(node);
        replaceKeepingFront(step, values_.size(), values_.size(), &value);
        return;
    }
    append(step, node);
}

template <unsigned N>
template <class Source>
void StateArrayT<TypePrimT<N>>::append(const Step& step, Source&& source) {
    if (exprState_.getClass() && !updating_) [[unlikely]]
        throwBoundToExpr();
    // The old elements stay in place as the front of the new content, so
    // they are the removed ones of the signal as they stand: an append
    // copies none of them. Until the emission ends, a write takes the path
    // that builds the new content aside and leaves this vector to the
    // emission, and so does the destruction of the state.
    const std::uint64_t size = values_.size();
    values_.emplace_back(std::forward<Source>(source));
    this->stamp(step);
    SigReplaceData data;
    data.numRemoved = size;
    data.numInserted = size + 1;
    if (!size) {
        sigReplace_.emit(data);
        return;
    }
    Pinned pinned;
    struct Release {
        StateArrayT& state;
        Pinned& pinned;
        ~Release() {
            if (!pinned.taken) state.pinned_ = nullptr;
        }
    } release{*this, pinned};
    pinned_ = &pinned;
    data.removed = values_.data();
    sigReplace_.emit(data);
}

template <unsigned N>
template <class Source>
void StateArrayT<TypePrimT<N>>::replaceFrom(const Step& step, std::uint64_t numRemoved, std::uint64_t numInserted,
                                            Source elem) {
    if (exprState_.getClass() && !updating_) [[unlikely]]
        throwBoundToExpr();
    const std::uint64_t size = values_.size();
    if (numRemoved > size) [[unlikely]]
        throw ErrorOutOfRange(numRemoved, 0, size);
    if (numRemoved == numInserted) {
        // Nothing changes the vector while it is compared.
        Value* const stored = values_.data();
        std::uint64_t i = detail::firstChangedElement<N>(stored, elem, 0, numInserted);
        if (i == numInserted) return;
        // Node elements are weak pointers, each linked into its node under
        // the node's lock: with no slot to hand the removed elements to, only
        // the changed ones are relinked, in place. Their assignment cannot
        // fail, and a source among this state's own elements stands at or
        // after the element it replaces, so it is read before it changes.
        if constexpr (N >= TypeIdNode) {
            // Most states never had a slot: no call to count them.
            if ((!sigReplace_.hasState() || sigReplace_.getNumSlots() == 0) && !pinned_) {
                for (; i < numInserted; i = detail::firstChangedElement<N>(stored, elem, i + 1, numInserted))
                    stored[i] = elem(i);
                this->stamp(step);
                return;
            }
        }
    }
    // The new content is built aside and swapped in: nothing changes when
    // building fails, and the old vector, whose leading elements are the
    // removed ones, serves the slots as it is.
    std::vector<Value> old;
    old.reserve(size - numRemoved + numInserted);
    for (std::uint64_t i = 0; i < numInserted; ++i) old.emplace_back(elem(i));
    if (numRemoved < size) {
        auto tail = values_.begin() + std::ptrdiff_t(numRemoved);
        // An emission that reads the old vector in place reads all of it.
        if (pinned_)
            old.insert(old.end(), tail, values_.end());
        else
            old.insert(old.end(), std::make_move_iterator(tail), std::make_move_iterator(values_.end()));
    }
    values_.swap(old);
    const Value* removed = pinned_ ? unpin(old) : old.data();
    this->stamp(step);
    SigReplaceData data;
    data.numRemoved = numRemoved;
    data.removed = numRemoved ? removed : nullptr;
    data.numInserted = numInserted;
    sigReplace_.emit(data);
}

template <unsigned N>
std::uint64_t StateArrayT<TypePrimT<N>>::indexOf(const Ptr& ptr) const requires(N >= TypeIdNode) {
    // The node as this state's class: an element never holds another.
    using Target = typename Value::element_type;
    Ko::Class* key = nullptr;
    if (Ko::Class* obj = ptr.getClass())
        if (Target* target = dynamic_cast<Target*>(obj)) key = target;
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (values_[i].getClass() == key) return i;
    return ~std::uint64_t(0);
}

template <unsigned N>
bool StateArrayT<TypePrimT<N>>::isBoundToExpr() const noexcept {
    if (getNode().getImgOrigKey() == &getNode()) return exprState_.getClass() != nullptr;
    return isReadOnly();
}

template <unsigned N>
typename StateArrayT<TypePrimT<N>>::ExprState* StateArrayT<TypePrimT<N>>::getExprState() const noexcept {
    return static_cast<ExprState*>(exprState_.getClass());
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::bindExpr(RefT<BoundExpr> expr) {
    if (auto* bound = static_cast<BoundExpr*>(expr.getClass())) {
        const RefT<Sim::Type> type = bound->getType();
        auto* array = dynamic_cast<const TypeArray*>(type.getClass());
        if (!array || !array->getElemType())
            expr.reset(); // nothing to check the elements against: unbinds
        else if (!(getType() == *array))
            throw ErrorTypeMismatch(bound->getSrcRef(), type, getType());
    }
    if (!expr.getClass()) {
        setBoundExpr(nullptr);
        exprState_.reset();
        return;
    }
    exprState_ = RefT<ExprState>(new ExprState(this, expr));
    setBoundExpr(static_cast<BoundExpr*>(expr.getClass()));
    setUpdate();
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::copy(Node& node) const {
    new StateArrayT(node, *this);
}

template <unsigned N>
const Sim::Type& StateArrayT<TypePrimT<N>>::getType() const {
    return *Type::get();
}

template <unsigned N>
void StateArrayT<TypePrimT<N>>::update(Expr::Context& context) {
    if (updating_) return;
    LockBool lock(updating_);
    auto* bound = static_cast<BoundExpr*>(getBoundExpr());
    if (!bound) return; // unbound while it waited on the update list
    const Array array = bound->solve(context);
    const std::uint32_t num = array.getNum();
    // The elements are read in the layout of this state's element type: an
    // array of another one would be read as garbage.
    if (num && (!array.getElemType() || array.getElemType()->getId() != TypeId(N))) [[unlikely]]
        throw ErrorTypeMismatch(bound->getSrcRef(), array.getElemType(), *ElemType::get());
    const char* data = array.getData();
    replaceFrom(context.step, values_.size(), num, [data](std::uint64_t i) -> decltype(auto) {
        return Packed<Value>::read(data + i * Packed<Value>::size);
    });
}

} // namespace Ko::Tesu::Sim
