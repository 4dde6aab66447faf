// Scripts: the statement loop, type, variable and function declarations in
// their scopes, their messages and positions, and the script body's failure
// handling.
#include "ScriptExprFixture.h"

#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ExprFixture;

/// One message as the tests compare it: its text, column and whether it was
/// a counted error (false: a note in the log).
struct Msg {
    std::string text;
    std::uint32_t col;
    bool counted;
    bool operator==(const Msg&) const = default;
};

// GoogleTest prints values through this operator when a comparison fails, so a wrong column or a
// wrong kind is visible in the output. A note from column 4 ends in "@4 note)", a counted error
// from the same column in "@4)".
std::ostream& operator<<(std::ostream& os, const Msg& m) {
    return os << "(" << m.text << " @" << m.col << (m.counted ? "" : " note") << ")";
}

// Collects errors and notes in one list in the order they arrive, so a test can check that the
// note about the previous definition follows its error. It does not derive from ::testing::Test,
// which lets the table tests create a fresh one as a local for each case. The connected handlers
// capture this, so an instance must stay where it was built.
struct DeclFixture : ExprFixture {
    std::vector<Msg> msgs;

    DeclFixture() {
        sink.log.sigAdd.connect([this](const Log::SigAddData& d) {
            const auto* msg = dynamic_cast<const SrcRefLogMsg*>(&d.msg);
            // A log entry without a source position, or of a level other than Info, is dropped
            // here; the counted errors come in through the second handler.
            if (!msg || d.msg.level != LogLevelInfo) return;
            // The log text leads with the location.
            const std::size_t colon = d.msg.text.find(": ");
            // Cuts at the first ": " and keeps what follows, so the expected texts need no
            // location. Without that separator the text is kept whole, because the start is then
            // 0.
            msgs.push_back({d.msg.text.substr(colon == std::string::npos ? 0 : colon + 2), msg->srcRef.col, false});
        });
        // An error that is not a Sim Error has no source position and is stored with column 0, so
        // a 0 in msgs can also mean that no position was known.
        sink.errors.sigAdd.connect([this](const ErrorManager::SigAddData& d) {
            const auto* sim = dynamic_cast<const Error*>(&d.error);
            msgs.push_back({d.error.text, sim ? sim->srcRef.col : 0u, true});
        });
        // The base constructor has already compiled the empty project, so this count covers the
        // built-in library. Taken any earlier, funcs() would return the built-in functions as
        // well.
        funcsBefore = manager.getFuncs().size();
    }

    // Neither msgs nor the manager's functions are reset here, so several scripts in one test add
    // up. A test that wants the messages of its second script alone clears msgs in between.
    void script(const std::string& text) { compileScript(text, start, context, sink.errors, sink.progress); }

    /// The functions the scripts registered, in order.
    std::vector<RefT<Func>> funcs() const {
        // The list must not have shrunk below funcsBefore, or the start iterator would lie past
        // the end. Removing exactly down to the built-in functions is fine and gives an empty
        // vector.
        const auto& all = manager.getFuncs();
        return std::vector<RefT<Func>>(all.begin() + static_cast<std::ptrdiff_t>(funcsBefore), all.end());
    }
    /// The body of the last registered function, evaluated once.
    std::string lastBody() const {
        const std::vector<RefT<Func>> f = funcs();
        // "no function" stays distinct from the "null" that show gives for a function without a
        // body. The body is evaluated directly, with no call around it and so no arguments, which
        // is why the scripts checked this way end in a function without parameters.
        return f.empty() ? "no function" : show(f.back()->getBody());
    }
    /// The counted errors' texts.
    std::vector<std::string> errorTexts() const {
        std::vector<std::string> t;
        for (const Msg& m : msgs)
            if (m.counted) t.push_back(m.text);
        return t;
    }

private:
    std::size_t funcsBefore = 0;
};

struct DeclTest : DeclFixture, ::testing::Test {};

std::string unknown(const std::string& name) { return "Unknown identifier '" + name + "'!"; }
std::string dup(const std::string& name) { return "Duplicated identifier '" + name + "'!"; }
// These helpers give the full expected text, and it is compared character by character, so a
// change of wording in the compiler has to be repeated here.
std::string prev(const std::string& name) { return "Previous definition of identifer '" + name + "'."; }
std::string notAccepted(const std::string& type) { return "Type mismatch!\n(Type " + type + " not accepted.)"; }
std::string cannotConvert(const std::string& from, const std::string& to) {
    return "Type mismatch!\n(Cannot convert " + from + " to " + to + ".)";
}
// Follows the duplicate error and its note when the function of the same head already has a body.
// If the first body failed to compile, this message does not appear.
const std::string DupBody = "Function right hand side already defined!";

