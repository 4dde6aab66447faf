// The first and the last element of arrays: builders over every element
// type, the elements of every kind, empty arrays, shared blocks and node
// elements that are gone or of another kind.
#include <koTesuSim/structure/ExprEnds.h>

#include "structure/Fixtures.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

#include <functional>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::arrayVar;
using StructTest::makeArray;
using StructTest::makeTuple;
using TestSupport::at;
using TestSupport::SimSink;

// Fixes the array parameter so that classOf, which takes a template of the element type alone, can
// name the expected node class for each type id.
template <class T>
using FrontOf = ExprFrontT<T, TypeArray>;
template <class T>
using BackOf = ExprBackT<T, TypeArray>;

using Builder = RefT<Expr> (*)(const SrcRef&, const RefT<ExprT<TypeArray>>&, ErrorManager&);

// One row per end lets the tests run the same steps on both nodes; `last` selects the expected
// element where front and back differ.
struct End {
    const char* name;
    Builder build;
    bool last;
    const std::type_info& (*classOf)(unsigned id);
};

const End ends[] = {
    {"front", newExprFront, false, StructTest::classOf<FrontOf>},
    {"back", newExprBack, true, StructTest::classOf<BackOf>},
};

TEST(ExprEnds, BuildersMakeTheNodeOfEveryElementType) {
    const StructTest::Types types;
    for (const End& end : ends) {
        for (unsigned id = 0; id < NumTypeIds; ++id) {
            SCOPED_TRACE(std::string(end.name) + " " + std::to_string(id));
            SimSink sink;
            const RefT<Expr> node = end.build(at(id + 1), arrayVar(types.arrayOf(id)), sink.errors);
            ASSERT_TRUE(node);
            EXPECT_EQ(end.classOf(id), typeid(*node));
            // The shared primitive type object, or the very composite one.
            EXPECT_EQ(types.of(id).getClass(), node->getType().getClass());
            EXPECT_EQ(id + 1, node->getSrcRef().line);
            EXPECT_EQ(1u, node->getNumArgs());
            EXPECT_TRUE(node->isModified());
            EXPECT_TRUE(sink.texts().empty());
        }
    }
}

TEST(ExprEnds, BuildersRefuseWhatHasNoElementType) {
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        SimSink sink;
        // Three gaps at different depths: no operand, an operand without an array type, and an
        // array type without an element type. Each gives an empty node and no report, so a caller
        // must check the result and not just the error manager.
        EXPECT_FALSE(end.build(at(1), RefT<ExprT<TypeArray>>(), sink.errors));
        EXPECT_FALSE(end.build(at(2), arrayVar(RefT<TypeArray>()), sink.errors));
        EXPECT_FALSE(end.build(at(3), arrayVar(RefT<TypeArray>(new TypeArray(RefT<Type>()))), sink.errors));
        EXPECT_TRUE(sink.texts().empty());
        // This element type is present but belongs to none of the known kinds, and that is
        // reported. The text names the array, not its element type.
        const RefT<TypeArray> odd(new TypeArray(RefT<Type>(new StructTest::OddType())));
        EXPECT_FALSE(end.build(at(4), arrayVar(odd), sink.errors));
        EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type array not accepted.)"}, sink.texts());
        EXPECT_EQ(std::vector<std::uint32_t>{4}, sink.lines);
    }
}

// An element kind of the table: three distinct elements, and the share
// count of element i's block for the composite kinds (0 for the others).
struct ElemKind {
    std::string name;
    unsigned id;
    Array elements;
    // A composite element's block has at least one owner, so 0 is free to mean that there is
    // nothing to count.
    std::function<std::int32_t(unsigned i)> shares = [](unsigned) { return 0; };
};

