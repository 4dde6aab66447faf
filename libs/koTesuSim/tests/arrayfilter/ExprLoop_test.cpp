// The loop node: the builder's cases, reading the element at the index,
// laziness, views, weak and shared elements, positions at the count, and
// copies through a map.
#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/kinematics/Body.h>

#include "internal/NewExprArrayFilter.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::at;
using TestSupport::makeArray;
using TestSupport::SimSink;
using Index = ExprVarT<TypePrimT<TypeIdUInt32>>;
using IndexRef = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

template <unsigned N>
RefT<TypeArray> arrayOf() {
    return RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get());
}

/// An array leaf over `value` of `type`, an index variable at `position`
/// and the loop node over both.
struct Loop {
    RefT<ArrayLeaf> array;
    RefT<Index> index{new Index(SrcRef())};
    RefT<Expr> node;
    SimSink sink;

    Loop(const RefT<TypeArray>& type, const Array& value, std::uint32_t position = 0)
        : array(new ArrayLeaf(type, value)) {
        index->write(position);
        node = newExprLoop(at(5), RefT<ExprT<TypeArray>>(array), IndexRef(index), sink.errors);
    }
    void moveTo(std::uint32_t position) {
        index->write(position);
        index->announce();
    }
    template <unsigned N>
    typename ExprT<TypePrimT<N>>::Result get() {
        return static_cast<ExprT<TypePrimT<N>>&>(*node).solve(Step());
    }
};

TEST(ExprLoop, BuilderCases) {
    struct Row {
        const char* what;
        RefT<ExprT<TypeArray>> array;
        bool node;
    };
    const std::vector<Row> rows{
        {"empty array", RefT<ExprT<TypeArray>>(), false},
        {"no array type", RefT<ExprT<TypeArray>>(new ArrayLeaf(RefT<TypeArray>(), Array())), false},
        {"no element type",
         RefT<ExprT<TypeArray>>(new ArrayLeaf(RefT<TypeArray>(new TypeArray(RefT<Type>())), Array())), false},
        {"double", RefT<ExprT<TypeArray>>(new ArrayLeaf(arrayOf<TypeIdDouble>(), Array())), true},
    };
    const RefT<Index> index(new Index(SrcRef()));
    for (const Row& row : rows) {
        SimSink sink;
        const RefT<Expr> node = newExprLoop(at(3), row.array, IndexRef(index), sink.errors);
        EXPECT_EQ(row.node, bool(node)) << row.what;
        EXPECT_EQ(0u, sink.errors.getNum()) << row.what;
    }
}

// Arrays of arrays and of structs: the node's result type is the array
// type's element type object itself.
TEST(ExprLoop, CompositeResultTypes) {
    const RefT<TypeArray> inner = arrayOf<TypeIdInt32>();
    const RefT<TypeArray> outer(new TypeArray(RefT<Type>(inner)));
    Array value(outer, 2);
    value.append(makeArray<TypeIdInt32>({1, 2}));
    value.append(makeArray<TypeIdInt32>({3, 4, 5}));
    Loop loop(outer, value, 1);
    ASSERT_TRUE(dynamic_cast<ExprLoopT<TypeArray>*>(loop.node.get()));
    EXPECT_EQ(static_cast<Type*>(inner.get()), loop.node->getType().get());
    const Array& element = static_cast<ExprT<TypeArray>&>(*loop.node).solve(Step());
    EXPECT_EQ(value.get<Array>(1).getData(), element.getData());
    EXPECT_EQ(3u, element.getNum());

    const RefT<TypeStruct> structType(new TypeStruct(SrcRef(), {RefT<Type>(TypePrimT<TypeIdDouble>::get())}, {"a"}));
    const RefT<TypeArray> structs(new TypeArray(RefT<Type>(structType)));
    Array tuples(structs, 1);
    tuples.append(Tuple());
    Loop s(structs, tuples);
    ASSERT_TRUE(dynamic_cast<ExprLoopT<TypeStruct>*>(s.node.get()));
    EXPECT_EQ(static_cast<Type*>(structType.get()), s.node->getType().get());
    // An element without block reads as an empty tuple.
    EXPECT_FALSE(static_cast<ExprT<TypeStruct>&>(*s.node).solve(Step()).getData());
}

