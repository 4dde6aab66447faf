// The scanner: every token kind, the forms that break off, positions, illegal
// characters, long tokens across the stream's chunks, a text in memory and
// a round trip.
#include "ScriptFixture.h"

#include <koUtil/FilePos.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <streambuf>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ScriptFixture;
using TestSupport::Tok;
using T = Token;

// Adds a helper for scans that must fail. It reports the outcome as a text, so that a scan that
// succeeds shows up as "none" in the comparison and does not need a check of its own.
struct ScannerTest : ScriptFixture, ::testing::Test {
    // The error text and position of the illegal character in `text`.
    std::string illegal(const std::string& text, std::uint32_t& line, std::uint32_t& col) {
        // A scan without an error leaves `line` and `col` untouched, so the caller has to
        // initialize them. Only ErrorSyntax is caught; another exception ends the test.
        try {
            scanAll(text);
        } catch (const ErrorSyntax& e) {
            line = e.srcRef.line;
            col = e.srcRef.col;
            return e.text;
        }
        return "none";
    }
};

TEST_F(ScannerTest, EveryFixedSpellingIsOneTokenOfItsKind) {
    // Relies on the numbering of the kinds: those with a fixed spelling run from 0 up to IntLit,
    // which is the first kind without one.
    for (std::int32_t k = 0; k < T::IntLit; ++k) {
        const std::string text = T::getSpelling(k);
        // The end token stands right behind the spelling, at a column equal to its length.
        const std::uint32_t len = static_cast<std::uint32_t>(text.size());
        EXPECT_EQ((std::vector<Tok>{{k, text, 1, 0}, {T::End, "", 1, len}}), scanAll(text)) << text;
    }
    // A long spelling has the kind of the short keyword, but the token keeps the text as written.
    // "function" takes columns 0 to 7, so "variable" starts at 9 and the end token at 17.
    EXPECT_EQ((std::vector<Tok>{{T::KwFunc, "function", 1, 0}, {T::KwVar, "variable", 1, 9}, {T::End, "", 1, 17}}),
              scanAll("function variable"));
    EXPECT_EQ(nullptr, T::getSpelling(T::IntLit));
    EXPECT_EQ(nullptr, T::getSpelling(-1));
}