struct ScriptCase {
    // A script that declares no function expects "no function" as its body.
    std::string rule, text, body; //!< body: the last function's body evaluated
};

TEST_F(DeclTest, EveryStatementRule) {
    // In the third case c is 2 * 3 = 6, so t gives 7. The structure case writes b before a and
    // still reads b as 2, so initialisers go by name and not by order. The recursive function is
    // just declared there; evaluating a recursive call is left to the removal test.
    const std::vector<ScriptCase> cases = {
        {"parseStatements: empty statements", ";;; ", "no function"},
        {"parseTypeDecl, parseVarDecl", "type T = int32[]; var x = 1 + 2;", "no function"},
        {"parseFuncDecl, parseParamList, parseLocalVars",
         "func int32 f(int32 a, int32 b) = var c = a * b; c + 1; func int32 t() = f(2, 3);", "7"},
        {"parseParams: empty list, body converted", "func double g() = 1; ", "1"},
        {"long spellings", "variable v = 2; function int32 h() = variable w = 4; w * w;", "16"},
        {"declared type in a head and a body", "type S = {int32 a; int32 b;}; func int32 s() = S{b = 2, a = 1}.b;",
         "2"},
        {"back-quoted names", "func int32 `my f`(int32 `a b`) = `a b` + 1; func int32 t() = `my f`(1);", "2"},
        {"recursion", "func int32 r(int32 n) = n <= 0 ? 0 : n + r(n - 1); func int32 t() = 1;", "1"},
    };
    for (const ScriptCase& c : cases) {
        // A new fixture per case keeps the declarations apart, since several cases reuse names
        // such as t and f.
        DeclFixture fresh;
        fresh.script(c.text);
        // Checked before the body, so that a script that fails to compile shows its messages ahead
        // of the less telling body mismatch.
        EXPECT_EQ(std::vector<std::string>(), fresh.errorTexts()) << c.rule;
        EXPECT_EQ(c.body, fresh.lastBody()) << c.rule;
    }
}

struct MsgCase {
    std::string text;
    std::vector<Msg> msgs;
};

TEST_F(DeclTest, MessagesAndPositions) {
    // Columns count from 0: in "var x = 1; var x = 2;" the second x stands at 15 and the first at
    // 4. A missing end is reported at the text's length, so "type T = int32" gives 14, and an
    // incomplete structure at its closing brace. The k case shows that a function body does not
    // see script variables, and "type T = T[];" that a type's name is unknown within its own
    // right-hand side.
    const std::vector<MsgCase> cases = {
        {"type T = int32; type T = float;", {{dup("T"), 21, true}, {prev("T"), 5, false}}},
        {"var x = 1; var x = 2;", {{dup("x"), 15, true}, {prev("x"), 4, false}}},
        {"func int32 g(int32 a, float a) = a;", {{dup("a"), 28, true}, {prev("a"), 19, false}}},
        {"type S = {int32 a; int32 b;}; var v = S{a = 1, a = 2};", {{dup("a"), 47, true}}},
        {"func int32 f() = 1; func int32 f() = 2;",
         {{dup("f"), 31, true}, {prev("f"), 11, false}, {DupBody, 31, true}}},
        {"var k = 2; func int32 f(int32 x) = x * k;", {{unknown("k"), 39, true}}},
        {"var v = Q{a = 1};", {{unknown("Q"), 8, true}}},
        {"type S = {int32 a; int32 b;}; var v = S{a = 1, c = 2};", {{"Unknown component 'c'!", 47, true}}},
        {"type S = {int32 a; int32 b;}; var v = S{a = 1};", {{"Incomplete structure initialization!", 45, true}}},
        {"type I = int32; var v = I{a = 1};", {{notAccepted("int32"), 24, true}}},
        {"type T = T[];", {{unknown("T"), 9, true}}},
        {"var `a b` = 1; var `a b` = 2;", {{dup("`a b`"), 19, true}, {prev("`a b`"), 4, false}}},
        {"func int32 f() = \"s\";", {{cannotConvert("string", "int32"), 17, true}}},
        // The syntax errors end the script where they stand.
        {"node x;", {{"Wrong syntax!", 0, true}}},
        {"x = 1;", {{"Wrong syntax!", 0, true}}},
        {"type T = int32", {{"Wrong syntax!", 14, true}}},
        {"var = 1;", {{"Wrong syntax!", 4, true}}},
        {"func int32 f(1) = 1;", {{"Wrong syntax!", 13, true}}},
        {"func int32 f(int32 a int32 b) = 1;", {{"Wrong syntax!", 21, true}}},
        {"func int32 f() 1;", {{"Wrong syntax!", 15, true}}},
        {"func int32 f() = var a = 1; a", {{"Wrong syntax!", 29, true}}},
    };
    for (const MsgCase& c : cases) {
        DeclFixture fresh;
        fresh.script(c.text);
        EXPECT_EQ(c.msgs, fresh.msgs) << c.text;
        // Cross-checks the two records: the sink's reported errors must be as many as the counted
        // messages, so a note must not be counted. The doubly defined function expects three
        // messages but two errors.
        EXPECT_EQ(std::count_if(c.msgs.begin(), c.msgs.end(), [](const Msg& m) { return m.counted; }),
                  static_cast<std::ptrdiff_t>(fresh.sink.reported.size()))
            << c.text;
    }
}

