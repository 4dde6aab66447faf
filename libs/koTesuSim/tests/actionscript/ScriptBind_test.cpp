// Whole scripts against a small cell: state designators, define references
// and the binding statement, with their messages, classes and positions.
#include "ScriptExprFixture.h"
#include "support/ImageNodes.h"
#include "support/ScriptCell.h"

#include "internal/NewExprOperators.h"

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprDiv.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koTesuSim/operators/ExprNeg.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSim/structure/ExprCond.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using Sim::TestSupport::ScriptCell;
using TestSupport::ExprFixture;

/// One message as the tests compare it: text, line and column, class ('S'
/// syntax, 'M' type mismatch, 'E' any other) and the field it names.
struct Msg {
    // Errors are compared by their text, so the wording held in the constants below is part of
    // what the tests require.
    std::string text;
    // Both are 0 for an error that is no Sim Error, because only that class carries a source
    // reference. Lines count from 1, columns from 0.
    std::uint32_t line, col;
    char cls;
    std::string field;
    bool operator==(const Msg&) const = default;
};

// gtest finds this by argument lookup and uses it to print both lists when a comparison of
// messages fails.
std::ostream& operator<<(std::ostream& os, const Msg& m) {
    return os << "(" << m.text << " @" << m.line << ":" << m.col << " " << m.cls << " " << m.field << ")";
}

// The line is fixed at 1, so this suits only scripts without a line break before the reported
// place.
Msg at(const std::string& text, std::uint32_t col, char cls = 'E') { return {text, 1, col, cls, std::string()}; }
// An error inside a define has no place in the script: line and column are 0, and the field of the
// define tells where it arose.
Msg inDefine(const std::string& text, const char* field) { return {text, 0, 0, 'E', field}; }

const std::string NoMatch = "No matching node found!";
const std::string Ambiguous = "Selection ambiguous!\nMultiple matching nodes found.";
const std::string Mismatch = "Type mismatch!";
const std::string NoNode = "Node not existing!";
const std::string Syntax = "Wrong syntax!";
std::string unknown(const std::string& name) { return "Unknown identifier '" + name + "'!"; }
// The explanation follows the plain mismatch text on a second line. A mismatch with no conversion
// to describe is compared with Mismatch alone.
std::string cannotConvert(const std::string& from, const std::string& to) {
    return Mismatch + "\n(Cannot convert " + from + " to " + to + ".)";
}

// Kept apart from ::testing::Test, which is abstract until a test body is added, so that the loops
// below can create a new fixture for each case.
struct BindFixture : ExprFixture {
    // The base class is constructed first, so manager and sink exist when the cell takes
    // references to them.
    ScriptCell cell{manager.getProject(), sink.errors};
    std::vector<Msg> msgs;

    BindFixture() {
        cell.attach(context);
        // Connected after the cell is built and attached, so msgs holds only what comes later. The
        // slot captures this, hence the fixture must stay where it was constructed.
        sink.errors.sigAdd.connect([this](const ErrorManager::SigAddData& d) {
            const auto* sim = dynamic_cast<const Error*>(&d.error);
            // The error arrives as a reference to its base class, so its class is found by casts.
            // Whatever matches neither cast counts as 'E', and syntax is tried first.
            const char cls = dynamic_cast<const ErrorSyntax*>(&d.error)         ? 'S'
                             : dynamic_cast<const ErrorTypeMismatch*>(&d.error) ? 'M'
                                                                                : 'E';
            msgs.push_back({d.error.text, sim ? sim->srcRef.line : 0u, sim ? sim->srcRef.col : 0u, cls,
                            sim ? sim->srcRef.field : std::string()});
        });
    }

    /// Runs `text` as O's script and steps the manager once.
    void run(const std::string& text) {
        // Compiling only binds expressions to states. The step afterwards solves them, so a value
        // read after run() comes from the new bindings.
        compileScript(text, start, context, sink.errors, sink.progress);
        manager.step();
    }