// Checks kinds and texts only. Where a longer form breaks off, the scanner falls back to the
// longest valid token and goes on from there: "1e+" has no exponent digit and gives "1", "e" and
// "+", while "0b12" gives "0b1" and "2".
TEST_F(ScannerTest, FormsAndWhereTheyBreakOff) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::int32_t, std::string>> toks;
    };
    // A text that contains a zero byte is built with an explicit length, since a plain literal
    // would end at that byte.
    const std::vector<Case> cases = {
        {"0XFFul 10LU 10uL 1Lu",
         {{T::IntLitLU, "0XFFul"}, {T::IntLitLU, "10LU"}, {T::IntLitLU, "10uL"}, {T::IntLitLU, "1Lu"}}},
        {"0x1FU 0b101L 7 0 010",
         {{T::IntLitU, "0x1FU"}, {T::IntLitL, "0b101L"}, {T::IntLit, "7"}, {T::IntLit, "0"}, {T::IntLit, "010"}}},
        {"3.F 1.5f 1E+5f", {{T::FloatLit, "3.F"}, {T::FloatLit, "1.5f"}, {T::FloatLit, "1E+5f"}}},
        {"1e5 1. 1.e5 2.5e-3",
         {{T::DoubleLit, "1e5"}, {T::DoubleLit, "1."}, {T::DoubleLit, "1.e5"}, {T::DoubleLit, "2.5e-3"}}},
        {"inf infinity inff infinityF",
         {{T::DoubleLit, "inf"}, {T::DoubleLit, "infinity"}, {T::FloatLit, "inff"}, {T::FloatLit, "infinityF"}}},
        {"Inf infinite iffy intx vec2fa If IF int iff vec2F _a1",
         {{T::Ident, "Inf"},
          {T::Ident, "infinite"},
          {T::Ident, "iffy"},
          {T::Ident, "intx"},
          {T::Ident, "vec2fa"},
          {T::Ident, "If"},
          {T::Ident, "IF"},
          {T::Ident, "int"},
          {T::Ident, "iff"},
          {T::Ident, "vec2F"},
          {T::Ident, "_a1"}}},
        {"0x", {{T::IntLit, "0"}, {T::Ident, "x"}}},
        {"0b12", {{T::IntLit, "0b1"}, {T::IntLit, "2"}}},
        {"1F", {{T::IntLit, "1"}, {T::Ident, "F"}}},
        {"1e+", {{T::IntLit, "1"}, {T::Ident, "e"}, {T::Plus, "+"}}},
        {".5", {{T::Dot, "."}, {T::IntLit, "5"}}},
        {"1.5.3", {{T::DoubleLit, "1.5"}, {T::Dot, "."}, {T::IntLit, "3"}}},
        {">>= !== <<< $$$ ^^^",
         {{T::GreaterGreater, ">>"},
          {T::Assign, "="},
          {T::ExclEq, "!="},
          {T::Assign, "="},
          {T::LessLess, "<<"},
          {T::Less, "<"},
          {T::DollarDollar, "$$"},
          {T::Dollar, "$"},
          {T::CaretCaret, "^^"},
          {T::Caret, "^"}}},
        {">>>a<<", {{T::GreaterGreater, ">>"}, {T::Greater, ">"}, {T::Ident, "a"}, {T::LessLess, "<<"}}},
        {">>>Conveyor1<<<", {{T::NodeRef, ">>>Conveyor1<<<"}}},
        {">>> Conveyor1<<<",
         {{T::GreaterGreater, ">>"}, {T::Greater, ">"}, {T::Ident, "Conveyor1"}, {T::LessLess, "<<"}, {T::Less, "<"}}},
        {"'' 'ab' '\\''", {{T::CharLit, "''"}, {T::CharLit, "'ab'"}, {T::CharLit, "'\\''"}}},
        {"\"a\\\"b\" \"\"", {{T::StringLit, "\"a\\\"b\""}, {T::StringLit, "\"\""}}},
        {"`a b` `\\``", {{T::QuotedName, "`a b`"}, {T::QuotedName, "`\\``"}}},
        {"var x = 1;", {{T::KwVar, "var"}, {T::Ident, "x"}, {T::Assign, "="}, {T::IntLit, "1"}, {T::Semicolon, ";"}}},
        {"a//b\nc", {{T::Ident, "a"}, {T::Ident, "c"}}},
        {"//", {}},
        {std::string("'\x01\xE9\x00'", 5), {{T::CharLit, std::string("'\x01\xE9\x00'", 5)}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::int32_t, std::string>> got;
        std::vector<Tok> all;
        try {
            all = scanAll(c.text);
        } catch (const Ko::Error& e) {
            ADD_FAILURE() << c.text << ": " << e.text;
        }
        // The end token is dropped, so a text of nothing but a comment is expected to give an
        // empty list.
        for (const Tok& t : all)
            if (t.kind != T::End) got.emplace_back(t.kind, t.text);
        EXPECT_EQ(c.toks, got) << c.text;
    }
}

TEST_F(ScannerTest, PositionsCountBytesTabsAsOneAndCarriageReturnsAsNone) {
    EXPECT_EQ((std::vector<Tok>{{T::Ident, "a", 1, 0}, {T::Ident, "c", 2, 0}, {T::End, "", 2, 1}}), scanAll("a//b\nc"));
    // The tab takes column 1 and the plus column 2. The carriage return takes none, so the 2
    // stands at column 3.
    EXPECT_EQ(
        (std::vector<Tok>{{T::IntLit, "1", 1, 0}, {T::Plus, "+", 1, 2}, {T::IntLit, "2", 1, 3}, {T::End, "", 1, 4}}),
        scanAll("1\t+\r2"));
    // A line feed inside a string moves the next token to the next line.
    EXPECT_EQ((std::vector<Tok>{{T::StringLit, "\"a\nbc\"", 1, 2}, {T::Ident, "x", 2, 4}, {T::End, "", 2, 5}}),
              scanAll("  \"a\nbc\" x"));
}

TEST_F(ScannerTest, EmptyTextGivesEndTokensAtTheStart) {
    std::istringstream in("");
    Parser parser(in, start, context, sink.errors, sink.progress);
    // scanAll() stops at the first end token, so the parser is driven by hand here. Asking again
    // past the end must be harmless and must not move the position.
    for (int i = 0; i < 3; ++i) {
        parser.nextToken();
        EXPECT_EQ(T::End, parser.getToken()->kind);
        EXPECT_EQ("", parser.getToken()->text);
        EXPECT_EQ(1u, parser.getToken()->line);
        EXPECT_EQ(0u, parser.getToken()->col);
    }
}

TEST_F(ScannerTest, IllegalCharacters) {
    struct Case {
        std::string text, shown;
        std::uint32_t line, col;
    };
    // A literal that is not closed is reported at its opening quote, not where the text ends.
    // Empty quotes are fine for characters and strings but not for a quoted name. A backslash
    // directly before a line feed does not continue a string. Control bytes and bytes above 0x7F
    // are shown as hexadecimal escapes, 0x7F as it is.
    const std::vector<Case> cases = {
        {"1 + \xE9", "\\xE9", 1, 4},
        {"1 +\n\t\\", "\\", 2, 1},
        {"\"abc", "\"", 1, 0},
        {"1 \x7F", "\x7F", 1, 2},
        {std::string("1\0", 2), "\\x00", 1, 1},
        {"``", "`", 1, 0},
        {"a \x01", "\\x01", 1, 2},
        {"'abc", "'", 1, 0},
        {"`ab", "`", 1, 0},
        {"\"a\\\nb\"", "\"", 1, 0},
        {"x \"a\\", "\"", 1, 2},
    };
    for (const Case& c : cases) {
        // Lines count from 1, so a scan that throws nothing also fails the comparison of the line.
        std::uint32_t line = 0, col = 0;
        EXPECT_EQ("Illegal character '" + c.shown + "'!", illegal(c.text, line, col)) << c.text;
        EXPECT_EQ(c.line, line) << c.text;
        EXPECT_EQ(c.col, col) << c.text;
    }
}

// A stream buffer that records the largest read it was asked for.
struct CountingBuf : std::stringbuf {
    explicit CountingBuf(const std::string& s) : std::stringbuf(s) {}
    // The largest size asked for, not the number of bytes delivered.
    std::streamsize maxRead = 0;
    // Block reads of the stream end up here, while reading single characters through the buffer's
    // own area does not. The base class still does the copying.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        maxRead = std::max(maxRead, n);
        return std::stringbuf::xsgetn(s, n);
    }
};

