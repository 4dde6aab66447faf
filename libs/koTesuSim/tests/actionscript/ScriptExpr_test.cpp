// Expression texts: every rule of the grammar, the literals, the messages
// and their positions, and the nesting and height limits.
#include "ScriptExprFixture.h"
#include "calls/CallFixtures.h"

#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ExprFixture;

// One fixture serves all rows of a table, so tests that check messages row by row call clearSink
// first.
struct ExprTest : ExprFixture, ::testing::Test {};

struct ValueCase {
    // The value is written as show prints it, with an f after floats, quotes around strings and
    // the type text for tuples and structures.
    std::string rule, text, value;
};

TEST_F(ExprTest, EveryRuleAndBothSpellings) {
    // The folds show the order of the items: with 2.0 before [3.0, 2.0] gives pow(2, 3) = 8 and
    // then pow(8, 2) = 64, while with 2.0 after [3.0] gives pow(3, 2) = 9. Tuple positions count
    // from 1, subscripts from 0, so [1, 2] in the 4 by 4 matrix is element 1 * 4 + 2 = 6, counted
    // from 0, whose value is 7. A leading zero does not mean octal: 010 is 10.
    const std::vector<ValueCase> cases = {
        // parseTopExpr and the item lists.
        {"map", "$(map abs from [int32: -3, -4])", "4"},
        {"map symbol, bind after from", "map atan2 from [double: 1.0, 2.0] bind 1.0", "[0.785398, 1.10715]"},
        {"map, two arrays", "=> atan2 @ [double: 1.0] -> 0.0", "[1.5708]"},
        {"fold with after from", "fold pow with 2.0 from [double: 3.0, 2.0]", "64"},
        {"fold from then with", "fold pow from [double: 3.0] with 2.0", "9"},
        {"fold symbol", "<> pow <- 2.0 @ [double: 3.0]", "8"},
        {"fold bind first", "fold flipFlop bind true from [bool: false] with false", "true"},
        {"filter with bind-items", "filter flipFlop bind true from [bool: false, true] bind false", "[false]"},
        {"filter symbol", ">< flipFlop -> true @ [bool: true] -> false", "[]"},
        // parseCondExpr.
        {"cond", "true ? 1 : 2", "1"},
        {"cond keywords", "false if 1 else 2", "2"},
        {"cond chain", "false ? 1 : false ? 2 : 3", "3"},
        // The two-operand levels, both spellings.
        {"or", "false or true", "true"},
        {"||", "false || false", "false"},
        {"and", "true and false", "false"},
        {"&&", "true && true", "true"},
        {"cat", "#([int32: 1] cat [int32: 2, 3])", "3"},
        {"++", "[int32: 1] ++ [int32: 2]", "[1, 2]"},
        {"bitor", "6 bitor 3", "7"},
        {"|", "6 | 3", "7"},
        {"bitxor", "6 bitxor 3", "5"},
        {"^", "6 ^ 3", "5"},
        {"bitand", "6 bitand 3", "2"},
        {"&", "6 & 3", "2"},
        {"==", "1 == 1", "true"},
        {"!=", "1 != 1", "false"},
        {"<", "1 < 2", "true"},
        {">", "1 > 2", "false"},
        {"<=", "2 <= 2", "true"},
        {">=", "1 >= 2", "false"},
        {"shl", "1 shl 3", "8"},
        {"<<", "1 << 4", "16"},
        {"shr", "16 shr 2", "4"},
        {">>", "16 >> 3", "2"},
        {"+", "1 + 2", "3"},
        {"-", "1 - 2", "-1"},
        {"*", "2 * 3", "6"},
        {"/", "7 / 2", "3"},
        {"mod", "7 mod 4", "3"},
        {"%", "7 % 5", "2"},
        // parseUnaryExpr.
        {"prefix +", "+5", "5"},
        {"prefix -", "- -5", "5"},
        {"not", "not true", "false"},
        {"!", "!5", "false"},
        {"bitnot", "bitnot 0", "-1"},
        {"~", "~1", "-2"},
        {"card", "card [int32: 1, 2]", "2"},
        {"#", "#[int32: ]", "0"},
        {"front", "front [int32: 4, 5]", "4"},
        {"^ prefix", "^[int32: 4, 5]", "4"},
        {"back", "back [int32: 4, 5]", "5"},
        {"$", "$[int32: 4, 5]", "5"},
        {"head", "head 1 from [int32: 4, 5]", "[4]"},
        {"^^", "^^1 @ [int32: 4, 5]", "[4]"},
        {"tail", "tail 1 from [int32: 4, 5]", "[5]"},
        {"$$", "$$ 1 @ [int32: 4, 5]", "[5]"},
        // parsePostfixExpr.
        {"call", "abs(-2)", "2"},
        {"call of a call result", "pow(2.0, 3.0) + 1.0", "9"},
        {"select by position", "(1, 2.5).2", "2.5"},
        {"select hexadecimal position", "(1, 2.5).0x2", "2.5"},
        {"select by name", "{int32 a = 1}.a", "1"},
        {"select back-quoted name", "{int32 `x y` = 4, double b = 1.0}.`x y`", "4"},
        {"subscript", "[int32: 5][0]", "5"},
        {"two-index subscript",
         "Mat4x4(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0)[1, 2]", "7"},
        {"no suffix before a real", "(1, 2).1.2", "( int32, int32 )"},
        {"no suffix before a suffixed integer", "(1, 2).1U", "( int32, int32 )"},
        // parsePrimaryExpr, parseLiteral, parseArrayLiteral, parseStructComps,
        // parseDebugExpr, parseName.
        {"parenthesis", "((1))", "1"},
        {"tuple", "(1, 2.5, \"s\")", "( int32, double, string )"},
        {"struct", "{int32 a = 1, string b = \"x\"}", "{ int32 a; string b; }"},
        {"debug", "debug d 1 + 2", "3"},
        {"built-in name", "abs", "int32(int32)"},
        {"false", "false", "false"},
        {"true", "true", "true"},
        {"decimal", "42", "42"},
        {"leading zero", "010", "10"},
        {"hexadecimal", "0x1F", "31"},
        {"binary", "0b101", "5"},
        {"U", "7U", "7"},
        {"L", "7L", "7"},
        {"LU", "7LU", "7"},
        {"UL", "7ul", "7"},
        {"float", "1.5f", "1.5f"},
        {"float infinity", "infinityF", "inff"},
        {"double", "1e3", "1000"},
        {"double infinity", "inf", "inf"},
        {"character", "'a'", "97"},
        {"two-byte character", "'\xC3\xA9'", "233"},
        {"NUL character", "'\\0'", "0"},
        {"string", "\"a\\\"b\"", "\"a\"b\""},
        {"none", "none", "node"},
        {"array", "[double: 1, 2.5]", "[1, 2.5]"},
        {"empty array", "[int32: ]", "[]"},
        {"int32 limit", "2147483647", "2147483647"},
        {"uint32 limit", "4294967295U", "4294967295"},
        {"int64 limit", "9223372036854775807L", "9223372036854775807"},
        {"uint64 limit", "18446744073709551615UL", "18446744073709551615"},
        // What follows the expression is not read.
        {"trailing text", "1 + 2 )", "3"},
    };
    for (const ValueCase& c : cases) EXPECT_EQ(c.value, value(c.text)) << c.rule << ": " << c.text;
    // The sink is not cleared between the rows, so this one check covers them all, and a row with
    // the right value but a stray message still fails the test.
    EXPECT_EQ(std::vector<std::string>(), sink.texts());
}