    /// A state's value as text: numbers in decimal, bool as true or false, a
    /// node by its id, "none" for no node, "?" for no such state.
    static std::string stateText(const Node& node, const char* name) {
        const auto found = node.getStates().find(name);
        if (found == node.getStates().end() || !found->second) return "?";
        const State& state = *found->second;
        std::ostringstream os;
        // The type id decides which static_cast is valid, so a case added here must name the
        // StateT that belongs to its id.
        switch (state.getType().getId()) {
            case TypeIdDouble: os << static_cast<const StateT<TypePrimT<TypeIdDouble>>&>(state).getValue(); break;
            case TypeIdInt32: os << static_cast<const StateT<TypePrimT<TypeIdInt32>>&>(state).getValue(); break;
            case TypeIdString: return static_cast<const StateT<TypePrimT<TypeIdString>>&>(state).getValue();
            case TypeIdBool: {
                return static_cast<const StateT<TypePrimT<TypeIdBool>>&>(state).getValue().value ? "true" : "false";
            }
            case TypeIdBody: {
                // A body state may refer to no body, which is why the pointer is tested before its
                // id is read.
                const Body* body = static_cast<const StateT<TypePrimT<TypeIdBody>>&>(state).getValue().get();
                return body ? body->getStateId().getValue() : "none";
            }
            // The type's own text makes a state of an unlisted type visible in a failed
            // comparison.
            default: return state.getType().getText();
        }
        return os.str();
    }
    // Only double and bool states are examined. A state that does not exist and one of another
    // type both give false, so the switch must grow before a test asks about another type.
    static bool isBound(const Node& node, const char* name) {
        const auto found = node.getStates().find(name);
        if (found == node.getStates().end()) return false;
        const State& state = *found->second;
        switch (state.getType().getId()) {
            case TypeIdDouble: return static_cast<const StateT<TypePrimT<TypeIdDouble>>&>(state).isBoundToExpr();
            case TypeIdBool: return static_cast<const StateT<TypePrimT<TypeIdBool>>&>(state).isBoundToExpr();
            default: return false;
        }
    }
};

struct BindTest : BindFixture, ::testing::Test {};

TEST_F(BindTest, EveryDesignatorAndBindingRule) {
    struct Case {
        std::string rule, text;
        const Node* node;
        const char* state;
        std::string value;
    };
    // The nodes belong to the test's own cell and serve as labels only, since every script runs in
    // a new one. In the first case c is 2 * 3 = 6 and f gives 7. In the last, the fields are
    // initialised by name, b before a, and 1 * 10 + 2 gives 12.
    const std::vector<Case> cases = {
        {"parseStateBinding from a function",
         "func int32 f(int32 a, int32 b) = var c = a * b; c + 1; this.i = f(2, 3);", cell.o.get(), "i", "7"},
        {"a double function", "func double g() = 1.5; this.d = g();", cell.o.get(), "d", "1.5"},
        {"int32 converted to double", "this.d = 2 + 1;", cell.o.get(), "d", "3"},
        {"parseStateRef: kind and selector", "body[2].v = 5;", cell.c.get(), "v", "5"},
        {"parseNodeSelector by text and count", "this.d = sensor[name: \"S1\", 1] == sensor[1] ? 1 : 0;", cell.o.get(),
         "d", "1"},
        {"a kind keyword as member", "this.body = body[2];", cell.o.get(), "body", "C"},
        {"filtered step", "this.a[1].d = 2;", cell.x2.get(), "d", "2"},
        {"plain step", "this.p.d = 6;", cell.x1.get(), "d", "6"},
        {"node define and member", ">>>n<<<.d = 4;", cell.x1.get(), "d", "4"},
        {"state define", ">>>sd<<< = 3;", cell.x1.get(), "d", "3"},
        {"state define's default", ">>>sdd<<< = 8;", cell.x2.get(), "d", "8"},
        {"constant define", "this.d = >>>k<<<;", cell.o.get(), "d", "42"},
        {"constant define and a state read", "this.d = >>>k<<< + >>>sd<<<;", cell.o.get(), "d", "42"},
        {"node define as a value", "this.d = >>>n<<< == this.p ? 1 : 0;", cell.o.get(), "d", "1"},
        {"a path as a value", "this.d = this.a[\"X\", 1] == object[2] ? 1 : 0;", cell.o.get(), "d", "1"},
        {"a step through a port driver state", "this.q.name = \"P2\";", cell.portDrv.get(), "name", "P2"},
        {"the later binding holds", "this.d = 1; this.d = 2;", cell.o.get(), "d", "2"},
        {"struct variable", "type S = {int32 a; int32 b;}; var v = S{b = 2, a = 1}; this.i = v.a * 10 + v.b;",
         cell.o.get(), "i", "12"},
    };
    for (const Case& k : cases) {
        // A new cell for each case keeps bindings and messages of one script from reaching the
        // next.
        BindFixture fresh;
        // Translates the label into the same node of the new cell. Anything not listed falls
        // through to c, so a case with a further node needs its own branch. The casts give the
        // branches one common pointer type.
        const Node* node = k.node == cell.o.get()         ? static_cast<const Node*>(fresh.cell.o.get())
                           : k.node == cell.x1.get()      ? fresh.cell.x1.get()
                           : k.node == cell.x2.get()      ? fresh.cell.x2.get()
                           : k.node == cell.portDrv.get() ? static_cast<const Node*>(fresh.cell.portDrv.get())
                                                          : static_cast<const Node*>(fresh.cell.c.get());
        fresh.run(k.text);
        // A case must also be silent: a right value along with a message counts as a failure.
        EXPECT_EQ(std::vector<Msg>(), fresh.msgs) << k.rule;
        EXPECT_EQ(k.value, stateText(*node, k.state)) << k.rule;
    }
}

