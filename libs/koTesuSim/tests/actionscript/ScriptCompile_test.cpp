// The compile entries: their failure handling, the progress, the parser's
// stream checks and the decoding of back-quoted names.
#include "ScriptFixture.h"

#include <koTesuSim/core/Type.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ScriptFixture;

struct CompileTest : ScriptFixture, ::testing::Test {
    // Null stands for any failure that the entry reports itself. An Abort passes through to the
    // caller.
    RefT<Type> type(const std::string& text) {
        return compileTypeText(text, start, context, sink.errors, sink.progress);
    }
};

TEST_F(CompileTest, EmptyTextIsASyntaxErrorAtTheStart) {
    EXPECT_FALSE(type(""));
    // The lists of the sink run in parallel, one entry per message, so the size is checked before
    // any of them is indexed.
    ASSERT_EQ(1u, sink.reported.size());
    EXPECT_EQ("Wrong syntax!", sink.reported[0].text);
    EXPECT_TRUE(sink.syntax[0]);
    EXPECT_EQ(1u, sink.lines[0]);
    EXPECT_EQ(0u, sink.cols[0]);
}

TEST_F(CompileTest, WhatFollowsTheTypeIsNotRead) {
    // Neither the unknown name nor the stray bracket may cause a message, because reading ends
    // with the complete type.
    const RefT<Type> t = type("int32 xyz )");
    ASSERT_TRUE(t);
    EXPECT_EQ(TypeIdInt32, t->getId());
    EXPECT_TRUE(sink.reported.empty());
    // compileType is the same with a context of its own.
    const RefT<Type> u = compileType(manager, "vec3f", start, sink.errors, sink.progress);
    ASSERT_TRUE(u);
    // Equal pointers from two separate compiles show that a primitive type is shared and not
    // created per text.
    EXPECT_EQ(u.get(), compileType(manager, "vec3f", start, sink.errors, sink.progress).get());
}

TEST_F(CompileTest, StreamWithItsBadBitSetIsALoadError) {
    std::istringstream in("int32");
    // The bit is set before the parser sees the stream, so the constructor itself has to throw.
    // The message takes the file name from the start position.
    in.setstate(std::ios_base::badbit);
    const SrcRef named(RefT<Ko::Kest::Object>(), std::string(), FilePos(RefT<FilePath>(new FilePath("s.tesu")), 1, 0));
    try {
        Parser parser(in, named, context, sink.errors, sink.progress);
        ADD_FAILURE();
    } catch (const ErrorLoadFile& e) {
        EXPECT_EQ("Cannot load file 's.tesu'!", e.text);
    }
}

// A token keeps its line and column only: the file of a text read from one
// still reaches every message placed at a token, those the grammar throws
// and those its actions report, which take the context's object and field.
TEST_F(CompileTest, MessagesAtTokensNameTheFileOfTheText) {
    const SrcRef named(RefT<Ko::Kest::Object>(), std::string(), FilePos(RefT<FilePath>(new FilePath("s.tesu")), 1, 0));
    struct Case {
        const char* text;
        bool asType;
        std::uint32_t line, col;
        bool syntax;
    };
    const std::vector<Case> cases = {
        {"( int32,\n  ]", true, 2, 2, true},
        {"int32[\n\n  int32", true, 3, 2, true},
        {"1 +\n \"a\"", false, 1, 2, false},
        {"true and\n   \"s\"", false, 1, 5, false},
    };
    for (const Case& c : cases) {
        // Only the first message of a case is examined, so entries left by the case before would
        // be mistaken for it.
        sink.fullTexts.clear(), sink.syntax.clear(), sink.reported.clear();
        if (c.asType)
            EXPECT_FALSE(compileTypeText(c.text, named, context, sink.errors, sink.progress)) << c.text;
        else
            EXPECT_FALSE(compileExprText(c.text, named, context, sink.errors, sink.progress)) << c.text;
        ASSERT_FALSE(sink.fullTexts.empty()) << c.text;
        const std::string where = "file 's.tesu', line " + std::to_string(c.line) + ", col " + std::to_string(c.col);
        // Only the leading part is compared, which leaves the rest of the message open.
        EXPECT_EQ(where, sink.fullTexts[0].substr(0, where.size())) << c.text << ": " << sink.fullTexts[0];
        EXPECT_EQ(c.syntax, bool(sink.syntax[0])) << c.text;
    }
}

