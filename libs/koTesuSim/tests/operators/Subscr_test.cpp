// Subscripts: their type rules, the components of vectors and the elements
// of matrices, the index errors at evaluation, and the elements of arrays of
// each of the 35 element types.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/operators/ExprSubscr.h>
#include <koUtil/ErrorManager.h>

#include "internal/NewExprOperators.h"
#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::acceptedRow;
using TestSupport::at;
using TestSupport::makeOperand;
using TestSupport::makeScalar;
using TestSupport::operandTypeText;
using TestSupport::refusedRow;
using TestSupport::Scalar;
using TestSupport::SimSink;
using TestSupport::TypeRuleRow;

using UInt32 = TypePrimT<TypeIdUInt32>;
using IndexLeaf = TestSupport::LeafT<TypeIdUInt32>;

// Each call makes a new leaf, so two index operands of one node are distinct objects. The result
// hides the leaf's type; tests that change the index later keep a RefT<IndexLeaf> of their own.
RefT<ExprT<UInt32>> indexLeaf(std::uint32_t i = 0) { return RefT<ExprT<UInt32>>(new IndexLeaf(i)); }

TEST(Subscr, TypeRules) {
    std::vector<TypeRuleRow> one, two;
    // Each id gets a row in both tables, accepted or refused, so a type that is wrongly let
    // through fails just as one wrongly refused does.
    for (unsigned id = 0; id < 35; ++id) {
        // The range needs the vector ids to be contiguous. Clearing the lowest bit keeps an even
        // id and lowers an odd one by one, so ids 2k and 2k + 1 both expect 2k, and the result is
        // float for either.
        if (id >= TypeIdVec2F && id <= TypeIdVec4)
            one.push_back(acceptedRow({id}, TypeIdFloat, {id & ~1u}));
        else if (id == TypeIdArray)
            one.push_back(acceptedRow({id}, TypeIdInt32, {id}));
        else
            one.push_back(refusedRow({id}, operandTypeText(id)));
        // Two indexes fit only the matrices, and the element keeps the matrix's own precision,
        // unlike a vector component, which comes out as float. Vectors and arrays are refused
        // here, as matrices are with one index.
        if (id == TypeIdMat4x4F || id == TypeIdMat4x4)
            two.push_back(acceptedRow({id}, id == TypeIdMat4x4F ? TypeIdFloat : TypeIdDouble, {id}));
        else
            two.push_back(refusedRow({id}, operandTypeText(id)));
    }
    // The table varies only the subscripted operand. The index comes from the lambda, so the texts
    // of refused rows name a single operand type.
    TestSupport::runTypeRules(
        "newExprSubscrElem",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
            return newExprSubscrElem(s, e.at(0), indexLeaf(), m);
        },
        one);
    TestSupport::runTypeRules(
        "newExprSubscr",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
            return newExprSubscr(s, e.at(0), indexLeaf(), indexLeaf(), m);
        },
        two);
    // Empty operands, indexes, types and element types: nothing, silently.
    SimSink sink;
    // Type information can be absent at two levels: `untyped` has no array type at all, while
    // `noElem` has an array type whose element type is empty.
    RefT<Expr> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    RefT<Expr> noElem(new TestSupport::ArrayLeaf(RefT<TypeArray>(new TypeArray(RefT<Type>())), Array()));
    EXPECT_FALSE(newExprSubscrElem(at(1), RefT<Expr>(), indexLeaf(), sink.errors));
    EXPECT_FALSE(newExprSubscrElem(at(1), makeOperand(TypeIdArray), RefT<ExprT<UInt32>>(), sink.errors));
    EXPECT_FALSE(newExprSubscrElem(at(1), untyped, indexLeaf(), sink.errors));
    EXPECT_FALSE(newExprSubscrElem(at(1), noElem, indexLeaf(), sink.errors));
    EXPECT_FALSE(newExprSubscr(at(1), RefT<Expr>(), indexLeaf(), indexLeaf(), sink.errors));
    EXPECT_FALSE(newExprSubscr(at(1), makeOperand(TypeIdMat4x4), RefT<ExprT<UInt32>>(), indexLeaf(), sink.errors));
    EXPECT_FALSE(newExprSubscr(at(1), makeOperand(TypeIdMat4x4), indexLeaf(), RefT<ExprT<UInt32>>(), sink.errors));
    EXPECT_FALSE(newExprSubscr(at(1), untyped, indexLeaf(), indexLeaf(), sink.errors));
    // The calls above share one sink, so this single check fails if any of them reported an error
    // besides returning an empty node.
    EXPECT_TRUE(sink.reported.empty());
}

