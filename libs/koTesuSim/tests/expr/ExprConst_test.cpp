// Constants, node constants, function values and the tuple and struct
// initialisers.
#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koUtil/ErrorManager.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::destroyNode;
using TestSupport::LeafT;
using TestSupport::makeNode;
using TestSupport::SimSink;

using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;

// The node is handed over as a plain RefT<Node>, so newExprConst has to find the kind from the
// object itself. N is the type id that the constant must end up with.
template <unsigned N, class X>
void expectNodeConst(const RefT<X>& node) {
    SimSink sink;
    RefT<Expr> c = newExprConst(at(3), RefT<Node>(node), sink.errors);
    auto* typed = dynamic_cast<ExprConstT<TypePrimT<N>>*>(c.get());
    // A failed ASSERT returns from this helper only. The calling test goes on with its next kind,
    // and the printed N tells which one failed.
    ASSERT_TRUE(typed) << N;
    EXPECT_EQ(TypeId(N), c->getType()->getId());
    EXPECT_EQ(static_cast<Ko::Class*>(node.get()), typed->solve(Step()).getClass()) << N;
    EXPECT_EQ(3u, c->getSrcRef().line);
    EXPECT_FALSE(c->isModified());
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ExprConst, NodeConstantsAreTypedByTheNodesKind) {
    expectNodeConst<TypeIdBody>(makeNode<Body>());
    expectNodeConst<TypeIdJoint>(makeNode<Joint>());
    expectNodeConst<TypeIdObject>(makeNode<Object>());
    expectNodeConst<TypeIdBuffer>(makeNode<Buffer>());
    expectNodeConst<TypeIdOperation>(makeNode<Operation>());
    expectNodeConst<TypeIdPortDrv>(makeNode<PortDrv>());
    expectNodeConst<TypeIdSensor>(makeNode<Sensor>());
    expectNodeConst<TypeIdCtrl>(makeNode<Ctrl>());
    // Any and Project have no type id of their own in this list, so their constants fall back to
    // the general node type.
    expectNodeConst<TypeIdNode>(makeNode<Any>());
    expectNodeConst<TypeIdNode>(RefT<Project>(&TestSupport::testManager().getProject()));
    SimSink sink;
    // An empty node is not an error: the result is empty and nothing is reported.
    EXPECT_FALSE(newExprConst(at(1), RefT<Node>(), sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ExprConst, NodeConstantDoesNotKeepItsNodeAlive) {
    RefT<Body> body = makeNode<Body>();
    SimSink sink;
    RefT<ExprConstT<TypePrimT<TypeIdBody>>> c(newExprConst(SrcRef(), RefT<Node>(body), sink.errors));
    ASSERT_TRUE(c);
    destroyNode(body);
    // The constant must notice that its node is gone and yield an empty value, both when solved
    // for a step and when solved in a context.
    EXPECT_FALSE(c->solve(Step()));
    Expr::Context context;
    EXPECT_FALSE(c->solve(context));
}

TEST(ExprConst, ConstantsAreSharedByCopiesAndNeverMarked) {
    RefT<ExprConstT<TypePrimT<TypeIdDouble>>> two(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 2.0));
    RefT<ExprConstT<TypePrimT<TypeIdString>>> text(
        new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), std::string("abc")));
    RefT<LeafT<TypeIdDouble>> x(new LeafT<TypeIdDouble>(1.0));
    RefT<TestSupport::AddT<TypeIdDouble>> sum(new TestSupport::AddT<TypeIdDouble>(Dbl(x), Dbl(two)));
    RefT<Expr> copy = sum->newInstance(Expr::Map());
    // Copying the sum with an empty map copies the leaf, which can change, but reuses the
    // constant, which cannot. The copy therefore holds the same object as argument 1 and a new one
    // as argument 0.
    EXPECT_EQ(two.getClass(), copy->getArg(1).getClass());
    EXPECT_NE(x.getClass(), copy->getArg(0).getClass());
    EXPECT_EQ(text.getClass(), text->newInstance(Expr::Map()).getClass());
    Expr::Context context;
    for (int i = 0; i < 3; ++i) {
        // In pass i the leaf holds 1 + i, so the sum is 3 + i: 3, 4, 5. The set call below
        // prepares the next pass and must not mark the constant beside the leaf.
        EXPECT_EQ(3.0 + i, sum->solve(Step()));
        EXPECT_EQ(2.0, two->solve(context));
        EXPECT_EQ("abc", text->solve(Step()));
        x->set(2.0 + i);
        EXPECT_FALSE(two->isModified());
    }
    EXPECT_EQ(TypeIdString, text->getType()->getId());
}

