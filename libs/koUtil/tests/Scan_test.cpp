/*
 * Checks a text scanner and a table reader, mostly with lists of inputs run through one loop. A
 * scanner keeps a read index and a state over its text; a successful extraction moves the index
 * on, a failed one leaves it where the item began, and the failure lasts until set() gives a new
 * text. The table functions split text at separators and line ends, hand cells or whole rows to a
 * callback and return the numbers of rows and columns. Value, state and index are compared
 * together, since a wrong index would otherwise show only in the next extraction.
 */
#include <koUtil/Scan.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using S = Ko::ScanString;

// A scanner without text is Ok until something is read from it, while one given an empty or null
// text is at EOT from the start. The output string is cleared even when there is nothing to
// extract.
TEST(ScanString, EmptyAndDefault) {
    S none;
    EXPECT_EQ(none.getState(), S::Ok);
    char c;
    EXPECT_EQ(none.extract(c), S::EOT);

    S empty("");
    EXPECT_EQ(empty.getState(), S::EOT);
    std::string out = "x";
    EXPECT_EQ(empty.extractIdentifier(out), S::EOT);
    EXPECT_EQ(out, "");
    double d;
    EXPECT_EQ(empty.extractDouble(d), S::EOT);
    EXPECT_EQ(S(static_cast<const char*>(nullptr)).getState(), S::EOT);
}

TEST(ScanString, SpacesThenEnd) {
    S s("   \t");
    // Reaching the end while skipping spaces is still Ok; the next extraction is the one that
    // returns EOT.
    EXPECT_EQ(s.extractSpaces(), S::Ok);
    EXPECT_TRUE(s.isEOT());
    EXPECT_EQ(s.lookup(), '\0');
    char c;
    EXPECT_EQ(s.extract(c), S::EOT);
}

TEST(ScanString, Numbers) {
    struct Case {
        std::string_view text;
        S::State state;
        double value;
        size_t index;
    };
    // Leading spaces are skipped and counted, so " -2e3 " ends at index 5. An exponent without
    // digits is left unread: "1e+" gives 1 at index 1. A failure writes 0 over the preset -1 and
    // takes no byte.
    const Case cases[] = {
        {"1.5x", S::Ok, 1.5, 3},     {" -2e3 ", S::Ok, -2000, 5}, {"1e+", S::Ok, 1, 1},
        {"inf", S::Ok, INFINITY, 3}, {"x", S::Fail, 0, 0},        {".", S::Fail, 0, 0},
    };
    for (const auto& c : cases) {
        S s(c.text.data(), c.text.size());
        double v = -1;
        EXPECT_EQ(s.extractDouble(v), c.state) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(s.getReadIndex(), c.index) << c.text;
    }
    S fail("x");
    double v;
    fail.extractDouble(v);
    // Skipping spaces normally succeeds even where there are none, so Fail here comes from the
    // failed number before it.
    EXPECT_EQ(fail.extractSpaces(), S::Fail);
    S f("0.25 ");
    float x = 0;
    EXPECT_EQ(f.extractFloat(x), S::Ok);
    EXPECT_EQ(x, 0.25f);
}

