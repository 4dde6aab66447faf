// Calls of function values: the builder, argument conversion, one expansion
// per call site, re-expansion when the callee changes, copies and the
// errors of calls that cannot expand.
#include "calls/CallFixtures.h"
#include "structure/Fixtures.h"
#include "support/Scalars.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using CallTest::Counted;
using CallTest::dbl;
using CallTest::Double;
using CallTest::Script;
using CallTest::solveDouble;
using TestSupport::at;
using TestSupport::LeafKind;
using TestSupport::LeafT;

using DoubleLeaf = LeafT<TypeIdDouble>;

// A double argument that a test can change later with set(), which marks the calls whose bodies
// read it.
RefT<DoubleLeaf> leaf(double v) { return RefT<DoubleLeaf>(new DoubleLeaf(v)); }

// Three builds give no node at all: a null callee, a null pointer among the arguments, and a
// callee whose function type has no result type to choose a node class by. The sink must stay
// empty here, whereas wrong argument counts and types are reported and still give a node.
TEST(ExprFuncCall, BuilderRefusesWithoutReport) {
    Script s;
    const RefT<Expr> x = s.param(dbl());
    const RefT<Func> f = s.func(dbl(), {x}, x);
    EXPECT_FALSE(s.call(RefT<ExprT<TypeFunc>>(), {}));
    EXPECT_FALSE(s.call(Script::value(f), {RefT<Expr>(leaf(1)), RefT<Expr>()}));
    // A function type without result type.
    const RefT<Func> noResult = s.func(RefT<Type>(), {});
    EXPECT_FALSE(s.call(Script::value(noResult), {}));
    EXPECT_EQ(0u, s.sink.errors.getNum());
}

// Each type id gets a function without parameters whose body is an operand of that type. The node
// class must follow the function's result type, and the node must carry the very type object of
// the body, compared by address. Nothing is solved, so the node is still marked as modified.
TEST(ExprFuncCall, OneNodeClassPerResultType) {
    for (unsigned id = 0; id < NumTypeIds; ++id) {
        SCOPED_TRACE(id);
        Script s;
        const RefT<Expr> body = TestSupport::makeOperand(id);
        const RefT<Func> f = s.func(body->getType(), {}, body);
        const RefT<Expr> node = s.call(Script::value(f), {});
        ASSERT_TRUE(node);
        EXPECT_EQ(StructTest::classOf<ExprFuncCallT>(id), typeid(*node));
        EXPECT_EQ(body->getType().getClass(), node->getType().getClass());
        // The callee is argument 0, so a call without arguments still counts one.
        EXPECT_EQ(1u, node->getNumArgs());
        EXPECT_TRUE(node->isModified());
        EXPECT_EQ(0u, s.sink.errors.getNum());
    }
}

TEST(ExprFuncCall, ResultTypeOutsideTheIdsIsReported) {
    // An empty tuple that claims id 40, for which there is no call class. Its text remains that of
    // a tuple, hence the empty parentheses in the expected message.
    struct OddType final : TypeTuple {
        OddType() : TypeTuple(SrcRef(), {}) {}
        TypeId getId() const override { return TypeId(40); }
    };
    Script s;
    const RefT<Func> f = s.func(RefT<Type>(new OddType()), {});
    // Unlike a missing result type, this refusal is reported, at the line of the call, and gives
    // no node either.
    EXPECT_FALSE(s.call(Script::value(f), {}, 7));
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type ( ) not accepted.)"}, s.sink.texts());
    EXPECT_EQ(std::vector<std::uint32_t>{7}, s.sink.lines);
}

