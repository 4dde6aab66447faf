// The template bodies of the arithmetic operator nodes. Every class is a
// thin instance: its solves call one routine that solves the operands and
// caches what the family's operation makes of them, so a class costs little
// more than its virtual table. The sources of the families instantiate them.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include "internal/ExprHoldersImpl.h"
#include "operators/OperatorRules.h"

#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace Ko::Tesu::Sim::detail {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "floating nodes compute as IEEE 754 binary32 and binary64");
static_assert(FLT_EVAL_METHOD == 0, "float sums and products must round to float, not to a wider type");

/// Whether Op solves the left operand of type A (a value class) before
/// the right one: where it says so through its `leftFirst<A>`; the right
/// one first by default.
template <class Op, class A>
constexpr bool solvesLeftFirst() {
    if constexpr (requires { Op::template leftFirst<A>; })
        return Op::template leftFirst<A>;
    else
        return false;
}

/// The solve of the operator nodes, a friend of each class.
struct OperatorAccess {
    /// The cached value while `node` is not marked; else the right operand
    /// is solved, then the left one, and Op of both is cached. An operand
    /// or the operation that throws leaves the node marked with its previous
    /// value.
    template <class Op, class Node, class S>
    static typename Node::Result solve2(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        using A = std::remove_cvref_t<decltype(node.arg0().solve(s))>;
        // Two statements: with two throwing operands the error of the one
        // solved first is the one the caller sees, on every compiler.
        if constexpr (solvesLeftFirst<Op, A>()) {
            const auto& a = node.arg0().solve(s);
            const auto& b = node.arg1().solve(s);
            node.value_ = Op::apply(a, b, node);
        } else {
            const auto& b = node.arg1().solve(s);
            const auto& a = node.arg0().solve(s);
            node.value_ = Op::apply(a, b, node);
        }
        node.clearModified();
        return node.value_;
    }

    /// The same over one operand.
    template <class Op, class Node, class S>
    static typename Node::Result solve1(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        node.value_ = Op::apply(node.arg0().solve(s), node);
        node.clearModified();
        return node.value_;
    }
};

template <class I>
inline constexpr bool isInteger = std::is_integral_v<I> && !std::is_same_v<I, bool>;

// Integers wrap modulo 2^32 or 2^64: signed values are added, subtracted,
// multiplied and negated in the unsigned type of their width, where C++
// defines the wrap, and converted back, which C++20 defines as modular.
template <class I>
I wrapAdd(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return I(U(a) + U(b));
}
template <class I>
I wrapSub(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return I(U(a) - U(b));
}
template <class I>
I wrapMul(I a, I b) {
    using U = std::make_unsigned_t<I>;
    return I(U(a) * U(b));
}
template <class I>
I wrapNeg(I a) {
    using U = std::make_unsigned_t<I>;
    return I(U(0) - U(a));
}

/// a + b.
struct OpAdd {
    template <class V>
    static V apply(const V& a, const V& b, const Expr&) {
        if constexpr (isInteger<V>)
            return wrapAdd(a, b);
        else
            return a + b;
    }
};

/// a - b.
struct OpSub {
    template <class V>
    static V apply(const V& a, const V& b, const Expr&) {
        if constexpr (isInteger<V>)
            return wrapSub(a, b);
        else
            return a - b;
    }
};

/// a · b: numbers, scaling on either side (each component times the
/// number), the Hamilton product, matrix times column vector and the matrix
/// product, the last three as koMath3d's products compute them.
struct OpMul {
    template <class A, class B>
    static auto apply(const A& a, const B& b, const Expr&) {
        if constexpr (isInteger<A>)
            return wrapMul(a, b);
        else if constexpr (std::is_floating_point_v<A> && !std::is_floating_point_v<B>)
            return b * a;
        else
            return a * b;
    }
};