TEST_F(BindTest, EveryKindSelectsFromItsList) {
    // Pointers are compared here, so the expressions are compiled against this cell and not a new
    // one.
    const std::vector<std::pair<std::string, const Node*>> cases = {
        {"body[0]", cell.b0.get()},       {"joint[0]", cell.joint.get()},         {"object[0]", cell.o.get()},
        {"buffer[0]", cell.buffer.get()}, {"operation[0]", cell.operation.get()}, {"portdrv[0]", cell.portDrv.get()},
        {"sensor[0]", cell.s0.get()},     {"ctrl[0]", cell.ctrl.get()},           {"this", cell.o.get()},
    };
    for (const auto& [text, node] : cases) {
        // The designator is compiled as a value, cast to a node expression and solved once. A
        // failed cast yields null, which differs from the expected node.
        const RefT<Expr> e = expr(text);
        const auto asNode = castNode(SrcRef(), e, sink.errors);
        EXPECT_EQ(node, asNode ? asNode->solve(Step()).get() : nullptr) << text;
        // The word takes no selector in this table, so there is no bracket to cut at for the
        // second half of the check.
        if (text == "this") continue;
        // Turns "body[0]" into "body[none]". As a value this is allowed and keeps the kind's type,
        // whereas "body[none].v = 1;" in the next test is reported as having no match.
        const RefT<Expr> none = expr(text.substr(0, text.find('[')) + "[none]");
        EXPECT_TRUE(none && none->getType()->getId() == e->getType()->getId()) << text;
    }
    EXPECT_EQ(std::vector<Msg>(), msgs);
}