// Solving `node` throws "Index <index> out of range!" at line 5 and leaves
// it marked.
void expectThrows(Expr& node, const std::string& index) {
    // A try block is used because the text and position of the error are checked too, not just its
    // type. If solving returns normally, the failure is recorded and the check of the mark still
    // runs.
    try {
        TestSupport::solveComponents(node);
        ADD_FAILURE() << "no error for " << index;
    } catch (const Sim::Error& e) {
        EXPECT_EQ("Index " + index + " out of range!", e.text);
        // The caller must build the node with at(5), so that the error is known to carry the
        // position of the subscript itself.
        EXPECT_EQ(5u, e.srcRef.line);
    }
    // The mark must survive the failure; otherwise the next solve would take the old cached value
    // for a current one.
    EXPECT_TRUE(node.isModified());
}

TEST(Subscr, VectorComponents) {
    for (unsigned id = TypeIdVec2F; id <= TypeIdVec4; ++id) {
        SCOPED_TRACE(Ko::getText(TypeId(id)));
        const unsigned n = TestSupport::numComponents(id);
        RefT<Expr> vector = makeOperand(id);
        // Four components become 0.1, 1e30, 2.5 and 3.5. They all differ, so reading a
        // neighbouring component is noticed.
        std::vector<Scalar> components;
        // 0.1 and 1e300 keep float precision only.
        for (unsigned i = 0; i < n; ++i)
            components.push_back(makeScalar(TestSupport::componentId(id), i == 0 ? 0.1L : i == 1 ? 1e30L : i + 0.5L));
        TestSupport::setLeaf(*vector, components);
        // The test keeps its own reference to the leaf that the node uses, so one node can be
        // solved with many indexes.
        RefT<IndexLeaf> index(new IndexLeaf(0));
        SimSink sink;
        RefT<Expr> node = newExprSubscrElem(at(5), vector, RefT<ExprT<UInt32>>(index), sink.errors);
        ASSERT_TRUE(node);
        for (unsigned i = 0; i < n; ++i) {
            index->set(i);
            // The expected value is first cast to float, because double vectors yield float
            // components as well; a double 0.1 would not equal the result.
            EXPECT_TRUE(TestSupport::sameScalar(TestSupport::refCast(components[i], TypeIdFloat),
                                                TestSupport::solveScalar(*node)))
                << i;
        }
        // Saved before the failing solves, this is component n - 1. It shows below that an index
        // error leaves the cached value untouched.
        const Scalar last = TestSupport::cachedScalar(*node);
        // The first index past the end, for example 2 for a vector of two components.
        index->set(n);
        expectThrows(*node, std::to_string(n));
        EXPECT_TRUE(TestSupport::sameScalar(last, TestSupport::cachedScalar(*node)));
        // The largest 32-bit index would be -1 as a signed number and would pass a check for the
        // upper bound alone. The message must also print it unsigned.
        index->set(4294967295u);
        expectThrows(*node, "4294967295");
        // A valid index after the failures must make the node usable again: it solves to the right
        // value and the mark is cleared.
        index->set(0);
        EXPECT_TRUE(
            TestSupport::sameScalar(TestSupport::refCast(components[0], TypeIdFloat), TestSupport::solveScalar(*node)));
        EXPECT_FALSE(node->isModified());
    }
}

TEST(Subscr, MatrixElements) {
    for (unsigned id : {TypeIdMat4x4F, TypeIdMat4x4}) {
        SCOPED_TRACE(Ko::getText(TypeId(id)));
        RefT<Expr> matrix = makeOperand(id);
        std::vector<Scalar> m;
        // The values run from 0 to 18.75 in steps of 1.25. They are distinct and exact in float,
        // so no cast is needed when comparing.
        for (unsigned i = 0; i < 16; ++i) m.push_back(makeScalar(TestSupport::componentId(id), i * 1.25L));
        TestSupport::setLeaf(*matrix, m);
        RefT<IndexLeaf> row(new IndexLeaf(3)), column(new IndexLeaf(0));
        SimSink sink;
        RefT<Expr> node =
            newExprSubscr(at(5), matrix, RefT<ExprT<UInt32>>(row), RefT<ExprT<UInt32>>(column), sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(3u, node->getNumArgs());
        // Row 3, column 0: the first value of the last stored row.
        EXPECT_TRUE(TestSupport::sameScalar(m[12], TestSupport::solveScalar(*node)));
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) {
                row->set(r);
                column->set(c);
                // Storage is row by row. Row 1, column 2 reads m[6], which is 7.5; swapped indexes
                // would read m[9], which is 11.25.
                EXPECT_TRUE(TestSupport::sameScalar(m[4 * r + c], TestSupport::solveScalar(*node)));
            }
        // With both indexes out of range, the error names the row, 4, and not the column, 7, so
        // the row is checked first.
        row->set(4);
        column->set(7);
        expectThrows(*node, "4");
        row->set(0);
        // Row 0, column 4 would give offset 4, which still lies inside the 16 values. The error
        // proves that each index is checked against 4 by itself, not just the combined offset.
        column->set(4);
        expectThrows(*node, "4");
        column->set(1);
        EXPECT_TRUE(TestSupport::sameScalar(m[1], TestSupport::solveScalar(*node)));
    }
}