TEST_F(CompileTest, ProgressRisesPerTokenAndEndsBelowOneWithBlanks) {
    std::vector<double> seen;
    sink.progress.sigUpdate.connect(
        [&](const Progress::SigUpdateData&) { seen.push_back(sink.progress.get().back().value); });
    ASSERT_TRUE(type("( int32, double )  "));
    ASSERT_EQ(5u, seen.size());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
    // Progress counts the characters of the tokens, 1 + 5 + 1 + 6 + 1 = 14, against the full
    // length of 19. Blanks are in the length but not in the count, so the value stays below 1.
    EXPECT_DOUBLE_EQ(14.0 / 19.0, seen.back());
    seen.clear();
    ASSERT_TRUE(type("int32[]"));
    // Without blanks the count reaches the length: 5, 6 and then 7 of 7 characters.
    EXPECT_EQ((std::vector<double>{5.0 / 7.0, 6.0 / 7.0, 1.0}), seen);
}

TEST_F(CompileTest, ExceptionsFromTheProgress) {
    const std::string text = "( int32, double, float, bool )";
    int updates = 0;
    int mode = 0;
    sink.progress.sigUpdate.connect([&](const Progress::SigUpdateData&) {
        // Throws at the fifth token, the second comma, so the parser is stopped in the middle of a
        // list.
        if (++updates != 5) return;
        if (mode == 0) throw Abort();
        if (mode == 1) throw std::ios_base::failure("read");
        throw std::runtime_error("other");
    });
    // An abort is not an error: it leaves the entry unchanged and unreported. The other two
    // exceptions become load errors, with an empty name as the start position has no file.
    EXPECT_THROW(type(text), Abort);
    EXPECT_TRUE(sink.reported.empty());
    // The counter has to restart, otherwise the fifth update would never come again and the next
    // compile would succeed.
    updates = 0, mode = 1;
    EXPECT_FALSE(type(text));
    updates = 0, mode = 2;
    EXPECT_FALSE(type(text));
    ASSERT_EQ(2u, sink.reported.size());
    EXPECT_EQ("Cannot load file ''!", sink.reported[0].text);
    EXPECT_EQ("Cannot load file ''!\nUnknown error!", sink.reported[1].text);
}

// What a type text gives through the type rule of a parser of its own, the
// progress steps it reports, and its reports: compileTypeText must give the
// same for every text, however it gets there.
struct TypeRead {
    RefT<Type> type;
    std::vector<double> steps;
    std::vector<std::string> reported;
};

TEST_F(CompileTest, EveryTypeKeywordAloneGivesWhatTheTypeRuleGives) {
    std::vector<double> steps;
    sink.progress.sigUpdate.connect(
        [&](const Progress::SigUpdateData&) { steps.push_back(sink.progress.get().back().value); });
    // Runs one way of reading and returns only what it caused: the steps are cleared first, and
    // reports are taken from the position the sink had before.
    const auto read = [&](auto readType) {
        steps.clear();
        const std::size_t before = sink.reported.size();
        TypeRead r;
        r.type = readType();
        r.steps = steps;
        for (std::size_t i = before; i < sink.reported.size(); ++i) r.reported.push_back(sink.reported[i].text);
        return r;
    };
    int prims = 0;
    // Relies on the keyword kinds being numbered without gaps from KwAnd to KwWith. A keyword
    // outside that range would not be tested.
    for (std::int32_t kind = Token::KwAnd; kind <= Token::KwWith; ++kind) {
        const std::string word = Token::getSpelling(kind);
        // A keyword alone, with a blank before or after (which the parser
        // reads), capitalised (an unknown name) and followed by a suffix.
        for (const std::string& text : {word, " " + word, word + " ", "X" + word, word + "[]"}) {
            const TypeRead byRule = read([&] {
                std::istringstream in(text);
                Parser parser(in, start, context, sink.errors, sink.progress);
                try {
                    return parser.parseTypeInput();
                } catch (const Ko::Error& e) {
                    // A parser used directly throws its errors, so they are added to the sink here
                    // to be comparable with those of the compile entry.
                    sink.errors.add(e);
                    return RefT<Type>();
                }
            });
            const TypeRead compiled = read([&] { return type(text); });
            // A primitive type is one object; an array of it is made anew.
            ASSERT_EQ(bool(byRule.type), bool(compiled.type)) << text;
            // Only the variant with the suffix ends in a bracket. Its two array types are
            // different objects, so they are compared by value, all others by pointer.
            if (byRule.type && text.back() == ']')
                EXPECT_TRUE(*byRule.type == *compiled.type) << text;
            else
                EXPECT_EQ(byRule.type.get(), compiled.type.get()) << text;
            EXPECT_EQ(byRule.steps, compiled.steps) << text;
            EXPECT_EQ(byRule.reported, compiled.reported) << text;
        }
        // Counted once per keyword and for the bare spelling only, not for the five variants.
        if (Parser::findPrimTypeWord(word)) ++prims;
    }
    // bool, eight integers, float, double, string, ten vectors, quaternions
    // and matrices, and the node, body, joint, object, buffer, operation,
    // port driver, sensor and controller kinds.
    EXPECT_EQ(31, prims);
    // The lookup accepts exact spellings alone: blanks, other capitals, a suffix and keywords that
    // are no types all fail.
    for (const char* text : {"", "double ", "Double", "int32[]", "function", "inf", "DOUBLE", "double\n"})
        EXPECT_FALSE(Parser::findPrimTypeWord(text)) << text;
}

