// Array literals: values in order, laziness and block sharing, left-out
// elements, throwing elements, nesting and copies.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::SimSink;
using Args = std::vector<RefT<Expr>>;
using ArrayExpr = ExprT<TypeArray>;

// Builds array literals from hand-made leaf nodes, solves them and looks at the blocks, the solve
// counters and the reports. A typical test takes its type from arrayOf, its elements from leaf and
// its node from newExprConstArray, which reports into a local sink, and then reads the value
// through solveArray. That value is a reference to what the node holds, so a test that needs an
// old value after a change keeps a copy of the Array, which shares the block.
template <unsigned N>
RefT<TypeArray> arrayOf() {
    return RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get());
}

// The cast is unchecked, so the node must exist and have an array type.
const Array& solveArray(const RefT<Expr>& node) { return static_cast<ArrayExpr&>(*node).solve(Step()); }

template <unsigned N>
RefT<LeafT<N>> leaf(const typename TypePrimTrait<N>::Value& v,
                    TestSupport::LeafKind kind = TestSupport::LeafKind::Var) {
    return RefT<LeafT<N>>(new LeafT<N>(v, kind));
}

/// A type of an id no member serves.
class OddType final : public Type {
public:
    OddType() : Type("odd") {}
    bool operator==(const Type& other) const override { return &other == this; }
    // The id lies beyond the element types, so the builder finds no literal class for it and has
    // to refuse the type.
    TypeId getId() const override { return TypeId(40); }
    std::uint64_t getSize() const override { return 1; }
    // An element is one byte, so the returned position is one further, in step with getSize and
    // with the pointers that isDataEqual advances.
    char* deleteData(char* data) const override { return data + 1; }
    bool isDataEqual(const char*& a, const char*& b) const override { return *a++ == *b++; }
    std::string getText() const override { return "odd"; }
};

TEST(ExprConstArray, BuilderCases) {
    struct Row {
        const char* what;
        RefT<TypeArray> type;
        std::vector<std::string> texts;
        bool node;
    };
    // A missing type or element type gives no node and no report; only a type that exists but is
    // not served is reported.
    const std::vector<Row> rows{
        {"empty type", RefT<TypeArray>(), {}, false},
        {"no element type", RefT<TypeArray>(new TypeArray(RefT<Type>())), {}, false},
        {"id 40",
         RefT<TypeArray>(new TypeArray(RefT<Type>(new OddType()))),
         {"Type mismatch!\n(Type odd[] not accepted.)"},
         false},
        {"double", arrayOf<TypeIdDouble>(), {}, true},
    };
    for (const Row& row : rows) {
        SimSink sink;
        const RefT<Expr> node = newExprConstArray(at(3), row.type, {}, sink.errors);
        EXPECT_EQ(row.node, bool(node)) << row.what;
        EXPECT_EQ(row.texts, sink.texts()) << row.what;
    }
}

// Capacity-0 blocks: a literal without elements, or with every element left
// out, has a block.
TEST(ExprConstArray, EmptyLiteralsHaveABlock) {
    SimSink sink;
    // The second literal has an empty element and a string that does not convert to double, so
    // nothing remains of it.
    for (const Args& args : {Args{}, Args{RefT<Expr>(), RefT<Expr>(leaf<TypeIdString>("x"))}}) {
        const RefT<Expr> node = newExprConstArray(at(3), arrayOf<TypeIdDouble>(), args, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(0u, node->getNumArgs());
        const Array& a = solveArray(node);
        EXPECT_EQ(0u, a.getNum());
        // One share means that the node alone holds the block; the reference a adds none.
        EXPECT_EQ(1, a.getNumShares());
    }
    // The sink spans both literals, so the single text shows that the empty element was dropped
    // silently.
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Cannot convert string to double.)"}, sink.texts());
}

