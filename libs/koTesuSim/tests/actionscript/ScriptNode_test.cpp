// Node designators in expressions: kinds with selectors over the project's
// nodes, `this`, paths through node-valued states, and their messages.
#include "ScriptExprFixture.h"
#include "support/TestNodes.h"

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using Sim::TestSupport::makeNode;
using TestSupport::ExprFixture;

/// Bodies "B", "B", "C" with a double "v"; sensors "S1", "S1", "S2"; the
/// script's object "O" and objects "X1" and "X2", both named "X", with a
/// double "d". O holds "p" (X1), "e" (empty), "a" (X1, empty, X2).
struct NodeTest : ExprFixture, ::testing::Test {
    // Must stay ahead of the nodes: members are initialized in the order of their declaration, and
    // each makeNode() call below uses this reference.
    Project& project = manager.getProject();
    // The order of creation gives the index in a selector: body[0] is b0, body[1] is b1 and
    // body[2] is c. The last argument is the name that selectors match, so "B" fits two bodies.
    RefT<Body> b0 = makeNode<Body>(project, "B0", "B"), b1 = makeNode<Body>(project, "B1", "B"),
               c = makeNode<Body>(project, "C", "C");
    RefT<Sensor> s0 = makeNode<Sensor>(project, "S1a", "S1"), s1 = makeNode<Sensor>(project, "S1b", "S1"),
                 s2 = makeNode<Sensor>(project, "S2", "S2");
    RefT<Object> o = makeNode<Object>(project, "O", "O"), x1 = makeNode<Object>(project, "X1", "X"),
                 x2 = makeNode<Object>(project, "X2", "X");

    // Adds the states after all nodes exist, since "p" and "a" refer to x1 and x2.
    NodeTest() {
        for (const RefT<Body>& b : {b0, b1, c}) state(*b, "v", TypeIdDouble);
        for (const RefT<Object>& x : {o, x1, x2}) state(*x, "d", TypeIdDouble);
        newState(SrcRef(), *o, "p", false, TypeIdObject, newExprConst(SrcRef(), x1, sink.errors), sink.errors);
        state(*o, "e", TypeIdObject);
        const RefT<State> a = newStateArray(SrcRef(), *o, "a", false, TypeIdObject, RefT<Expr>(), sink.errors);
        // The cast relies on the array having been created with TypeIdObject just above. The empty
        // middle element is not counted by selectors: this.a[1] is x2, and this.a[2] finds
        // nothing.
        static_cast<StateArrayT<TypePrimT<TypeIdObject>>&>(*a).set(
            Step(), {PtrT<Object>(x1), PtrT<Object>(), PtrT<Object>(x2)});
        context.thisObject = o;
        // Drops whatever the setup reported, so a test sees only the messages of its own texts.
        clearSink();
    }

    void state(Node& node, const char* name, TypeId id) {
        newState(SrcRef(), node, name, false, id, RefT<Expr>(), sink.errors);
    }

    /// The node an expression designates; null for no expression.
    const Ko::Class* designated(const std::string& text) {
        // Null has several causes: the text gave no expression, the cast to a node was refused, or
        // the node is none. The caller tells them apart by the messages.
        const RefT<Expr> e = expr(text);
        if (!e) return nullptr;
        const auto node = castNode(SrcRef(), e, sink.errors);
        // Gives the address of the solved node, so the tests compare identity and two nodes of the
        // same name stay distinct.
        return node ? node->solve(Step()).getClass() : nullptr;
    }
};

