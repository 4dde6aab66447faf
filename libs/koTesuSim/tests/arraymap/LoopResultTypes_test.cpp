// Folds and maps of each of the 35 result types against plain C++: the fold
// gives what std::accumulate gives with the same function over a vector of
// the same values, the map what std::transform gives.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "internal/NewExprFold.h"
#include "support/BinaryNodes.h"
#include "support/SimSink.h"
#include "support/TestValues.h"
#include "support/TypedValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::blockOf;
using TestSupport::ClassOf;
using TestSupport::SimSink;
using TestSupport::Values;
using TestSupport::variable;

/// The array literal of `values`, elements of type `type`.
template <class T>
RefT<Expr> literal(const RefT<Type>& type, const std::vector<typename ExprT<T>::Value>& values, SimSink& sink) {
    std::vector<RefT<Expr>> elements;
    // Each element is a node of its own holding one value, so the array is assembled from solved
    // elements.
    for (const auto& v : values) elements.push_back(variable<T>(type, v));
    return newExprConstArray(SrcRef(), RefT<TypeArray>(new TypeArray(type)), elements, sink.errors);
}

template <unsigned N>
void checkFold() {
    using T = ClassOf<N>;
    using V = typename ExprT<T>::Value;
    SCOPED_TRACE(N);
    Values<N> vals;
    // b stands at two places between other values, so the branch that returns the accumulator is
    // taken in mid-run. With three distinct values and the start c, the accumulator goes a, a, c,
    // c, a.
    const std::vector<V> values{vals.a(), vals.b(), vals.c(), vals.b(), vals.a()};
    SimSink sink;

    // acc, x -> x unless x is b, then acc: the result depends on the order
    // and on the accumulator.
    using Body = TestSupport::BinaryT<T, T, T>;
    // The state is shared by the body node and this test: the node calls fn through it, and the
    // test reads the call count from it afterwards.
    auto state = std::make_shared<typename Body::State>();
    const V b = vals.b();
    state->fn = [b](const V& acc, const V& x) { return x == b ? acc : x; };
    // The same two parameter nodes go into the function's parameter list and into its body; that
    // identity is what lets the body see the values bound for each element.
    const RefT<Expr> acc = newExprParam(SrcRef(), vals.type(), sink.errors);
    const RefT<Expr> x = newExprParam(SrcRef(), vals.type(), sink.errors);
    const RefT<Func> f(
        new Func(SrcRef(), vals.type(), {acc, x},
                 RefT<Expr>(new Body(RefT<T>(vals.type()), RefT<ExprT<T>>(acc), RefT<ExprT<T>>(x), state))));
    const V init = vals.c();
    // Argument 0 is the start value and argument 1 the array, so {1} names the position to run
    // over and 0 the position of the accumulator.
    const RefT<Expr> node =
        newExprFold(SrcRef(), RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(f))),
                    {variable<T>(vals.type(), init), literal<T>(vals.type(), values, sink)}, {1}, 0, sink.errors);
    // Fatal on purpose: the static cast below is valid only if the node has the class for T.
    ASSERT_TRUE(dynamic_cast<ExprFoldT<T>*>(node.get()));
    EXPECT_TRUE(sink.reported.empty());
    const V& result = static_cast<ExprT<T>&>(*node).solve(Step());
    // std::accumulate calls fn directly, and the lambda does not touch the call count, so the
    // count checked below comes from the fold node alone.
    const V expected = std::accumulate(values.begin(), values.end(), init, state->fn);
    EXPECT_TRUE(result == expected);
    // Stricter than ==: an equal value whose blockOf differs still fails.
    EXPECT_EQ(blockOf(expected), blockOf(result));
    // One call for each element, five in all; an extra or skipped evaluation would show here.
    EXPECT_EQ(values.size(), state->calls);
}

template <unsigned N>
void checkMap() {
    using T = ClassOf<N>;
    using V = typename ExprT<T>::Value;
    SCOPED_TRACE(N);
    Values<N> vals;
    const std::vector<V> values{vals.a(), vals.b(), vals.c(), vals.b(), vals.a()};
    SimSink sink;

    // x, k -> k when x is b, else x; k bound.
    using Body = TestSupport::BinaryT<T, T, T>;
    auto state = std::make_shared<typename Body::State>();
    const V b = vals.b();
    const V k = vals.c();
    // With k = c, and a different from b, the input a, b, c, b, a becomes a, c, c, c, a.
    state->fn = [b](const V& x, const V& bound) { return x == b ? bound : x; };
    const RefT<Expr> x = newExprParam(SrcRef(), vals.type(), sink.errors);
    const RefT<Expr> y = newExprParam(SrcRef(), vals.type(), sink.errors);
    const RefT<Func> f(
        new Func(SrcRef(), vals.type(), {x, y},
                 RefT<Expr>(new Body(RefT<T>(vals.type()), RefT<ExprT<T>>(x), RefT<ExprT<T>>(y), state))));
    // Only position 0, the array, is run over. Position 1 is not listed, so k stays the same for
    // every element.
    const RefT<Expr> node =
        newExprMap(SrcRef(), RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(f))),
                   {literal<T>(vals.type(), values, sink), variable<T>(vals.type(), k)}, {0}, sink.errors);
    ASSERT_TRUE(dynamic_cast<ExprMapT<T>*>(node.get()));
    EXPECT_TRUE(sink.reported.empty());
    const Array& result = static_cast<ExprT<TypeArray>&>(*node).solve(Step());
    // Sized in advance because std::transform writes through begin() and does not grow the vector.
    std::vector<V> expected(values.size());
    std::transform(values.begin(), values.end(), expected.begin(), [&](const V& v) { return state->fn(v, k); });
    // Fatal, since the loop indexes expected by the result's own count.
    ASSERT_EQ(expected.size(), result.getNum());
    for (std::uint32_t i = 0; i < result.getNum(); ++i) {
        EXPECT_TRUE(result.get<V>(i) == expected[i]) << i;
        EXPECT_EQ(blockOf(expected[i]), blockOf(result.get<V>(i))) << i;
    }
    EXPECT_EQ(values.size(), state->calls);
}

template <unsigned... N>
void checkAll(std::integer_sequence<unsigned, N...>) {
    (checkFold<N>(), ...);
    (checkMap<N>(), ...);
}

// The sequence covers ids 0 to NumTypeIds - 1, so a new type id is drawn in by itself and needs
// its ClassOf and Values to compile.
TEST(LoopResultTypes, AgainstAccumulateAndTransform) { checkAll(std::make_integer_sequence<unsigned, NumTypeIds>()); }

} // namespace
} // namespace Ko::Tesu::Sim