TEST(ExprConstFunc, HoldsItsFunctionWeaklyAndIsShared) {
    RefT<Func> f(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), {}, RefT<Expr>()));
    RefT<ExprConstFunc> c(new ExprConstFunc(at(2), PtrT<Func>(f)));
    // The node takes its type from the function it refers to and does not build another.
    EXPECT_EQ(f->getType().getClass(), c->getType().getClass());
    EXPECT_EQ(f.getClass(), c->solve(Step()).getClass());
    EXPECT_FALSE(c->isModified());
    EXPECT_EQ(c.getClass(), c->newInstance(Expr::Map()).getClass());
    // This gives up the test's strong reference. The constant holds only a weak one, so the
    // function goes away and solve yields an empty value.
    f.reset();
    EXPECT_FALSE(c->solve(Step()));
}

TEST(ExprConstFunc, MissingFunctionThrows) {
    // Written as try and catch, because both the text and the source line of the error are
    // checked. FAIL is reached only if the constructor returns.
    try {
        ExprConstFunc c(at(4), PtrT<Func>());
        FAIL() << "built without a function";
    } catch (const Error& e) {
        EXPECT_EQ("Function is missing!", e.text);
        EXPECT_EQ(4u, e.srcRef.line);
    }
}

using Comps = std::vector<RefT<Expr>>;

TEST(ExprConstTuple, RebuildsOnlyAfterAChangeAndOldValuesKeepTheirMembers) {
    RefT<LeafT<TypeIdInt32>> a(new LeafT<TypeIdInt32>(1));
    RefT<LeafT<TypeIdDouble>> b(new LeafT<TypeIdDouble>(2.5));
    RefT<ExprConstTuple> t(new ExprConstTuple(at(1), Comps{RefT<Expr>(a), RefT<Expr>(b)}));
    EXPECT_EQ("( int32, double )", t->getType()->getText());
    // A new node starts out marked, so the first solve builds the value.
    EXPECT_TRUE(t->isModified());
    EXPECT_EQ(2u, t->getNumArgs());
    EXPECT_EQ(b.getClass(), t->getArg(1).getClass());
    // An index past the last component yields an empty expression and no error.
    EXPECT_FALSE(t->getArg(2));
    // Taken as a copy, so the test keeps its own share of the first block after the node has moved
    // on to another.
    Tuple first = t->solve(Step());
    const RefT<TypeTuple>& type = first.getType();
    ASSERT_TRUE(type);
    EXPECT_EQ(1, Packed<std::int32_t>::read(first.getData() + type->getOffset(0)));
    EXPECT_EQ(2.5, Packed<double>::read(first.getData() + type->getOffset(1)));
    // No change: the same block, nothing evaluated.
    Expr::Context context;
    EXPECT_EQ(first.getData(), t->solve(context).getData());
    // Solving again without a change must not reach the components: the count stays at the one
    // evaluation of the first solve.
    EXPECT_EQ(1u, a->numSolves);
    b->set(7.0);
    EXPECT_TRUE(t->isModified());
    const Tuple& second = t->solve(Step());
    // The first tuple still holds its block, so the new block cannot reuse that address. A rebuild
    // that wrote in place would also change the 2.5 checked below.
    EXPECT_NE(first.getData(), second.getData());
    EXPECT_EQ(7.0, Packed<double>::read(second.getData() + type->getOffset(1)));
    EXPECT_EQ(2.5, Packed<double>::read(first.getData() + type->getOffset(1)));
}

