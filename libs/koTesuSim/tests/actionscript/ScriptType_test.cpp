// Type texts: keywords, struct, tuple and named types, the suffixes, the
// errors and the limits.
#include "ScriptFixture.h"
#include "calls/CallFixtures.h"

#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/TypeRules.h>

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ScriptFixture;

// Compiles short type texts and compares either the text of the resulting type or the reports it
// leaves behind. Both helpers go through compileTypeText with the fixture's start position and
// context, and what goes wrong lands in the sink's parallel lists of reports, columns and syntax
// flags. The sink gathers reports across compiles, so a test that looks at entry 0 after each text
// clears the lists first, while others count over several texts.
struct TypeTest : ScriptFixture, ::testing::Test {
    RefT<Type> type(const std::string& text) {
        return compileTypeText(text, start, context, sink.errors, sink.progress);
    }
    std::string text(const std::string& src) {
        const RefT<Type> t = type(src);
        return t ? t->getText() : "null";
    }
};

TEST_F(TypeTest, EveryKeywordNamesItsPrimitiveType) {
    // Keywords that name no type give an empty type and are skipped; their reports are not checked
    // here.
    for (std::int32_t k = Token::KwAnd; k <= Token::KwWith; ++k) {
        const RefT<Type> t = type(Token::getSpelling(k));
        if (!t) continue;
        // Pointers are compared, so an equal but separate type object would fail.
        EXPECT_EQ(getTypePrim(t->getId()).get(), t.get()) << Token::getSpelling(k);
        EXPECT_EQ(Token::getSpelling(k), Ko::getText(*t));
    }
    // The loop above skips whatever does not compile, so only this count notices a type keyword
    // that stops working.
    std::size_t numTypes = 0;
    for (std::int32_t k = Token::KwAnd; k <= Token::KwWith; ++k) numTypes += type(Token::getSpelling(k)) ? 1 : 0;
    EXPECT_EQ(31u, numTypes);
}

TEST_F(TypeTest, Forms) {
    // Each rule: parseType with both suffixes, parseTypeTerm, parsePrimType
    // (and parseNodeKind), parseStructType with its members and name lists,
    // parseTupleType with its type list.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"int32(float)[]", "int32(float)[]"},
        {"int32[](double)", "int32[](double)"},
        {"int32()", "int32()"},
        {"{ int32 a, b; float c; }", "{ int32 a, b; float c; }"},
        {"{ }", "{ }"},
        {"{ int32 a; double a; }", "{ int32 a; double a; }"},
        {"{ int32 `a b`; }", "{ int32 a b; }"},
        {"( int32 )", "( int32 )"},
        {"(int32, string)[]", "( int32, string )[]"},
        {"(body, ctrl)(node, sensor)", "( body, ctrl )(node, sensor)"},
        {"((int32, bool), { vec3 p; })", "( ( int32, bool ), { vec3 p; } )"},
        {"int32 xyz", "int32"},
    };
    // The printed text is a normal form: spaces are added inside tuples and backquotes are
    // dropped. In the last case parsing ends after int32 and leaves xyz unread without a report.
    for (const auto& [src, expected] : cases) EXPECT_EQ(expected, text(src)) << src;
    EXPECT_TRUE(sink.reported.empty());
    // Of two components with the same name the lookup finds the first, index 0 and not 1.
    const RefT<TypeStruct> s(type("{ int32 a; double a; }"));
    ASSERT_TRUE(s);
    EXPECT_EQ(0u, s->getCompIndex("a"));
}

