// Struct and tuple component selection: the builders over every component
// type and their refusals, components at unaligned offsets, copied texts,
// shared nested values, values without a block, and copies.
#include <koTesuSim/structure/ExprSelComp.h>

#include "internal/NewExprSelCompTuple.h"
#include "structure/Fixtures.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::makeTuple;
using StructTest::prim;
using TestSupport::at;
using TestSupport::SimSink;

// Head shared by the refusal texts that name a type; the rows below append a line such as "(Type {
// } not accepted.)" to it.
const std::string mismatch = "Type mismatch!";

RefT<TypeStruct> structOf(const std::vector<RefT<Type>>& types, const std::vector<std::string>& names) {
    return RefT<TypeStruct>(new TypeStruct(SrcRef(), types, names));
}

// The variable starts without a value. Tests that need one write it themselves, and the zero-value
// test relies on nothing having been written.
RefT<ExprVarT<TypeStruct>> structVar(const RefT<TypeStruct>& type) {
    return RefT<ExprVarT<TypeStruct>>(new ExprVarT<TypeStruct>(SrcRef(), type));
}

RefT<ExprVarT<TypeTuple>> tupleVar(const RefT<TypeTuple>& type) {
    return RefT<ExprVarT<TypeTuple>>(new ExprVarT<TypeTuple>(SrcRef(), type));
}

TEST(ExprSelComp, BuildersMakeTheNodeOfEveryComponentType) {
    const StructTest::Types types;
    // Every type id gets its own sink, so an unexpected report is traced to the id that caused it.
    for (unsigned id = 0; id < NumTypeIds; ++id) {
        SCOPED_TRACE(id);
        SimSink sink;
        // The component after a bool, at offset 1.
        const RefT<Type> member = types.of(id);
        const RefT<ExprVarT<TypeStruct>> s = structVar(structOf({prim(TypeIdBool), member}, {"b", "m"}));
        const RefT<Expr> byIndex = newExprSelCompStruct(at(1), s, 1, sink.errors);
        const RefT<Expr> byName = newExprSelCompStruct(at(1), s, "m", sink.errors);
        // The tuple builder takes a plain Expr operand, where the struct builder takes a
        // struct-valued one. Its check of the operand's type therefore happens at run time, as the
        // refusals further down show.
        const RefT<Expr> ofTuple = newExprSelCompTuple(
            at(1), tupleVar(RefT<TypeTuple>(new TypeTuple(SrcRef(), {prim(TypeIdBool), member}))), 1, sink.errors);
        // The typeid comparisons below dereference all three nodes, so an empty one has to end the
        // test here.
        ASSERT_TRUE(byIndex && byName && ofTuple);
        // typeid of the dereferenced node yields its dynamic class. For an id without a type class
        // classOf gives typeid(void), which no node matches, so a gap in the dispatch cannot pass
        // unnoticed.
        EXPECT_EQ(StructTest::classOf<ExprSelCompStructT>(id), typeid(*byIndex));
        EXPECT_EQ(StructTest::classOf<ExprSelCompStructT>(id), typeid(*byName));
        EXPECT_EQ(StructTest::classOf<ExprSelCompTupleT>(id), typeid(*ofTuple));
        for (const RefT<Expr>& node : {byIndex, byName, ofTuple}) {
            // Compares the type objects themselves, not their equality: the node must hand on the
            // very type stored in the struct or tuple.
            EXPECT_EQ(member.getClass(), node->getType().getClass());
            EXPECT_EQ(1u, node->getNumArgs());
            EXPECT_TRUE(node->isModified());
        }
        EXPECT_EQ(s.getClass(), byIndex->getArg(0).getClass());
        EXPECT_TRUE(sink.texts().empty());
    }
}