TEST_F(BindTest, MessagesClassesAndPositions) {
    struct Case {
        std::string text;
        std::vector<Msg> msgs;
    };
    // Lists are compared whole and in order. Columns point at the offending token: in "this.zz =
    // 1;" the name starts at 5. In the first case the selector's error is expected three times
    // before the designator's own at 0. Assigning to a constant define, as in ">>>k<<< = 1;", is
    // expected to report nothing.
    const std::vector<Case> cases = {
        {"object[r: \"x\"].d = 1;", {at(unknown("r"), 7), at(unknown("r"), 7), at(unknown("r"), 7), at(NoMatch, 0)}},
        {"this.zz = 1;", {at(unknown("zz"), 5, 'S')}},
        {">>>nope<<<.d = 1;", {at(unknown(">>>nope<<<"), 0)}},
        {"this.d = >>>nope<<<;", {at(unknown(">>>nope<<<"), 9)}},
        {"object[d: \"x\"].d = 1;",
         {at(cannotConvert("double", "string"), 7, 'M'), at(cannotConvert("double", "string"), 7, 'M'),
          at(cannotConvert("double", "string"), 7, 'M'), at(NoMatch, 0)}},
        {"this.b = \"s\";", {at(cannotConvert("string", "bool"), 9, 'M')}},
        {"this.d.x = 1;", {at(Mismatch, 6, 'M')}},
        {"this.p[\"X\"].d = 1;", {at(Mismatch, 6, 'M')}},
        {"this.i = this.d;", {at(Mismatch, 14, 'M')}},
        {"body[3].v = 1;", {at(NoMatch, 0)}},
        {"body[none].v = 1;", {at(NoMatch, 0)}},
        {"this.a[\"Z\"].d = 1;", {at(NoMatch, 6)}},
        {"body[\"B\"].v = 1;", {at(Ambiguous, 0)}},
        {"this.a[\"X\"].d = 1;", {at(Ambiguous, 6)}},
        {"this.e.d = 1;", {at(NoNode, 6)}},
        {">>>nd<<<.d = 1;", {inDefine(NoNode, "object")}},
        {"this.d = >>>nd<<<.d;", {inDefine(NoNode, "object")}},
        {">>>n<<< = 1;", {at("Missing state!", 0, 'S')}},
        {">>>n<<<[0].d = 1;", {at("Missing state!", 0, 'S')}},
        {">>>sz<<< = 1;", {inDefine("State 'zz' not found!", "state")}},
        {">>>k<<< = 1;", {}},
        {">>>k<<<.d = 1;", {at(NoNode, 7)}},
        {"this.a.d = 1;", {at(Mismatch, 6, 'M')}},
        {"this.d[0].d = 1;", {at(Mismatch, 6, 'M')}},
        // The syntax errors end the script where they stand.
        {"this.d = 1", {at(Syntax, 10, 'S')}},
        {"body 0;", {at(Syntax, 5, 'S')}},
        {"body[x].v = 1;", {at(Syntax, 6, 'S')}},
        {"this.a[i].d = 1;", {at(Syntax, 8, 'S')}},
        {"this = 1;", {at(Syntax, 5, 'S')}},
        {"this.d 1;", {at(Syntax, 7, 'S')}},
        {"this.a[0] = 1;", {at(Syntax, 10, 'S')}},
        {"this.1 = 1;", {at(Syntax, 5, 'S')}},
        {">>>n<<<. = 1;", {at(Syntax, 9, 'S')}},
    };
    for (const Case& k : cases) {
        // The new fixture starts with an empty list, so the comparison covers this script's
        // messages alone.
        BindFixture fresh;
        fresh.run(k.text);
        EXPECT_EQ(k.msgs, fresh.msgs) << k.text;
    }
}

TEST_F(BindTest, FailedDesignatorsBindNothing) {
    // The three statements fail in different ways: no node matches, the state e holds no node, and
    // the define is a constant. None of them stops the statements after it.
    run("body[3].v = 2; this.e.d = 3; >>>k<<< = 4;");
    for (const Node* node : {static_cast<const Node*>(cell.b0.get()), static_cast<const Node*>(cell.b1.get()),
                             static_cast<const Node*>(cell.c.get())})
        EXPECT_FALSE(isBound(*node, "v"));
    // One message each for the first two statements. The assignment to the constant define is
    // passed over silently.
    EXPECT_EQ(2u, msgs.size());
}