TEST(ExprFuncCall, ArgumentsAreCheckedAndConverted) {
    Script s;
    const RefT<Expr> a = s.param(dbl()), b = s.param(dbl());
    const RefT<Func> one = s.func(dbl(), {a}, a);
    const RefT<Func> two = s.func(dbl(), {a, b}, s.add(a, b));
    const RefT<Expr> x(leaf(2));
    const RefT<Expr> i(new LeafT<TypeIdInt32>(3));
    const RefT<Expr> str(new LeafT<TypeIdString>("s"));
    // One call with the reports expected from the builder and the operand count of the node, which
    // is made in spite of them. The count includes the callee: a surplus argument is dropped (1 +
    // 1 = 2), a missing one leaves no slot (again 2), and an argument that cannot be converted
    // keeps its slot.
    struct Row {
        RefT<Func> f;
        std::vector<RefT<Expr>> args;
        std::vector<std::string> errors;
        unsigned numArgs;
    };
    const std::vector<Row> rows = {
        {one, {x}, {}, 2},
        {one, {x, x}, {"Too many arguments!"}, 2},
        {two, {x}, {"Too less arguments!"}, 2},
        {two, {x, i}, {}, 3},
        {one, {str}, {"Type mismatch!\n(Cannot convert string to double.)"}, 2},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        // A sink of its own for each row, so that the reports of one call do not mix with those of
        // another.
        Script t;
        const RefT<ExprT<TypeFunc>> callee = Script::value(rows[r].f);
        const RefT<Expr> node = t.call(callee, rows[r].args, 5);
        ASSERT_TRUE(node);
        EXPECT_EQ(rows[r].errors, t.sink.texts());
        // One entry of 5 for each expected report, thus an empty list for the rows without errors.
        EXPECT_EQ(std::vector<std::uint32_t>(rows[r].errors.size(), 5), t.sink.lines);
        EXPECT_EQ(rows[r].numArgs, node->getNumArgs());
        EXPECT_EQ(callee.getClass(), node->getArg(0).getClass());
        // Valid indexes end at getNumArgs() - 1; the first index past the end and one far beyond
        // both give null.
        EXPECT_FALSE(node->getArg(node->getNumArgs()));
        EXPECT_FALSE(node->getArg(100));
    }
    // The argument of the parameter type is taken itself, an int32 one
    // through a conversion node.
    const RefT<Expr> node = s.call(Script::value(two), {x, i});
    EXPECT_EQ(x.getClass(), node->getArg(1).getClass());
    EXPECT_NE(i.getClass(), node->getArg(2).getClass());
    // The conversion node keeps the original int32 leaf as its operand, so the solve below adds 2
    // and the converted 3.
    EXPECT_EQ(i.getClass(), node->getArg(2)->getArg(0).getClass());
    EXPECT_EQ(5.0, solveDouble(node));
}

// The body is wrapped in Counted, so each expansion shows as one more copy. Two call sites of the
// same function make two copies, and solving one of them again, with or without a changed
// argument, makes none.
TEST(ExprFuncCall, ExpandsOncePerCallSiteAndFollowsArguments) {
    Script s;
    const RefT<Expr> p = s.param(dbl());
    const RefT<Func> f = s.func(dbl(), {p}, RefT<Expr>(new Counted(RefT<Double>(s.add(p, p)))));
    const RefT<DoubleLeaf> x = leaf(2);
    const RefT<Expr> c1 = s.call(Script::value(f), {RefT<Expr>(x)});
    const RefT<Expr> c2 = s.call(Script::value(f), {RefT<Expr>(x)});
    // The counter is static and runs on across tests, so only the difference from here on means
    // anything.
    const int copies = Counted::copies;
    EXPECT_EQ(4.0, solveDouble(c1));
    EXPECT_EQ(4.0, solveDouble(c2));
    EXPECT_EQ(copies + 2, Counted::copies);
    EXPECT_EQ(4.0, solveDouble(c1));
    const auto& call = static_cast<const ExprFuncCallT<TypePrimT<TypeIdDouble>>&>(*c1);
    // Kept as a plain address to show below that the new argument value went through the same
    // expansion instead of a rebuilt one.
    const Expr* body = call.getBody().getClass() ? &*call.getBody() : nullptr;
    const unsigned solves = x->numSolves;
    x->set(5);
    EXPECT_TRUE(c1->isModified());
    EXPECT_EQ(10.0, solveDouble(c1));
    EXPECT_EQ(body, &*call.getBody());
    EXPECT_EQ(copies + 2, Counted::copies);
    // Both places of the parameter read the one argument node.
    EXPECT_EQ(solves + 2, x->numSolves);
}

