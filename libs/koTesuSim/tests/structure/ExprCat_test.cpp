// Concatenation: the builder's type rule, the node of every element type,
// and the new block of each evaluation with its elements copied or shared.
#include <koTesuSim/structure/ExprCat.h>

#include "structure/Fixtures.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::arrayVar;
using StructTest::makeArray;
using StructTest::makeTuple;
using TestSupport::at;
using TestSupport::SimSink;
using ArrayExpr = RefT<ExprT<TypeArray>>;

// Tests the expression that joins two arrays. The builder checks the operand types, refuses with
// at most one report, and otherwise makes the node class that belongs to the element type. Solving
// the node puts the elements of both operands into a new block, which the node keeps as its value
// until an operand marks it. The tests count the shares of blocks to tell copied elements from
// shared ones, and compare data pointers to tell a kept value from a new one.
const std::string mismatch = "Type mismatch!";

TEST(ExprCat, TypeRule) {
    const StructTest::Types types;
    // An element type that the builder has no node class for. Both operands then agree in type and
    // are still refused, with the bare message and no conversion named.
    const RefT<TypeArray> odd(new TypeArray(RefT<Type>(new StructTest::OddType())));
    // The first four rows lack an operand or its array type and are refused without a report. The
    // last five have equal types on both sides, so their refusal comes from the element type
    // alone.
    const struct {
        RefT<Expr> a, b;
        std::vector<std::string> errors;
    } rows[] = {
        {RefT<Expr>(), arrayVar(types.ints), {}},
        {arrayVar(types.ints), RefT<Expr>(), {}},
        {arrayVar(RefT<TypeArray>()), arrayVar(types.ints), {}},
        {arrayVar(types.ints), arrayVar(RefT<TypeArray>()), {}},
        // One report, for the first operand, when neither is an array.
        {TestSupport::makeLeaf(TypeIdInt32),
         TestSupport::makeLeaf(TypeIdString),
         {mismatch + "\n(Type int32 not accepted.)"}},
        {arrayVar(types.ints), TestSupport::makeLeaf(TypeIdDouble), {mismatch + "\n(Type double not accepted.)"}},
        {arrayVar(types.ints),
         arrayVar(types.arrayOf(TypeIdDouble)),
         {mismatch + "\n(Cannot convert double[] to int32[].)"}},
        {arrayVar(types.arrayOf(TypeIdVec3F)),
         arrayVar(types.ints),
         {mismatch + "\n(Cannot convert int32[] to vec3F[].)"}},
        {arrayVar(types.arrayOf(TypeIdNode)), arrayVar(types.arrayOf(TypeIdNode)), {mismatch}},
        {arrayVar(types.arrayOf(TypeIdPortDrv)), arrayVar(types.arrayOf(TypeIdPortDrv)), {mismatch}},
        {arrayVar(types.arrayOf(TypeIdSensor)), arrayVar(types.arrayOf(TypeIdSensor)), {mismatch}},
        {arrayVar(types.arrayOf(TypeIdCtrl)), arrayVar(types.arrayOf(TypeIdCtrl)), {mismatch}},
        {arrayVar(odd), arrayVar(odd), {mismatch}},
    };
    std::uint32_t line = 0;
    for (const auto& row : rows) {
        // The row's number, counted from 1, is also the source line given to the builder, so a
        // reported line leads back to its row.
        SCOPED_TRACE(++line);
        SimSink sink;
        EXPECT_FALSE(newExprCat(at(line), row.a, row.b, sink.errors));
        EXPECT_EQ(row.errors, sink.texts());
        // The parentheses make this a count and a value: no entry for a silent row, one entry with
        // the row's line for the others.
        EXPECT_EQ(std::vector<std::uint32_t>(row.errors.size(), line), sink.lines);
    }
}