TEST_F(CompileTest, AKeywordTypeMeetsTheProgressSlotsFailuresAsTheParserDoes) {
    int mode = 0;
    // Throws at the very first update. The two texts differ in that only the bare word is known to
    // findPrimTypeWord, yet both must end alike.
    sink.progress.sigUpdate.connect([&](const Progress::SigUpdateData&) {
        if (mode == 0) throw Abort();
        if (mode == 1) throw Ko::Error("stop");
        if (mode == 2) throw std::ios_base::failure("read");
        throw std::runtime_error("other");
    });
    for (const char* text : {"double", "double "}) {
        mode = 0;
        EXPECT_THROW(type(text), Abort) << text;
        const std::size_t before = sink.reported.size();
        // The loop variable is the mode the slot reads, so one pass goes through the three
        // reported failures in order. It ends at 4, hence the reset at the top.
        for (mode = 1; mode <= 3; ++mode) EXPECT_FALSE(type(text)) << text;
        const std::vector<std::string> texts = sink.texts();
        EXPECT_EQ((std::vector<std::string>{"stop", "Cannot load file ''!", "Cannot load file ''!\nUnknown error!"}),
                  std::vector<std::string>(texts.begin() + std::ptrdiff_t(before), texts.end()))
            << text;
    }
}

// Whether a value's text alone gives it: only literals, and the brackets and
// operators over them, anywhere in the expression.
TEST_F(CompileTest, AnExpressionReadsLiteralsOnlyWhenNoOperandLooksOutsideItsText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.5 * 2 + 0.25", true},
        {"-(3 % 2) << 1 | ~4", true},
        {"true && !false ? 'a' : 2U", true},
        {"(1, \"x\", none).2", true},
        {"{double x = 1, int32 y = 2}.y", true},
        {"#[int32: 1, 2] + ^[double: 0.5]", true},
        {"1 + 2 x", true}, // the name after the expression is not read
        {"getTime() * 2", false},
        {"sin(1.0)", false},
        {"[double: 1, getTime()]", false},
        {"map sin from [double: 1]", false},
        {"body[\"b\"] == none", false},
        {"this", false},
        {">>>d<<< + 1", false},
        {"debug x 1", false},
        {"1 + x", false},
    };
    Project& project = manager.getProject();
    for (const auto& [text, literalsOnly] : cases) {
        std::vector<double> seen;
        Signal::Connection slot = sink.progress.sigUpdate.connect(
            [&](const Progress::SigUpdateData&) { seen.push_back(sink.progress.get().back().value); });
        // The compile's result is ignored, since some of these texts are errors: "1 + x" has an
        // unknown name and must still be recorded as not literal.
        ExprRecord record;
        // A leftover value shows that compiling replaces the recorded steps and does not append to
        // them.
        record.steps = {0.5};
        compileExpr(project, text, start, sink.errors, sink.progress, record);
        // The slot refers to seen, which ends with this round, so it must be cut off before the
        // next compile sends updates.
        slot.disconnect();
        EXPECT_EQ(literalsOnly, record.literalsOnly) << text;
        EXPECT_FALSE(seen.empty()) << text;
        EXPECT_EQ(seen, record.steps) << text;
    }
}