TEST_F(ScannerTest, LongTokensAcrossChunks) {
    // Both long tokens are 20000 bytes, more than two reads of 8192. The name starts at column 2
    // and ends at 20001, so the string starts at 20003, the parenthesis stands at 40004 and the
    // end token at 40005.
    const std::string name(20000, 'n');
    const std::string str = "\"" + std::string(19998, 's') + "\"";
    const std::string text = "( " + name + " " + str + " )";
    CountingBuf buf(text);
    std::istream in(&buf);
    const std::vector<Tok> toks = scanAll(in);
    EXPECT_EQ((std::vector<Tok>{{T::LParen, "(", 1, 0},
                                {T::Ident, name, 1, 2},
                                {T::StringLit, str, 1, 20003},
                                {T::RParen, ")", 1, 40004},
                                {T::End, "", 1, 40005}}),
              toks);
    // No request may exceed 8192 bytes, however long a token is.
    EXPECT_LE(buf.maxRead, 8192);
    // Without this the upper bound would also hold if the scanner never did a block read.
    EXPECT_GT(buf.maxRead, 0);
}

TEST_F(ScannerTest, AShortTextIsReadWithReadsNoLargerThanItself) {
    // Each state's value is a text of a few bytes: a read of a whole chunk
    // would make and clear a buffer of the chunk's size for it.
    for (const std::string text : {"1.5 * 2 + 0.25", "x", ""}) {
        CountingBuf buf(text);
        std::istream in(&buf);
        const std::vector<Tok> toks = scanAll(in);
        EXPECT_EQ(T::End, toks.back().kind) << text;
        // For the empty text one byte may still be asked for, hence the lower limit of 1.
        EXPECT_LE(buf.maxRead, std::streamsize(std::max<std::size_t>(text.size(), 1))) << text;
    }
    // Read from the middle, the text is what follows.
    std::istringstream in("skip a b");
    in.seekg(5);
    const std::vector<Tok> toks = scanAll(in);
    EXPECT_EQ((std::vector<Tok>{{T::Ident, "a", 1, 0}, {T::Ident, "b", 1, 2}, {T::End, "", 1, 3}}), toks);
}

// A stream buffer that gains `more` once its text has been read, as a file
// that is appended to while it is read.
struct GrowingBuf : std::streambuf {
    // The read area points into text_, so that string must not be changed without a new setg()
    // call.
    GrowingBuf(std::string text, std::string later) : text_(std::move(text)), later_(std::move(later)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    // Called when the read area is used up. The first call swaps in the later text, and the next
    // finds `later_` empty and reports the end.
    int_type underflow() override {
        if (later_.empty()) return traits_type::eof();
        text_ = std::move(later_);
        // A string that was moved from has no specified content, so it is cleared to make the test
        // for empty hold next time.
        later_.clear();
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        // The conversion keeps a byte of 0xFF from being taken for the end of file.
        return traits_type::to_int_type(text_[0]);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // Measured before it grows: the first text alone.
        if (dir == std::ios_base::end && off == 0) return pos_type(off_type(text_.size()));
        // Gives the offset within the present text. Neither query moves the read position, and any
        // other seek fails with -1.
        if (dir == std::ios_base::cur && off == 0) return pos_type(off_type(gptr() - eback()));
        return pos_type(off_type(-1));
    }
    // Only a return to the start is supported, and it goes to the start of the text now in the
    // read area. Together with seekoff() this allows measuring the stream and then rewinding.
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (pos != pos_type(off_type(0))) return pos_type(off_type(-1));
        setg(eback(), eback(), egptr());
        return pos;
    }

private:
    std::string text_, later_;
};