TEST_F(BindTest, AnAmbiguousSelectionIsReportedAndBindsTheLaterMatch) {
    struct Case {
        std::string text;
        std::uint32_t col;
        const char* state;
        std::string value;
        // The last matching node in list order receives the binding, while the earlier one must
        // keep the value it had.
        const Node* later;
        const Node* earlier;
        std::string earlierValue;
    };
    // A first step and a filtered step of a path select alike.
    const std::vector<Case> cases = {
        {"body[\"B\"].v = 7;", 0, "v", "7", cell.b1.get(), cell.b0.get(), "0"},
        {"sensor[\"S1\"].name = \"T\";", 0, "name", "T", cell.s1.get(), cell.s0.get(), "S1"},
        {"this.a[\"X\"].d = 7;", 6, "d", "7", cell.x2.get(), cell.x1.get(), "0"},
    };
    for (const Case& k : cases) {
        // All cases share one cell, which works because each binds a state that the others do not
        // look at. Only the messages have to be cleared.
        msgs.clear();
        run(k.text);
        EXPECT_EQ(std::vector<Msg>{at(Ambiguous, k.col)}, msgs) << k.text;
        EXPECT_EQ(k.value, stateText(*k.later, k.state)) << k.text;
        // Guards against a binding made to both matches: after "body[\"B\"].v = 7;" b1 holds 7 and
        // b0 still 0.
        EXPECT_EQ(k.earlierValue, stateText(*k.earlier, k.state)) << k.text;
    }
}

TEST_F(BindTest, RefusedConversionUnbinds) {
    run("this.b = true;");
    // Without this check the later EXPECT_FALSE would also pass if the state had never been bound.
    ASSERT_TRUE(isBound(*cell.o, "b"));
    EXPECT_EQ("true", stateText(*cell.o, "b"));
    // The right side compiles but cannot become a bool. That removes the binding made by the first
    // script instead of leaving it in place.
    run("this.b = \"s\";");
    EXPECT_FALSE(isBound(*cell.o, "b"));
    // A broken expression has reported already and changes nothing.
    run("this.d = 1; this.d = nope;");
    EXPECT_TRUE(isBound(*cell.o, "d"));
    EXPECT_EQ("1", stateText(*cell.o, "d"));
}

TEST_F(BindTest, ArrayStates) {
    // The array state is added to O by hand, after the cell was attached. The script still finds
    // it, as states are looked up by name when the statement is compiled.
    newStateArray(SrcRef(), *cell.o, "bs", false, TypeIdBody, RefT<Expr>(), sink.errors);
    run("this.bs = [body: body[2], body[0]];");
    EXPECT_EQ(std::vector<Msg>(), msgs);
    // The reference is used again after the second run, which relies on a statement changing the
    // binding of a state and not replacing the state itself.
    const auto& bs = static_cast<const StateArrayT<TypePrimT<TypeIdBody>>&>(*cell.o->getStates().find("bs")->second);
    ASSERT_EQ(2u, bs.getValues().size());
    // The literal's order is kept: body[2], which is c, comes first although b0 precedes it in the
    // project's list.
    EXPECT_EQ(cell.c.get(), bs.getValues()[0].get());
    run("this.bs = [int32: 1];");
    // Column 10 is the opening bracket of the literal. The conversion is refused for the array as
    // a whole, not for its elements.
    EXPECT_EQ(std::vector<Msg>{at(cannotConvert("int32[]", "body[]"), 10, 'M')}, msgs);
    EXPECT_FALSE(bs.isBoundToExpr());
}

TEST_F(BindTest, StatesOfOtherKindsAreLeftAlone) {
    // The reference keeps the state for the length of the test. Neither a number nor a string
    // assigned to it may bind or report anything.
    const RefT<State> tuple(new Sim::TestSupport::TupleState(*cell.o, "t", false));
    run("this.t = 1; this.t = \"s\";");
    EXPECT_EQ(std::vector<Msg>(), msgs);
}