TEST(ExprSelComp, StructBuilderRefusals) {
    const RefT<TypeStruct> xyn = structOf({prim(TypeIdDouble), prim(TypeIdDouble), prim(TypeIdInt32)}, {"x", "y", "n"});
    const RefT<TypeStruct> none = structOf({}, {});
    // Each component exercises one path: "e" has no type, "o" has an id no builder handles, and
    // the second "e" is a valid int32 that the first one hides.
    const RefT<TypeStruct> gaps =
        structOf({RefT<Type>(), RefT<Type>(new StructTest::OddType()), prim(TypeIdInt32)}, {"e", "o", "e"});
    // The struct's text joins neighbouring members of one type, hence "double x, y;" for two
    // components.
    const std::string xynText = "\n(Type { double x, y; int32 n; } not accepted.)";
    SimSink sink;
    // Silently empty: no operand, no type, a component without a type.
    EXPECT_FALSE(newExprSelCompStruct(at(1), RefT<ExprT<TypeStruct>>(), 0, sink.errors));
    EXPECT_FALSE(newExprSelCompStruct(at(1), RefT<ExprT<TypeStruct>>(), "x", sink.errors));
    EXPECT_FALSE(newExprSelCompStruct(at(1), structVar(RefT<TypeStruct>()), 0, sink.errors));
    EXPECT_FALSE(newExprSelCompStruct(at(1), structVar(RefT<TypeStruct>()), "x", sink.errors));
    EXPECT_FALSE(newExprSelCompStruct(at(1), structVar(gaps), 0, sink.errors));
    // The lookup stops at the first "e", index 0, which has no type. It does not go on to the
    // int32 "e" at index 2, so the result is empty.
    EXPECT_FALSE(newExprSelCompStruct(at(1), structVar(gaps), "e", sink.errors));
    EXPECT_TRUE(sink.texts().empty());
    // Index 3 is one past the last of three components, and 0xFFFFFFFF is the value that adding 1
    // would wrap to 0. "X" shows that names are case-sensitive. "o" is found by name, so its error
    // is the type mismatch and not the unknown component.
    const struct {
        RefT<TypeStruct> type;
        std::uint32_t index;
        const char* name; //!< by name when set
        std::string error;
    } rows[] = {
        {xyn, 3, nullptr, mismatch + xynText},
        {xyn, 0xFFFFFFFF, nullptr, mismatch + xynText},
        {xyn, 0, "X", "Unknown component 'X'!"},
        {xyn, 0, "", "Unknown component ''!"},
        {none, 0, nullptr, mismatch + "\n(Type { } not accepted.)"},
        {none, 0, "x", "Unknown component 'x'!"},
        {gaps, 1, nullptr, mismatch + "\n(Type { ??? e; odd o; int32 e; } not accepted.)"},
        {gaps, 1, "o", mismatch + "\n(Type { ??? e; odd o; int32 e; } not accepted.)"},
    };
    std::uint32_t line = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(++line);
        // With a sink per row, comparing the whole lists of texts and lines proves exactly one
        // report for each refusal.
        SimSink rowSink;
        const RefT<ExprVarT<TypeStruct>> operand = structVar(row.type);
        EXPECT_FALSE(row.name ? newExprSelCompStruct(at(line), operand, row.name, rowSink.errors)
                              : newExprSelCompStruct(at(line), operand, row.index, rowSink.errors));
        EXPECT_EQ(std::vector<std::string>{row.error}, rowSink.texts());
        EXPECT_EQ(std::vector<std::uint32_t>{line}, rowSink.lines);
    }
    // Two components of one name: the first.
    const RefT<TypeStruct> twice = structOf({prim(TypeIdDouble), prim(TypeIdInt32)}, {"v", "v"});
    const RefT<Expr> first = newExprSelCompStruct(at(1), structVar(twice), "v", sink.errors);
    ASSERT_TRUE(first);
    // The id tells the two components apart: double is index 0, int32 would be index 1.
    EXPECT_EQ(TypeIdDouble, first->getType()->getId());
}