// A kept expression is given again with the progress steps of its text's
// compile, and a progress slot that fails at one of them ends it as it ends
// the compile.
TEST_F(CompileTest, AKeptExpressionMeetsTheProgressAsItsCompileDid) {
    Project& project = manager.getProject();
    const std::string text = "(1.5 * 2 + 0.25) / 4";
    std::vector<double> seen;
    // With failAt at 0 the slot never throws, because the counter is already 1 at its first
    // comparison. The first part of the test depends on this.
    int updates = 0, failAt = 0, mode = 0;
    sink.progress.sigUpdate.connect([&](const Progress::SigUpdateData&) {
        seen.push_back(sink.progress.get().back().value);
        if (++updates != failAt) return;
        if (mode == 0) throw Abort();
        if (mode == 1) throw Ko::Error("stop");
        if (mode == 2) throw std::ios_base::failure("read");
        throw std::runtime_error("other");
    });
    ExprRecord record;
    const RefT<Expr> expr = compileExpr(project, text, start, sink.errors, sink.progress, record);
    ASSERT_TRUE(expr);
    ASSERT_TRUE(record.literalsOnly);
    // One step for each of the nine tokens, from the opening bracket to the 4.
    ASSERT_EQ(9u, record.steps.size());
    EXPECT_EQ(record.steps, seen);
    seen.clear();
    // The very same object comes back, and the recorded steps are sent to the progress again in
    // its place.
    EXPECT_EQ(expr.get(), compileKeptExpr(expr, record.steps, start, sink.errors, sink.progress).get());
    EXPECT_EQ(record.steps, seen);
    EXPECT_TRUE(sink.reported.empty());

    // Fails at updates 1, 5 and 9: the first, the middle and the last.
    for (failAt = 1; failAt <= 9; failAt += 4) {
        for (mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "update " << failAt << ", mode " << mode);
            // Collects all that a caller can observe of a failed run: whether it was aborted, the
            // steps sent and the texts reported during it.
            const auto run = [&](auto compile) {
                updates = 0;
                seen.clear();
                const std::size_t before = sink.reported.size();
                bool aborted = false;
                try {
                    EXPECT_FALSE(compile());
                } catch (const Abort&) {
                    aborted = true;
                }
                std::vector<std::string> texts = sink.texts();
                texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(before));
                return std::make_tuple(aborted, seen, texts);
            };
            // A record of its own, so that the failing compile cannot overwrite the complete steps
            // which the kept expression needs.
            ExprRecord again;
            const auto compiled =
                run([&] { return compileExpr(project, text, start, sink.errors, sink.progress, again); });
            const auto kept =
                run([&] { return compileKeptExpr(expr, record.steps, start, sink.errors, sink.progress); });
            EXPECT_EQ(compiled, kept);
            EXPECT_EQ(mode == 0, std::get<0>(kept));
            // The slot stores the value before it throws, so the failing update is itself among
            // those seen.
            EXPECT_EQ(std::size_t(failAt), std::get<1>(kept).size());
        }
    }
}

TEST_F(CompileTest, SyntaxErrorDeepInsideReleasesEverything) {
    // The sanitizer build checks that nothing leaks.
    EXPECT_FALSE(type(std::string(200, '(') + "int32 ]"));
    ASSERT_EQ(1u, sink.reported.size());
    // The 200 brackets fill columns 0 to 199, int32 and the blank 200 to 205, which puts the wrong
    // bracket at 206.
    EXPECT_EQ(206u, sink.cols[0]);
}

TEST(UnquoteId, Names) {
    // Hexadecimal 41 and octal 101 both mean A, and a backslash before a letter without a meaning
    // of its own is dropped.
    EXPECT_EQ("aAAq", unquoteId("`a\\x41\\101\\q`"));
    EXPECT_EQ("", unquoteId("``"));
    EXPECT_EQ("abc_1", unquoteId("abc_1"));
    EXPECT_EQ("a`b", unquoteId("`a\\`b`"));
    EXPECT_EQ("\n\tx", unquoteId("`\\n\\tx`"));
    // No hexadecimal digit follows the x, so it is taken as a plain letter.
    EXPECT_EQ("x-", unquoteId("`\\x-`"));
    // An octal escape takes at most three digits, so the 7 is a character of its own. The expected
    // literal is split because C++ would otherwise read the 7 as part of the hexadecimal escape.
    EXPECT_EQ(std::string("\x01"
                          "7",
                          2),
              unquoteId("`\\0017`"));
    // The last entry gives its length, since the zero byte inside would otherwise cut the string
    // short.
    for (const std::string& bad :
         std::vector<std::string>{"`a`b`", "`abc", "1abc", "", "`", "`a\\`", "a-b", std::string("`a\0b`", 5)}) {
        try {
            unquoteId(bad);
            ADD_FAILURE() << bad;
        } catch (const ErrorSyntax&) {
            // ErrorSyntax is also a Ko::Error, so its handler has to come first. In the other
            // order it would be accepted as the plain error.
            ADD_FAILURE() << "a plain error expected: " << bad;
        } catch (const Ko::Error& e) {
            EXPECT_EQ("Wrong syntax!", e.text) << bad;
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