TEST_F(DeclTest, LaterDeclarationsReplaceEarlierOnes) {
    // The later type and variable hold; a function keeps its first body.
    script(
        "type T = int32; type T = double; func T f() = 1.5;"
        "func int32 g() = var a = 1; var a = 2; a;"
        "func int32 h() = 1; func int32 h() = 2;");
    const std::vector<RefT<Func>> f = funcs();
    // Three functions and not four: the second h is no function of its own.
    ASSERT_EQ(3u, f.size());
    // The fraction shows that T was double when f was read; a conversion to int32 would have
    // dropped it.
    EXPECT_EQ("1.5", show(f[0]->getBody()));
    EXPECT_EQ("2", show(f[1]->getBody()));
    EXPECT_EQ("1", show(f[2]->getBody()));
}

TEST_F(DeclTest, FunctionsRemovedAfterACountAreReleasedAndTheOthersStay) {
    // A copy, so it stays unchanged while the manager's own list grows and shrinks, and can be
    // compared with that list later.
    const std::vector<RefT<Func>> builtIns = manager.getFuncs();
    ASSERT_FALSE(builtIns.empty());
    script("func int32 r(int32 n) = n <= 0 ? 0 : n + r(n - 1); func int32 t() = r(3);");
    ASSERT_EQ(2u, funcs().size());
    // PtrT watches a function without keeping it alive, whereas a RefT kept here would make the
    // release check below fail. The vector that funcs() returns lives until the loop ends, so no
    // strong reference from it remains afterwards.
    std::vector<PtrT<Func>> declared;
    for (const RefT<Func>& f : funcs()) declared.emplace_back(f);

    manager.removeFuncsAfter(builtIns.size());
    EXPECT_EQ(builtIns, manager.getFuncs());
    // The function r calls itself, so its body leads back to r. Removal has to release it in spite
    // of that cycle.
    for (const PtrT<Func>& f : declared) EXPECT_FALSE(f.get()) << "a removed function stays alive";
    // A count past the end removes nothing.
    manager.removeFuncsAfter(builtIns.size() + 5);
    EXPECT_EQ(builtIns, manager.getFuncs());
    // The same script declares its functions again, as the first time.
    script("func int32 r(int32 n) = n <= 0 ? 0 : n + r(n - 1); func int32 t() = r(3);");
    // Had the removed names still been known, this second run would report duplicates. The first
    // run's messages were not cleared, so the check covers both.
    EXPECT_EQ(std::vector<std::string>(), errorTexts());
    // r(3) is 3 + 2 + 1 + 0 = 6, so the recursion also works after the new declaration.
    EXPECT_EQ("6", lastBody());
}

TEST_F(DeclTest, ADuplicateParameterStaysInTheList) {
    script("func int32 g(int32 a, float a) = 1;");
    ASSERT_EQ(1u, funcs().size());
    const RefT<Func> g = funcs()[0];
    ASSERT_EQ(2u, g->getParams().size());
    // The repeated name is an error, but the parameter keeps its place. Dropping it would change
    // the function's type and with it the arguments a call has to give.
    EXPECT_EQ("int32(int32, float)", g->getType()->getText());
}

TEST_F(DeclTest, AFailedFirstBodyIsFilledByTheSecond) {
    script("func int32 f() = \"s\"; func int32 f() = 2;");
    // The failed body leaves the function registered without one, and the second definition fills
    // it in instead of adding another function.
    ASSERT_EQ(1u, funcs().size());
    EXPECT_EQ("2", lastBody());
    EXPECT_EQ((std::vector<std::string>{cannotConvert("string", "int32"), dup("f")}), errorTexts());
}

TEST_F(DeclTest, ScopesOfFunctionsAndScript) {
    // Locals after "=" share the parameters' scope; a script variable and a
    // parameter of one name coexist; after the function the script sees its
    // own variable again (a string here, which "-" refuses).
    script("var x = \"s\"; func int32 f(int32 x) = var y = x; y + 1; var z = -x;");
    // The single error comes from -x at the end. If the int32 parameter x were still visible
    // there, the negation would pass and no message would appear.
    EXPECT_EQ((std::vector<std::string>{notAccepted("string")}), errorTexts());
    msgs.clear();
    script("func int32 g(int32 x) = var x = 1; x;");
    // The local x at 28 clashes with the parameter at 19, as both are in one scope.
    EXPECT_EQ((std::vector<Msg>{{dup("x"), 28, true}, {prev("x"), 19, false}}), msgs);
}