TEST_F(BindTest, Defines) {
    // A state define reads its state at every step.
    run("this.d = >>>sd<<< * 2; >>>n<<<.d = >>>sdd<<< + 1; >>>sdd<<< = 5;");
    EXPECT_EQ(std::vector<Msg>(), msgs);
    // Together with the step inside run() this makes two, so the expected values do not depend on
    // the whole chain settling in one.
    manager.step();
    EXPECT_EQ("6", stateText(*cell.x1, "d"));
    EXPECT_EQ("12", stateText(*cell.o, "d"));
    // A constant define's text is compiled on its own.
    RefT<Kest::ActionScriptDefineConst> own(new Kest::ActionScriptDefineConst());
    own->text.set("k2 + 1");
    // Added after the cell was attached, so the context must look defines up in this table while
    // compiling and not in an earlier copy.
    cell.defines.emplace(">>>own<<<", own);
    msgs.clear();
    // The script does declare k2, yet the define's text cannot see it. The error is therefore
    // reported against the define's field "text" and not at a place in the script.
    run("var k2 = 1; this.d = >>>own<<<;");
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(unknown("k2"), msgs[0].text);
    EXPECT_EQ("text", msgs[0].field);
    // A state define with no node at all.
    RefT<Kest::ActionScriptDefineState> none(new Kest::ActionScriptDefineState());
    // The type is given so that the node is what the define lacks. Reading it and assigning to it
    // must each report that once.
    none->type.set("double");
    cell.defines.emplace(">>>none<<<", none);
    msgs.clear();
    run("this.d = >>>none<<<; >>>none<<< = 1;");
    EXPECT_EQ((std::vector<Msg>{inDefine(NoNode, "node"), inDefine(NoNode, "node")}), msgs);
}

TEST_F(BindTest, ConstantDefinesCountTowardTheHeightLimit) {
    // A tree 4000 high from the define, then variables that stack on it.
    std::string deep = "1";
    // A lone 1 has height 1 and each of the 3999 additions puts one level on top, since + groups
    // to the left.
    for (int i = 1; i < 4000; ++i) deep += " + 1";
    RefT<Kest::ActionScriptDefineConst> define(new Kest::ActionScriptDefineConst());
    define->text.set(deep);
    cell.defines.emplace(">>>deep<<<", define);
    run("this.d = >>>deep<<<;");
    EXPECT_EQ(std::vector<Msg>(), msgs);
    // The define is within the limit on its own: it binds, and solving it adds up 4000 ones.
    EXPECT_EQ("4000", stateText(*cell.o, "d"));
    std::string text = "var x0 = >>>deep<<<; ";
    // x0 takes over the define's height of 4000, so xi is 4000 + i high. x96 reaches 4096 and is
    // accepted, x97 is refused.
    for (int i = 1; i < 200; ++i) text += "var x" + std::to_string(i) + " = x" + std::to_string(i - 1) + " + 1; ";
    run(text);
    // One message only, because this error is a syntax error and ends the script at that point.
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ("Wrong syntax! (Nesting too deep.)", msgs[0].text);
    // The text "x96 + 1" first occurs as the value of x97. Adding 4 skips "x96 " and lands on the
    // plus sign, and with the script on one line an offset equals a column.
    EXPECT_EQ(text.find("x96 + 1") + 4, msgs[0].col) << "x97 would be 4097 high";
}

TEST_F(BindTest, ChainedVariablesBindAndSolve) {
    std::string text = "var x0 = 1; ";
    // Each variable holds the expression of the one before it, so x3999 is a tree 4000 high, just
    // under the limit, with the value 1 + 3999 = 4000.
    for (int i = 1; i < 4000; ++i) text += "var x" + std::to_string(i) + " = x" + std::to_string(i - 1) + " + 1; ";
    run(text + "this.d = x3999;");
    EXPECT_EQ(std::vector<Msg>(), msgs);
    EXPECT_EQ("4000", stateText(*cell.o, "d"));
}

struct DiffTest : ExprFixture, ::testing::Test {
    // The switch in the test has as many forms as there are v states, so with 4 each state number
    // gets one form of expression. Changing this number alters that pairing.
    static constexpr int NumObjects = 50, NumStates = 4;
    /// Objects "A0".. bound by the script, "B0".. by the builders; the A
    /// objects come first in the project's list. Each has the doubles "w0"
    /// and "w1" and the int32 "n" at fixed values, and the doubles "v0"..
    std::vector<RefT<Object>> scripted, built;

