// The scalar mathematical built-ins: each class against the same C library
// call made at run time, bit for bit, over the special values and the
// cases of its kind; the integer absolute value.
#include <koTesuSim/calls/ExprFuncMath.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::LeafT;
using TestSupport::SimSink;
using TestSupport::testManager;

/// Bit for bit, any NaN matching any NaN.
template <class V>
bool same(V a, V b) {
    // NaNs may differ in sign and payload, so they are matched before the bits are compared.
    if (std::isnan(a) && std::isnan(b)) return true;
    using Bits = std::conditional_t<sizeof(V) == 8, std::uint64_t, std::uint32_t>;
    // Comparing bits tells +0 from -0, which the == operator takes as equal, and allows no
    // rounding difference. V must be a type of 4 or 8 bytes for the cast to compile.
    return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

// The common form of a node's solve and of the library call: all arguments in one vector, so that
// functions of one and of two arguments fit the same table.
template <class V>
using Fn = std::function<V(const std::vector<V>&)>;

/// The value of built-in class C over leaves holding `args`, through both
/// entry points (which must agree), with nothing reported.
template <class C, class V>
V solveNode(const std::vector<V>& args) {
    // The leaves have the value type of the class under test, double or else float, so no
    // conversion comes between an argument and the function.
    constexpr unsigned N = std::is_same_v<V, double> ? TypeIdDouble : TypeIdFloat;
    SimSink sink;
    std::vector<RefT<Expr>> leaves;
    for (V a : args) leaves.push_back(RefT<Expr>(new LeafT<N>(a)));
    const RefT<C> node(new C(testManager(), SrcRef(), leaves, sink.errors));
    // A second node over the same leaves for the other entry point, so that its result cannot be a
    // value stored by the first solve.
    const RefT<C> other(new C(testManager(), SrcRef(), leaves, sink.errors));
    EXPECT_EQ(0u, sink.errors.getNum());
    const V value = node->solve(Step());
    Expr::Context context{&testManager(), Step(), Time()};
    EXPECT_TRUE(same(value, other->solve(context)));
    return value;
}

// One built-in with its two ways to a value. The arity tells runRows whether to pass single values
// or pairs; both functions index the vector without checking its size.
template <class V>
struct MathRow {
    std::string name;
    unsigned arity;
    Fn<V> node;
    Fn<V> oracle; //!< the library call, its inputs read through volatile
};

// The type of the function pointer selects between this overload and the one for two arguments,
// and with V given it also settles which version of an overloaded library name is meant.
template <class C, class V>
MathRow<V> row(const std::string& name, V (*f)(V)) {
    // Reading the input through volatile keeps the compiler from working out the library call in
    // advance, so both sides are computed at run time.
    return {name, 1, &solveNode<C, V>, [f](const std::vector<V>& a) {
                volatile V x = a[0];
                return f(x);
            }};
}
template <class C, class V>
MathRow<V> row(const std::string& name, V (*f)(V, V)) {
    return {name, 2, &solveNode<C, V>, [f](const std::vector<V>& a) {
                volatile V x = a[0], y = a[1];
                return f(x, y);
            }};
}

// The oracle is the C library's function of the script name, named here
// again: the table of the classes must not be its own oracle.
std::vector<MathRow<double>> doubleRows() {
    return {
        row<ExprFuncACos, double>("acos", &::acos),    row<ExprFuncASin, double>("asin", &::asin),
        row<ExprFuncATan, double>("atan", &::atan),    row<ExprFuncATan2, double>("atan2", &::atan2),
        row<ExprFuncCeil, double>("ceil", &::ceil),    row<ExprFuncCos, double>("cos", &::cos),
        row<ExprFuncCosH, double>("cosh", &::cosh),    row<ExprFuncExp, double>("exp", &::exp),
        row<ExprFuncFAbs, double>("fabs", &::fabs),    row<ExprFuncFloor, double>("floor", &::floor),
        row<ExprFuncFMod, double>("fmod", &::fmod),    row<ExprFuncLog, double>("log", &::log),
        row<ExprFuncLog10, double>("log10", &::log10), row<ExprFuncPow, double>("pow", &::pow),
        row<ExprFuncRound, double>("round", &::round), row<ExprFuncSin, double>("sin", &::sin),
        row<ExprFuncSinH, double>("sinh", &::sinh),    row<ExprFuncSqrt, double>("sqrt", &::sqrt),
        row<ExprFuncTan, double>("tan", &::tan),       row<ExprFuncTanH, double>("tanh", &::tanh),
        row<ExprFuncTrunc, double>("trunc", &::trunc),
    };
}
// The same list in float, with the library's own float functions as oracle. Going through the
// double functions and rounding afterwards could differ in the last bit, which the comparison
// would notice.
std::vector<MathRow<float>> floatRows() {
    return {
        row<ExprFuncACosF, float>("acosf", &::acosf),    row<ExprFuncASinF, float>("asinf", &::asinf),
        row<ExprFuncATanF, float>("atanf", &::atanf),    row<ExprFuncATan2F, float>("atan2f", &::atan2f),
        row<ExprFuncCeilF, float>("ceilf", &::ceilf),    row<ExprFuncCosF, float>("cosf", &::cosf),
        row<ExprFuncCosHF, float>("coshf", &::coshf),    row<ExprFuncExpF, float>("expf", &::expf),
        row<ExprFuncFAbsF, float>("fabsf", &::fabsf),    row<ExprFuncFloorF, float>("floorf", &::floorf),
        row<ExprFuncFModF, float>("fmodf", &::fmodf),    row<ExprFuncLogF, float>("logf", &::logf),
        row<ExprFuncLog10F, float>("log10f", &::log10f), row<ExprFuncPowF, float>("powf", &::powf),
        row<ExprFuncRoundF, float>("roundf", &::roundf), row<ExprFuncSinF, float>("sinf", &::sinf),
        row<ExprFuncSinHF, float>("sinhf", &::sinhf),    row<ExprFuncSqrtF, float>("sqrtf", &::sqrtf),
        row<ExprFuncTanF, float>("tanf", &::tanf),       row<ExprFuncTanHF, float>("tanhf", &::tanhf),
        row<ExprFuncTruncF, float>("truncf", &::truncf),
    };
}

/// ±0, ±∞, NaN and the values of the functions' edge cases.
template <class V>
std::vector<V> inputs() {
    const V inf = std::numeric_limits<V>::infinity();
    // Negative zero is made by negating a V, since an integer -0 would lose the sign. The halves
    // such as 2.5 and -2.5 are ties for rounding, 2 lies outside the domain of acos and asin, and
    // 1000 and -1000 drive exp to overflow and underflow. The third is divided in V, so it is
    // rounded to the type under test.
    return {V(0),     -V(0),   inf,     -inf,        std::numeric_limits<V>::quiet_NaN(),
            V(1),     V(-1),   V(2),    V(0.5),      V(2.5),
            V(-2.5),  V(0.49), V(-2.7), V(5.5),      V(-5.5),
            V(10),    V(9),    V(-8),   V(1) / V(3), V(1000),
            V(-1000), V(0.1)};
}

// Functions of one argument are checked with each of the 22 inputs, functions of two with all 22 *
// 22 = 484 ordered pairs, so that special values meet each other in both positions.
template <class V>
void runRows(const std::vector<MathRow<V>>& rows) {
    const std::vector<V> values = inputs<V>();
    for (const MathRow<V>& r : rows) {
        SCOPED_TRACE(r.name);
        for (V x : values) {
            if (r.arity == 1) {
                EXPECT_TRUE(same(r.oracle({x}), r.node({x}))) << x;
                continue;
            }
            for (V y : values) EXPECT_TRUE(same(r.oracle({x, y}), r.node({x, y}))) << x << ", " << y;
        }
    }
}

TEST(ExprFuncMath, DoubleClassesCallTheDoubleFunctions) { runRows(doubleRows()); }

TEST(ExprFuncMath, FloatClassesCallTheFloatFunctions) { runRows(floatRows()); }

// Here the expected values are written out instead of taken from the library, which also catches a
// row whose class and oracle name the same wrong function. Examples: fmod keeps the sign of the
// dividend, so -5.5 and 2 leave -1.5; round takes ties away from zero, so -2.5 becomes -3; a
// negative base with a fractional exponent gives NaN.
TEST(ExprFuncMath, EdgeCases) {
    const double inf = std::numeric_limits<double>::infinity(), pi = std::numbers::pi;
    struct Case {
        Fn<double> f;
        std::vector<double> args;
        double expected; //!< NaN: a NaN
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {solveNode<ExprFuncATan2, double>, {1, 0}, pi / 2},   {solveNode<ExprFuncATan2, double>, {0, -1}, pi},
        {solveNode<ExprFuncFMod, double>, {5.5, 2}, 1.5},     {solveNode<ExprFuncFMod, double>, {-5.5, 2}, -1.5},
        {solveNode<ExprFuncFMod, double>, {1, 0}, nan},       {solveNode<ExprFuncPow, double>, {2, 10}, 1024},
        {solveNode<ExprFuncPow, double>, {9, 0.5}, 3},        {solveNode<ExprFuncPow, double>, {0, -1}, inf},
        {solveNode<ExprFuncPow, double>, {-8, 1.0 / 3}, nan}, {solveNode<ExprFuncRound, double>, {2.5}, 3},
        {solveNode<ExprFuncRound, double>, {-2.5}, -3},       {solveNode<ExprFuncRound, double>, {0.49}, 0},
        {solveNode<ExprFuncTrunc, double>, {-2.7}, -2},       {solveNode<ExprFuncFloor, double>, {-2.5}, -3},
        {solveNode<ExprFuncCeil, double>, {-2.5}, -2},        {solveNode<ExprFuncACos, double>, {2}, nan},
        {solveNode<ExprFuncASin, double>, {2}, nan},          {solveNode<ExprFuncSqrt, double>, {-1}, nan},
        {solveNode<ExprFuncLog, double>, {-1}, nan},          {solveNode<ExprFuncLog, double>, {0}, -inf},
        {solveNode<ExprFuncLog10, double>, {0}, -inf},        {solveNode<ExprFuncExp, double>, {1000}, inf},
        {solveNode<ExprFuncExp, double>, {-1000}, 0},         {solveNode<ExprFuncFAbs, double>, {-0.0}, 0.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The comparison is by bits, so the sign of a zero counts: fabs of -0.0 passes only if it
        // returns +0.0.
        EXPECT_TRUE(same(cases[i].expected, cases[i].f(cases[i].args))) << cases[i].f(cases[i].args);
    }
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(float(pi / 2), (solveNode<ExprFuncATan2F, float>({1, 0})));
    EXPECT_EQ(float(pi), (solveNode<ExprFuncATan2F, float>({0, -1})));
    EXPECT_EQ(1.25f, (solveNode<ExprFuncFAbsF, float>({-1.25f})));
}

// INT32_MIN has no positive counterpart in int32, as 2147483648 is one more than INT32_MAX, and
// the node is expected to return it unchanged. Its neighbour INT32_MIN + 1 is the lowest value
// that has one, namely INT32_MAX.
TEST(ExprFuncMath, IntegerAbsolute) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {-5, 5}, {5, 5}, {0, 0}, {INT32_MIN, INT32_MIN}, {INT32_MIN + 1, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    for (const auto& [x, expected] : cases) {
        SimSink sink;
        const RefT<ExprFuncAbs> node(
            new ExprFuncAbs(testManager(), SrcRef(), {RefT<Expr>(new LeafT<TypeIdInt32>(x))}, sink.errors));
        EXPECT_EQ(expected, node->solve(Step())) << x;
    }
    // A double argument is converted to int32 first.
    SimSink sink;
    const RefT<ExprFuncAbs> node(
        new ExprFuncAbs(testManager(), SrcRef(), {RefT<Expr>(new LeafT<TypeIdDouble>(-3.7))}, sink.errors));
    // The conversion cuts -3.7 to -3 before the sign is dropped; rounding, or taking the absolute
    // value first and then rounding, would give 4.
    EXPECT_EQ(3, node->solve(Step()));
}

} // namespace
} // namespace Ko::Tesu::Sim