TEST_F(ExprTest, TypesOfTheLiterals) {
    // The values alone cannot show these types, since 7U, 7L and 7LU all print as 7. Suffixes are
    // taken in either case, and a character literal is a uint32.
    const std::vector<std::pair<std::string, TypeId>> cases = {
        {"1", TypeIdInt32},    {"1u", TypeIdUInt32},  {"1l", TypeIdInt64},     {"1Lu", TypeIdUInt64},
        {"1.0", TypeIdDouble}, {"1.0F", TypeIdFloat}, {"'x'", TypeIdUInt32},   {"\"\"", TypeIdString},
        {"none", TypeIdNode},  {"true", TypeIdBool},  {"(1, 2)", TypeIdTuple}, {"{bool a = true}", TypeIdStruct},
    };
    for (const auto& [text, id] : cases) {
        const RefT<Expr> e = expr(text);
        // Stops the test at a text without an expression or type, because the next line
        // dereferences both.
        ASSERT_TRUE(e && e->getType()) << text;
        EXPECT_EQ(id, e->getType()->getId()) << text;
    }
}

struct MessageCase {
    std::string text;
    std::vector<std::string> messages;
    std::uint32_t col; //!< of the first message
    bool syntax;       //!< the first message is an ErrorSyntax
    // Most rows leave no expression. The others state what survives the error: "1 + zz" keeps its
    // left operand and gives 1, and an array drops the element that cannot be converted.
    std::string value = "null";
};