TEST_F(DeclTest, AFunctionWithAFailedTypeHidesABuiltInSilently) {
    script("func nope sin(double a) = a; func double u(Bad b) = 1.0; var v = sin(1.0); var w = u;");
    EXPECT_TRUE(funcs().empty());
    // Two messages for four statements: using u afterwards is silent, so its name is known
    // although no function was registered for it. Otherwise "Unknown identifier 'u'!" would
    // follow.
    EXPECT_EQ((std::vector<std::string>{unknown("nope"), unknown("Bad")}), errorTexts());
    // Its body is still read, and reports its own faults.
    msgs.clear();
    script("func nope f() = zz;");
    EXPECT_EQ((std::vector<std::string>{unknown("nope"), unknown("zz")}), errorTexts());
}

TEST_F(DeclTest, ADeclaredTypeThatFailedGivesNothingSilently) {
    script("type T = Bad; var v = T{a = 1}; func T f() = 1;");
    // T stays known as a name without a type. Its use in the initialiser and as the result type of
    // f adds no message, and f is not registered.
    EXPECT_EQ((std::vector<std::string>{unknown("Bad")}), errorTexts());
    EXPECT_TRUE(funcs().empty());
}

TEST_F(DeclTest, StructInitialiserWithUnknownAndRepeatedNames) {
    // Three written, so not incomplete.
    script("type S = {int32 a; int32 b;}; var v = S{a = 1, c = 2, a = 3};");
    // The check for completeness goes by the number of entries written, here three for two
    // components, so the missing b is not mentioned.
    EXPECT_EQ((std::vector<std::string>{"Unknown component 'c'!", dup("a")}), errorTexts());
}

TEST_F(DeclTest, ScriptBody) {
    // Empty: nothing added.
    script("");
    EXPECT_EQ(0u, sink.reported.size());
    // A syntax error in the third statement keeps the first two statements'
    // effects and reads nothing after it.
    script("func int32 a() = 1; func int32 b() = 2; var = 3; func int32 c() = zz;");
    // ASSERT rather than EXPECT on the sizes, because sink.syntax.back() below needs at least one
    // entry.
    ASSERT_EQ(2u, funcs().size());
    ASSERT_EQ(1u, sink.reported.size());
    // Column 44 is the "=" after the third statement's var. The unknown zz in the fourth statement
    // would add a message if reading went on.
    EXPECT_EQ((std::vector<Msg>{{"Wrong syntax!", 44, true}}), msgs);
    EXPECT_TRUE(sink.syntax.back());
}

TEST_F(DeclTest, ACancelPassesOutAndAddsNothing) {
    // Throws from inside the compile at the first progress update. Abort has to leave
    // compileScript as it is, and must not be turned into a reported error like a syntax error.
    sink.progress.sigUpdate.connect([](const Progress::SigUpdateData&) { throw Abort(); });
    EXPECT_THROW(script("func int32 a() = 1; func int32 b() = 2;"), Abort);
    EXPECT_EQ(0u, sink.reported.size());
}

TEST_F(DeclTest, TheHeightLimitFollowsVariables) {
    // Each variable refers to the one before, so the tree grows by one level per statement
    // although the text is flat: x0 is 1 high with the value 1, x1 is 2 high with the value 2, and
    // so on.
    const auto chain = [](const std::string& head, int n) {
        std::string text = head + "var x0 = 1;";
        for (int i = 1; i < n; ++i) text += "var x" + std::to_string(i) + " = x" + std::to_string(i - 1) + " + 1;";
        return text;
    };
    // x3999 is a tree 4000 high built from flat text.
    script(chain("func int32 f() = ", 4000) + "x3999;");
    EXPECT_EQ(0u, sink.reported.size());
    EXPECT_EQ("4000", lastBody());

    // x4096 would be 4097 high: its "+" ends the script.
    const std::string text = chain("", 5000);
    script(text);
    ASSERT_EQ(1u, sink.reported.size());
    // The "+" stands right after this piece of text, so its column is the place found plus the
    // length of the piece. Reading stops there, which is why x4097 and the later variables add no
    // further errors.
    const std::string passing = "var x4096 = x4095 ";
    EXPECT_EQ((Msg{"Wrong syntax! (Nesting too deep.)", static_cast<std::uint32_t>(text.find(passing) + passing.size()),
                   true}),
              msgs.back());
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