/// s / v: the number divided by each component, one division each.
template <class C>
Vector2T<C> divideBy(C s, const Vector2T<C>& v) {
    return {s / v.x, s / v.y};
}
template <class C>
Vector3T<C> divideBy(C s, const Vector3T<C>& v) {
    return {s / v.x, s / v.y, s / v.z};
}
template <class C>
Vector4T<C> divideBy(C s, const Vector4T<C>& v) {
    return {s / v.x, s / v.y, s / v.z, s / v.w};
}
/// Four independent components: not the number times the inverse.
template <class C>
QuaternionT<C> divideBy(C s, const QuaternionT<C>& q) {
    return {s / q.w, s / q.x, s / q.y, s / q.z};
}

/// a / b: integers truncate toward zero; a zero divisor throws and the
/// most negative value divided by -1 wraps to itself, which the hardware
/// would trap. Floating values divide by IEEE 754 (a zero divisor gives an
/// infinity or NaN); a vector or quaternion divides each component by the
/// number, never multiplying by its reciprocal, and a number divided by one
/// divides the number by each component.
struct OpDiv {
    template <class A, class B>
    static auto apply(const A& a, const B& b, const Expr& node) {
        if constexpr (isInteger<A>) {
            if (b == 0) throwDivByZero(node);
            if constexpr (std::is_signed_v<A>)
                if (b == -1) return wrapNeg(a);
            return A(a / b);
        } else if constexpr (std::is_floating_point_v<A> && !std::is_floating_point_v<B>) {
            return divideBy(a, b);
        } else if constexpr (std::is_same_v<A, QuaternionT<B>>) {
            return A(a.w / b, a.x / b, a.y / b, a.z / b);
        } else {
            return a / b;
        }
    }
};

/// a % b of integers: a - b·q with q the quotient truncated toward zero,
/// so a signed remainder has the dividend's sign; a zero divisor throws, and
/// the remainder by -1 is 0 (the hardware would trap the most negative
/// value).
struct OpMod {
    template <class I>
    static I apply(I a, I b, const Expr& node) {
        if (b == 0) throwDivByZero(node);
        if constexpr (std::is_signed_v<I>)
            if (b == -1) return 0;
        return I(a % b);
    }
};

/// -a: integers wrap (the most negative value gives itself); floating
/// values, vectors and quaternions flip the sign of every component, as
/// IEEE 754 negation does (0 gives -0, a NaN keeps its payload).
struct OpNeg {
    template <class V>
    static V apply(const V& a, const Expr&) {
        if constexpr (isInteger<V>)
            return wrapNeg(a);
        else
            return -a;
    }
};

// The bit operators: every bit of the width takes part.
struct OpBitAnd {
    template <class I>
    static I apply(I a, I b, const Expr&) {
        return I(a & b);
    }
};
struct OpBitOr {
    template <class I>
    static I apply(I a, I b, const Expr&) {
        return I(a | b);
    }
};
struct OpBitXor {
    template <class I>
    static I apply(I a, I b, const Expr&) {
        return I(a ^ b);
    }
};
struct OpBitNot {
    template <class I>
    static I apply(I a, const Expr&) {
        return I(~a);
    }
};

/// The count of a shift reduced modulo the width of I (its low five or six
/// bits, a negative count's two's complement included): a shift by the
/// width or more is undefined in C++.
template <class I>
unsigned shiftCount(I count) {
    return unsigned(std::make_unsigned_t<I>(count) & (sizeof(I) * 8 - 1));
}

/// a << b: in the unsigned type of the width, where bits shifted out are
/// lost, and converted back modulo 2^width.
struct OpShL {
    template <class I>
    static I apply(I a, I b, const Expr&) {
        using U = std::make_unsigned_t<I>;
        return I(U(U(a) << shiftCount(b)));
    }
};

/// a >> b: arithmetic for the signed types (C++20 defines it so), logical
/// for the unsigned ones.
struct OpShR {
    template <class I>
    static I apply(I a, I b, const Expr&) {
        return I(a >> shiftCount(b));
    }
};

/// a == b: IEEE 754 equality for floating values and their components,
/// identity for node and function pointers, the values' own operator==
/// for the others. Float and Double solve the left operand first.
struct OpEq {
    template <class V>
    static constexpr bool leftFirst = std::is_floating_point_v<V>;

    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return a == b;
    }
};

/// a != b: not a == b, so a NaN differs from itself.
struct OpNEq {
    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return !(a == b);
    }
};