// The expansion of a function that returns its first parameter never reads the second argument.
// Changing y must therefore leave the call unmarked, while changing x still reaches it.
TEST(ExprFuncCall, ArgumentTheBodyIgnoresDoesNotMark) {
    Script s;
    const RefT<Expr> a = s.param(dbl()), b = s.param(dbl());
    const RefT<Func> first = s.func(dbl(), {a, b}, a);
    const RefT<DoubleLeaf> x = leaf(1), y = leaf(2);
    const RefT<Expr> node = s.call(Script::value(first), {RefT<Expr>(x), RefT<Expr>(y)});
    EXPECT_EQ(1.0, solveDouble(node));
    y->set(3);
    EXPECT_FALSE(node->isModified());
    x->set(4);
    EXPECT_EQ(4.0, solveDouble(node));
}

// The callee is a conditional that picks one of two functions. With the argument 5, twice gives 5
// + 5 = 10 and plusOne gives 5 + 1 = 6, so each value tells which function was expanded last.
TEST(ExprFuncCall, CalleeChangeExpandsAgain) {
    Script s;
    const RefT<Expr> p = s.param(dbl()), q = s.param(dbl());
    const RefT<Func> twice = s.func(dbl(), {p}, s.add(p, p));
    const RefT<Func> plusOne = s.func(dbl(), {q}, s.add(q, s.num(1)));
    const RefT<LeafT<TypeIdBool>> choose(new LeafT<TypeIdBool>(true));
    const RefT<ExprT<TypeFunc>> callee(
        RefT<ExprT<TypeFunc>>(s.cond(RefT<Expr>(choose), Script::value(twice), Script::value(plusOne))));
    ASSERT_TRUE(callee);
    const RefT<Expr> node = s.call(callee, {RefT<Expr>(leaf(5))});
    EXPECT_EQ(10.0, solveDouble(node));
    const auto& call = static_cast<const ExprFuncCallT<TypePrimT<TypeIdDouble>>&>(*node);
    const Expr* before = &*call.getBody();
    EXPECT_EQ(10.0, solveDouble(node)); // clean: the callee is not solved again
    choose->set(false);
    EXPECT_EQ(6.0, solveDouble(node));
    EXPECT_NE(before, &*call.getBody());
    choose->set(true);
    EXPECT_EQ(10.0, solveDouble(node));
}

// The body is the bare parameter, so its expansion is the argument node itself, with no node in
// between. The call then has to enter itself among the readers of the leaf, or a later set() would
// not mark it.
TEST(ExprFuncCall, IdentityCallReadsItsArgument) {
    Script s;
    const RefT<Expr> p = s.param(dbl());
    const RefT<Func> id = s.func(dbl(), {p}, p);
    const RefT<DoubleLeaf> x = leaf(7);
    const RefT<Expr> node = s.call(Script::value(id), {RefT<Expr>(x)});
    EXPECT_EQ(7.0, solveDouble(node));
    bool found = false;
    // The readers are compared by address, and the call may stand anywhere in the list.
    for (std::size_t i = 0; i < x->getDependents().size(); ++i)
        found = found || x->getDependents()[i].getClass() == node.getClass();
    EXPECT_TRUE(found);
    x->set(8);
    EXPECT_EQ(8.0, solveDouble(node));
}