// The node's value (written out by solveTo) equals element `i` of `array`,
// as the element type compares values.
bool solvesToElement(Expr& node, const Array& array, std::uint32_t i) {
    const Type& type = *array.getElemType();
    TestSupport::ValueBuffer buffer(type);
    node.solveTo(buffer.data(), Step());
    const char* a = buffer.data();
    // The index is widened before the multiplication so that the offset does not wrap at 32 bits.
    // Elements lie back to back: with a size of 8, element 2 starts at byte 16.
    const char* b = array.getData() + std::uint64_t(i) * type.getSize();
    return type.isDataEqual(a, b);
}

// The caller provides the vectors because the returned share counters capture arrays and tuples by
// reference and run after this function has returned. Both must outlive the kinds and keep their
// order, as the counters index into them.
std::vector<ElemKind> elemKinds(const StructTest::Types& types, std::vector<RefT<Body>>& bodies,
                                std::vector<Array>& arrays, std::vector<Tuple>& tuples,
                                std::vector<RefT<Func>>& funcs) {
    using V3 = Vector3T<float>;
    Matrix4x4T<double> m[3];
    // Each entry gets its own number, such as 205 for entry 5 of matrix 2, so a result taken from
    // the wrong matrix or copied only in part would be noticed.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned j = 0; j < 16; ++j) m[k].m[j] = k * 100 + j;
    std::vector<ElemKind> kinds = {
        {"bool", TypeIdBool, makeArray<TypeIdBool>({true, false, true})},
        {"int8", TypeIdInt8, makeArray<TypeIdInt8>({-7, 0, 127})},
        {"double", TypeIdDouble, makeArray<TypeIdDouble>({0.5, -0.0, 1e300})},
        {"string", TypeIdString, makeArray<TypeIdString>({"first", "", "last"})},
        {"vec3f", TypeIdVec3F, makeArray<TypeIdVec3F>({V3(1, 2, 3), V3(4, 5, 6), V3(7, 8, 9)})},
        {"mat4x4", TypeIdMat4x4, makeArray<TypeIdMat4x4>({m[0], m[1], m[2]})},
    };
    for (unsigned k = 0; k < 3; ++k) bodies.push_back(TestSupport::makeNode<Body>());
    kinds.push_back({"body", TypeIdBody, makeArray<TypeIdBody>({bodies[0], bodies[1], bodies[2]})});
    arrays = {makeArray<TypeIdInt32>({1, 2}), makeArray<TypeIdInt32>({3}), makeArray<TypeIdInt32>({4, 5, 6})};
    Array arrayElems(types.arrayOf(TypeIdArray), 3);
    // Appending shares the inner block instead of copying it, so the count read through arrays[i]
    // also covers the share of element i and that of a node's cache.
    for (const Array& a : arrays) arrayElems.append(a);
    kinds.push_back({"array", TypeIdArray, arrayElems, [&arrays](unsigned i) { return arrays[i].getNumShares(); }});
    // Entries 0 to 2 hold the tuples and 3 to 5 the structs, both as Tuple values. The append and
    // the counter for struct elements therefore add 3 to the index.
    for (unsigned k = 0; k < 3; ++k) tuples.push_back(makeTuple(types.pair, std::int32_t(k), k * 0.5));
    for (unsigned k = 0; k < 3; ++k) tuples.push_back(makeTuple(types.bxn, Bool(k == 1), k * 1.5, std::int32_t(k)));
    Array tupleElems(types.arrayOf(TypeIdTuple), 3), structElems(types.arrayOf(TypeIdStruct), 3);
    for (unsigned k = 0; k < 3; ++k) tupleElems.append(tuples[k]);
    for (unsigned k = 0; k < 3; ++k) structElems.append(tuples[3 + k]);
    kinds.push_back({"tuple", TypeIdTuple, tupleElems, [&tuples](unsigned i) { return tuples[i].getNumShares(); }});
    kinds.push_back(
        {"struct", TypeIdStruct, structElems, [&tuples](unsigned i) { return tuples[3 + i].getNumShares(); }});
    Array funcElems(types.arrayOf(TypeIdFunc), 3);
    for (unsigned k = 0; k < 3; ++k) {
        funcs.push_back(RefT<Func>(new Func(SrcRef(), types.of(TypeIdInt32), {}, RefT<Expr>())));
        funcElems.append(PtrT<Func>(funcs.back()));
    }
    kinds.push_back({"function", TypeIdFunc, funcElems});
    return kinds;
}