TEST_F(TypeTest, NamedTypes) {
    manager.getTypeNames()["T"] = {FilePos(), getTypePrim(TypeIdInt32)};
    // The key is stored without the backquotes that the type text needs around a name with a
    // space.
    manager.getTypeNames()["a b"] = {FilePos(), getTypePrim(TypeIdBool)};
    EXPECT_EQ("int32[]", text("T[]"));
    EXPECT_EQ("bool", text("`a b`"));
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(TypeTest, UnknownNamesGiveOneErrorAndAnEmptyType) {
    struct Case {
        std::string src, message;
        std::uint32_t col;
    };
    // Columns count from 0 and point at the unknown name: in "(int32, Q)" the parenthesis, int32,
    // comma and space take 0 to 7, so Q is at 8.
    const std::vector<Case> cases = {
        {"xyz[](int32)", "Unknown identifier 'xyz'!", 0},   {"T[]", "Unknown identifier 'T'!", 0},
        {"int32(`q r`)", "Unknown identifier '`q r`'!", 6}, {"{ int32 a; Q b; }", "Unknown identifier 'Q'!", 11},
        {"(int32, Q)", "Unknown identifier 'Q'!", 8},
    };
    for (const Case& c : cases) {
        sink.reported.clear(), sink.cols.clear(), sink.syntax.clear();
        EXPECT_FALSE(type(c.src)) << c.src;
        ASSERT_EQ(1u, sink.reported.size()) << c.src;
        EXPECT_EQ(c.message, sink.reported[0].text);
        EXPECT_EQ(c.col, sink.cols[0]) << c.src;
        EXPECT_FALSE(sink.syntax[0]);
    }
}

TEST_F(TypeTest, SyntaxErrors) {
    // The column is the start of the token that does not fit, or the text's length where it ends
    // too early: "int32(float" has 11 characters, so 11. A backquoted name without its end is
    // reported at its opening quote.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"( )", 2},          {"", 0},          {"int32(", 6},       {"int32(float", 11},    {"int32[", 6},
        {"int32[int32]", 6}, {"{ int32 }", 8}, {"{ int32 a }", 10}, {"{ int32 a, ; }", 11}, {"+", 0},
        {"(int32 bool)", 7}, {"int32(,)", 6},  {"`a\\", 0},
    };
    for (const auto& [src, col] : cases) {
        sink.reported.clear(), sink.cols.clear(), sink.syntax.clear();
        EXPECT_FALSE(type(src)) << src;
        ASSERT_EQ(1u, sink.reported.size()) << src;
        EXPECT_TRUE(sink.syntax[0]) << src;
        EXPECT_EQ(col, sink.cols[0]) << src;
    }
}

TEST_F(TypeTest, NestingAndHeightLimits) {
    const auto nested = [](int n) { return std::string(n, '(') + "int32" + std::string(n, ')'); };
    EXPECT_TRUE(type(nested(Parser::MaxNesting)));
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(type(nested(Parser::MaxNesting + 1)));
    EXPECT_FALSE(type(nested(100000)));
    std::string array = "int32";
    // Starting at 1 adds MaxHeight - 1 suffixes, as int32 itself counts as the first level.
    for (int i = 1; i < Parser::MaxHeight; ++i) array += "[]";
    EXPECT_TRUE(type(array));
    EXPECT_FALSE(type(array + "[]"));
    std::string tooHigh = "int32";
    for (int i = 0; i < 100000; ++i) tooHigh += "[]";
    EXPECT_FALSE(type(tooHigh));
    // The sink is not cleared in this test: the four refused texts leave one report each, in
    // order, and the accepted ones none.
    ASSERT_EQ(4u, sink.reported.size());
    for (const KoTest::Reported& r : sink.reported) EXPECT_EQ("Wrong syntax! (Nesting too deep.)", r.text);
    // One level too many and 100000 levels stop at the same column, so parsing ends at the limit
    // however long the text is.
    EXPECT_EQ(257u, sink.cols[0]);
    EXPECT_EQ(257u, sink.cols[1]);
    // Five characters of int32 and two for each accepted suffix give the offset of the first
    // bracket beyond the limit.
    EXPECT_EQ(5u + 2 * (Parser::MaxHeight - 1), sink.cols[2]);
    EXPECT_EQ(5u + 2 * (Parser::MaxHeight - 1), sink.cols[3]);
}

TEST_F(TypeTest, DeepestNestingFitsASmallStack) {
    // Each level of parentheses also carries a suffix, so every rule of the
    // level is on the stack at the innermost type.
    std::string text;
    for (int i = 0; i < Parser::MaxNesting; ++i) text += "(";
    text += "int32";
    for (int i = 0; i < Parser::MaxNesting; ++i) text += ")[]";
    // The lambda uses the text and the fixture by reference, so the thread has to be done before
    // the sink is read.
    CallTest::runOnThread(TestSupport::SmallStack, [&] { EXPECT_TRUE(type(text)); });
    EXPECT_TRUE(sink.reported.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