TEST(ExprSelComp, TupleBuilderRefusals) {
    const StructTest::Types types;
    // The untyped component sits in the middle, so that index 1 is refused silently while index 2,
    // behind it, must still give a node.
    const RefT<TypeTuple> three(new TypeTuple(SrcRef(), {prim(TypeIdInt32), RefT<Type>(), prim(TypeIdBool)}));
    SimSink sink;
    EXPECT_FALSE(newExprSelCompTuple(at(1), RefT<Expr>(), 0, sink.errors));
    EXPECT_FALSE(newExprSelCompTuple(at(1), tupleVar(RefT<TypeTuple>()), 0, sink.errors));
    EXPECT_FALSE(newExprSelCompTuple(at(1), tupleVar(three), 1, sink.errors));
    // A struct is no tuple here, although its type class derives from it.
    EXPECT_FALSE(newExprSelCompTuple(at(1), structVar(types.bxn), 0, sink.errors));
    EXPECT_FALSE(newExprSelCompTuple(at(1), TestSupport::makeLeaf(TypeIdInt32), 0, sink.errors));
    EXPECT_TRUE(sink.texts().empty());
    EXPECT_TRUE(newExprSelCompTuple(at(1), tupleVar(three), 2, sink.errors));
    EXPECT_FALSE(newExprSelCompTuple(at(2), tupleVar(three), 3, sink.errors));
    EXPECT_FALSE(newExprSelCompTuple(at(3), tupleVar(three), 0xFFFFFFFF, sink.errors));
    const RefT<TypeTuple> odd(new TypeTuple(SrcRef(), {RefT<Type>(new StructTest::OddType())}));
    EXPECT_FALSE(newExprSelCompTuple(at(4), tupleVar(odd), 0, sink.errors));
    EXPECT_EQ(std::vector<std::string>(3, mismatch + "\n(Type tuple not accepted.)"), sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3, 4}), sink.lines);
    // The node keeps only a tuple-valued operand.
    RefT<ExprSelCompTupleT<TypePrimT<TypeIdBool>>> onStruct(
        new ExprSelCompTupleT<TypePrimT<TypeIdBool>>(SrcRef(), structVar(types.bxn), 0));
    // The constructor is called directly here, without the builder's check. It leaves the operand
    // empty for a struct, and solving then throws instead of reading the struct's block.
    EXPECT_FALSE(onStruct->getArg(0));
    EXPECT_THROW(onStruct->solve(Step()), Error);
}

TEST(ExprSelComp, ComponentsAtUnalignedOffsets) {
    const StructTest::Types types;
    SimSink sink;
    RefT<ExprVarT<TypeStruct>> var = structVar(types.bxn);
    // Members are packed without padding: the bool takes byte 0, the double bytes 1 to 8 and the
    // int32 bytes 9 to 12. The double and the int32 are therefore read from unaligned addresses.
    var->write(makeTuple(types.bxn, Bool(true), -2.5, std::int32_t(-7)));
    RefT<ExprSelCompStructT<TypePrimT<TypeIdBool>>> b(newExprSelCompStruct(SrcRef(), var, "b", sink.errors));
    RefT<ExprSelCompStructT<TypePrimT<TypeIdDouble>>> x(newExprSelCompStruct(SrcRef(), var, "x", sink.errors));
    RefT<ExprSelCompStructT<TypePrimT<TypeIdInt32>>> n(newExprSelCompStruct(SrcRef(), var, 2, sink.errors));
    ASSERT_TRUE(b && x && n);
    EXPECT_EQ(0u, b->getOffset());
    EXPECT_EQ(1u, x->getOffset());
    EXPECT_EQ(9u, n->getOffset());
    EXPECT_TRUE(b->solve(Step()));
    // Both forms of solve, by Step and by Context, have to read the component and keep it in the
    // same way.
    Expr::Context context;
    EXPECT_EQ(-2.5, x->solve(context));
    EXPECT_EQ(-7, n->solve(Step()));
    // Clean: a value written without notice is not read; marked: it is.
    var->write(makeTuple(types.bxn, Bool(false), 4.0, std::int32_t(3)));
    EXPECT_EQ(-2.5, x->solve(Step()));
    var->announce();
    EXPECT_EQ(4.0, x->solve(Step()));
    // One announce marks every node on the variable: n was last solved to -7 and now reads 3,
    // although only x has been solved since.
    EXPECT_EQ(3, n->solve(context));
}