// Both bodies are single nodes that outlive the expansions: the argument x and the constant 7. A
// call that did not leave the reader list of its previous body would add an entry at each switch,
// some 5000 to each list over the loop.
TEST(ExprFuncCall, FlippingCalleeKeepsReaderListsShort) {
    Script s;
    const RefT<Expr> p = s.param(dbl()), q = s.param(dbl());
    const RefT<Expr> seven = s.num(7);
    const RefT<Func> id = s.func(dbl(), {p}, p);
    const RefT<Func> constant = s.func(dbl(), {q}, seven);
    const RefT<ExprVarT<TypeFunc>> callee = Script::variable(id);
    const RefT<DoubleLeaf> x = leaf(3);
    const RefT<Expr> node = s.call(RefT<ExprT<TypeFunc>>(callee), {RefT<Expr>(x)});
    EXPECT_EQ(3.0, solveDouble(node));
    // The value is written first and announced second, since the announcement is what makes the
    // call solve its callee again.
    callee->write(PtrT<Func>(constant));
    callee->announce();
    EXPECT_EQ(7.0, solveDouble(node));
    // Counted after one solve with each function, while constant is the current one. The loop ends
    // with i = 9999, an odd number, so constant is current again and the counts can be compared.
    const std::size_t xReaders = x->getDependents().size(), sevenReaders = seven->getDependents().size();
    for (int i = 0; i < 10000; ++i) {
        callee->write(PtrT<Func>(i % 2 ? constant : id));
        callee->announce();
        EXPECT_EQ(i % 2 ? 7.0 : 3.0, solveDouble(node));
    }
    EXPECT_EQ(xReaders, x->getDependents().size());
    EXPECT_EQ(sevenReaders, seven->getDependents().size());
}

TEST(ExprFuncCall, CopiesStartAnew) {
    Script s;
    const RefT<Expr> p = s.param(dbl());
    const RefT<Func> twice = s.func(dbl(), {p}, s.add(p, p));
    // apply(g, v) = g(v): the copy's callee is the bound function.
    const RefT<Expr> g = s.param(twice->getType()), v = s.param(dbl());
    const RefT<Expr> inner = s.call(RefT<ExprT<TypeFunc>>(g), {v});
    const RefT<Func> apply = s.func(dbl(), {g, v}, inner);
    const RefT<Expr> outer = s.call(Script::value(apply), {RefT<Expr>(Script::value(twice)), RefT<Expr>(leaf(4))});
    EXPECT_EQ(8.0, solveDouble(outer));
    // The expanded node copied: no expansion, marked, over copies.
    const RefT<DoubleLeaf> y = leaf(1);
    // With an empty map no parameter is replaced, so this is a plain copy of a call that has
    // already been expanded.
    const RefT<Expr> copyOfOuter = outer->newInstance(Expr::Map{});
    EXPECT_TRUE(copyOfOuter->isModified());
    EXPECT_FALSE(static_cast<const ExprFuncCallT<TypePrimT<TypeIdDouble>>&>(*copyOfOuter).getBody());
    EXPECT_EQ(outer->getArg(0).getClass(), copyOfOuter->getArg(0).getClass()); // constants are shared
    // Binds the parameters by hand: g becomes the function twice and v becomes the leaf y, which
    // the copy must use itself and not duplicate. The copy then solves to 1 + 1 = 2.
    const RefT<Expr> bound = inner->newInstance(Expr::Map{{g, RefT<Expr>(Script::value(twice))}, {v, RefT<Expr>(y)}});
    EXPECT_EQ(y.getClass(), bound->getArg(1).getClass());
    EXPECT_EQ(2.0, solveDouble(bound));
}

// One variable is the callee of both the inner and the outer call, so a single announcement must
// make both expand again. From 3, adding one twice gives 5 and doubling twice gives 12; a call
// left with its old function would give 7 or 8.
TEST(ExprFuncCall, SharedCalleeFollowedByEveryCall) {
    // twiceApply(g, x) = g(g(x)) with g switching from +1 to *2 (as x + x).
    Script s;
    const RefT<Expr> p = s.param(dbl()), q = s.param(dbl());
    const RefT<Func> plusOne = s.func(dbl(), {p}, s.add(p, s.num(1)));
    const RefT<Func> doubled = s.func(dbl(), {q}, s.add(q, q));
    const RefT<Expr> g = s.param(plusOne->getType()), x = s.param(dbl());
    const RefT<Expr> gx = s.call(RefT<ExprT<TypeFunc>>(g), {x});
    const RefT<Func> twiceApply = s.func(dbl(), {g, x}, s.call(RefT<ExprT<TypeFunc>>(g), {gx}));
    const RefT<ExprVarT<TypeFunc>> fn = Script::variable(plusOne);
    const RefT<Expr> node = s.call(Script::value(twiceApply), {RefT<Expr>(fn), RefT<Expr>(leaf(3))});
    EXPECT_EQ(5.0, solveDouble(node));
    fn->write(PtrT<Func>(doubled));
    fn->announce();
    EXPECT_EQ(12.0, solveDouble(node));
    fn->write(PtrT<Func>(plusOne));
    fn->announce();
    EXPECT_EQ(5.0, solveDouble(node));
}