TEST(ExprCat, BuilderMakesTheNodeOfEveryElementType) {
    const StructTest::Types types;
    for (unsigned id = 0; id < NumTypeIds; ++id) {
        // Leaves out the element types that TypeRule shows to be refused: Node, and the ids from
        // PortDrv to Ctrl.
        if (id == TypeIdNode || (id >= TypeIdPortDrv && id <= TypeIdCtrl)) continue;
        SCOPED_TRACE(id);
        SimSink sink;
        // Equal array types, but two objects for the composite elements.
        const RefT<TypeArray> typeA = types.arrayOf(id);
        const ArrayExpr a = arrayVar(typeA), b = arrayVar(types.arrayOf(id));
        const RefT<Expr> node = newExprCat(at(1), a, b, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(StructTest::classOf<ExprCatT>(id), typeid(*node));
        // The result takes the left operand's type object. For composite elements the right
        // operand has an equal but separate one, so a mix-up would show.
        EXPECT_EQ(typeA.getClass(), node->getType().getClass());
        EXPECT_EQ(a.getClass(), node->getArg(0).getClass());
        EXPECT_EQ(b.getClass(), node->getArg(1).getClass());
        EXPECT_FALSE(node->getArg(2));
        EXPECT_TRUE(sink.texts().empty());
        // A copy shares the result type, over copies of the operands.
        const RefT<Expr> copy = node->newInstance(Expr::Map());
        EXPECT_EQ(typeid(*node), typeid(*copy));
        EXPECT_EQ(typeA.getClass(), copy->getType().getClass());
        // The operands are variables, so the copy must get its own. Otherwise a change to one tree
        // would reach the other.
        EXPECT_NE(a.getClass(), copy->getArg(0).getClass());
        EXPECT_NE(b.getClass(), copy->getArg(1).getClass());
        EXPECT_TRUE(copy->isModified());
    }
}

TEST(ExprCat, ConstructorReportsOperandsOfAnotherTypeAndBuildsTheNode) {
    const StructTest::Types types;
    SimSink sink;
    const ArrayExpr ints = arrayVar(types.ints), doubles = arrayVar(types.arrayOf(TypeIdDouble));
    // Calls the constructor directly, past the builder that would have returned nothing. Only the
    // left operand has the wrong type, so one report is expected, and the object exists in spite
    // of it.
    RefT<ExprCatT<TypePrimT<TypeIdInt32>>> node(
        new ExprCatT<TypePrimT<TypeIdInt32>>(at(3), types.ints, doubles, ints, sink.errors));
    EXPECT_EQ(std::vector<std::string>{mismatch + "\n(Cannot convert double[] to int32[].)"}, sink.texts());
    EXPECT_EQ(std::vector<std::uint32_t>{3}, sink.lines);
    EXPECT_TRUE(node->isModified());
}

// Copies the elements into a vector, so that they can be compared with a plain list and are
// printed when a check fails.
std::vector<std::int32_t> ints(const Array& a) {
    std::vector<std::int32_t> v;
    for (std::uint32_t i = 0; i < a.getNum(); ++i) v.push_back(a.get<std::int32_t>(i));
    return v;
}

// Gives a reference to the value kept in the node, so the node must outlive its use. Where a
// caller passes a temporary node, the elements are copied out within the same expression.
const Array& catOf(const RefT<Expr>& node) { return RefT<ExprT<TypeArray>>(node)->solve(Step()); }

TEST(ExprCat, JoinsIntoABlockOfItsOwn) {
    const StructTest::Types types;
    SimSink sink;
    const Array empty = makeArray<TypeIdInt32>({}), abc = makeArray<TypeIdInt32>({1, 2, 3});
    // The last row joins a part of an array: from index 1, two elements of {1, 2, 3}, which is {2,
    // 3}. The copy has to start at that part and not at the beginning of its block.
    const struct {
        Array a, b;
        std::vector<std::int32_t> result;
    } rows[] = {
        {empty, empty, {}},
        {empty, abc, {1, 2, 3}},
        {abc, empty, {1, 2, 3}},
        {Array(abc, 1, 2), abc, {2, 3, 1, 2, 3}},
    };
    for (const auto& row : rows) {
        const RefT<Expr> node =
            newExprCat(SrcRef(), arrayVar(types.ints, row.a), arrayVar(types.ints, row.b), sink.errors);
        // Counted after the variables took their copies, so only the solve can change the numbers
        // compared below.
        const std::int32_t sharesA = row.a.getNumShares(), sharesB = row.b.getNumShares();
        // Kept as a reference, because a copy would itself add a share and the count of 1 below
        // would fail.
        const Array& value = catOf(node);
        EXPECT_EQ(row.result, ints(value));
        // Held by the node alone; the operands' blocks gain no share.
        EXPECT_EQ(1, value.getNumShares());
        EXPECT_EQ(sharesA, row.a.getNumShares());
        EXPECT_EQ(sharesB, row.b.getNumShares());
    }
    // The same node on both sides.
    const ArrayExpr twice = arrayVar(types.ints, abc);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}),
              ints(catOf(newExprCat(SrcRef(), twice, twice, sink.errors))));
    EXPECT_TRUE(sink.texts().empty());
}