    DiffTest() {
        // The order matters: with the A objects created first, object[k] in a script selects the
        // object named "A" followed by k, which one of the generated forms relies on.
        for (auto* side : {&scripted, &built})
            for (int i = 0; i < NumObjects; ++i) {
                const std::string name = (side == &scripted ? "A" : "B") + std::to_string(i);
                const RefT<Object> obj = Sim::TestSupport::makeNode<Object>(manager.getProject(), name, name);
                // w0 runs from -20 to 53.5, w1 from -2.5 to 3.5 and n from -70 to 77, so both
                // signs occur. All the values are exact in binary.
                newState(SrcRef(), *obj, "w0", false, TypeIdDouble, num(i * 1.5 - 20), sink.errors);
                newState(SrcRef(), *obj, "w1", false, TypeIdDouble, num(i % 7 - 2.5), sink.errors);
                newState(SrcRef(), *obj, "n", false, TypeIdInt32, integer(i * 3 - 70), sink.errors);
                // The v states start with no expression. They get one from the script on the A
                // side and from bindExpr on the B side.
                for (int k = 0; k < NumStates; ++k)
                    newState(SrcRef(), *obj, ("v" + std::to_string(k)).c_str(), false, TypeIdDouble, RefT<Expr>(),
                             sink.errors);
                side->push_back(obj);
            }
    }

    static RefT<Expr> num(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }
    static RefT<Expr> integer(std::int32_t v) {
        return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(SrcRef(), v));
    }
    // Builds by hand the tree for a call such as getStateDouble(object["A3"], "w0"), with the node
    // as a constant in place of a selector. The empty source reference serves because there is no
    // text behind it.
    RefT<Expr> read(const char* func, const RefT<Object>& node, const char* state) {
        const SrcRef at;
        const auto callee =
            castFunc(at, RefT<Expr>(new ExprConstFunc(at, PtrT<Func>(manager.findFunc(func)))), sink.errors);
        return newExprFuncCall(
            at, callee,
            {newExprConst(at, node, sink.errors), RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(at, state))},
            sink.errors);
    }
};