TEST(ExprSelComp, TextsAreCopiedAndNestedValuesShared) {
    const StructTest::Types types;
    SimSink sink;
    const RefT<TypeTuple> type(new TypeTuple(SrcRef(), {prim(TypeIdString), types.of(TypeIdTuple)}));
    RefT<ExprVarT<TypeTuple>> var = tupleVar(type);
    const Tuple inner = makeTuple(types.pair, std::int32_t(5), 0.25);
    const Tuple outer = makeTuple(type, std::string("text"), inner);
    var->write(outer);
    RefT<ExprT<TypePrimT<TypeIdString>>> text(newExprSelCompTuple(SrcRef(), var, 0, sink.errors));
    RefT<ExprT<TypeTuple>> nested(newExprSelCompTuple(SrcRef(), var, 1, sink.errors));
    ASSERT_TRUE(text && nested);
    const std::string& solved = text->solve(Step());
    EXPECT_EQ("text", solved);
    // The address differs from that of the string inside the outer block, so the node returns its
    // own copy, which stays valid when the variable gets another value.
    EXPECT_NE(&Packed<std::string>::read(outer.getData()), &solved);
    // Taken after outer was built, so the baseline already includes the share held inside outer's
    // block. Since outer lives to the end of the test, only the cache of nested moves the count
    // from here on.
    const std::int32_t shares = inner.getNumShares();
    EXPECT_EQ(inner.getData(), nested->solve(Step()).getData());
    EXPECT_EQ(shares + 1, inner.getNumShares());
    // A new value: the text stays until the node is marked; the nested
    // share goes at the next solve.
    var->write(makeTuple(type, std::string("other"), makeTuple(types.pair, std::int32_t(6), 0.5)));
    EXPECT_EQ("text", text->solve(Step()));
    var->announce();
    EXPECT_EQ("other", text->solve(Step()));
    // Solving text does not touch nested, which is marked too but still holds its old value and so
    // its share of inner.
    EXPECT_EQ(shares + 1, inner.getNumShares());
    EXPECT_NE(inner.getData(), nested->solve(Step()).getData());
    EXPECT_EQ(shares, inner.getNumShares());
    // Second round: nested takes a share of inner again, and this time it is the end of the node,
    // not a new value, that gives it back.
    var->write(outer);
    var->announce();
    nested->solve(Step());
    EXPECT_EQ(shares + 1, inner.getNumShares());
    nested.reset();
    EXPECT_EQ(shares, inner.getNumShares());
}

TEST(ExprSelComp, NodeComponentsThatAreGoneGiveAnEmptyPointer) {
    SimSink sink;
    const RefT<TypeStruct> type = structOf({prim(TypeIdBody), prim(TypeIdBody)}, {"a", "b"});
    RefT<Body> gone = TestSupport::makeNode<Body>(), kept = TestSupport::makeNode<Body>();
    RefT<ExprVarT<TypeStruct>> var = structVar(type);
    var->write(makeTuple(type, PtrT<Body>(gone), PtrT<Body>(kept)));
    // Destroyed only after the value was written, so the block still holds a pointer to a node
    // that no longer exists.
    TestSupport::destroyNode(gone);
    RefT<ExprT<TypePrimT<TypeIdBody>>> a(newExprSelCompStruct(SrcRef(), var, "a", sink.errors));
    RefT<ExprT<TypePrimT<TypeIdBody>>> b(newExprSelCompStruct(SrcRef(), var, "b", sink.errors));
    EXPECT_EQ(nullptr, a->solve(Step()).getClass());
    // The neighbouring component is still read as the node it was written with.
    EXPECT_EQ(kept.getClass(), b->solve(Step()).getClass());
}