TEST(Subscr, EmptyArrayAndLargeIndexes) {
    const RefT<TypeArray> ints(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    // Building a subscript over an empty array succeeds, since the length matters only when the
    // node is solved.
    RefT<Expr> array(new TestSupport::ArrayLeaf(ints, TestSupport::makeArray<TypeIdInt32>({})));
    RefT<IndexLeaf> index(new IndexLeaf(0));
    SimSink sink;
    RefT<Expr> node = newExprSubscrElem(at(5), array, RefT<ExprT<UInt32>>(index), sink.errors);
    ASSERT_TRUE(node);
    expectThrows(*node, "0");
    index->set(4294967295u);
    expectThrows(*node, "4294967295");
    // The array is replaced under the existing node, which must therefore look at the current
    // length at each solve. The cast holds because `array` was created as an ArrayLeaf above.
    static_cast<TestSupport::ArrayLeaf&>(*array).set(TestSupport::makeArray<TypeIdInt32>({7, 8}));
    index->set(1);
    EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TypeIdInt32, 8), TestSupport::solveScalar(*node)));
    // Index 2 equals the new length. After the error the cached value is still the 8 read from
    // index 1.
    index->set(2);
    expectThrows(*node, "2");
    EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TypeIdInt32, 8), TestSupport::cachedScalar(*node)));
}

// An element of an array of each value type 0 to 21: index 1 holds
// distinct components, index 0 the zero value.
template <unsigned N>
void checkValueElement() {
    SCOPED_TRACE(Ko::getText(TypeId(N)));
    using Value = typename TypePrimTrait<N>::Value;
    // This leaf is never an operand. It only turns the list of scalars into a Value: setLeaf
    // writes the components and getCachedValue reads them back whole.
    TestSupport::LeafT<N> source;
    std::vector<Scalar> components;
    // Components count up from 1, so a matrix gets 1 to 16; a bool can only be 1. None is zero, so
    // reading element 0 by mistake fails.
    for (unsigned i = 0; i < TestSupport::numComponents(N); ++i)
        components.push_back(makeScalar(TestSupport::componentId(N), N == TypeIdBool ? 1 : i + 1));
    TestSupport::setLeaf(source, components);
    const Value value = source.getCachedValue();
    RefT<Expr> array(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()),
                                                TestSupport::makeArray<N>({Value(), value})));
    RefT<IndexLeaf> index(new IndexLeaf(1));
    SimSink sink;
    RefT<Expr> node = newExprSubscrElem(at(5), array, RefT<ExprT<UInt32>>(index), sink.errors);
    ASSERT_TRUE(node);
    EXPECT_EQ(N, unsigned(node->getType()->getId()));
    const std::vector<Scalar> got = TestSupport::solveComponents(*node);
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(components.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(TestSupport::sameScalar(components[i], got[i])) << i;
}

// The fold expands to one call per id, in ascending order. The string case is skipped only at run
// time: both branches of the conditional are compiled, so checkValueElement must still compile for
// strings.
template <unsigned... N>
void checkValueElements(std::integer_sequence<unsigned, N...>) {
    ((N == TypeIdString ? void() : checkValueElement<N>()), ...);
}