TEST(ExprConstTuple, CopyIsDeepAndMarked) {
    RefT<LeafT<TypeIdInt32>> a(new LeafT<TypeIdInt32>(1, TestSupport::LeafKind::Param));
    RefT<LeafT<TypeIdInt32>> arg(new LeafT<TypeIdInt32>(9));
    // The second component is empty on purpose, to see that copying keeps the gap and the
    // numbering of the components.
    RefT<ExprConstTuple> t(new ExprConstTuple(at(1), Comps{RefT<Expr>(a), RefT<Expr>()}));
    t->solve(Step());
    Expr::Map map{{RefT<Expr>(a), RefT<Expr>(arg)}};
    RefT<ExprConstTuple> copy(t->newInstance(map));
    ASSERT_TRUE(copy);
    EXPECT_NE(t.getClass(), copy.getClass());
    // The copy is a new node but shares the type object of the original.
    EXPECT_EQ(t->getType().getClass(), copy->getType().getClass());
    // The original was solved before it was copied, yet the copy starts out marked. Otherwise it
    // could hand out a value made from the old component.
    EXPECT_TRUE(copy->isModified());
    // The map replaces the parameter by the very node given, not by a copy of it.
    EXPECT_EQ(arg.getClass(), copy->getArg(0).getClass());
    // An empty component stays empty and its member takes no bytes.
    EXPECT_FALSE(copy->getArg(1));
    EXPECT_EQ("( int32, ??? )", copy->getType()->getText());
    const Tuple& v = copy->solve(Step());
    EXPECT_EQ(9, Packed<std::int32_t>::read(v.getData()));
    // Only the int32 takes room, so the size of the whole tuple is that of one packed int32.
    EXPECT_EQ(Packed<std::int32_t>::size, copy->getType().get() ? RefT<TypeTuple>(copy->getType())->getDataSize() : 0);
    // A value with an empty member compares by its typed members.
    EXPECT_TRUE(v == copy->solve(Step()));
    arg->set(9);
    EXPECT_TRUE(Tuple(copy->solve(Step())) == v);
}

// A parameter replaced by a node of another type would write its value into
// bytes laid out for the member's type: the copy leaves that component empty
// and its member zero.
template <class Init>
void expectOtherTypeLeavesComponentEmpty(const RefT<Init>& init, const RefT<Expr>& flag, const RefT<Expr>& count) {
    RefT<Expr> seven(new ExprConstT<TypePrimT<5>>(SrcRef(), 7));
    // Each of the eight bytes is 1, so a single byte written over the flag would already make it
    // read as true, and the rest would run on past it.
    RefT<Expr> wide(new ExprConstT<TypePrimT<7>>(SrcRef(), std::int64_t(0x0101010101010101)));
    RefT<Init> copy(init->newInstance(Expr::Map{{flag, wide}, {count, seven}}));
    ASSERT_TRUE(copy);
    // Only the component with the wrong type is dropped. The second replacement fits its member
    // and is used as it is.
    EXPECT_FALSE(copy->getArg(0));
    EXPECT_EQ(seven.getClass(), copy->getArg(1).getClass());
    const Tuple& v = copy->solve(Step());
    ASSERT_TRUE(v.getType());
    EXPECT_FALSE(Packed<Bool>::read(v.getData()));
    EXPECT_EQ(7, Packed<std::int32_t>::read(v.getData() + v.getType()->getOffset(1)));
}

TEST(ExprConstTuple, ParameterReplacedByAnotherTypeLeavesTheComponentEmpty) {
    // The ids given as numbers are those of the members read in the helper: 0 for the Bool flag
    // and 5 for the int32 count.
    RefT<Expr> flag(new ExprParamT<TypePrimT<0>>(at(1)));
    RefT<Expr> count(new ExprParamT<TypePrimT<5>>(at(1)));
    const Comps comps{flag, count};
    // Tuple and struct initialisers must follow the same rule, so both go through the same helper
    // with the same components.
    expectOtherTypeLeavesComponentEmpty(RefT<ExprConstTuple>(new ExprConstTuple(at(1), comps)), flag, count);
    RefT<TypeStruct> type(new TypeStruct(SrcRef(), {RefT<Type>(TypePrimT<0>::get()), RefT<Type>(TypePrimT<5>::get())},
                                         {"flag", "count"}));
    expectOtherTypeLeavesComponentEmpty(RefT<ExprConstStruct>(new ExprConstStruct(at(1), type, comps)), flag, count);
}

// Three doubles take 8 bytes each, so the members lie at 0, 8 and 16, which the tests below use
// directly. Each call makes a new type.
RefT<TypeStruct> xyz() {
    RefT<Type> d(TypePrimT<TypeIdDouble>::get());
    return RefT<TypeStruct>(new TypeStruct(SrcRef(), {d, d, d}, {"x", "y", "z"}));
}