// a, x, b with x refused; an int32 converted to double.
TEST(ExprConstArray, LeftOutAndConverted) {
    SimSink sink;
    const auto a = leaf<TypeIdDouble>(1.5);
    const auto b = leaf<TypeIdInt32>(7);
    const RefT<Expr> node =
        newExprConstArray(at(3), arrayOf<TypeIdDouble>(),
                          {RefT<Expr>(a), RefT<Expr>(leaf<TypeIdString>("x")), RefT<Expr>(b)}, sink.errors);
    ASSERT_TRUE(node);
    EXPECT_EQ(1u, sink.errors.getNum());
    // The refused element leaves no gap: b moves from position 2 to position 1.
    EXPECT_EQ(2u, node->getNumArgs());
    EXPECT_EQ(static_cast<Expr*>(a.get()), node->getArg(0).get());
    // a already is a double and is used as it is, while b sits below a conversion node, hence the
    // second getArg.
    EXPECT_EQ(static_cast<Expr*>(b.get()), node->getArg(1)->getArg(0).get());
    EXPECT_FALSE(node->getArg(2));
    const Array& v = solveArray(node);
    ASSERT_EQ(2u, v.getNum());
    EXPECT_EQ(1.5, v.get<double>(0));
    EXPECT_EQ(7.0, v.get<double>(1));
}

// The same block while unchanged; a new one after a change, an old copy
// keeping its values; a throwing element keeps the old value marked.
TEST(ExprConstArray, LazyBlocksAndErrors) {
    SimSink sink;
    const auto a = leaf<TypeIdString>("a");
    std::vector<std::uint32_t> log;
    const RefT<TestSupport::OrderLeafT<TypeIdString>> x(new TestSupport::OrderLeafT<TypeIdString>(log, at(9), "x"));
    const auto b = leaf<TypeIdString>("b");
    const RefT<Expr> node =
        newExprConstArray(at(3), arrayOf<TypeIdString>(), {RefT<Expr>(a), RefT<Expr>(x), RefT<Expr>(b)}, sink.errors);
    // A copy and not a reference: it keeps the first block alive, so the later block cannot reuse
    // its address and the comparison of pointers means something.
    const Array first = solveArray(node);
    ASSERT_EQ(3u, first.getNum());
    EXPECT_EQ("x", first.get<std::string>(1));
    EXPECT_EQ(first.getData(), solveArray(node).getData());
    // Two solves of the node have solved each element only once.
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(1u, b->numSolves);
    b->set("B");
    const Array& second = solveArray(node);
    EXPECT_NE(first.getData(), second.getData());
    EXPECT_EQ("B", second.get<std::string>(2));
    EXPECT_EQ("b", first.get<std::string>(2));
    // Only b changed, yet x is solved again: a new block is filled from all elements.
    EXPECT_EQ(2u, log.size());
    // A throwing element: the old value stays, marked; the next solve
    // starts again at the first element.
    const char* before = second.getData();
    x->fail = true;
    // Setting a marks the node; without that the solve would return the cached block and never
    // reach the failing x.
    a->set("A");
    EXPECT_THROW(solveArray(node), Error);
    EXPECT_TRUE(node->isModified());
    // second refers to the node's own value, so this shows that the failed solve did not replace
    // it.
    EXPECT_EQ(before, second.getData());
    x->fail = false;
    // Taken after the failed solve, which had already read a; one more solve of a shows that the
    // work does not resume at x.
    const unsigned aSolves = a->numSolves;
    EXPECT_EQ("A", solveArray(node).get<std::string>(0));
    EXPECT_EQ(aSolves + 1, a->numSolves);
}

TEST(ExprConstArray, OneTextNamedTooOftenPassesTheArrayBound) {
    SimSink sink;
    // Each element holds a copy of its text: four copies of a quarter of
    // the bound, and the element slots, pass it.
    const auto text = leaf<TypeIdString>(std::string(MaxArrayBytes / 4, 'a'));
    const auto small = leaf<TypeIdString>("a");
    // The small text goes through the same shape first, so the later error comes from the size and
    // not from naming one node four times.
    for (const bool large : {false, true}) {
        const RefT<Expr> element = large ? RefT<Expr>(text) : RefT<Expr>(small);
        const RefT<Expr> node =
            newExprConstArray(at(3), arrayOf<TypeIdString>(), {element, element, element, element}, sink.errors);
        if (!large) {
            EXPECT_EQ(solveArray(node).getNum(), 4u);
            continue;
        }
        // Caught by hand because the text and the line of the error are checked as well.
        try {
            solveArray(node);
            ADD_FAILURE() << "made";
        } catch (const ErrorArrayLimit& e) {
            EXPECT_EQ(e.text, "Array of 4 elements larger than " + std::to_string(MaxArrayBytes) + " bytes!");
            EXPECT_EQ(e.srcRef.line, 3u);
        }
        EXPECT_TRUE(node->isModified());
    }
}