TEST(ExprCat, AJoinPastTheArrayBoundFailsAtTheNodeBeforeItsBlockIsMade) {
    const StructTest::Types types;
    SimSink sink;
    // The bound is on bytes, whatever the element's size, and counts the
    // copy of its text that each string element holds.
    const RefT<TypeArray> bytes = types.arrayOf(TypeIdUInt8), doubles = types.arrayOf(TypeIdDouble),
                          texts = types.arrayOf(TypeIdString);
    // The rows that fail go just past the bound when doubled. For doubles, twice (MaxArrayBytes /
    // 16 + 1) elements of 8 bytes come to more than MaxArrayBytes. For texts, the two copies of
    // MaxArrayBytes / 2 characters reach about the bound, and the string elements themselves take
    // it over.
    struct Row {
        RefT<TypeArray> type;
        std::uint32_t num;        // of each operand
        std::uint32_t textLength; // of each text element
        bool fits;
    };
    // Where the bound lies exactly is checkArraySize's test.
    const Row rows[] = {
        {bytes, 3, 0, true},
        {bytes, std::uint32_t(MaxArrayBytes / 2 + 1), 0, false},
        {doubles, std::uint32_t(MaxArrayBytes / 16 + 1), 0, false},
        {texts, 2, 5, true},
        {texts, 1, std::uint32_t(MaxArrayBytes / 2), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.num) + " " + row.type->getText());
        Array half(row.type, row.num);
        // The zeros are the source for one chunk of 4096 elements, so a large operand is filled
        // without a second buffer of its full size. The text row does not read them.
        const std::vector<char> zeros(row.type->getElemType()->getSize() * 4096);
        for (std::uint32_t done = 0; done < row.num;) {
            // The last chunk is cut to what is left: with num 3 there is a single pass of 3
            // elements.
            const std::uint32_t n = std::min<std::uint32_t>(4096, row.num - done);
            if (row.type == texts)
                for (std::uint32_t i = 0; i < n; ++i) half.append(std::string(row.textLength, 'a'));
            else if (row.type == bytes)
                half.appendRange(reinterpret_cast<const std::uint8_t*>(zeros.data()), n);
            else
                half.appendRange(reinterpret_cast<const double*>(zeros.data()), n);
            done += n;
        }
        // Both operands are the same variable, so a join near the bound needs only one block of
        // half its size.
        const ArrayExpr same = arrayVar(row.type, half);
        const RefT<ExprT<TypeArray>> node(newExprCat(at(3), same, same, sink.errors));
        if (row.fits) {
            EXPECT_EQ(node->solve(Step()).getNum(), 2 * row.num);
            continue;
        }
        try {
            node->solve(Step());
            ADD_FAILURE() << "joined";
        } catch (const ErrorArrayLimit& e) {
            // The message counts elements, though the bound is on bytes. The count is doubled in
            // 64 bits, so it cannot wrap around before it is turned into text.
            EXPECT_EQ(e.text, "Array of " + std::to_string(2 * std::uint64_t(row.num)) + " elements larger than " +
                                  std::to_string(MaxArrayBytes) + " bytes!");
            EXPECT_EQ(e.srcRef.getLocText(), at(3).getLocText());
        }
        // The failed solve must not leave the node looking clean, or the next solve would give a
        // value that was never made.
        EXPECT_TRUE(node->isModified());
        // The two shares are half itself and the copy in the variable.
        EXPECT_EQ(half.getNumShares(), 2) << "the operand's block is not shared by a result";
    }
}

TEST(ExprCat, SolvesOnlyWhenMarkedAndEarlierValuesKeepTheirElements) {
    const StructTest::Types types;
    SimSink sink;
    RefT<ExprVarT<TypeArray>> a = arrayVar(types.ints, makeArray<TypeIdInt32>({1}));
    RefT<ExprVarT<TypeArray>> b = arrayVar(types.ints, makeArray<TypeIdInt32>({2}));
    RefT<ExprT<TypeArray>> node(newExprCat(SrcRef(), a, b, sink.errors));
    const Array before = node->solve(Step());
    // The node's kept value and this copy of it share one block, which makes two shares.
    EXPECT_EQ(2, before.getNumShares());
    // Clean: the same value, with no new block and no operand read.
    b->write(makeArray<TypeIdInt32>({5}));
    Expr::Context context;
    // The write above changed b without marking the node, so the old block must come back. The new
    // value 5 shows up only after announce.
    EXPECT_EQ(before.getData(), node->solve(context).getData());
    EXPECT_EQ(2, before.getNumShares());
    // Marked by either operand: a new block; the value taken before keeps
    // its block and elements.
    b->announce();
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ((std::vector<std::int32_t>{1, 5}), ints(node->solve(context)));
    EXPECT_NE(before.getData(), node->solve(context).getData());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), ints(before));
    // The node has let go of the old block, and the copy taken earlier is now its only holder.
    EXPECT_EQ(1, before.getNumShares());
    // The same again for the left operand, so that a node registered at only one of its operands
    // would fail.
    a->write(makeArray<TypeIdInt32>({0}));
    a->announce();
    EXPECT_EQ((std::vector<std::int32_t>{0, 5}), ints(node->solve(Step())));
}