TEST_F(ExprTest, MessagesAndTheirPositions) {
    const std::string wrong = "Wrong syntax!";
    const std::string nesting = "Wrong syntax! (Nesting too deep.)";
    // An operator whose operand is missing is reported at the operator itself, so "(1 + )" gives 3
    // and not 5. After a comma the position has moved on: "(1, 2,)" gives 6, the bracket. Text
    // that ends too early gives its length, as 14 for "map abs bind 1". In the row with a line
    // break the column is 1, because columns restart on each line and a tab counts as one.
    const std::vector<MessageCase> cases = {
        // Illegal characters.
        {"1 + \xE9", {"Illegal character '\\xE9'!"}, 4, true},
        {"1 +\n\t\\", {"Illegal character '\\'!"}, 1, true},
        {"\"abc", {"Illegal character '\"'!"}, 0, true},
        {"1 \x7F", {"Illegal character '\x7F'!"}, 2, true},
        {std::string("1\0", 2), {"Illegal character '\\x00'!"}, 1, true},
        {"``", {"Illegal character '`'!"}, 0, true},
        // Syntax errors at the current token.
        {"", {wrong}, 0, true},
        {"(1 + )", {wrong}, 3, true},
        {"[int32 1]", {wrong}, 7, true},
        {"map abs bind 1", {wrong}, 14, true},
        {"card", {wrong}, 4, true},
        {"(true ? )", {wrong}, 6, true},
        {"(1 + map abs from [int32: 1])", {wrong}, 3, true},
        {"[int32: 1][1, 2, 3]", {wrong}, 15, true},
        {"(1 * )", {wrong}, 3, true},
        {"(filter flipFlop bind true from [bool: true] bind false from [bool: true])", {wrong}, 56, true},
        {"fold pow with 0.0", {wrong}, 17, true},
        {"head 1 [int32: 1]", {wrong}, 7, true},
        {"(1 2)", {wrong}, 3, true},
        {"(1, 2,)", {wrong}, 6, true},
        {"{int32 a = 1,}", {wrong}, 13, true},
        {"{int32 a 1}", {wrong}, 9, true},
        {"true ? 1 2", {wrong}, 9, true},
        {"int32", {wrong}, 0, true},
        {"this", {"No matching node found!"}, 0, false},
        {">>>d<<<", {"Unknown identifier '>>>d<<<'!"}, 0, false},
        {"x{a = 1}", {"Unknown identifier 'x'!"}, 0, false},
        {"debug 1", {wrong}, 6, true},
        {std::string("`a\0b`", 5), {wrong}, 0, true},
        // Names.
        {"1 + zz", {"Unknown identifier 'zz'!"}, 4, false, "1"},
        {"`q r`", {"Unknown identifier '`q r`'!"}, 0, false},
        // Character literals.
        {"1 + ''", {"Character literal too short!"}, 4, true, "1"},
        {"'ab'", {"Character literal too long!"}, 0, true},
        {"'\\xE9'", {"Invalid character literal! (No valid UTF-8 sequence.)"}, 0, true, "0"},
        {"'\\xE9\\xE9'",
         {"Invalid character literal! (No valid UTF-8 sequence.)", "Character literal too long!"},
         0,
         true},
        // Integers that do not fit.
        {"2147483648", {"Value 2147483648 out of range [-2147483648, 2147483647]!"}, 0, false},
        {"4294967296U", {"Value 4294967296U out of range [0, 4294967295]!"}, 0, false},
        {"9223372036854775808L",
         {"Value 9223372036854775808L out of range [-9223372036854775808, 9223372036854775807]!"},
         0,
         false},
        {"18446744073709551616UL", {"Value 18446744073709551616UL out of range [0, 18446744073709551615]!"}, 0, false},
        {"0xFFFFFFFF", {"Value 0xFFFFFFFF out of range [-2147483648, 2147483647]!"}, 0, false},
        {"(1, 2).4294967296", {"Value 4294967296 out of range [-2147483648, 2147483647]!"}, 7, false},
        // Conversions.
        {"(1)(2)", {"Type mismatch!\n(Type int32 not accepted.)"}, 3, false},
        {"true or \"s\"", {"Type mismatch!\n(Cannot convert string to bool.)"}, 5, false},
        {"\"s\" and true", {"Type mismatch!\n(Cannot convert string to bool.)"}, 0, false},
        {"not \"s\"", {"Type mismatch!\n(Cannot convert string to bool.)"}, 0, false},
        {"card 1", {"Type mismatch!\n(Type int32 not accepted.)"}, 5, false},
        {"head \"a\" from [int32: 1]", {"Type mismatch!\n(Cannot convert string to int32.)"}, 5, false},
        {"(1).1", {"Type mismatch!\n(Type int32 not accepted.)"}, 4, false},
        {"(1, 2).x", {"Type mismatch!\n(Type ( int32, int32 ) not accepted.)"}, 7, false},
        {"[int32: 1][\"a\"]", {"Type mismatch!\n(Cannot convert string to uint32.)"}, 11, false},
        {"[int32: 1, 2.5, \"x\"]", {"Type mismatch!\n(Cannot convert string to int32.)"}, 8, false, "[1, 2]"},
        {"1 + \"a\" + 2", {"Type mismatch!"}, 2, false, "2"},
        // The limits.
        {std::string(257, '(') + "1", {nesting}, 257, true},
    };
    for (const MessageCase& c : cases) {
        // Without this, the messages of earlier rows would stay in front and entry 0 would belong
        // to another text.
        clearSink();
        EXPECT_EQ(c.value, value(c.text)) << c.text;
        std::vector<std::string> texts = sink.texts();
        // A row that expects the bare "Type mismatch!" leaves the details after it unchecked, so
        // the text is cut to that length. Rows that spell out the details are compared in full.
        if (texts.size() == 1 && c.messages.size() == 1 && c.messages[0] == "Type mismatch!")
            texts[0] = texts[0].substr(0, c.messages[0].size());
        EXPECT_EQ(c.messages, texts) << c.text;
        // Nothing was recorded, so there is no entry 0 to read. If a message was expected, the
        // comparison above has already failed.
        if (sink.cols.empty()) continue;
        EXPECT_EQ(c.col, sink.cols[0]) << c.text;
        EXPECT_EQ(c.syntax, bool(sink.syntax[0])) << c.text;
        EXPECT_EQ(c.text.find('\n') == std::string::npos ? 1u : 2u, sink.lines[0]) << c.text;
    }
}

