// Array states: a sequence of elements of one primitive type (ids 0 to 30
// except 28), kept in a vector of their own, changed through one writer
// that skips unchanged content, stamps each change and signals it with the
// removed elements.
#pragma once

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

template <class T>
class StateArrayT;

namespace detail {
/// The node class of a node element; void for the other elements.
template <class V>
struct ElementOf {
    using type = void;
};
template <class T>
struct ElementOf<PtrT<T>> {
    using type = T;
};
} // namespace detail

/// Calls X(N) for every element type id of the array states: 0 to 30 except
/// 28 (there is no array state of port drivers).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
    X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(29) X(30)
// clang-format on

/// The array state of element type N. Its elements lie in one contiguous
/// vector; bool elements are one byte each and keep the byte they were
/// given, node elements are weak pointers that read null once their node is
/// gone.
///
/// Element equality in replace: truth values as true or false, integers as
/// numbers, floating-point numbers (also in vectors, quaternions and
/// matrices) equal as numbers and with the same sign, so a NaN never equals
/// anything and 0 differs from -0; texts by content; node pointers by object.
template <unsigned N>
class StateArrayT<TypePrimT<N>> : public State {
public:
    static_assert(N < NumTypePrim && N != TypeIdPortDrv);

    using Type = TypeArrayT<TypePrimT<N>>;
    using ElemType = TypePrimT<N>;
    /// One element.
    using Value = typename TypePrimT<N>::Value;
    /// The class of the expressions that the state follows.
    using BoundExpr = ExprT<TypeArray, void>;
    /// The link of a state to the expression that it follows.
    using ExprState = ExprStateT<StateArrayT>;

    /// Emitted after each change. The new elements stand in the state at
    /// index to index + numInserted - 1; `removed` points to the elements
    /// they replaced, in their old order, which stay as they are until every
    /// slot returned, whatever the slots write or destroy: a copy, or after
    /// an append the state's own elements in front of the new one (then
    /// `removed` is the address of the first element).
    struct SigReplaceData : SigVoidData {
        std::uint64_t index = 0;        //!< always 0: writes replace from the front
        std::uint64_t numRemoved = 0;   //!< elements removed from index on
        const Value* removed = nullptr; //!< the removed elements; null when none
        std::uint64_t numInserted = 0;  //!< elements that now stand from index on
    };

    /// A state holding a copy of `values`. Throws as State does.
    StateArrayT(Node& node, const char* name, bool readOnly, const std::vector<Value>& values = {});
    /// A state holding a copy of the `num` elements at `values`.
    StateArrayT(Node& node, const char* name, bool readOnly, std::uint64_t num, const Value* values);
    /// A copy of `source` in another node: same name text and elements,
    /// read-only exactly when `source` follows an expression, no slots.
    StateArrayT(Node& node, const StateArrayT& source);
    ~StateArrayT() override;

    const std::vector<Value>& getValues() const noexcept { return values_; }
    SignalT<SigReplaceData>& getSigReplace() noexcept { return sigReplace_; }
    const SignalT<SigReplaceData>& getSigReplace() const noexcept { return sigReplace_; }

    /// Replaces the first `numRemoved` elements by the `numInserted` ones at
    /// `values` (null when there are none). Nothing happens when both counts
    /// are equal and so are the elements; otherwise the state is stamped with
    /// `step` (as setStep) and sigReplace is emitted. Throws Sim::Error when
    /// the state follows an expression and the write does not come from its
    /// own update, and Ko::ErrorOutOfRange when `numRemoved` exceeds the
    /// number of elements; either way nothing changes.
    void replace(const Step& step, std::uint64_t numRemoved, std::uint64_t numInserted, const Value* values);
    /// Replaces the whole content by `values`.
    void set(const Step& step, const std::vector<Value>& values) {
        replace(step, values_.size(), values.size(), values.empty() ? nullptr : values.data());
    }

    /// Replaces the first `numRemoved` elements by the first `numKept` of
    /// them (`numKept` at most `numRemoved`) followed by `*value` unless
    /// `value` is null: the same write as replace with that content, its
    /// signal included, for the one-element writes (erase, insert, set at a
    /// position). The kept elements are read in place instead of from a copy,
    /// which would link and unlink each weak pointer once more.
    void replaceKeepingFront(const Step& step, std::uint64_t numRemoved, std::uint64_t numKept, const Value* value);

    /// Appends a pointer to `*node`, a node of the state's class: the same
    /// write as replaceKeepingFront with a pointer to it at the end, the
    /// element made in its place with one link under the node's lock, where
    /// a pointer made for the call would be linked, copied with the guard
    /// that a weak copy takes against its target dying on another thread,
    /// and unlinked again.
    void appendNode(const Step& step, typename detail::ElementOf<Value>::type* node) requires(N >= TypeIdNode);

    /// The position of the first element that points to the same node as
    /// `ptr` (a weak pointer of any node class) taken as this state's node
    /// class; an element that reads null matches an empty pointer and one to
    /// a node of another class. All bits set when none matches.
    std::uint64_t indexOf(const Ptr& ptr) const requires(N >= TypeIdNode);

    /// Whether the state follows an expression; on an image node, whether
    /// the state it mirrors did when it was copied.
    bool isBoundToExpr() const noexcept;
    /// The link to the bound expression; null while unbound.
    ExprState* getExprState() const noexcept;

    /// Binds the state to `expr`, or unbinds it when `expr` is empty or its
    /// type has no element type; a bound state is queued for update whatever
    /// the expression's value. Throws ErrorTypeMismatch, and changes
    /// nothing, when the expression's element type is another.
    void bindExpr(RefT<BoundExpr> expr);

    void copy(Node& node) const override;
    const Sim::Type& getType() const override;
    void update(Expr::Context& context) override;

private:
    /// Where the elements go that an emission reads in place as its removed
    /// ones, when a write or the destruction of the state comes before the
    /// emission ends: they stay there, unchanged, until it ends.
    struct Pinned {
        std::vector<Value> values;
        bool taken = false;
    };

    template <class Source>
    void replaceFrom(const Step& step, std::uint64_t numRemoved, std::uint64_t numInserted, Source elem);
    /// Appends the element made of `source`, while no emission reads the
    /// elements in place.
    template <class Source>
    void append(const Step& step, Source&& source);
    /// Hands the old vector, which an emission still reads, to that emission.
    const Value* unpin(std::vector<Value>& old) noexcept;

    std::vector<Value> values_;
    RefT<ExprState> exprState_;
    /// Set while an emission reads its removed elements as the front of
    /// values_: values_ is then never changed in place.
    Pinned* pinned_ = nullptr;
    /// Destroyed first, so no slot sees a half-destroyed state.
    SignalT<SigReplaceData> sigReplace_;
};

#define KO_TESU_SIM_EXTERN(N) extern template class StateArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
