// Scalar states: one value of a primitive type (ids 0 to 30), written through
// one setter that skips unchanged values, stamps each change and signals it
// with the old value.
#pragma once

#include <koTesuSim/core/State.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koUtil/Signal.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Ko::Tesu::Sim {

template <class T>
class StateT;
template <class T, class>
class ExprT;
template <class S>
class ExprStateT;

namespace detail {

/// Equal as numbers and with the same sign: a NaN equals nothing, 0 and -0
/// differ.
template <class S>
inline bool sameNumber(S a, S b) noexcept {
    return a == b && std::signbit(a) == std::signbit(b);
}

/// Whether a write of `b` onto `a` of type N changes nothing.
template <unsigned N, class V>
inline bool sameValue(const V& a, const V& b) noexcept {
    if constexpr (N == 9 || N == 10) {
        return sameNumber(a, b);
    } else if constexpr (N >= 12 && N <= 21) {
        // Vectors, quaternions and matrices are plain runs of components,
        // single precision at even ids.
        using S = std::conditional_t<N % 2 == 0, float, double>;
        constexpr std::size_t n = sizeof(V) / sizeof(S);
        static_assert(n * sizeof(S) == sizeof(V));
        S ca[n], cb[n];
        std::memcpy(ca, &a, sizeof(V));
        std::memcpy(cb, &b, sizeof(V));
        for (std::size_t i = 0; i < n; ++i)
            if (!sameNumber(ca[i], cb[i])) return false;
        return true;
    } else if constexpr (N >= 22) {
        // A typed weak pointer only ever holds an object of its class.
        return a.getClass() == b.getClass();
    } else {
        return a == b;
    }
}

/// Whether a bound expression's cached value `b` equals the stored `a`
/// closely enough to leave the state alone: numbers equal in their own width
/// (0 equals -0, a NaN equals nothing), texts by content, node pointers by
/// object.
template <unsigned N, class V>
inline bool equalValue(const V& a, const V& b) noexcept {
    if constexpr (N == 11)
        return a == b;
    else if constexpr (N >= 22)
        return a.getClass() == b.getClass();
    else
        return valueEqual(a, b);
}

} // namespace detail

/// The state of type N. Numbers (ids 0 to 10) are passed and signalled by
/// value, every other value by constant reference.
///
/// Equality of a write with the stored value: integers and truth values as
/// numbers; floating-point numbers and their vectors, quaternions and
/// matrices component by component, equal as numbers and with the same
/// sign, so a NaN never equals anything and 0 differs from -0; texts by
/// content; node pointers by object.
template <unsigned N>
class StateT<TypePrimT<N>> : public State {
public:
    using Type = TypePrimT<N>;
    using Value = typename TypePrimT<N>::Value;
    static constexpr bool ByValue = N <= 10;
    /// How set takes a value.
    using Arg = std::conditional_t<ByValue, Value, const Value&>;

    /// Emitted after each change: the value it replaced. For ids 11 to 30
    /// the reference is to a copy that lives until every slot returned.
    struct SigSetData : SigVoidData {
        explicit SigSetData(Arg old) : oldValue(old) {}
        Arg oldValue;
    };

    /// The class of the expressions that the state follows.
    using BoundExpr = ExprT<TypePrimT<N>, void>;
    /// The link of a state to the expression that it follows.
    using ExprState = ExprStateT<StateT>;

    /// A state with its first value; a node pointer keeps the target only
    /// when it is of the type's node class. Throws as State does.
    StateT(Node& node, const char* name, bool readOnly, Arg value);
    /// A copy of `source` in another node: same name text and value,
    /// read-only exactly when `source` follows an expression, no slots.
    StateT(Node& node, const StateT& source);
    ~StateT() override;

    const Value& getValue() const noexcept { return value_; }

    /// Writes `value`: nothing happens when it equals the stored value;
    /// otherwise stores it, stamps the state with `step` (as setStep) and
    /// emits sigSet. Throws Sim::Error when the state follows an expression
    /// and the write does not come from its own update.
    void set(const Step& step, Arg value) { write(step, value); }
    /// set for a node pointer, from an owning reference to a node of the
    /// state's class: the stored pointer links to the node as it stands,
    /// where a weak pointer made of the reference would be linked, copied
    /// with the guard that a weak copy takes against its target dying on
    /// another thread, and unlinked again.
    template <class U>
    void set(const Step& step,
             const RefT<U>& node) requires(N >= 22 && std::is_convertible_v<U*, typename Value::element_type*>) {
        write(step, node);
    }
    /// set for a node pointer, from a node that the caller keeps alive for
    /// the call (one this thread reached through its own links): linked as
    /// it stands, as from an owning reference, without the guard of a weak
    /// copy against the node dying on another thread.
    template <class U>
    void set(const Step& step, U& node) requires(N >= 22 && std::is_convertible_v<U*, typename Value::element_type*>) {
        write(step, static_cast<typename Value::element_type*>(&node));
    }

    /// Whether the state follows an expression; on an image node, whether
    /// the state it mirrors did when it was copied.
    bool isBoundToExpr() const noexcept;
    /// The link to the bound expression; null while unbound.
    ExprState* getExprState() const noexcept;

    /// Binds the state to `expr`, or unbinds it when `expr` is empty (also
    /// after a conversion from an expression of another type). The state is
    /// queued for update unless the expression is unmarked and its cached
    /// value equals the state's value (numbers as numbers, so 0 equals -0 and
    /// a NaN equals nothing).
    void bindExpr(const RefT<BoundExpr>& expr);

    void copy(Node& node) const override;
    const Sim::Type& getType() const override;
    void update(Expr::Context& context) override;

private:
    template <class Source>
    void write(const Step& step, const Source& value) {
        if (exprState_.getClass() && !updating_) [[unlikely]]
            throwBoundToExpr();
        if constexpr (std::is_same_v<Source, Value>) {
            if (detail::sameValue<N>(value_, value)) return;
        } else if constexpr (std::is_pointer_v<Source>) {
            if (value_.getClass() == static_cast<const Ko::Class*>(value)) return;
        } else if (value_.getClass() == value.getClass()) {
            return;
        }
        if (!sigSet.hasState()) {
            // Most states are never watched: neither the old value nor the
            // record of an emission that would call nothing is made.
            value_ = value;
            this->stamp(step);
            return;
        }
        // Moved, not copied: a node pointer then takes the stored one's
        // place in its target's list instead of linking in beside it, one
        // lock and one neighbour record fewer.
        Value old(std::move(value_));
        value_ = value;
        this->stamp(step);
        SigSetData data(old);
        sigSet.emit(data);
    }

    Value value_;
    RefT<ExprState> exprState_;

public:
    /// Destroyed first, so no slot sees a half-destroyed state.
    SignalT<SigSetData> sigSet;
};

#define KO_TESU_SIM_EXTERN(N) extern template class StateT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