TEST_F(DiffTest, GeneratedBindingsMatchTheBuilders) {
    // The fixed seed gives the same script in each run. The generator's sequence is set by the C++
    // standard while that of the library's distributions is not, so pick() takes a plain
    // remainder.
    std::mt19937 random(50);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text;
    const SrcRef at;
    Ko::ErrorManager& errors = sink.errors;
    // There are 200 rounds, one for each v state of each object. The script text and the
    // hand-built tree grow side by side from the same draws.
    for (int j = 0; j < NumObjects * NumStates; ++j) {
        // Declarators are initialised from left to right, so the draws come in a fixed order. c
        // and d lie between 1 and 9, which keeps the divisor d from being 0.
        const int k = pick(NumObjects), m = pick(NumObjects), c = 1 + pick(9), d = 1 + pick(9);
        const std::string ks = std::to_string(k), cs = std::to_string(c), ds = std::to_string(d);
        const auto ref = [&](int i) { return "object[\"A" + std::to_string(i) + "\"]"; };
        std::string rhs;
        RefT<Expr> expr;
        switch (j % 4) {
            case 0:
                // Text and tree must denote the same number: for c = 3 the script says 3.5 and the
                // builder gets 3 + 0.5.
                rhs = "getStateDouble(" + ref(k) + ", \"w0\") * " + cs + ".5 + " + ds;
                expr = newExprAdd(at, newExprMul(at, read("getStateDouble", built[k], "w0"), num(c + 0.5), errors),
                                  integer(d), errors);
                break;
            case 1:
                // c - 5 lies between -4 and 4 and w1 between -2.5 and 3.5, so either branch can be
                // taken. The fallback is a negated constant, as the minus sign in the script is an
                // operator.
                rhs = "getStateDouble(" + ref(k) + ", \"w1\") > " + cs + " - 5 ? getStateDouble(" + ref(m) +
                      ", \"w0\") : -" + ds + ".25";
                expr =
                    newExprCond(at,
                                newExprGT(at, read("getStateDouble", built[k], "w1"),
                                          newExprSub(at, integer(c), integer(5), errors), errors),
                                read("getStateDouble", built[m], "w0"), newExprNeg(at, num(d + 0.25), errors), errors);
                break;
            case 2:
                // Selects by position instead of by name, which works because of the order in
                // which the constructor creates the objects.
                rhs = "(" + cs + " + getStateDouble(object[" + ks + "], \"w1\")) / " + ds;
                expr = newExprDiv(at, newExprAdd(at, integer(c), read("getStateDouble", built[k], "w1"), errors),
                                  integer(d), errors);
                break;
            default:
                // This form stays in int32 up to the binding, so it covers the conversion to the
                // double state on both sides.
                rhs = "getStateInt32(" + ref(k) + ", \"n\") * " + cs;
                expr = newExprMul(at, read("getStateInt32", built[k], "n"), integer(c), errors);
        }
        // For j = 6 the target is object 1 and the state v2. Each state is thus bound exactly
        // once.
        const int target = j / NumStates, state = j % NumStates;
        text += ref(target) + ".v" + std::to_string(state) + " = " + rhs + ";\n";
        const RefT<State> bound = built[target]->getStates().find(("v" + std::to_string(state)).c_str())->second;
        // The cast to double is explicit here, while the script's binding statement makes the
        // conversion by itself.
        static_cast<StateT<TypePrimT<TypeIdDouble>>&>(*bound).bindExpr(castDouble(at, expr, errors));
    }
    compileScript(text, start, context, sink.errors, sink.progress);
    // Both sides report to the same sink, so this also shows that the builders raised no error.
    EXPECT_EQ(std::vector<std::string>(), sink.texts());
    manager.step();
    manager.step();
    int nonZero = 0;
    for (int i = 0; i < NumObjects; ++i)
        for (int k = 0; k < NumStates; ++k) {
            const std::string name = "v" + std::to_string(k);
            const double a = ScriptCell::value(*scripted[i], name.c_str());
            // Compared without a tolerance: both sides must perform the same operations in the
            // same order, not merely come close.
            EXPECT_EQ(ScriptCell::value(*built[i], name.c_str()), a) << "A" << i << "." << name;
            nonZero += a != 0;
        }
    // States left unbound on both sides would agree as well. Requiring more than 100 of the 200
    // values to differ from 0 rules that out.
    EXPECT_GT(nonZero, NumObjects * NumStates / 2);
}

TEST(ScriptImage, CompileExprSelectsInTheProjectItIsGiven) {
    Sim::TestSupport::TestManager manager{1};
    Sim::TestSupport::SimSink sink;
    Project& project = manager.getProject();
    const RefT<Object> a(new Object(project, SrcRef(), "a", "a", RoleResource));
    const RefT<Object> b(new Object(project, SrcRef(), "b", "b", RoleResource));
    ProjectImg image(manager, 0);
    // The image must be brought up to date before the lookups, since these expect a counterpart of
    // b in it.
    image.update();
    const SrcRef start(RefT<Ko::Kest::Object>(), std::string(), FilePos({}, 1, 0));
    // Returns a plain pointer for comparison only. The nodes outlive it, as they are held outside
    // the expression.
    const auto designated = [&](Project& where) -> const Node* {
        const RefT<Expr> e = compileExpr(where, "object[1]", start, sink.errors, sink.progress);
        const auto node = castObject(SrcRef(), e, sink.errors);
        return node ? node->solve(Step()).get() : nullptr;
    };
    EXPECT_EQ(b.get(), designated(project));
    ASSERT_NE(nullptr, b->getImg(0));
    // The same text now yields b's counterpart in the image, so the selection follows the project
    // passed in and not the one the nodes were created in.
    EXPECT_EQ(b->getImg(0), designated(image));
    EXPECT_TRUE(sink.reported.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