TEST(Subscr, ValueElements) {
    checkValueElements(std::make_integer_sequence<unsigned, TypeIdMat4x4 + 1>());
    // Strings are assigned.
    RefT<Expr> array(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdString>>::get()),
                                                TestSupport::makeArray<TypeIdString>({"a", "bcd"})));
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdString>>> node(newExprSubscrElem(at(5), array, indexLeaf(1), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ("bcd", node->solve(Step()));
}

// Node elements are weak pointers; a destroyed body reads as empty.
template <unsigned N>
void checkNodeElement() {
    SCOPED_TRACE(Ko::getText(TypeId(N)));
    using Value = typename TypePrimTrait<N>::Value;
    using X = typename Value::element_type;
    // This reference keeps the node alive. The array holds only a weak pointer to it, so without
    // the reference index 1 would read as empty.
    RefT<Node> target = TestSupport::makeNodeOfKind(N);
    RefT<Expr> array(
        new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()),
                                   TestSupport::makeArray<N>({Value(), Value(static_cast<X*>(target.get()))})));
    RefT<IndexLeaf> index(new IndexLeaf(1));
    SimSink sink;
    RefT<Expr> node = newExprSubscrElem(at(5), array, RefT<ExprT<UInt32>>(index), sink.errors);
    ASSERT_TRUE(node);
    EXPECT_EQ(N, unsigned(node->getType()->getId()));
    EXPECT_EQ(static_cast<Ko::Class*>(target.get()), TestSupport::solveNode(*node));
    // Element 0 is an empty pointer at a valid index, so it solves to null and raises no index
    // error.
    index->set(0);
    EXPECT_EQ(nullptr, TestSupport::solveNode(*node));
}

TEST(Subscr, NodeElements) {
    checkNodeElement<TypeIdNode>();
    checkNodeElement<TypeIdBody>();
    checkNodeElement<TypeIdJoint>();
    checkNodeElement<TypeIdObject>();
    checkNodeElement<TypeIdBuffer>();
    checkNodeElement<TypeIdOperation>();
    checkNodeElement<TypeIdPortDrv>();
    checkNodeElement<TypeIdSensor>();
    checkNodeElement<TypeIdCtrl>();
    // A destroyed body.
    RefT<Body> body = TestSupport::makeNode<Body>();
    RefT<Expr> array(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdBody>>::get()),
                                                TestSupport::makeArray<TypeIdBody>({PtrT<Body>(body.get())})));
    SimSink sink;
    RefT<Expr> node = newExprSubscrElem(at(5), array, indexLeaf(0), sink.errors);
    ASSERT_TRUE(node);
    // The body goes away after the subscript is built but before its first solve. The array still
    // has one element, so index 0 stays in range and yields null rather than an error.
    TestSupport::destroyNode(body);
    EXPECT_EQ(nullptr, TestSupport::solveNode(*node));
}

// The number of values that share a tuple's block.
std::int32_t blockRefs(const Tuple& t) { return (reinterpret_cast<const detail::TupleBlock*>(t.getData()) - 1)->refs; }