// A body that contains a call of its own function can only be expanded level by level as the solve
// reaches it; the branch that the condition does not choose must stay unexpanded. The argument
// first shrinks to 3, ending at an earlier level, and then grows to 12, which needs two levels
// more than the first solve.
TEST(ExprFuncCall, RecursionEndsThroughConditional) {
    Script s;
    const RefT<Func> f = s.countDown();
    const RefT<DoubleLeaf> n = leaf(10);
    const RefT<Expr> node = s.call(Script::value(f), {RefT<Expr>(n)});
    EXPECT_EQ(10.0, solveDouble(node));
    n->set(3);
    EXPECT_EQ(3.0, solveDouble(node));
    n->set(12);
    EXPECT_EQ(12.0, solveDouble(node));
}

TEST(ExprFuncCall, CallsThatCannotExpandThrow) {
    Script s;
    const RefT<Expr> p = s.param(dbl());
    const RefT<Func> noBody = s.func(dbl(), {p});
    const RefT<Func> id = s.func(dbl(), {p}, p);
    const RefT<Func> wrongBody = s.func(dbl(), {}, RefT<Expr>(new LeafT<TypeIdInt32>(1, LeafKind::Const)));
    RefT<ExprVarT<TypeFunc>> empty(new ExprVarT<TypeFunc>(SrcRef(), id->getType()));
    const RefT<Expr> x(leaf(1));
    // A call that could be built but cannot be solved, with the message its solve must throw. The
    // cases are a variable without a function, a function without a body, an argument that is
    // absent or failed to convert, and a body whose int32 type differs from the declared double.
    struct Row {
        RefT<Expr> node;
        std::string text;
    };
    Script t; // the refused builds' reports go elsewhere
    const std::vector<Row> rows = {
        {s.call(RefT<ExprT<TypeFunc>>(empty), {x}, 3), "Function is missing!"},
        {s.call(Script::value(noBody), {x}, 3), "Function right hand side is missing!"},
        {t.call(Script::value(id), {}, 3), "Operand is missing!"},
        {t.call(Script::value(id), {RefT<Expr>(new LeafT<TypeIdString>("a"))}, 3), "Operand is missing!"},
        {s.call(Script::value(wrongBody), {}, 3), "Type mismatch!\n(Cannot convert int32 to double.)"},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(rows[r].node);
        // The second round shows that a failure leaves nothing behind: the node stays marked and
        // without a body, so the next solve tries again and throws the same error instead of
        // returning an old value.
        for (int twice = 0; twice < 2; ++twice) {
            try {
                solveDouble(rows[r].node);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(rows[r].text, e.text);
                // The error points to the line of the call, not to the function it calls.
                EXPECT_EQ(3u, e.srcRef.line);
            }
            EXPECT_TRUE(rows[r].node->isModified());
            EXPECT_FALSE(static_cast<const ExprFuncCallT<TypePrimT<TypeIdDouble>>&>(*rows[r].node).getBody());
        }
    }
    // A function value set later makes the call work.
    empty->write(PtrT<Func>(id));
    // The call failed before, yet the announced function is enough for it to expand; the identity
    // function then returns the leaf's 1.
    empty->announce();
    EXPECT_EQ(1.0, solveDouble(rows[0].node));
}

} // namespace
} // namespace Ko::Tesu::Sim