TEST_F(ExprTest, EmptyOperandsGiveOneMessage) {
    // An unknown name must be reported once and not set off further errors in the rules around it.
    // What remains depends on the rule: "zz == 3" and "zz | 3" keep the right operand, while "zz
    // or true" and a concatenation without its right side give nothing. An array leaves the failed
    // element out, so one remains of two, but a tuple keeps its place, so .2 still finds the 1.
    const std::vector<ValueCase> cases = {
        {"or: empty left skips the rest", "zz or true", "null"},
        {"or: empty right skips the pair", "true or zz", "true"},
        {"cat: empty right", "[int32: 1] ++ zz", "null"},
        {"bitor: empty left", "zz | 3", "3"},
        {"equality: empty left", "zz == 3", "3"},
        {"add: untyped right skipped", "1 + zz + 2", "3"},
        {"postfix of an empty primary", "zz(1).a[2]", "null"},
        {"prefix of an empty operand", "- not card zz", "null"},
        {"map of an unknown function", "map zz from [int32: 1]", "null"},
        {"map of an unknown array", "map abs from zz", "null"},
        {"fold with an unknown start", "fold pow with zz from [double: 1.0]", "null"},
        {"conditional, condition", "zz ? 1 : 2", "null"},
        {"conditional, branch", "true ? zz : 2", "null"},
        {"negation", "-zz", "null"},
        {"bit complement", "~zz", "null"},
        {"call argument", "abs(zz)", "null"},
        {"tuple element", "(zz, 1).2", "1"},
        {"struct component", "{int32 a = zz, int32 b = 2}.b", "2"},
        {"debug", "debug d zz", "null"},
        {"array element", "#[int32: zz, 1]", "1"},
        {"index", "[int32: 1][zz]", "null"},
        {"struct component type", "{zz a = 1}", "null"},
        {"array element type", "[zz: 1]", "null"},
    };
    for (const ValueCase& c : cases) {
        clearSink();
        EXPECT_EQ(c.value, value(c.text)) << c.rule;
        // Prints the texts on failure, so that a follow-up message can be told from the expected
        // one.
        EXPECT_EQ(1u, sink.reported.size()) << c.rule << ": " << ::testing::PrintToString(sink.texts());
    }
}