// The scanned text is a view into a larger buffer: the bytes after its end
// (more digits, an exponent, no zero byte) are not part of it.
TEST(ScanString, NumbersStopAtLength) {
    struct Case {
        std::string_view buffer;
        size_t length;
        double value;
        size_t index;
    };
    // The length cuts the number, not just the buffer: two bytes of "12345" give 12. A sign
    // without a digit inside the length is no number, so "-  5" cut to one byte gives 0 and takes
    // nothing.
    const Case cases[] = {
        {"12345", 2, 12, 2},   {"1.2345", 3, 1.2, 3},
        {"1e5", 2, 1, 1}, // "1e" within the length: the e is not taken
        {"7   9", 3, 7, 1},    {"infinity", 3, INFINITY, 3},
        {"infinity", 5, 0, 0}, // "infin" is neither "inf" nor "infinity"
        {"-  5", 1, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string buffer(c.buffer); // no terminator right after the view
        S s(buffer.data(), c.length);
        double v = -1;
        s.extractDouble(v);
        EXPECT_EQ(v, c.value) << c.buffer << " / " << c.length;
        EXPECT_EQ(s.getReadIndex(), c.index) << c.buffer << " / " << c.length;
        EXPECT_LE(s.getReadIndex(), c.length);
    }
    // Not zero-terminated at all: a heap block of exactly the digits.
    std::vector<char> digits(64, '9');
    S s(digits.data(), 3);
    float f = 0;
    EXPECT_EQ(s.extractFloat(f), S::Ok);
    EXPECT_EQ(f, 999.0f);
    EXPECT_TRUE(s.isEOT());
}

TEST(ScanString, VectorOfNumbers) {
    // The line end counts as a space. After the 4 extractSpaces() returns EOT and ends the loop,
    // so the final state tells a text read to its end from one with a bad number, which would
    // leave Fail.
    S s("1 2.5 -3\n4");
    std::vector<double> got;
    double v;
    while (s.extractSpaces() == S::Ok && s.extractDouble(v) == S::Ok) got.push_back(v);
    EXPECT_EQ(got, (std::vector<double>{1, 2.5, -3, 4}));
    EXPECT_EQ(s.getState(), S::EOT);
}

TEST(ScanString, Identifiers) {
    struct Case {
        const char* text;
        S::State state;
        const char* out;
        size_t index;
    };
    const Case cases[] = {{"9a", S::Fail, "", 0}, {"a_1+", S::Ok, "a_1", 3}, {"_", S::Ok, "_", 1}};
    for (const auto& c : cases) {
        S s(c.text);
        std::string out;
        EXPECT_EQ(s.extractIdentifier(out), c.state) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(s.getReadIndex(), c.index) << c.text;
    }
    // A zero byte inside the text is no identifier byte.
    const std::string withZero("ab\0cd", 5);
    S z(withZero);
    std::string out;
    EXPECT_EQ(z.extractIdentifier(out), S::Ok);
    EXPECT_EQ(out, "ab");
    S n("abc");
    EXPECT_EQ(n.extractIdentifier(out, nullptr, "a"), S::Fail);
}

TEST(ScanString, QuotedChar) {
    struct Case {
        std::string_view text;
        S::State state;
        char out;
        size_t index;
    };
    // An empty pair of quotes is Ok and leaves the output untouched, and of several characters the
    // last one wins. Octal 777 is 511, beyond one byte, and gives 0xFF. A failure puts the index
    // back to 0 but may already have written the output, as "'a" shows; a raw control byte is
    // refused.
    const Case cases[] = {
        {"'\\n'", S::Ok, '\n', 4},         {"''", S::Ok, '?', 2},       {"'ab'", S::Ok, 'b', 4},
        {"'\\x41'", S::Ok, 'A', 6},        {"'\\x4'", S::Ok, 4, 5},     {"'\\101'", S::Ok, 'A', 6},
        {"'\\777'", S::Ok, char(0xFF), 6}, {"'\\q'", S::Fail, '?', 0},  {"'\\x'", S::Fail, '?', 0},
        {"'a", S::Fail, 'a', 0},           {"'\x01'", S::Fail, '?', 0}, {"a'", S::Fail, '?', 0},
        {"'\\", S::Fail, '?', 0},
    };
    for (const auto& c : cases) {
        S s(c.text.data(), c.text.size());
        char out = '?';
        EXPECT_EQ(s.extractQuotedChar(out), c.state) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(s.getReadIndex(), c.index) << c.text;
    }
}

TEST(ScanString, QuotedString) {
    struct Case {
        std::string_view text;
        S::State state;
        std::string out;
        size_t index;
    };
    // An unclosed string fails with the index back at 0 but keeps what was read so far in the
    // output. An octal escape takes at most three digits, so \1234 is octal 123 (83, 'S') followed
    // by a '4', and \78 is the byte 7 followed by an '8'.
    const Case cases[] = {
        {"\"a\\tb\\\"\" x", S::Ok, "a\tb\"", 8},
        {"\"\"", S::Ok, "", 2},
        {"\"abc", S::Fail, "abc", 0},
        {"\"a\\", S::Fail, "a", 0},
        {"\"\\x4", S::Fail, "\x04", 0}, // the hex digit ends at the length
        {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\'\"", S::Ok, "\a\b\f\n\r\t\v\\'", 20},
        {"\"\\1234\\0x\\78\"", S::Ok, std::string("S4\0x\a8", 6), 13}, // one to three octal digits
    };
    for (const auto& c : cases) {
        S s(c.text.data(), c.text.size());
        std::string out = "junk";
        EXPECT_EQ(s.extractQuotedString(out), c.state) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_EQ(s.getReadIndex(), c.index) << c.text;
    }
}

TEST(ScanString, Delim) {
    S s("key=value;rest");
    std::string out;
    EXPECT_EQ(s.extractDelim(out, "=;"), S::Ok);
    EXPECT_EQ(out, "key");
    // The delimiter itself is not consumed; a caller can look at it to learn which one ended the
    // field.
    EXPECT_EQ(s.lookup(), '=');

    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    // Empty fields at the start and in the middle are kept, but a delimiter at the very end opens
    // no further field: "a,b," gives two. The fields are appended, so the entry already in the
    // vector stays.
    const Case cases[] = {{"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {",a", {"", "a"}}};
    for (const auto& c : cases) {
        S t(c.text);
        std::vector<std::string> fields{"kept"};
        EXPECT_EQ(t.extractDelim(fields, ","), S::EOT) << c.text;
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(fields, expected) << c.text;
    }
}

TEST(ScanString, ExtractBytes) {
    S s("abc");
    std::string out;
    // Asking for more bytes than are left gives none of them, not the three that exist.
    EXPECT_EQ(s.extract(5, out), S::EOT);
    EXPECT_EQ(out, "");
    S t("abcd");
    EXPECT_EQ(t.extract(3, out), S::Ok);
    EXPECT_EQ(out, "abc");
    unsigned char u;
    EXPECT_EQ(t.extract(u), S::Ok);
    EXPECT_EQ(u, 'd');
}

TEST(ScanString, FailedScannerStaysFailedUntilSet) {
    S s("9");
    std::string out = "x";
    EXPECT_EQ(s.extractIdentifier(out), S::Fail);
    out = "x";
    // The text has no comma and could be taken whole, but the earlier failure still holds; the
    // output is cleared all the same.
    EXPECT_EQ(s.extractDelim(out, ","), S::Fail);
    EXPECT_EQ(out, "");
    // A copy takes over the failed state, and set() on the original starts it afresh.
    S copy(s);
    EXPECT_EQ(copy.getState(), S::Fail);
    s.set("a");
    EXPECT_EQ(s.extractIdentifier(out), S::Ok);
}

// ---- tables -----------------------------------------------------------------

using Cells = std::map<std::pair<uint32_t, uint32_t>, std::string>;

// Collects the cells by row and column and passes the returned row and column counts out through
// result. A cell reported twice would overwrite its first text.
Cells scanCells(const std::string& text, uint32_t sep, uint32_t quote, std::pair<uint32_t, uint32_t>& result) {
    Cells cells;
    result = Ko::scanTable(text.c_str(), sep, quote, Ko::EncodeUTF8, [&](uint32_t r, uint32_t c, std::string& cell) {
        cells[{r, c}] = cell;
    });
    return cells;
}

TEST(ScanTable, Cells) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t quote;
        Cells cells;
        uint32_t rows, columns;
    };
    // CR LF is one line end, but LF CR is two and leaves an empty cell between them. The column
    // count is that of the widest row, and a last line needs no line end to count. A quote that is
    // not closed stays in the cell as text. Some literals are split because a following hex digit
    // such as b would otherwise join the \x escape.
    const Case cases[] = {
        {"quoted separator", "a,\"b,c\"\nd\n", '"', {{{0, 0}, "a"}, {{0, 1}, "b,c"}, {{1, 0}, "d"}}, 2, 2},
        {"ragged rows",
         "a,b\nc,d,e\nf",
         0,
         {{{0, 0}, "a"}, {{0, 1}, "b"}, {{1, 0}, "c"}, {{1, 1}, "d"}, {{1, 2}, "e"}, {{2, 0}, "f"}},
         3,
         3},
        {"one column", "a\nb\n", 0, {{{0, 0}, "a"}, {{1, 0}, "b"}}, 2, 1},
        {"line ends", "a\r\nb\rc\nd", 0, {{{0, 0}, "a"}, {{1, 0}, "b"}, {{2, 0}, "c"}, {{3, 0}, "d"}}, 4, 1},
        {"LF then CR", "a\n\rb", 0, {{{0, 0}, "a"}, {{1, 0}, ""}, {{2, 0}, "b"}}, 3, 1},
        {"ends with separator", "a,b\nc,", 0, {{{0, 0}, "a"}, {{0, 1}, "b"}, {{1, 0}, "c"}}, 1, 2},
        {"open quote at end", "\"ab", '"', {{{0, 0}, "\"ab"}}, 1, 1},
        {"quoted line end", "\"a\nb\",c", '"', {{{0, 0}, "a\nb"}, {{0, 1}, "c"}}, 1, 2},
        {"lone quote ends cell", "\",x", '"', {{{0, 0}, "\""}, {{0, 1}, "x"}}, 1, 2},
        {"inner quotes kept", "\"a\"\"b\"", '"', {{{0, 0}, "a\"\"b"}}, 1, 1},
        {"utf-8 separator",
         "a\xC2\xA7"
         "b",
         0xA7,
         {{{0, 0}, "a"}, {{0, 1}, "b"}},
         1,
         2},
        // A quoted cell needs twice the quote's bytes before a separator stays in it.
        {"two-byte quote",
         "\xC2\xA7,\xC2\xA7"
         "a,\xC2\xA7"
         "ab,c\xC2\xA7\n",
         0xA7,
         {{{0, 0}, "\xC2\xA7"},
          {{0, 1},
           "\xC2\xA7"
           "a"},
          {{0, 2}, "ab,c"}},
         1,
         3},
        {"empty", "", 0, {}, 0, 0},
    };
    for (const auto& c : cases) {
        std::pair<uint32_t, uint32_t> result;
        // The separator hangs on the case's name: renaming "utf-8 separator" would make that case
        // run with a comma.
        const Cells cells = scanCells(c.text, c.name == std::string("utf-8 separator") ? 0xA7 : ',', c.quote, result);
        EXPECT_EQ(cells, c.cells) << c.name;
        EXPECT_EQ(result.first, c.rows) << c.name;
        EXPECT_EQ(result.second, c.columns) << c.name;
    }
}

TEST(ScanTable, SeparatorWithoutUtf8FormAndEmptyCallback) {
    // 0x110000 is one past the last Unicode code point, so it has no UTF-8 form and nothing is
    // scanned. With a usable separator an empty callback still gets the counts, and a null text
    // counts as an empty one.
    EXPECT_EQ(Ko::scanTable("a,b", 0x110000, 0, Ko::EncodeUTF8, nullptr), std::make_pair(0u, 0u));
    EXPECT_EQ(Ko::scanTable("a,b\nc", ',', 0, Ko::EncodeUTF8, nullptr), std::make_pair(2u, 2u));
    EXPECT_EQ(Ko::scanTable(nullptr, ',', 0, Ko::EncodeUTF8, nullptr), std::make_pair(0u, 0u));
}

TEST(ScanTable, Rows) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> rows;
        uint32_t columns;
    };
    const Case cases[] = {
        {"a,b\nc,", {{"a", "b"}, {"c"}}, 2},
        {"a;\"x,y\"\n", {{"a", "x,y"}}, 2},
        {"a,b,c", {{"a", "b", "c"}}, 3},
        {"\n", {{""}}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows;
        const auto cb = [&](uint32_t r, std::vector<std::string>& cells) {
            // Rows must arrive in order and without gaps, so the row number equals the number of
            // rows received so far.
            EXPECT_EQ(r, rows.size());
            rows.push_back(cells);
        };
        // The separator is taken from the text: a semicolon anywhere selects it, and the comma in
        // "x,y" is then plain content.
        const uint32_t sep = c.text.find(';') != std::string::npos ? ';' : ',';
        const auto result = Ko::scanTableRows(c.text, sep, '"', cb);
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(result.first, c.rows.size()) << c.text;
        EXPECT_EQ(result.second, c.columns) << c.text;
        // The callback compares row numbers with the size of rows, so the second run has to start
        // from an empty vector.
        rows.clear();
        const auto viaC = Ko::scanTableRows(c.text.c_str(), sep, '"', Ko::EncodeAuto, cb);
        EXPECT_EQ(viaC, result) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}

TEST(ScanTable, AsciiEncodingReplacesHighBytes) {
    std::vector<std::string> got;
    Ko::scanTable("a\xE4,b", ',', 0, Ko::EncodeASCII,
                  [&](uint32_t, uint32_t, std::string& cell) { got.push_back(cell); });
    // The byte 0xE4 lies outside ASCII and becomes one question mark; the comma after it still
    // separates.
    EXPECT_EQ(got, (std::vector<std::string>{"a?", "b"}));
}

} // namespace