TEST(ExprSelComp, AValueWithoutABlockGivesZeroValues) {
    const StructTest::Types types;
    SimSink sink;
    // Covers the different kinds of result: numbers, text, a matrix, a node pointer and the
    // composite classes, each with its own zero value.
    const RefT<TypeStruct> type =
        structOf({prim(TypeIdBool), prim(TypeIdInt64), prim(TypeIdString), prim(TypeIdMat4x4), prim(TypeIdCtrl),
                  types.of(TypeIdArray), types.of(TypeIdTuple), types.of(TypeIdFunc)},
                 {"b", "i", "s", "m", "c", "a", "t", "f"});
    // Never written: no block.
    RefT<ExprVarT<TypeStruct>> var = structVar(type);
    const auto sel = [&](const char* name) { return newExprSelCompStruct(SrcRef(), var, name, sink.errors); };
    EXPECT_FALSE(RefT<ExprT<TypePrimT<TypeIdBool>>>(sel("b"))->solve(Step()));
    EXPECT_EQ(0, RefT<ExprT<TypePrimT<TypeIdInt64>>>(sel("i"))->solve(Step()));
    // The node is a temporary that lives to the end of the statement, so its cached text is still
    // there for the comparison.
    EXPECT_EQ("", RefT<ExprT<TypePrimT<TypeIdString>>>(sel("s"))->solve(Step()));
    // Held in a variable because the loop below runs over the node's cached matrix; a temporary
    // node in the loop's range could be gone before the first element is read.
    const RefT<ExprT<TypePrimT<TypeIdMat4x4>>> m(sel("m"));
    for (double e : m->solve(Step()).m) EXPECT_EQ(0.0, e);
    EXPECT_EQ(nullptr, RefT<ExprT<TypePrimT<TypeIdCtrl>>>(sel("c"))->solve(Step()).getClass());
    // A share count of 0 means that the result has no block either, for arrays and tuples alike.
    EXPECT_EQ(0, RefT<ExprT<TypeArray>>(sel("a"))->solve(Step()).getNumShares());
    EXPECT_EQ(0, RefT<ExprT<TypeTuple>>(sel("t"))->solve(Step()).getNumShares());
    EXPECT_EQ(nullptr, RefT<ExprT<TypeFunc>>(sel("f"))->solve(Step()).getClass());
    EXPECT_TRUE(sink.texts().empty());
}

TEST(ExprSelComp, CopiesReadTheSameComponentOfTheSubstitutedOperand) {
    const StructTest::Types types;
    SimSink sink;
    RefT<Expr> param(new ExprParamT<TypeStruct>(at(1), types.bxn));
    RefT<ExprVarT<TypeStruct>> arg = structVar(types.bxn);
    arg->write(makeTuple(types.bxn, Bool(false), 1.5, std::int32_t(42)));
    const RefT<ExprSelCompStructT<TypePrimT<TypeIdInt32>>> node(
        newExprSelCompStruct(at(2), RefT<ExprT<TypeStruct>>(param), "n", sink.errors));
    ASSERT_TRUE(node);
    const RefT<ExprSelCompStructT<TypePrimT<TypeIdInt32>>> copy(node->newInstance({{param, RefT<Expr>(arg)}}));
    ASSERT_TRUE(copy);
    // The copy keeps the source line of the selection, 2, and not that of the parameter, 1.
    EXPECT_EQ(2u, copy->getSrcRef().line);
    EXPECT_EQ(9u, copy->getOffset());
    EXPECT_EQ(arg.getClass(), copy->getArg(0).getClass());
    // A copy starts marked, so its first solve reads the substituted argument.
    EXPECT_TRUE(copy->isModified());
    EXPECT_EQ(42, copy->solve(Step()));
    // The same for a tuple selection of a composite component.
    const RefT<TypeTuple> type(new TypeTuple(SrcRef(), {prim(TypeIdDouble), types.of(TypeIdArray)}));
    RefT<Expr> tupleParam(new ExprParamT<TypeTuple>(at(1), type));
    RefT<ExprVarT<TypeTuple>> tupleArg = tupleVar(type);
    tupleArg->write(makeTuple(type, 0.5, StructTest::makeArray<TypeIdInt32>({1, 2})));
    const RefT<Expr> array = newExprSelCompTuple(at(3), tupleParam, 1, sink.errors);
    const RefT<ExprT<TypeArray>> arrayCopy(array->newInstance({{tupleParam, RefT<Expr>(tupleArg)}}));
    ASSERT_TRUE(arrayCopy);
    // The copied selection reports the array type object of the argument's component, not merely
    // an equal type.
    EXPECT_EQ(types.ints.getClass(), arrayCopy->getType().getClass());
    EXPECT_EQ(2u, arrayCopy->solve(Step()).getNum());
    EXPECT_TRUE(sink.texts().empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