TEST(ExprCat, ElementsAreCopiedOrShared) {
    const StructTest::Types types;
    SimSink sink;
    // Texts: each a text of its own.
    const Array texts = makeArray<TypeIdString>({"a", "bc"});
    const RefT<Expr> catTexts = newExprCat(SrcRef(), arrayVar(types.arrayOf(TypeIdString), texts),
                                           arrayVar(types.arrayOf(TypeIdString), texts), sink.errors);
    const Array& joinedTexts = catOf(catTexts);
    ASSERT_EQ(4u, joinedTexts.getNum());
    EXPECT_EQ("bc", joinedTexts.get<std::string>(3));
    // "bc" stands at index 1 and, from the second operand, at index 3. Its address must differ
    // from the source and also between the two copies.
    EXPECT_NE(&texts.get<std::string>(1), &joinedTexts.get<std::string>(1));
    EXPECT_NE(&joinedTexts.get<std::string>(1), &joinedTexts.get<std::string>(3));
    // Nested arrays and tuples: each copy one more share of its block.
    const Array inner = makeArray<TypeIdInt32>({7, 8});
    Array arrays(types.arrayOf(TypeIdArray), 1);
    arrays.append(inner);
    const Tuple pair = makeTuple(types.pair, std::int32_t(1), 2.5);
    Array tuples(types.arrayOf(TypeIdTuple), 1);
    tuples.append(pair);
    // Taken after the outer arrays got their own shares, so the difference below comes from the
    // joins alone.
    const std::int32_t innerShares = inner.getNumShares(), pairShares = pair.getNumShares();
    {
        const RefT<TypeArray> arrayType = types.arrayOf(TypeIdArray), tupleType = types.arrayOf(TypeIdTuple);
        const RefT<Expr> catArrays =
            newExprCat(SrcRef(), arrayVar(arrayType, arrays), arrayVar(arrayType, arrays), sink.errors);
        const RefT<Expr> catTuples =
            newExprCat(SrcRef(), arrayVar(tupleType, tuples), arrayVar(tupleType, tuples), sink.errors);
        EXPECT_EQ(inner.getData(), catOf(catArrays).get<Array>(1).getData());
        EXPECT_EQ(pair.getData(), catOf(catTuples).get<Tuple>(0).getData());
        // The outer array has one element and is joined with itself, so the result holds two more
        // shares of the same inner block.
        EXPECT_EQ(innerShares + 2, inner.getNumShares());
        EXPECT_EQ(pairShares + 2, pair.getNumShares());
    }
    // The nodes and their values end with the inner scope, and the shares they held must go with
    // them.
    EXPECT_EQ(innerShares, inner.getNumShares());
    EXPECT_EQ(pairShares, pair.getNumShares());
    // Bodies: a body that is gone is copied as the empty pointer.
    RefT<Body> gone = TestSupport::makeNode<Body>(), kept = TestSupport::makeNode<Body>();
    const Array bodies = makeArray<TypeIdBody>({gone, kept});
    // The body goes before the join, so the operand holds an empty pointer by the time it is
    // copied.
    TestSupport::destroyNode(gone);
    const RefT<TypeArray> bodyType = types.arrayOf(TypeIdBody);
    const RefT<Expr> catBodies =
        newExprCat(SrcRef(), arrayVar(bodyType, bodies), arrayVar(bodyType, bodies), sink.errors);
    const Array& joinedBodies = catOf(catBodies);
    // The joined order is gone, kept, gone, kept, so indexes 2 and 3 below are the elements copied
    // from the second operand. The check is fatal because they are read without a further test.
    ASSERT_EQ(4u, joinedBodies.getNum());
    EXPECT_EQ(nullptr, joinedBodies.get<PtrT<Body>>(2).getClass());
    EXPECT_EQ(kept.getClass(), joinedBodies.get<PtrT<Body>>(3).getClass());
    EXPECT_TRUE(sink.texts().empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