TEST(ExprConstStruct, ArgumentCounts) {
    // A wrong count is reported, but the node is still built: a surplus argument is dropped, and a
    // member without an argument stays zero.
    struct Case {
        std::vector<double> args;
        const char* report; //!< null: none
        std::vector<double> members;
    } cases[] = {
        {{1, 2, 3}, nullptr, {1, 2, 3}},
        {{1, 2, 3, 4}, "Too many arguments!", {1, 2, 3}},
        {{1, 2}, "Too less arguments!", {1, 2, 0}},
    };
    for (const Case& c : cases) {
        Comps args;
        for (double v : c.args) args.push_back(RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)));
        SimSink sink;
        RefT<ExprConstStruct> s(new ExprConstStruct(at(5), xyz(), args, sink.errors));
        // The number of components is cut at the three members but not filled up to them: four
        // arguments give 3, two give 2.
        EXPECT_EQ(std::min<std::size_t>(args.size(), 3), s->getNumArgs());
        if (c.report) {
            EXPECT_EQ(std::vector<std::string>{c.report}, sink.texts());
            // The report carries the line of the initialiser itself, here 5 from at(5).
            EXPECT_EQ(std::vector<std::uint32_t>{5}, sink.lines);
        } else {
            EXPECT_TRUE(sink.reported.empty());
        }
        const Tuple& v = s->solve(Step());
        for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(c.members[i], Packed<double>::read(v.getData() + 8 * i));
    }
}

TEST(ExprConstStruct, RefusedComponentStaysEmptyAndZero) {
    SimSink sink;
    Comps args{RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 4.0)),
               RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), std::string("no"))),
               RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 6.0))};
    RefT<ExprConstStruct> s(new ExprConstStruct(at(6), xyz(), args, sink.errors));
    // The message names both types. The refusal concerns this one component, and the node is built
    // with the others.
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Cannot convert string to double.)"}, sink.texts());
    EXPECT_FALSE(s->getArg(1));
    const Tuple& v = s->solve(Step());
    EXPECT_EQ(4.0, Packed<double>::read(v.getData()));
    // The refused member keeps its 8 bytes and reads as zero, so the third value still lies at 16.
    EXPECT_EQ(0.0, Packed<double>::read(v.getData() + 8));
    EXPECT_EQ(6.0, Packed<double>::read(v.getData() + 16));
    // The copy must carry the gap along. Its value is then built by the copy itself and compared
    // with the original by members.
    RefT<ExprConstStruct> copy(s->newInstance(Expr::Map()));
    EXPECT_FALSE(copy->getArg(1));
    EXPECT_TRUE(copy->solve(Step()) == v);
}

TEST(ExprConstStruct, WithoutTypeHasNoComponentsAndYieldsTheEmptyTuple) {
    SimSink sink;
    Comps args{RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 4.0))};
    // Without a type there is no member to match the argument against. The argument is dropped
    // silently instead of being reported as too many.
    RefT<ExprConstStruct> s(new ExprConstStruct(at(6), RefT<TypeStruct>(), args, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
    // There is nothing to build, so even a new node is unmarked, unlike the tuple initialiser with
    // components.
    EXPECT_FALSE(s->isModified());
    EXPECT_EQ(0u, s->getNumArgs());
    EXPECT_FALSE(s->solve(Step()).getData());
}

TEST(ExprConstStruct, MemberWithoutTypeTakesNoBytes) {
    RefT<Type> d(TypePrimT<TypeIdDouble>::get());
    // The middle member has a name but no type. It still occupies index 1, so the third argument
    // goes to index 2.
    RefT<TypeStruct> type(new TypeStruct(SrcRef(), {d, RefT<Type>(), d}, {"a", "b", "c"}));
    Comps args{RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 1.0)),
               RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 2.0)),
               RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 3.0))};
    SimSink sink;
    RefT<ExprConstStruct> s(new ExprConstStruct(SrcRef(), type, args, sink.errors));
    // The argument for the member without a type is dropped without a report, and its component
    // stays empty.
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(s->getArg(1));
    const Tuple& v = s->solve(Step());
    // The sizes add up to 8 + 0 + 8 = 16, so the third member follows the first one directly. Its
    // place is asked from getOffset, because 8 * index would give 16, past the end.
    EXPECT_EQ(16u, type->getDataSize());
    EXPECT_EQ(1.0, Packed<double>::read(v.getData()));
    EXPECT_EQ(3.0, Packed<double>::read(v.getData() + type->getOffset(2)));
}

} // namespace
} // namespace Ko::Tesu::Sim