TEST_F(ScannerTest, AStreamThatGrowsPastItsMeasuredEndIsReadToItsEnd) {
    // The measured length is 1, just the "a". The rest is 10004 bytes, longer than one read of
    // 8192, so stopping at the measured end or after one more read would lose tokens.
    const std::string later = " b" + std::string(10000, 'c') + " d";
    GrowingBuf buf("a", later);
    std::istream in(&buf);
    const std::vector<Tok> toks = scanAll(in);
    // Stops the test before the indexing below if tokens are missing.
    ASSERT_EQ(4u, toks.size());
    EXPECT_EQ("a", toks[0].text);
    EXPECT_EQ("b" + std::string(10000, 'c'), toks[1].text);
    EXPECT_EQ("d", toks[2].text);
    EXPECT_EQ(T::End, toks[3].kind);
}

// What one parser gives for a text: its tokens, the progress steps it
// reports and the error that ends the scan, if any.
struct ScanRecord {
    std::vector<Tok> toks;
    // Compared exactly, so both parsers must report the same values in the same order.
    std::vector<double> steps;
    // Stays empty, with the position at 0:0, when the scan reaches the end token.
    std::string error;
    std::uint32_t line = 0, col = 0;
    bool operator==(const ScanRecord&) const = default;
};

// Lets a failed comparison show tokens, steps and error, not the raw bytes of the record.
std::ostream& operator<<(std::ostream& os, const ScanRecord& r) {
    os << r.toks.size() << " tokens:";
    for (const Tok& t : r.toks) os << " " << t;
    os << "; " << r.steps.size() << " steps:";
    for (double d : r.steps) os << " " << d;
    return os << "; error '" << r.error << "' at " << r.line << ":" << r.col;
}

TEST_F(ScannerTest, ATextInMemoryScansAsTheStreamOverItDoes) {
    std::vector<double> steps;
    // Both parsers report to the same progress object, so one connection serves them all. It
    // appends the value of the last entry at each update.
    sink.progress.sigUpdate.connect(
        [&](const Progress::SigUpdateData&) { steps.push_back(sink.progress.get().back().value); });
    const auto record = [&](Parser& parser) {
        // Cleared per parser, so steps left by the parser before it, or reported during
        // construction, do not count.
        steps.clear();
        ScanRecord r;
        try {
            do {
                parser.nextToken();
                const Token& t = *parser.getToken();
                r.toks.push_back({t.kind, t.text, t.line, t.col});
            } while (r.toks.back().kind != Token::End);
        } catch (const ErrorSyntax& e) {
            r.error = e.text;
            r.line = e.srcRef.line;
            r.col = e.srcRef.col;
        }
        r.steps = steps;
        return r;
    };
    // Texts longer than a read of the stream, tokens across its reads, the
    // forms that end at the text's end, blanks after the last token, and
    // illegal characters early, late and past the first read.
    const std::string longName(20000, 'n');
    // The text with 8191 blanks puts "ab" across byte 8192, the limit of one read, so its letters
    // fall into different reads of that size. The second run of blanks ends at byte 16384, where
    // the number begins.
    const std::vector<std::string> texts = {
        "",
        " ",
        "//",
        "a//b\nc",
        "1.5 * 2 + 0.25  ",
        "( " + longName + " \"" + std::string(9000, 's') + "\" )",
        std::string(8191, ' ') + "ab" + std::string(8191, ' ') + "1e+5f",
        "x " + std::string(10000, '\n') + "y",
        std::string("'\x01\xE9\x00'", 5),
        "1 + \xE9",
        std::string(9000, ' ') + "a \x01",
        "\"abc",
        "x \"a\\",
        "1e+",
        ">>>Conveyor1<<<",
    };
    for (const std::string& text : texts) {
        std::istringstream in(text);
        Parser byStream(in, start, context, sink.errors, sink.progress);
        const ScanRecord streamed = record(byStream);
        // The view does not own its characters; `text` outlives the parser, as it refers to an
        // element of `texts`.
        Parser inMemory(std::string_view(text), start, context, sink.errors, sink.progress);
        // Only the first 40 characters go into the message, as some of these texts are tens of
        // thousands of bytes long.
        EXPECT_EQ(streamed, record(inMemory)) << text.substr(0, 40);
    }
}