TEST(ExprEnds, EndElementsOfEveryKind) {
    const StructTest::Types types;
    std::vector<RefT<Body>> bodies;
    std::vector<Array> arrays;
    std::vector<Tuple> tuples;
    std::vector<RefT<Func>> funcs;
    for (const ElemKind& kind : elemKinds(types, bodies, arrays, tuples, funcs)) {
        const RefT<TypeArray> type = types.arrayOf(kind.id);
        const Array& all = kind.elements;
        // Views: all three, the first alone, the slice of the last two.
        const struct {
            const char* name;
            Array view;
            std::uint32_t first, last; //!< indexes into `all`
        } views[] = {{"all", all, 0, 2}, {"one", Array(all, 0, 1), 0, 0}, {"slice", Array(all, 1, 2), 1, 2}};
        for (const End& end : ends) {
            for (const auto& v : views) {
                SCOPED_TRACE(kind.name + " " + end.name + " " + v.name);
                // Translates the end of a view to its index in `all`: the slice covers elements 1
                // and 2, so its front is index 1 and its back index 2. A node that ignored where
                // the view starts or stops would give a different element.
                const std::uint32_t index = end.last ? v.last : v.first;
                // Taken before the variable and the node exist. A view shares the outer block and
                // leaves the element's own count alone, so a later rise is due to the node's
                // cache.
                const std::int32_t sharesBefore = kind.shares(index);
                SimSink sink;
                RefT<ExprVarT<TypeArray>> var = arrayVar(type, v.view);
                RefT<Expr> node = end.build(SrcRef(), var, sink.errors);
                ASSERT_TRUE(node);
                EXPECT_TRUE(solvesToElement(*node, all, index));
                EXPECT_FALSE(node->isModified());
                // A composite element's block is shared while cached.
                EXPECT_EQ(sharesBefore ? sharesBefore + 1 : 0, kind.shares(index));
                // Clean: a value written without notice is not read.
                const std::uint32_t other = index == 2 ? 0 : 2;
                // Replaces the value without marking the readers; the marking is left to announce.
                // Between the two calls the node must return its cached element. The new value has
                // a single element, taken from another index, so front and back both give that one
                // next.
                var->write(Array(all, other, 1));
                EXPECT_TRUE(solvesToElement(*node, all, index));
                // Marked: the new value's element; the old share goes.
                var->announce();
                EXPECT_TRUE(node->isModified());
                EXPECT_TRUE(solvesToElement(*node, all, other));
                EXPECT_EQ(sharesBefore, kind.shares(index));
                node.reset();
                var.reset();
                EXPECT_EQ(sharesBefore, kind.shares(index));
            }
        }
    }
}

TEST(ExprEnds, EmptyArrayThrowsUntilTheOperandHasElements) {
    const StructTest::Types types;
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        SimSink sink;
        RefT<ExprVarT<TypeArray>> var = arrayVar(types.arrayOf(TypeIdDouble), makeArray<TypeIdDouble>({}));
        RefT<ExprT<TypePrimT<TypeIdDouble>>> node(end.build(SrcRef(), var, sink.errors));
        ASSERT_TRUE(node);
        EXPECT_THROW(node->solve(Step()), Ko::ErrorOutOfRange);
        // A failed solve leaves the mark in place, so the next solve looks at the operand again
        // instead of returning a value that was never computed.
        EXPECT_TRUE(node->isModified());
        Expr::Context context;
        EXPECT_THROW(node->solve(context), Ko::ErrorOutOfRange);
        var->write(makeArray<TypeIdDouble>({1.5, 2.5}));
        var->announce();
        EXPECT_EQ(end.last ? 2.5 : 1.5, node->solve(context));
        EXPECT_FALSE(node->isModified());
        // A later empty value keeps the old result cached.
        var->write(Array());
        var->announce();
        EXPECT_THROW(node->solve(Step()), Ko::ErrorOutOfRange);
        EXPECT_EQ(end.last ? 2.5 : 1.5, node->getCachedValue());
    }
}

