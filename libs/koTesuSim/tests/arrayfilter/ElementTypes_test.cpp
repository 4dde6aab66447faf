// Literals, loop nodes and filters over each of the 35 element types,
// against plain C++: the filter gives what std::copy_if gives over a vector
// of the same values.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "internal/NewExprArrayFilter.h"
#include "support/PredicateNodes.h"
#include "support/SimSink.h"
#include "support/TestValues.h"
#include "support/TypedValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// Runs one element type through a literal, a loop node over that literal and a filter over the
// same literal, with one sink for all the builders. The values come from Values<N>, and each stage
// is compared with the plain vector they were put in. The stages build on each other, so a failed
// ASSERT ends the check for this type, but the remaining types still run.
template <unsigned N>
void checkElementType() {
    using T = ClassOf<N>;
    using V = typename ExprT<T>::Value;
    // All types run inside one TEST, so failure messages need the type id to tell them apart.
    SCOPED_TRACE(N);
    Values<N> vals;
    const RefT<TypeArray> arrayType(new TypeArray(vals.type()));
    // Both a and b occur twice, so order and repeated values count: where c differs from b, the
    // filter below keeps a, c, a.
    const std::vector<V> values{vals.a(), vals.b(), vals.c(), vals.b(), vals.a()};
    SimSink sink;

    // A literal holds its elements in order.
    std::vector<RefT<Expr>> elements;
    for (const V& v : values) elements.push_back(variable<T>(vals.type(), v));
    const RefT<Expr> literal = newExprConstArray(SrcRef(), arrayType, elements, sink.errors);
    ASSERT_TRUE(literal);
    const Array array = static_cast<ExprT<TypeArray>&>(*literal).solve(Step());
    ASSERT_EQ(values.size(), array.getNum());
    for (std::uint32_t i = 0; i < array.getNum(); ++i) EXPECT_TRUE(array.get<V>(i) == values[i]) << i;

    // A loop node reads the element at its index.
    const RefT<ExprVarT<TypePrimT<TypeIdUInt32>>> index(new ExprVarT<TypePrimT<TypeIdUInt32>>(SrcRef()));
    const RefT<Expr> loop = newExprLoop(SrcRef(), RefT<ExprT<TypeArray>>(literal),
                                        RefT<ExprT<TypePrimT<TypeIdUInt32>>>(index), sink.errors);
    // The cast checks that the builder picked the loop class for T; an empty result fails here
    // too.
    ASSERT_TRUE(dynamic_cast<ExprLoopT<T>*>(loop.get()));
    for (std::uint32_t i = 0; i < array.getNum(); ++i) {
        // Writing only stores the index; announcing it tells the loop node that its value is out
        // of date.
        index->write(i);
        index->announce();
        const V& element = static_cast<ExprT<T>&>(*loop).solve(Step());
        EXPECT_TRUE(element == values[i]) << i;
        // Equality cannot tell a shared block from a copied one, so the blocks are compared as
        // well.
        EXPECT_EQ(blockOf(values[i]), blockOf(element)) << i;
    }

    // The filter by "not b" against std::copy_if.
    auto state = std::make_shared<TestSupport::PredicateState<T>>();
    const V b = vals.b();
    state->fn = [b](const V& v) { return !(v == b); };
    const RefT<Expr> x = newExprParam(SrcRef(), vals.type(), sink.errors);
    // The same x is the function's parameter and the predicate's operand; that link lets the
    // filter's body copy put the loop element in its place.
    const RefT<Func> pred(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdBool>::get()), {x},
                                   RefT<Expr>(new TestSupport::PredicateT<T>(RefT<ExprT<T>>(x), state))));
    const RefT<Expr> filter = newExprFilter(
        SrcRef(), RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(pred))), {literal}, 0, sink.errors);
    ASSERT_TRUE(dynamic_cast<ExprFilterT<T>*>(filter.get()));
    const Array& kept = static_cast<ExprT<TypeArray>&>(*filter).solve(Step());
    std::vector<V> expected;
    // This calls fn directly and so leaves the state's call counter alone.
    std::copy_if(values.begin(), values.end(), std::back_inserter(expected), state->fn);
    ASSERT_EQ(expected.size(), kept.getNum());
    for (std::uint32_t i = 0; i < kept.getNum(); ++i) {
        EXPECT_TRUE(kept.get<V>(i) == expected[i]) << i;
        EXPECT_EQ(blockOf(expected[i]), blockOf(kept.get<V>(i))) << i;
    }
    // Five elements give five calls: the predicate node runs once per element, with no extra pass
    // to count the kept ones.
    EXPECT_EQ(values.size(), state->calls);
    EXPECT_TRUE(sink.reported.empty());
}

// The fold over the comma operator runs the checks one after another, in the order of the ids.
template <unsigned... N>
void checkAll(std::integer_sequence<unsigned, N...>) {
    (checkElementType<N>(), ...);
}

// The sequence runs from 0 to NumTypeIds - 1, so a new id joins by itself, but it compiles only
// once ClassOf and Values cover it.
TEST(ArrayElementTypes, LiteralsLoopsAndFilters) { checkAll(std::make_integer_sequence<unsigned, NumTypeIds>()); }

} // namespace
} // namespace Ko::Tesu::Sim
