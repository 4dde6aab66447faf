// The conditional: the builder's rules and conversions, evaluation of the
// chosen branch only, marking that skips the branch not chosen, and copies.
#include <koTesuSim/structure/ExprCond.h>

#include "structure/Fixtures.h"
#include "support/Scalars.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::arrayVar;
using StructTest::makeArray;
using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::makeOperand;
using TestSupport::SimSink;
using TestSupport::TypeRuleRow;

// Marks an empty slot in the rule rows: as a result type it means the builder refuses the
// operands, as a conversion it means that operand is taken over unchanged.
constexpr unsigned None = TypeIdNone;
const std::string mismatch = "Type mismatch!";

// Adapts the builder's three separate operands to the list that runTypeRules passes. The indexes
// are not checked, so each row must name three operand types, the condition first.
RefT<Expr> buildCond(const SrcRef& where, const std::vector<RefT<Expr>>& operands, ErrorManager& errors) {
    return newExprCond(where, operands[0], operands[1], operands[2], errors);
}

TEST(ExprCond, OneNodeClassPerResultType) {
    for (unsigned id = 0; id < NumTypeIds; ++id) {
        // Branches of the narrow integers do not keep their type: the rows of TypeRules turn int8
        // with bool into int32 and int16 with uint16 into uint32. The check of one class per type
        // cannot hold for them.
        if (id >= TypeIdInt8 && id <= TypeIdUInt16) continue;
        SCOPED_TRACE(id);
        SimSink sink;
        const RefT<Expr> a = makeOperand(id), b = makeOperand(id);
        const RefT<Expr> node = newExprCond(at(1), makeOperand(TypeIdBool), a, b, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(StructTest::classOf<ExprCondT>(id), typeid(*node));
        const RefT<Type> type = node->getType();
        if (id == TypeIdTuple) {
            // The common tuple type: a new one, equal to both.
            EXPECT_NE(a->getType().getClass(), type.getClass());
            EXPECT_TRUE(*type == *a->getType());
        } else {
            // The shared primitive type, or the first branch's own.
            EXPECT_EQ(a->getType().getClass(), type.getClass());
        }
        // Equal branch types need no conversion, so the branches must be in the node as the very
        // objects passed in. An index past the last operand gives an empty reference.
        EXPECT_EQ(3u, node->getNumArgs());
        EXPECT_EQ(a.getClass(), node->getArg(1).getClass());
        EXPECT_EQ(b.getClass(), node->getArg(2).getClass());
        EXPECT_FALSE(node->getArg(3));
    }
}

TEST(ExprCond, TypeRules) {
    // Each row gives the operand types, the result type, the type each operand is converted to,
    // and the reports. For example bool ? uint8 : int16 gives int32 with both branches converted,
    // while bool ? uint64 : float gives float and converts only the first branch. Swapping the
    // branches can change the wording of a refusal, as string and int32 show.
    const std::vector<TypeRuleRow> rows = {
        {{TypeIdBool, TypeIdBool, TypeIdBool}, TypeIdBool, {None, None, None}, {}},
        {{TypeIdBool, TypeIdBool, TypeIdInt8}, TypeIdInt32, {None, TypeIdInt32, TypeIdInt32}, {}},
        {{TypeIdBool, TypeIdUInt8, TypeIdInt16}, TypeIdInt32, {None, TypeIdInt32, TypeIdInt32}, {}},
        {{TypeIdBool, TypeIdInt16, TypeIdUInt16}, TypeIdUInt32, {None, TypeIdUInt32, TypeIdUInt32}, {}},
        {{TypeIdBool, TypeIdInt32, TypeIdUInt32}, TypeIdUInt32, {None, TypeIdUInt32, None}, {}},
        {{TypeIdBool, TypeIdUInt64, TypeIdFloat}, TypeIdFloat, {None, TypeIdFloat, None}, {}},
        {{TypeIdBool, TypeIdInt32, TypeIdDouble}, TypeIdDouble, {None, TypeIdDouble, None}, {}},
        {{TypeIdBool, TypeIdVec2F, TypeIdVec2F}, TypeIdVec2F, {None, None, None}, {}},
        {{TypeIdBool, TypeIdVec2F, TypeIdVec2}, TypeIdVec2, {None, TypeIdVec2, None}, {}},
        {{TypeIdBool, TypeIdQuat, TypeIdQuatF}, TypeIdQuat, {None, None, TypeIdQuat}, {}},
        {{TypeIdBool, TypeIdMat4x4F, TypeIdMat4x4F}, TypeIdMat4x4F, {None, None, None}, {}},
        {{TypeIdBool, TypeIdVec2F, TypeIdVec3F}, None, {}, {mismatch + "\n(Type vec3F not accepted.)"}},
        {{TypeIdBool, TypeIdBody, TypeIdBody}, TypeIdBody, {None, None, None}, {}},
        {{TypeIdBool, TypeIdBody, TypeIdJoint}, TypeIdNode, {None, TypeIdNode, TypeIdNode}, {}},
        {{TypeIdBool, TypeIdNode, TypeIdCtrl}, TypeIdNode, {None, None, TypeIdNode}, {}},
        {{TypeIdBool, TypeIdBody, TypeIdInt32}, None, {}, {mismatch + "\n(Type int32 not accepted.)"}},
        {{TypeIdBool, TypeIdInt32, TypeIdString}, None, {}, {mismatch + "\n(Type string not accepted.)"}},
        {{TypeIdBool, TypeIdString, TypeIdInt32}, None, {}, {mismatch + "\n(Cannot convert int32 to string.)"}},
        {{TypeIdBool, TypeIdString, TypeIdString}, TypeIdString, {None, None, None}, {}},
        // The condition becomes a bool.
        {{TypeIdInt32, TypeIdDouble, TypeIdDouble}, TypeIdDouble, {TypeIdBool, None, None}, {}},
        {{TypeIdBody, TypeIdDouble, TypeIdDouble}, TypeIdDouble, {TypeIdBool, None, None}, {}},
        {{TypeIdString, TypeIdDouble, TypeIdDouble}, None, {}, {mismatch + "\n(Cannot convert string to bool.)"}},
        // Every refused conversion is reported: the else-branch first.
        {{TypeIdString, TypeIdString, TypeIdInt32},
         None,
         {},
         {mismatch + "\n(Cannot convert int32 to string.)", mismatch + "\n(Cannot convert string to bool.)"}},
        {{TypeIdBool, TypeIdArray, TypeIdArray}, TypeIdArray, {None, None, None}, {}},
        {{TypeIdBool, TypeIdArray, TypeIdDouble}, None, {}, {mismatch + "\n(Cannot convert double to int32[].)"}},
        {{TypeIdBool, TypeIdTuple, TypeIdTuple}, TypeIdTuple, {None, None, None}, {}},
        {{TypeIdBool, TypeIdStruct, TypeIdStruct}, TypeIdStruct, {None, None, None}, {}},
        {{TypeIdBool, TypeIdFunc, TypeIdFunc}, TypeIdFunc, {None, None, None}, {}},
        {{TypeIdBool, TypeIdFunc, TypeIdTuple},
         None,
         {},
         {mismatch + "\n(Cannot convert ( int32, double ) to int32(int32).)"}},
    };
    TestSupport::runTypeRules("newExprCond", buildCond, rows);
}

TEST(ExprCond, BuilderRefusals) {
    const StructTest::Types types;
    SimSink sink;
    const RefT<Expr> cond = makeOperand(TypeIdBool), x = makeOperand(TypeIdInt32);
    // Empty operands and branches without a type: nothing reported.
    EXPECT_FALSE(newExprCond(at(1), RefT<Expr>(), x, x, sink.errors));
    EXPECT_FALSE(newExprCond(at(1), cond, RefT<Expr>(), x, sink.errors));
    EXPECT_FALSE(newExprCond(at(1), cond, x, RefT<Expr>(), sink.errors));
    EXPECT_FALSE(newExprCond(at(1), cond, x, arrayVar(RefT<TypeArray>()), sink.errors));
    EXPECT_TRUE(sink.texts().empty());
    // Arrays of different element types: the second named as the source.
    EXPECT_FALSE(newExprCond(at(2), cond, arrayVar(types.ints), arrayVar(types.arrayOf(TypeIdDouble)), sink.errors));
    // Tuples whose first members differ: the first branch is not of the
    // common type.
    const auto tuple = [](unsigned first) {
        // Both tuples end in a bool, so the first member alone decides whether a common type
        // exists: int32 and double meet in ( double, bool ), int32 and string have none.
        RefT<TypeTuple> type(new TypeTuple(SrcRef(), {StructTest::prim(first), StructTest::prim(TypeIdBool)}));
        return RefT<Expr>(new ExprVarT<TypeTuple>(SrcRef(), type));
    };
    EXPECT_FALSE(newExprCond(at(3), cond, tuple(TypeIdInt32), tuple(TypeIdDouble), sink.errors));
    // Tuples without a common type: the rule's reports alone.
    EXPECT_FALSE(newExprCond(at(4), cond, tuple(TypeIdInt32), tuple(TypeIdString), sink.errors));
    // A first branch of a type no type class has.
    struct OddLeaf final : Expr0T<TypeArray> {
        // The base gets an empty array type, since the type that counts here is the one from
        // getType. The copying and solving members are mere stubs, as the builder is expected to
        // refuse the node.
        OddLeaf() : Expr0T(SrcRef(), RefT<TypeArray>()) {}
        RefT<Type> getType() const override { return RefT<Type>(new StructTest::OddType()); }
        RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(); }
        const Array& solve(const Step&) override { return value_; }
        const Array& solve(Context&) override { return value_; }
    };
    EXPECT_FALSE(newExprCond(at(5), cond, RefT<Expr>(new OddLeaf()), x, sink.errors));
    EXPECT_EQ((std::vector<std::string>{mismatch + "\n(Cannot convert double[] to int32[].)",
                                        mismatch + "\n(Cannot convert ( int32, bool ) to ( double, bool ).)",
                                        mismatch + "\n(Type string not accepted.)",
                                        mismatch + "\n(Cannot convert ( string, bool ) to ( int32, bool ).)",
                                        mismatch + "\n(Type odd not accepted.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3, 4, 4, 5}), sink.lines);
}

using Int = LeafT<TypeIdInt32>;
using Flag = LeafT<TypeIdBool>;
using IntCond = ExprCondT<TypePrimT<TypeIdInt32>>;
using BoolCond = ExprCondT<TypePrimT<TypeIdBool>>;

TEST(ExprCond, SolvesTheChosenBranchOnlyAndSkipsChangesOfTheOther) {
    RefT<Flag> c(new Flag(true));
    RefT<Int> a(new Int(1)), b(new Int(2));
    RefT<IntCond> node(new IntCond(SrcRef(), c, a, b));
    // A reader above it, to see what is passed on.
    RefT<IntCond> above(new IntCond(SrcRef(), RefT<Flag>(new Flag(true)), node, b));
    // The last choice is -1 until a solve has evaluated the condition, then 1 for the first branch
    // and 0 for the second.
    EXPECT_EQ(-1, node->getLastChoice());
    EXPECT_EQ(1, above->solve(Step()));
    EXPECT_EQ(1, node->getLastChoice());
    EXPECT_EQ(1u, a->numSolves);
    EXPECT_EQ(0u, b->numSolves);
    // The branch not chosen: nothing marked, nothing solved.
    b->set(5);
    EXPECT_FALSE(node->isModified());
    Expr::Context context;
    // The cached 1 is returned: neither the condition nor b is solved for it, so their counts stay
    // at one and zero.
    EXPECT_EQ(1, node->solve(context));
    EXPECT_EQ(0u, b->numSolves);
    EXPECT_EQ(1u, c->numSolves);
    // The chosen branch and the condition mark it and its readers.
    a->set(3);
    EXPECT_TRUE(node->isModified());
    EXPECT_TRUE(above->isModified());
    EXPECT_EQ(3, above->solve(context));
    // The condition's change must get through whichever branch is current. The next solve then
    // reads 5 from b, the value set while b was ignored, so skipping a mark must not lose the
    // change itself.
    c->set(false);
    EXPECT_TRUE(above->isModified());
    EXPECT_EQ(5, above->solve(Step()));
    EXPECT_EQ(0, node->getLastChoice());
    EXPECT_EQ(1u, b->numSolves);
    a->set(4);
    EXPECT_FALSE(node->isModified());
    b->set(6);
    EXPECT_EQ(6, node->solve(Step()));
}

TEST(ExprCond, OneNodeInTwoPlacesFollowsItsChanges) {
    // c ? c : x with c going from false to true.
    RefT<Flag> c(new Flag(false)), x(new Flag(false));
    // c is both the condition and the first branch. After the first solve the choice is 0, which
    // would rule out marks from the first branch, yet the same change also concerns the condition
    // and must be passed on.
    RefT<BoolCond> cc(new BoolCond(SrcRef(), c, c, x));
    EXPECT_FALSE(cc->solve(Step()));
    c->set(true);
    EXPECT_TRUE(cc->isModified());
    EXPECT_TRUE(cc->solve(Step()));
    // x ? y : y follows y whichever branch was taken.
    RefT<Int> y(new Int(1));
    // x is still false, so the choice is 0 and y is at once the branch taken and the one not
    // taken. Dropping a mark merely because its sender is the first branch would leave the old 1
    // in the cache.
    RefT<IntCond> yy(new IntCond(SrcRef(), x, y, y));
    EXPECT_EQ(1, yy->solve(Step()));
    EXPECT_EQ(0, yy->getLastChoice());
    y->set(2);
    EXPECT_TRUE(yy->isModified());
    EXPECT_EQ(2, yy->solve(Step()));
}

TEST(ExprCond, CopiesStartOverAndFollowTheirOwnChoice) {
    RefT<Flag> c(new Flag(true));
    RefT<Int> a(new Int(1)), b(new Int(2));
    RefT<IntCond> node(new IntCond(at(7), c, a, b));
    EXPECT_EQ(1, node->solve(Step()));
    // An empty map substitutes nothing, so the operands are copied along with the node. The copy
    // keeps place and type but not the solving state: its choice is -1 although the original's is
    // 1.
    RefT<IntCond> copy(node->newInstance(Expr::Map()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(typeid(IntCond), typeid(*copy));
    EXPECT_EQ(7u, copy->getSrcRef().line);
    EXPECT_EQ(node->getType().getClass(), copy->getType().getClass());
    EXPECT_EQ(-1, copy->getLastChoice());
    EXPECT_TRUE(copy->isModified());
    // Its operands are copies of its own.
    Flag& cCopy = dynamic_cast<Flag&>(*copy->getArg(0));
    Int& aCopy = dynamic_cast<Int&>(*copy->getArg(1));
    Int& bCopy = dynamic_cast<Int&>(*copy->getArg(2));
    EXPECT_NE(c.getClass(), &cCopy);
    cCopy.set(false);
    // The copied condition is false before the first solve, so bCopy is read and aCopy stays
    // unsolved. The later change of aCopy to 9 is skipped at first but shows up once the condition
    // turns true.
    EXPECT_EQ(2, copy->solve(Step()));
    EXPECT_EQ(0u, aCopy.numSolves);
    aCopy.set(9);
    EXPECT_FALSE(copy->isModified());
    bCopy.set(8);
    EXPECT_TRUE(copy->isModified());
    EXPECT_EQ(8, copy->solve(Step()));
    cCopy.set(true);
    EXPECT_EQ(9, copy->solve(Step()));
    // The original is untouched.
    EXPECT_FALSE(node->isModified());
    EXPECT_EQ(1, node->getLastChoice());
}

TEST(ExprCond, CompositeResultsShareTheBranchValue) {
    const StructTest::Types types;
    SimSink sink;
    const Array one = makeArray<TypeIdInt32>({1}), two = makeArray<TypeIdInt32>({2, 2});
    RefT<Flag> c(new Flag(true));
    RefT<ExprVarT<TypeArray>> a = arrayVar(types.ints, one), b = arrayVar(types.ints, two);
    RefT<ExprT<TypeArray>> node(newExprCond(SrcRef(), c, a, b, sink.errors));
    ASSERT_TRUE(node);
    // Equal data pointers prove that the block is shared and not just equal in content. The three
    // shares are the local array, the value held by a and the node's cache. Once the condition
    // changes and the node is solved again, the cache moves to the other block and the count drops
    // to 2.
    EXPECT_EQ(one.getData(), node->solve(Step()).getData());
    EXPECT_EQ(3, one.getNumShares());
    c->set(false);
    EXPECT_EQ(two.getData(), node->solve(Step()).getData());
    EXPECT_EQ(2, one.getNumShares());
    // A copy has exactly the type it is given, also when the branches' types
    // are other (equal) objects.
    const RefT<TypeArray> given(new TypeArray(StructTest::prim(TypeIdInt32)));
    RefT<ExprCondT<TypeArray>> copyForm(new ExprCondT<TypeArray>(SrcRef(), given, c, a, b));
    EXPECT_EQ(given.getClass(), copyForm->getType().getClass());
    EXPECT_EQ(given.getClass(), copyForm->newInstance(Expr::Map())->getType().getClass());
    EXPECT_TRUE(sink.texts().empty());
}

TEST(ExprCond, CompositeBuilderFormChecksTheBranches) {
    const StructTest::Types types;
    SimSink sink;
    RefT<Flag> c(new Flag(true));
    RefT<ExprVarT<TypeArray>> ints = arrayVar(types.ints);
    RefT<ExprVarT<TypeArray>> doubles(new ExprVarT<TypeArray>(at(6), types.arrayOf(TypeIdDouble)));
    RefT<ExprVarT<TypeArray>> doubles2(new ExprVarT<TypeArray>(at(7), types.arrayOf(TypeIdDouble)));
    // Reported at the refused branch's own place; the node stays clean and
    // unregistered.
    RefT<ExprCondT<TypeArray>> node(new ExprCondT<TypeArray>(at(1), types.ints, c, doubles, doubles2, sink.errors));
    EXPECT_FALSE(node->isModified());
    EXPECT_TRUE(doubles->getDependents().empty());
    RefT<ExprCondT<TypeArray>> node2(new ExprCondT<TypeArray>(at(1), types.ints, c, ints, doubles2, sink.errors));
    EXPECT_EQ((std::vector<std::string>{mismatch + "\n(Cannot convert double[] to int32[].)",
                                        mismatch + "\n(Cannot convert double[] to int32[].)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{6, 7}), sink.lines);
    EXPECT_TRUE(c->getDependents().empty());
    // Accepted branches: registered and marked.
    RefT<ExprCondT<TypeArray>> good(new ExprCondT<TypeArray>(at(1), types.ints, c, ints, ints, sink.errors));
    EXPECT_TRUE(good->isModified());
    EXPECT_EQ(1u, c->getDependents().size());
    EXPECT_EQ(2u, sink.texts().size());
}

TEST(ExprCond, AMissingOperandIsReportedWhenSolvingNeedsIt) {
    RefT<Flag> c(new Flag(false));
    RefT<Int> b(new Int(2));
    // The constructor takes an empty operand without complaint. While the condition is false the
    // empty first branch is not needed, so the node still gives 2.
    RefT<IntCond> node(new IntCond(SrcRef(), c, RefT<ExprT<TypePrimT<TypeIdInt32>>>(), b));
    EXPECT_EQ(2, node->solve(Step()));
    c->set(true);
    // The failure comes after the new choice is recorded but before a result is stored: the choice
    // is 1, the cache still holds 2, and the node stays marked so that the next solve tries again.
    EXPECT_THROW(node->solve(Step()), Error);
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(1, node->getLastChoice());
    EXPECT_EQ(2, node->getCachedValue());
    RefT<IntCond> noCond(new IntCond(SrcRef(), RefT<ExprT<TypePrimT<TypeIdBool>>>(), b, b));
    // Without a condition no choice can be made, so the last choice keeps its starting value of
    // -1.
    EXPECT_THROW(noCond->solve(Step()), Error);
    EXPECT_EQ(-1, noCond->getLastChoice());
}

} // namespace
} // namespace Ko::Tesu::Sim