// Nested literals share the inner blocks and pass changes up.
TEST(ExprConstArray, NestedShareBlocks) {
    SimSink sink;
    const auto x = leaf<TypeIdInt32>(1);
    const RefT<Expr> inner = newExprConstArray(at(3), arrayOf<TypeIdInt32>(),
                                               {RefT<Expr>(x), RefT<Expr>(leaf<TypeIdInt32>(2))}, sink.errors);
    const RefT<TypeArray> outerType(new TypeArray(RefT<Type>(arrayOf<TypeIdInt32>())));
    // The same inner node is given twice, so both outer elements are expected to read the same
    // values.
    const RefT<Expr> outer = newExprConstArray(at(4), outerType, {inner, inner}, sink.errors);
    ASSERT_TRUE(outer);
    EXPECT_EQ(0u, sink.errors.getNum());
    const Array& v = solveArray(outer);
    ASSERT_EQ(2u, v.getNum());
    // Equal data pointers show that the outer array refers to the inner literal's block instead of
    // copying its elements.
    EXPECT_EQ(solveArray(inner).getData(), v.get<Array>(0).getData());
    EXPECT_EQ(2, v.get<Array>(1).get<std::int32_t>(1));
    x->set(5);
    // The change travels from x through the inner literal to the outer one before anything is
    // solved.
    EXPECT_TRUE(outer->isModified());
    EXPECT_EQ(5, solveArray(outer).get<Array>(0).get<std::int32_t>(0));
}

// Copies: distinct nodes over copied elements, parameters replaced, marked.
TEST(ExprConstArray, Copies) {
    SimSink sink;
    const auto p = leaf<TypeIdDouble>(0, TestSupport::LeafKind::Param);
    const auto c = leaf<TypeIdDouble>(2, TestSupport::LeafKind::Const);
    const RefT<Expr> node =
        newExprConstArray(at(3), arrayOf<TypeIdDouble>(), {RefT<Expr>(p), RefT<Expr>(c)}, sink.errors);
    const auto arg = leaf<TypeIdDouble>(9);
    // The map replaces p by arg; the constant c has no entry and still gives its 2 in the copy.
    const RefT<Expr> copy = node->newInstance(Expr::Map{{RefT<Expr>(p), RefT<Expr>(arg)}});
    ASSERT_TRUE(copy);
    EXPECT_NE(node.get(), copy.get());
    EXPECT_EQ(node->getType().get(), copy->getType().get());
    EXPECT_EQ(3u, copy->getSrcRef().line);
    EXPECT_TRUE(copy->isModified());
    EXPECT_EQ(static_cast<Expr*>(arg.get()), copy->getArg(0).get());
    const Array& v = solveArray(copy);
    EXPECT_EQ(9.0, v.get<double>(0));
    EXPECT_EQ(2.0, v.get<double>(1));
    // A copy of a copy, and one whose parameter the map leaves out.
    EXPECT_EQ(9.0, solveArray(copy->newInstance(Expr::Map{})).get<double>(0));
    // Here p is a parameter without an entry: making the copy succeeds, and the missing operand
    // shows only when it is solved.
    const RefT<Expr> missing = node->newInstance(Expr::Map{});
    try {
        solveArray(missing);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
    }
}

// Node-kind elements are weak: a destroyed body reads as empty.
TEST(ExprConstArray, WeakNodeElements) {
    SimSink sink;
    RefT<Body> body = TestSupport::makeNode<Body>();
    const RefT<Expr> node =
        newExprConstArray(at(3), arrayOf<TypeIdBody>(), {RefT<Expr>(leaf<TypeIdBody>(PtrT<Body>(body)))}, sink.errors);
    // The array is kept and not solved again, so the empty element below comes from the stored
    // pointer itself and not from a new read of the leaf.
    const Array v = solveArray(node);
    EXPECT_EQ(body.get(), v.get<PtrT<Body>>(0).get());
    TestSupport::destroyNode(body);
    EXPECT_EQ(nullptr, v.get<PtrT<Body>>(0).get());
}

} // namespace
} // namespace Ko::Tesu::Sim