// The orderings: IEEE 754 ordered comparisons of floating values (false
// with a NaN), integers in the order of their own type, strings by
// std::string's compare, whose char_traits<char> take bytes as unsigned
// char and which counts a zero byte as any other.
struct OpLT {
    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return a < b;
    }
};
struct OpLE {
    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return a <= b;
    }
};
struct OpGT {
    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return a > b;
    }
};
struct OpGE {
    template <class V>
    static bool apply(const V& a, const V& b, const Expr&) {
        return a >= b;
    }
};

} // namespace Ko::Tesu::Sim::detail

/// The members of a two-operand operator class NAME over the operation OP
/// but the copy: constructors, destructor and both solves.
#define KO_TESU_SIM_DEFINE_OPERATOR2_SOLVES(NAME, OP)                                           \
    template <class R, class A, class B>                                                        \
    NAME<R, A, B>::NAME(const SrcRef& srcRef, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b) \
        : Expr2T<R, A, B>(srcRef, a, b) {}                                                      \
    template <class R, class A, class B>                                                        \
    NAME<R, A, B>::NAME(const SrcRef& srcRef, RefT<ExprT<A>>&& a, RefT<ExprT<B>>&& b)           \
        : Expr2T<R, A, B>(srcRef, std::move(a), std::move(b)) {}                                \
    template <class R, class A, class B>                                                        \
    NAME<R, A, B>::~NAME() = default;                                                           \
    template <class R, class A, class B>                                                        \
    typename NAME<R, A, B>::Result NAME<R, A, B>::solve(const Step& step) {                     \
        return detail::OperatorAccess::solve2<OP>(*this, step);                                 \
    }                                                                                           \
    template <class R, class A, class B>                                                        \
    typename NAME<R, A, B>::Result NAME<R, A, B>::solve(Expr::Context& context) {               \
        return detail::OperatorAccess::solve2<OP>(*this, context);                              \
    }

/// The members of a two-operand operator class NAME over the operation OP;
/// newInstance copies the left operand, then the right one.
#define KO_TESU_SIM_DEFINE_OPERATOR2(NAME, OP)                                                \
    KO_TESU_SIM_DEFINE_OPERATOR2_SOLVES(NAME, OP)                                             \
    template <class R, class A, class B>                                                      \
    NAME<R, A, B>::NAME(const NAME& src, const Expr::Map& map) : Expr2T<R, A, B>(src, map) {} \
    template <class R, class A, class B>                                                      \
    RefT<Expr> NAME<R, A, B>::newInstance(const Expr::Map& map) const {                       \
        return RefT<Expr>(new NAME(*this, map));                                              \
    }

/// The members of a one-operand operator class NAME over the operation OP.
#define KO_TESU_SIM_DEFINE_OPERATOR1(NAME, OP)                                                         \
    template <class R, class A>                                                                        \
    NAME<R, A>::NAME(const SrcRef& srcRef, const RefT<ExprT<A>>& a) : Expr1T<R, A>(srcRef, a) {}       \
    template <class R, class A>                                                                        \
    NAME<R, A>::NAME(const SrcRef& srcRef, RefT<ExprT<A>>&& a) : Expr1T<R, A>(srcRef, std::move(a)) {} \
    template <class R, class A>                                                                        \
    NAME<R, A>::NAME(const NAME& src, const Expr::Map& map) : Expr1T<R, A>(src, map) {}                \
    template <class R, class A>                                                                        \
    NAME<R, A>::~NAME() = default;                                                                     \
    template <class R, class A>                                                                        \
    RefT<Expr> NAME<R, A>::newInstance(const Expr::Map& map) const {                                   \
        return RefT<Expr>(new NAME(*this, map));                                                       \
    }                                                                                                  \
    template <class R, class A>                                                                        \
    typename NAME<R, A>::Result NAME<R, A>::solve(const Step& step) {                                  \
        return detail::OperatorAccess::solve1<OP>(*this, step);                                        \
    }                                                                                                  \
    template <class R, class A>                                                                        \
    typename NAME<R, A>::Result NAME<R, A>::solve(Expr::Context& context) {                            \
        return detail::OperatorAccess::solve1<OP>(*this, context);                                     \
    }