TEST_F(ScannerTest, LookAheadKeepsTheCurrentToken) {
    std::istringstream in("a b c");
    Parser parser(in, start, context, sink.errors, sink.progress);
    parser.nextToken();
    // Looks at "b" without consuming it, so the next call of nextToken() still has to deliver it.
    EXPECT_EQ(T::Ident, parser.peekKind());
    EXPECT_EQ("a", parser.getToken()->text);
    parser.nextToken();
    EXPECT_EQ("b", parser.getToken()->text);
    EXPECT_EQ(2u, parser.getToken()->col);
    // expect() of another kind throws at the current token and consumes nothing.
    try {
        parser.expect(T::LParen);
        // Reached only if expect() did not throw.
        ADD_FAILURE();
    } catch (const ErrorSyntax& e) {
        EXPECT_EQ(2u, e.srcRef.col);
        EXPECT_EQ("Wrong syntax!", e.text);
    }
    EXPECT_EQ("b", parser.getToken()->text);
    // expect() checks the current token, which is "b", and then moves on to "c".
    parser.expect(T::Ident);
    EXPECT_EQ("c", parser.getToken()->text);
}

// Random sequences of every kind, joined where they would merge by blanks,
// line ends or comments, scan back to the same kinds, texts and positions.
TEST_F(ScannerTest, RoundTrip) {
    // One row per kind, in the order of the token kinds from IntLit on, since the row is found as
    // kind minus IntLit. A new kind before End needs a row at its place.
    const std::vector<std::vector<std::string>> literals = {{"0", "42", "0x1aF", "0B101", "010"},
                                                            {"1u", "0xFFU", "0b1u"},
                                                            {"2l", "0x7L"},
                                                            {"3ul", "4LU", "0b11Lu"},
                                                            {"1.5f", "3.F", "1e5F", "inff", "infinityF"},
                                                            {"1.5", "1.", "2e-3", "inf", "infinity"},
                                                            {"a", "_x9", "Int32", "iffy"},
                                                            {"`a b`", "`\\``", "`\\\\`"},
                                                            {"''", "'x'", "'\\''", "'ab\ncd'"},
                                                            {"\"\"", "\"a\\\"b\"", "\"\xE9\x01\""},
                                                            {">>>A<<<", ">>>_n1<<<"}};
    // The comment carries its own line feed; without it, the word that follows would become part
    // of the comment.
    const std::vector<std::string> separators = {" ", "\t", "\r", "\n", " // note\n", "\r\n", "\t\t"};
    // The fixed seed makes every run scan the same sequences.
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        std::vector<Tok> expected;
        FilePos pos({}, 1, 0);
        std::string prev;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            // The modulo leaves out End, which is added once after the loop.
            const std::int32_t kind = static_cast<std::int32_t>(rng() % T::End);
            std::string word;
            if (kind < T::IntLit)
                word = T::getSpelling(kind);
            else {
                const auto& list = literals[static_cast<std::size_t>(kind - T::IntLit)];
                word = list[rng() % list.size()];
            }
            // The kind stays the same while the word changes, so the expected token holds the long
            // spelling.
            if (kind == T::KwFunc && rng() % 2) word = "function";
            if (kind == T::KwVar && rng() % 2) word = "variable";
            std::string sep;
            if (!prev.empty()) {
                // Tokens go side by side only where they scan back apart.
                const auto pair = scanAll(prev + word);
                // Three tokens are the two words and the end token. For example ">" followed by
                // ">" scans as one ">>" and fails this.
                const bool apart = pair.size() == 3 && pair[0].text == prev && pair[1].text == word;
                // Pairs that must be kept apart always get a separator, the others half of the
                // time.
                if (!apart || rng() % 2) sep = separators[rng() % separators.size()];
            }
            text += sep;
            // The separator has to be counted before the token's position is recorded and the word
            // only after it. The word is counted byte by byte too, as a literal may contain a line
            // feed.
            pos.update(sep.data(), sep.size());
            expected.push_back({kind, word, pos.line, pos.col});
            text += word;
            pos.update(word.data(), word.size());
            prev = word;
        }
        // Nothing follows the last word, so the end token stands directly behind it.
        expected.push_back({T::End, "", pos.line, pos.col});
        ASSERT_EQ(expected, scanAll(text)) << text;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