TEST_F(ExprTest, NestingLimit) {
    // Builds n opening brackets, a 1 and n closing ones, so nested(2) is "((1))".
    const auto nested = [](int n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
    EXPECT_EQ("1", value(nested(Parser::MaxNesting)));
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_EQ("null", value(nested(Parser::MaxNesting + 1)));
    // Far more brackets than the limit allows: the parser has to stop at the limit, since one
    // recursion per bracket could exhaust the stack.
    EXPECT_EQ("null", value(nested(100000)));
    ASSERT_EQ(2u, sink.reported.size());
    EXPECT_EQ(257u, sink.cols[0]);
    // Both texts fail at the same column, so the place depends on the limit and not on how many
    // brackets follow.
    EXPECT_EQ(257u, sink.cols[1]);
}

TEST_F(ExprTest, HeightLimit) {
    // A sum: the operator whose node would pass the limit is reported.
    std::string sum = "1";
    // Starting at 1 gives MaxHeight terms. Each "+1" puts the sum so far under a new node, so
    // three terms are 3 high, and this sum reaches the limit exactly.
    for (int i = 1; i < Parser::MaxHeight; ++i) sum += "+1";
    EXPECT_EQ(std::to_string(Parser::MaxHeight), value(sum));
    EXPECT_TRUE(sink.reported.empty());
    // One term more fails, and the whole text gives "null" and not the sum up to that point.
    EXPECT_EQ("null", value(sum + "+1"));
    ASSERT_EQ(1u, sink.reported.size());
    EXPECT_EQ("Wrong syntax! (Nesting too deep.)", sink.reported[0].text);
    // The old length is the column of the "+" that was added, so the message points at the
    // operator that goes too far.
    EXPECT_EQ(sum.size(), sink.cols[0]);

    // Prefix chains and else-chains are read in loops.
    clearSink();
    // Each minus makes a node, so this chain passes the height limit and is reported. It must fail
    // that way and not by running out of stack.
    EXPECT_EQ("null", value(std::string(100000, '-') + "1"));
    std::string plus;
    // The space matters, because "++" is the operator for concatenation. A prefix plus adds no
    // height, so even 100000 of them are accepted.
    for (int i = 0; i < 100000; ++i) plus += "+ ";
    EXPECT_EQ("1", value(plus + "1"));
    std::string chain;
    // Each arm adds a level, so 5000 arms are over the limit, while the 4000 further down stay
    // under it.
    for (int i = 0; i < 5000; ++i) chain += "false ? 1 : ";
    EXPECT_EQ("null", value(chain + "2"));
    // One message for the minus chain and one for the conditional chain; the plus chain between
    // them has none.
    EXPECT_EQ(2u, sink.reported.size());

    // Clears the two expected errors, so that the last check of the test speaks for the accepted
    // texts alone.
    clearSink();
    std::string arms;
    for (int i = 0; i < 4000; ++i) arms += "false ? 1 : ";
    // The conditions are all false, so the evaluation goes through each of the 4000 arms before it
    // reaches the 2.
    EXPECT_EQ("2", value(arms + "2"));
    std::string terms = "1";
    for (int i = 1; i < 4000; ++i) terms += " + 1";
    EXPECT_EQ("4000", value(terms));
    // Two below the limit leaves room for the literal. The number of signs has to be even for the
    // result to be 1: with a limit of 4096 there are 4094.
    EXPECT_EQ("1", value(std::string(Parser::MaxHeight - 2, '-') + "1"));
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(ExprTest, DeepestNestingFitsASmallStack) {
    // Each level passes through every rule between parseExpr and the
    // parenthesis, and carries a call suffix.
    std::string text;
    // The minus before each bracket makes a level pass through the prefix rule too. The signs
    // cancel in pairs, so the expected 1 relies on MaxNesting being even.
    for (int i = 0; i < Parser::MaxNesting; ++i) text += "- (";
    text += "1";
    for (int i = 0; i < Parser::MaxNesting; ++i) text += ")";
    // Compiling and evaluating both happen inside the lambda, so both have to fit the small stack.
    // Larger stack frames in the parser's recursive rules can make this test crash.
    CallTest::runOnThread(TestSupport::SmallStack, [&] { EXPECT_EQ("1", value(text)); });
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(ExprTest, ArrayItemsInSourceOrder) {
    // The fold's accumulator is its with-item wherever it stands; the
    // arguments reach the function in item order.
    EXPECT_EQ("0.463648", value("fold atan2 with 1.0 from [double: 2.0]"));
    // With the array first, its element is the first argument: atan2(2, 1) = 1.10715. With the
    // start value first, as above, it is atan2(1, 2) = 0.463648.
    EXPECT_EQ("1.10715", value("fold atan2 from [double: 2.0] with 1.0"));
    EXPECT_EQ("[0.463648]", value("map atan2 from [double: 1.0] bind 2.0"));
    // The bound 2.0 comes first here, giving atan2(2, 1); in the line above the element 1.0 does,
    // giving atan2(1, 2).
    EXPECT_EQ("[1.10715]", value("map atan2 bind 2.0 from [double: 1.0]"));
    // An inner array form takes the items after it.
    EXPECT_EQ("[1]", value("map abs from map abs from [int32: -1]"));
    // Checked once at the end, as none of the forms above may report anything.
    EXPECT_TRUE(sink.reported.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