TEST(Subscr, CompositeElementsShareTheirBlock) {
    const RefT<Type> i32(TypePrimT<TypeIdInt32>::get()), dbl(TypePrimT<TypeIdDouble>::get());
    // An array of arrays: the element type of the outer array is the result
    // type, and the element shares its data.
    const RefT<TypeArray> inner(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    const RefT<TypeArray> outer(new TypeArray(RefT<Type>(inner)));
    const Array element = TestSupport::makeArray<TypeIdInt32>({4, 5, 6});
    // The 2 is room for elements, not a length: the two appends place the empty array at index 0
    // and `element` at index 1.
    Array arrays(outer, 2);
    arrays.append(Array());
    arrays.append(element);
    SimSink sink;
    RefT<ExprT<TypeArray>> a(
        newExprSubscrElem(at(5), RefT<Expr>(new TestSupport::ArrayLeaf(outer, arrays)), indexLeaf(1), sink.errors));
    ASSERT_TRUE(a);
    // Pointers are compared, so the node must hand out the very type object held by the outer
    // array type, not an equal copy.
    EXPECT_EQ(inner.get(), a->getType().get());
    const Array& gotArray = a->solve(Step());
    EXPECT_EQ(element.getData(), gotArray.getData());
    EXPECT_EQ(3u, gotArray.getNum());
    // Tuples and structs: one more value shares the block.
    const RefT<TypeTuple> tupleType(new TypeTuple(SrcRef(), {i32, dbl}));
    const RefT<TypeStruct> structType(new TypeStruct(SrcRef(), {i32, dbl}, {"x", "y"}));
    // A struct type is handled through its tuple base, so both run through the same checks; only
    // the cast of the node below depends on the type id.
    for (const RefT<TypeTuple>& type : {tupleType, RefT<TypeTuple>(structType)}) {
        const Tuple value(type);
        const RefT<TypeArray> tuplesType(new TypeArray(RefT<Type>(type)));
        Array tuples(tuplesType, 1);
        tuples.append(value);
        RefT<Expr> node = newExprSubscrElem(at(5), RefT<Expr>(new TestSupport::ArrayLeaf(tuplesType, tuples)),
                                            indexLeaf(0), sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(type.get(), node->getType().get());
        // The count is taken after the array and the leaf are built, so their shares are already
        // in it. The solve may then add exactly one, for the value the node caches.
        const std::int32_t before = blockRefs(value);
        const Tuple& got = type->getId() == TypeIdTuple ? RefT<ExprT<TypeTuple>>(node)->solve(Step())
                                                        : RefT<ExprT<TypeStruct>>(node)->solve(Step());
        EXPECT_EQ(value.getData(), got.getData());
        EXPECT_EQ(before + 1, blockRefs(value));
    }
    // Function values are weak pointers.
    const RefT<TypeFunc> funcType(new TypeFunc(SrcRef(), i32, {i32}));
    // `f` must outlive the checks, because the array stores only a weak pointer to the function.
    RefT<Func> f(new Func(SrcRef(), i32, {}, RefT<Expr>()));
    const RefT<TypeArray> funcsType(new TypeArray(RefT<Type>(funcType)));
    Array funcs(funcsType, 2);
    funcs.append(PtrT<Func>(f.get()));
    funcs.append(PtrT<Func>());
    RefT<IndexLeaf> index(new IndexLeaf(0));
    RefT<ExprT<TypeFunc>> fn(newExprSubscrElem(at(5), RefT<Expr>(new TestSupport::ArrayLeaf(funcsType, funcs)),
                                               RefT<ExprT<UInt32>>(index), sink.errors));
    ASSERT_TRUE(fn);
    EXPECT_EQ(funcType.get(), fn->getType().get());
    EXPECT_EQ(f.get(), fn->solve(Step()).get());
    index->set(1);
    EXPECT_EQ(nullptr, fn->solve(Step()).get());
    EXPECT_TRUE(sink.reported.empty());
}

// Solves the array first, then the index; a clean node solves nothing; a
// copy has its own operands.
TEST(Subscr, Frame) {
    using Leaf = TestSupport::LeafT<TypeIdVec3F>;
    RefT<Leaf> vector(new Leaf({1, 2, 3}));
    RefT<IndexLeaf> index(new IndexLeaf(2));
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdFloat>>> node(
        newExprSubscrElem(at(5), RefT<Expr>(vector), RefT<ExprT<UInt32>>(index), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ(3.0f, node->solve(Step()));
    Expr::Context context;
    EXPECT_EQ(3.0f, node->solve(context));
    // The node was solved twice but each operand once: the second call, through a context, found
    // the node clean and returned its cached 3.
    EXPECT_EQ(1u, vector->numSolves);
    EXPECT_EQ(1u, index->numSolves);
    RefT<Expr> copy = node->newInstance(Expr::Map());
    ASSERT_TRUE(copy);
    EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
    // Different addresses show that the copy does not share operands with the original, so
    // changing one node's leaves cannot affect the other.
    EXPECT_NE(vector.get(), copy->getArg(0).get());
    EXPECT_NE(index.get(), copy->getArg(1).get());
    EXPECT_EQ(3.0f, RefT<ExprT<TypePrimT<TypeIdFloat>>>(copy)->solve(Step()));
}

// The operand first, then the row, then the column; an operand that throws
// leaves the node marked.
TEST(Subscr, SolveOrder) {
    // Declared before the leaves that are given it, the log is destroyed after them.
    std::vector<std::uint32_t> log;
    using Matrix = TestSupport::OrderLeafT<TypeIdMat4x4>;
    using Index = TestSupport::OrderLeafT<TypeIdUInt32>;
    RefT<Matrix> matrix(new Matrix(log, at(1), Matrix4x4T<double>()));
    RefT<Index> row(new Index(log, at(2), 1)), column(new Index(log, at(3), 1));
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdDouble>>> node(
        newExprSubscr(at(5), RefT<Expr>(matrix), RefT<ExprT<UInt32>>(row), RefT<ExprT<UInt32>>(column), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ(1.0, node->solve(Step()));
    // The numbers are the source lines given to the leaves: 1 for the matrix, 2 for the row and 3
    // for the column.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), log);
    column->fail = true;
    // Without this mark the node would still be clean, and solving it would return the cached
    // value without reaching the failing column.
    column->mark();
    EXPECT_THROW(node->solve(Step()), Sim::Error);
    EXPECT_TRUE(node->isModified());
    // The failed solve leaves the earlier result in the cache, and only the mark tells that it is
    // out of date.
    EXPECT_EQ(1.0, node->getCachedValue());
}

} // namespace
} // namespace Ko::Tesu::Sim