TEST(ExprLoop, ReadsTheIndexedElementLazily) {
    const Array whole = makeArray<TypeIdDouble>({1, 2, 3, 4});
    Loop loop(arrayOf<TypeIdDouble>(), Array(whole, 1, 3));
    ASSERT_TRUE(loop.node);
    EXPECT_TRUE(loop.node->isModified());
    EXPECT_EQ(2u, loop.node->getNumArgs());
    EXPECT_EQ(static_cast<Expr*>(loop.array.get()), loop.node->getArg(0).get());
    EXPECT_EQ(static_cast<Expr*>(loop.index.get()), loop.node->getArg(1).get());
    EXPECT_FALSE(loop.node->getArg(2));
    // A view: position 0 is the view's first element.
    EXPECT_EQ(2.0, loop.get<TypeIdDouble>());
    EXPECT_FALSE(loop.node->isModified());
    EXPECT_FALSE(loop.index->isModified());
    loop.moveTo(2);
    EXPECT_TRUE(loop.node->isModified());
    EXPECT_EQ(4.0, loop.get<TypeIdDouble>());
    // The context form reads the same.
    loop.moveTo(1);
    Expr::Context context;
    EXPECT_EQ(3.0, static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*loop.node).solve(context));
    // A position at the count throws and leaves the node marked.
    loop.moveTo(3);
    EXPECT_THROW(loop.get<TypeIdDouble>(), Ko::ErrorOutOfRange);
    EXPECT_TRUE(loop.node->isModified());
    loop.moveTo(0);
    EXPECT_EQ(2.0, loop.get<TypeIdDouble>());
}

TEST(ExprLoop, WeakElements) {
    RefT<Body> body = TestSupport::makeNode<Body>();
    Array bodies(arrayOf<TypeIdBody>(), 2);
    bodies.append(PtrT<Body>(body));
    bodies.append(PtrT<Body>());
    Loop loop(arrayOf<TypeIdBody>(), bodies);
    EXPECT_EQ(body.get(), loop.get<TypeIdBody>().get());
    loop.moveTo(1);
    EXPECT_EQ(nullptr, loop.get<TypeIdBody>().get());
    loop.moveTo(0);
    TestSupport::destroyNode(body);
    EXPECT_EQ(nullptr, loop.get<TypeIdBody>().get());
}

// Copies: the index from the map or empty, the array copied, the source
// reference and result type kept.
TEST(ExprLoop, Copies) {
    Loop loop(arrayOf<TypeIdString>(), makeArray<TypeIdString>({"a", "b"}), 1);
    const RefT<Index> other(new Index(SrcRef()));
    other->write(0);
    const RefT<Expr> mapped = loop.node->newInstance(Expr::Map{{RefT<Expr>(loop.index), RefT<Expr>(other)}});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(5u, mapped->getSrcRef().line);
    EXPECT_EQ(static_cast<Expr*>(other.get()), mapped->getArg(1).get());
    EXPECT_EQ(static_cast<Expr*>(loop.array.get()), mapped->getArg(0).get());
    EXPECT_EQ("a", static_cast<ExprT<TypePrimT<TypeIdString>>&>(*mapped).solve(Step()));
    EXPECT_EQ("b", loop.get<TypeIdString>());

    // Without an entry the index is empty, and a solve says so.
    const RefT<Expr> unmapped = loop.node->newInstance(Expr::Map{});
    ASSERT_TRUE(unmapped);
    EXPECT_FALSE(unmapped->getArg(1));
    try {
        static_cast<ExprT<TypePrimT<TypeIdString>>&>(*unmapped).solve(Step());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
        EXPECT_EQ(5u, e.srcRef.line);
    }
    // An entry of another type gives no index either.
    const RefT<Expr> wrong = loop.node->newInstance(
        Expr::Map{{RefT<Expr>(loop.index), RefT<Expr>(new TestSupport::LeafT<TypeIdDouble>(1))}});
    EXPECT_FALSE(wrong->getArg(1));
}

} // namespace
} // namespace Ko::Tesu::Sim