// A message with its column. The line is left out, as the texts here have only one.
struct Msg {
    std::string text;
    std::uint32_t col;
    bool operator==(const Msg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Msg& m) { return os << "(" << m.text << " @" << m.col << ")"; }

const std::string NoMatch = "No matching node found!";
// Comes with a result all the same: the last match is taken, b1 for body["B"] and x2 for
// this.a["X"].
const std::string Ambiguous = "Selection ambiguous!\nMultiple matching nodes found.";
// Used alone or as the first line of a longer message that names the two types.
const std::string Mismatch = "Type mismatch!";

TEST_F(NodeTest, SelectionAndPaths) {
    struct Case {
        std::string text;
        const Ko::Class* node;
        std::vector<Msg> msgs;
    };
    // A failed kind selector is reported at column 0, where the kind stands, and a failed one in a
    // path at its bracket, column 6 in this.a[2]. A bad state name or value is reported once for
    // each of the three objects tried, followed by the failed match.
    const std::vector<Case> cases = {
        {"body[0]", b0.get(), {}},
        {"body[2]", c.get(), {}},
        {"body[0x1]", b1.get(), {}},
        {"body[3]", nullptr, {{NoMatch, 0}}},
        {"body[\"B\"]", b1.get(), {{Ambiguous, 0}}},
        {"body[\"B\", 1]", b1.get(), {}},
        {"body[name: \"C\"]", c.get(), {}},
        {"body[`name`: \"C\"]", c.get(), {}},
        {"sensor[2]", s2.get(), {}},
        {"sensor[\"S1\", 1]", s1.get(), {}},
        {"sensor[name: \"S1\", 1]", s1.get(), {}},
        {"object[r: \"x\"]",
         nullptr,
         {{"Unknown identifier 'r'!", 7},
          {"Unknown identifier 'r'!", 7},
          {"Unknown identifier 'r'!", 7},
          {NoMatch, 0}}},
        {"object[d: \"x\"]",
         nullptr,
         {{Mismatch + "\n(Cannot convert double to string.)", 7},
          {Mismatch + "\n(Cannot convert double to string.)", 7},
          {Mismatch + "\n(Cannot convert double to string.)", 7},
          {NoMatch, 0}}},
        {"body[99999999999999999999]",
         nullptr,
         {{"Value 99999999999999999999 out of range [-9223372036854775808, 9223372036854775807]!", 5}}},
        {"this", o.get(), {}},
        {"this.p", x1.get(), {}},
        {"this.a[1]", x2.get(), {}},
        {"this.a[0]", x1.get(), {}},
        {"this.a[\"X\"]", x2.get(), {{Ambiguous, 6}}},
        {"this.a[\"X\", 1]", x2.get(), {}},
        {"this.a[\"Z\"]", nullptr, {{NoMatch, 6}}},
        {"this.a[2]", nullptr, {{NoMatch, 6}}},
        {"this.e", nullptr, {{"Node not existing!", 5}}},
        {"this.d.x", nullptr, {{Mismatch, 5}}},
        {"this.p[\"X\"]", nullptr, {{Mismatch, 6}}},
        {"this.zz", nullptr, {{"Unknown identifier 'zz'!", 5}}},
        {"body[none].v", nullptr, {{NoMatch, 0}}},
        {"body[3].v", nullptr, {{NoMatch, 0}}},
        {"body[none]", nullptr, {}},
        {"true ? body[0] : body[none]", b0.get(), {}},
        {"false ? body[0] : body[none]", nullptr, {}},
    };
    for (const Case& k : cases) {
        clearSink();
        EXPECT_EQ(k.node, designated(k.text)) << k.text;
        std::vector<Msg> msgs;
        for (std::size_t i = 0; i < sink.reported.size(); ++i) msgs.push_back({sink.reported[i].text, sink.cols[i]});
        // The order of the messages counts as well as their texts and columns.
        EXPECT_EQ(k.msgs, msgs) << k.text;
    }
}

TEST_F(NodeTest, NoneIsANodeOfItsKindAsAnOperand) {
    const RefT<Expr> none = expr("body[none]");
    ASSERT_TRUE(none);
    // The expression itself exists and has the type of its kind, although the node it stands for
    // is none.
    EXPECT_EQ(TypeIdBody, none->getType()->getId());
    EXPECT_EQ("false", show(expr("body[none] == body[0]")));
    // Two nones of one kind are equal, while none differs from an existing body.
    EXPECT_EQ("true", show(expr("body[none] == body[none]")));
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(NodeTest, StateNamesAndMessageClasses) {
    // An unknown state in a node is a syntax error added, not thrown.
    EXPECT_FALSE(expr("this.zz"));
    // Makes sure that there is exactly one flag before it is read.
    ASSERT_EQ(1u, sink.syntax.size());
    EXPECT_TRUE(sink.syntax[0]);
    clearSink();
    // "this.p[(0)]" is no selector: the subscript of the node constant is
    // refused by the subscript builder.
    EXPECT_FALSE(expr("this.p[(0)]"));
    // Only that something is reported is fixed here, not its wording.
    EXPECT_FALSE(sink.reported.empty());
}

TEST_F(NodeTest, ThisWithoutAnObject) {
    // Undoes what the constructor set, so `this` stands for no object.
    context.thisObject = RefT<Object>();
    EXPECT_EQ(nullptr, designated("this.p"));
    ASSERT_EQ(1u, sink.reported.size());
    EXPECT_EQ(NoMatch, sink.reported[0].text);
    // The one message belongs to `this` at column 0; the path after it adds none.
    EXPECT_EQ(0u, sink.cols[0]);
}

TEST_F(NodeTest, SyntaxErrors) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"body 0", 5}, {"body[x]", 6}, {"this.a[i]", 8}, {"body[\"B\" 1]", 9}, {"body[1", 6}, {"body[n: 1]", 8},
    };
    // The column is that of the first token that does not fit. In "body[x]" the name is accepted,
    // as a colon could follow, and the bracket at 6 is wrong; in "body[1" it is the end of the
    // text at 6, and in "body[n: 1]" the number at 8, where the other texts have a string.
    for (const auto& [text, col] : cases) {
        clearSink();
        EXPECT_FALSE(expr(text)) << text;
        ASSERT_EQ(1u, sink.reported.size()) << text;
        EXPECT_EQ("Wrong syntax!", sink.reported[0].text) << text;
        EXPECT_EQ(col, sink.cols[0]) << text;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