TEST(ExprEnds, NodeElementsThatAreGoneOrOfAnotherKindGiveAnEmptyPointer) {
    const StructTest::Types types;
    RefT<Body> gone = TestSupport::makeNode<Body>(), kept = TestSupport::makeNode<Body>();
    RefT<Joint> joint = TestSupport::makeNode<Joint>();
    const Array bodies = makeArray<TypeIdBody>({gone, kept, gone});
    // Done after the array was built, so the array still has three entries. With the destroyed
    // node at both ends and the kept one between them, front and back both meet an element that is
    // gone.
    TestSupport::destroyNode(gone);
    // A body variable holding node pointers: its elements are not bodies.
    const Array nodes = makeArray<TypeIdNode>({joint, joint});
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        SimSink sink;
        RefT<ExprVarT<TypeArray>> var = arrayVar(types.arrayOf(TypeIdBody), bodies);
        RefT<ExprT<TypePrimT<TypeIdBody>>> node(end.build(SrcRef(), var, sink.errors));
        ASSERT_TRUE(node);
        EXPECT_EQ(nullptr, node->solve(Step()).getClass());
        // Both ends of this view are the kept body, which shows that the empty result before came
        // from the element and not from the node.
        var->write(Array(bodies, 1, 1));
        var->announce();
        EXPECT_EQ(kept.getClass(), node->solve(Step()).getClass());
        // The joint is alive, so here its kind alone makes the result empty: the pointer is not
        // handed out as a body.
        var->write(nodes);
        var->announce();
        EXPECT_EQ(nullptr, node->solve(Step()).getClass());
    }
}

TEST(ExprEnds, CopiesReadTheSubstitutedOperand) {
    const StructTest::Types types;
    const RefT<TypeArray> type = types.arrayOf(TypeIdArray);
    RefT<Expr> param(new ExprParamT<TypeArray>(at(1), type));
    RefT<ExprVarT<TypeArray>> arg = arrayVar(type, [&] {
        Array a(type, 2);
        // The inner arrays differ in length, so the number of elements in the result is enough to
        // tell the ends apart: 1 for front, 2 for back.
        a.append(makeArray<TypeIdInt32>({1}));
        a.append(makeArray<TypeIdInt32>({2, 3}));
        return a;
    }());
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        SimSink sink;
        const RefT<Expr> node = end.build(at(2), RefT<ExprT<TypeArray>>(param), sink.errors);
        ASSERT_TRUE(node);
        const RefT<Expr> copy = node->newInstance({{param, RefT<Expr>(arg)}});
        ASSERT_TRUE(copy);
        EXPECT_EQ(typeid(*node), typeid(*copy));
        EXPECT_EQ(2u, copy->getSrcRef().line);
        EXPECT_EQ(types.ints.getClass(), copy->getType().getClass());
        // The argument from the map becomes the operand itself, not a copy of it, hence the
        // comparison of object addresses.
        EXPECT_EQ(arg.getClass(), copy->getArg(0).getClass());
        EXPECT_TRUE(copy->isModified());
        const Array& value = RefT<ExprT<TypeArray>>(copy)->solve(Step());
        EXPECT_EQ(end.last ? 2u : 1u, value.getNum());
        // A copy through a map that gives a node of another kind has no
        // operand and says so when solved.
        const RefT<Expr> other = node->newInstance({{param, TestSupport::makeLeaf(TypeIdInt32)}});
        EXPECT_FALSE(other->getArg(0));
        EXPECT_THROW(RefT<ExprT<TypeArray>>(other)->solve(Step()), Error);
        EXPECT_FALSE(other->getArg(1));
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
