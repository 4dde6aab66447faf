#include <koUtil/Unicode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Ko;

namespace {

// A copy of the bytes in a heap block of exactly their size, without
// terminator: a read past the end shows up under AddressSanitizer.
std::unique_ptr<char[]> exactCopy(const std::string& s) {
    auto p = std::make_unique<char[]>(s.size() ? s.size() : 1);
    std::memcpy(p.get(), s.data(), s.size());
    return p;
}

struct DecodeCase {
    std::string text;
    uint32_t cp;
    size_t len; // bytes consumed, 0 when nothing was decoded
};

const DecodeCase decodeCases[] = {
    {"A", 0x41, 1},
    {"\x7F", 0x7F, 1},
    {"\xC3\xA4", 0xE4, 2},
    {"\xE2\x82\xAC", 0x20AC, 3},
    {"\xF0\x9F\x98\x80", 0x1F600, 4},
    {"\x80", 0, 0}, // stray continuation byte
    {"\xBF\x41", 0, 0},
    {"\xC3", 0, 0}, // cut by the end
    {"\xE2\x82", 0, 0},
    {"\xF0\x9F\x98", 0, 0},
    {"\xE2\x41\xAC", 0, 0}, // lead without its continuation
    {"\xC3\xC3", 0, 0},
    {"\xF8\x80\x80\x80\x80", 0, 0}, // leads 248 to 255
    {"\xFF", 0, 0},
    {"\xED\xA0\x80", 0xD800, 3}, // the decoders check shapes only
    {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
    {"\xC0\x80", 0, 2}, // overlong NUL: a shape with value 0
};

TEST(Unicode, DecodeTerminated) {
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char* next = nullptr;
        EXPECT_EQ(utf8ToUnicode(c.text.c_str(), next), c.cp);
        EXPECT_EQ(next, c.text.c_str() + c.len);
    }
    const char* next = nullptr;
    const char empty[] = "";
    EXPECT_EQ(utf8ToUnicode(empty, next), 0u);
    EXPECT_EQ(next, empty);
}

TEST(Unicode, DecodeCountedStaysInside) {
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto buf = exactCopy(c.text);
        size_t len = 99;
        EXPECT_EQ(utf8ToUnicode(buf.get(), c.text.size(), len), c.cp);
        EXPECT_EQ(len, c.len);
        // Every shorter count cuts a multi-byte sequence.
        for (size_t n = 0; n < c.len; ++n) {
            EXPECT_EQ(utf8ToUnicode(buf.get(), n, len), 0u);
            EXPECT_EQ(len, 0u);
        }
    }
}

TEST(Unicode, DecodeUtf16) {
    struct Case {
        std::u16string text;
        uint32_t cp;
        size_t advance;
    };
    const Case cases[] = {
        {u"A", 0x41, 1},
        {u"", 0, 1}, // the terminator is returned like any unit
        {{char16_t(0xD83D), char16_t(0xDE00)}, 0x1F600, 2},
        {{char16_t(0xDBFF), char16_t(0xDFFF)}, 0x10FFFF, 2},
        {{char16_t(0xDC00), u'A'}, 0xDC00, 1}, // lone low surrogate
        {{char16_t(0xD83D), u'A'}, 0, 0},      // high surrogate without low
        {{char16_t(0xD83D)}, 0, 0},            // ... before the terminator
    };
    for (const Case& c : cases) {
        const char16_t* next = nullptr;
        EXPECT_EQ(utf16ToUnicode(c.text.c_str(), next), c.cp);
        EXPECT_EQ(next, c.text.c_str() + c.advance);
    }
}

struct ValidateCase {
    std::string text;
    bool ok;
    size_t badTerminated; // where the terminated form reports
    size_t badCounted;    // where the counted form reports
};

const ValidateCase validateCases[] = {
    {"", true, 0, 0},
    {"plain ASCII", true, 0, 0},
    {"\xC2\x80\xDF\xBF", true, 0, 0},                                 // U+0080, U+07FF
    {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", true, 0, 0}, // U+0800, U+D7FF, U+E000, U+FFFF
    {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, 0, 0},                 // U+10000, U+10FFFF
    {"A\xC0\x80"
     "B",
     false, 3, 1}, // value 0: terminated form reports behind it
    {"ab\x80", false, 2, 2},
    {"a\xC3", false, 1, 1}, // cut by the end
    {"a\xE2\x82", false, 1, 1},
    {"\xFE", false, 0, 0},
    // overlong forms
    {"x\xC1\xBF", false, 1, 1},
    {"x\xC0\xAF", false, 1, 1}, // an overlong "/"
    {"x\xE0\x80\xAF", false, 1, 1},
    {"x\xE0\x9F\xBF", false, 1, 1},
    {"x\xF0\x80\x80\xAF", false, 1, 1},
    {"x\xF0\x8F\xBF\xBF", false, 1, 1},
    // surrogates
    {"x\xED\xA0\x80", false, 1, 1},
    {"x\xED\xBF\xBF", false, 1, 1},
    {"\xED\xA0\xBD\xED\xB8\x80", false, 0, 0}, // a pair encoded as two characters
    // beyond the Unicode range
    {"x\xF4\x90\x80\x80", false, 1, 1},
    {"x\xF7\xBF\xBF\xBF", false, 1, 1},
};

TEST(Unicode, ValidateTerminated) {
    for (const ValidateCase& c : validateCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char* bad = nullptr;
        EXPECT_EQ(validateUtf8(c.text.c_str(), bad), c.ok);
        if (!c.ok) {
            EXPECT_EQ(bad - c.text.c_str(), std::ptrdiff_t(c.badTerminated));
        }
    }
}

TEST(Unicode, ValidateCounted) {
    for (const ValidateCase& c : validateCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto buf = exactCopy(c.text);
        size_t pos = 99;
        EXPECT_EQ(validateUtf8(buf.get(), c.text.size(), pos), c.ok);
        if (!c.ok) {
            EXPECT_EQ(pos, c.badCounted);
        }
    }
    size_t pos = 99;
    EXPECT_FALSE(validateUtf8("ab\0c", 4, pos)); // a NUL inside the count
    EXPECT_EQ(pos, 2u);
    EXPECT_TRUE(validateUtf8("\xE2\x82\xAC", 0, pos));
    EXPECT_FALSE(validateUtf8("\xE2\x82\xAC", 2, pos)); // cut by the count
    EXPECT_EQ(pos, 0u);
}

// Every scalar value survives UTF-8 and UTF-16 and back, and its UTF-8 form
// validates.
TEST(Unicode, EveryCodePointRoundTrips) {
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp == 0xD800) cp = 0xE000;
        const std::string u8 = unicodeToUtf8(cp);
        size_t pos = 0;
        ASSERT_TRUE(validateUtf8(u8.data(), u8.size(), pos)) << std::hex << cp;
        const char* next = nullptr;
        ASSERT_EQ(utf8ToUnicode(u8.c_str(), next), cp);
        ASSERT_EQ(next, u8.c_str() + u8.size());

        std::u16string const u16 = unicodeToUtf16(cp);
        ASSERT_EQ(u16.size(), cp < 0x10000 ? 1u : 2u);
        const char16_t* n16 = nullptr;
        ASSERT_EQ(utf16ToUnicode(u16.c_str(), n16), cp);
        ASSERT_EQ(n16, u16.c_str() + u16.size());
    }
}

TEST(Unicode, EncodeOneCodePoint) {
    char buf[4];
    char* end = nullptr;
    unicodeToUtf8(0x110000, buf, end);
    EXPECT_EQ(end, buf);
    EXPECT_EQ(unicodeToUtf8(0x110000), "");
    EXPECT_EQ(unicodeToUtf8(0xD800), "\xED\xA0\x80"); // surrogates keep their 3-byte form
    EXPECT_EQ(unicodeToUtf8(0x20AC), "\xE2\x82\xAC");

    char16_t wbuf[3] = {1, 1, 1};
    char16_t* wend = nullptr;
    unicodeToUtf16(0xDC00, wbuf, wend);
    EXPECT_EQ(wend, wbuf);
    EXPECT_EQ(wbuf[0], 0);
    unicodeToUtf16(0x110000, wbuf, wend);
    EXPECT_EQ(wend, wbuf);
    unicodeToUtf16(0x1F600, wbuf, wend);
    EXPECT_EQ(wend, wbuf + 2);
    EXPECT_EQ(wbuf[0], 0xD83D);
    EXPECT_EQ(wbuf[1], 0xDE00);
    EXPECT_EQ(wbuf[2], 0);
    EXPECT_EQ(unicodeToUtf16(0xD800), u"");
}

TEST(Unicode, Utf8ToUtf16) {
    struct Case {
        std::string text;
        std::u16string out;
        size_t stop;
    };
    const Case cases[] = {
        {"a\xF0\x9F\x98\x80z", {u'a', char16_t(0xD83D), char16_t(0xDE00), u'z'}, 6},
        {"a\xED\xA0\x80z", u"a", 4},     // a surrogate value: stop behind it
        {"a\xF4\x90\x80\x80z", u"a", 5}, // above 0x10FFFF: stop behind it
        {"ab\x80z", u"ab", 2},           // invalid: stop at it
        {"ab\xE2\x82", u"ab", 2},        // cut by the terminator
        {"a\xC0\x80z", u"a", 1},         // value 0 ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::u16string out = u">";
        const char* next = nullptr;
        utf8ToUtf16(c.text.c_str(), next, out);
        EXPECT_EQ(out, u">" + c.out); // appended to
        EXPECT_EQ(next - c.text.c_str(), std::ptrdiff_t(c.stop));
    }
}

TEST(Unicode, Utf16ToUtf8) {
    struct Case {
        std::u16string text;
        std::string out;
        size_t stop;
    };
    const Case cases[] = {
        {{char16_t(0xD83D), char16_t(0xDE00)}, "\xF0\x9F\x98\x80", 2},
        {{u'a', char16_t(0xE4), char16_t(0x20AC)}, "a\xC3\xA4\xE2\x82\xAC", 3},
        {{u'a', char16_t(0xD83D)}, "a", 1}, // lone high surrogate at the end
        {{u'a', char16_t(0xD83D), u'b'}, "a", 1},
        {{u'a', char16_t(0xDC00), u'b'},
         "a\xED\xB0\x80"
         "b",
         3}, // lone low surrogate: 3-byte form
    };
    for (const Case& c : cases) {
        std::string out = ">";
        const char16_t* next = nullptr;
        utf16ToUtf8(c.text.c_str(), next, out);
        EXPECT_EQ(out, ">" + c.out);
        EXPECT_EQ(next - c.text.c_str(), std::ptrdiff_t(c.stop));
    }
}

TEST(Unicode, CodePointArrayToUtf16) {
    const uint32_t ok[] = {0x41, 0x1F600, 0};
    const uint32_t* next = nullptr;
    std::u16string out = unicodeToUtf16(ok, next);
    EXPECT_EQ(out, (std::u16string{u'A', char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(next, ok + 2);

    const uint32_t bad[] = {0x41, 0xDFFF, 0x42, 0};
    // Appends behind what the output holds already.
    std::u16string appended(1, u'x');
    unicodeToUtf16(bad, next, appended);
    EXPECT_EQ(appended, u"xA");
    EXPECT_EQ(next, bad + 1);
    const uint32_t big[] = {0x110000, 0};
    EXPECT_EQ(unicodeToUtf16(big, next), u"");
    EXPECT_EQ(next, big);
}

TEST(Unicode, Positions) {
    const std::string text =
        "a\xC3\xA4\xE2\x82\xAC"
        "b"; // bytes: 1, 2, 3, 1
    struct ByteCase {
        size_t byteIndex;
        bool ok;
        size_t chars;
    };
    const ByteCase byteCases[] = {{0, true, 0}, {1, true, 1},  {3, true, 2},  {6, true, 3},
                                  {7, true, 4}, {50, true, 4}, {2, false, 1}, {5, false, 2}};
    for (const ByteCase& c : byteCases) {
        SCOPED_TRACE(c.byteIndex);
        size_t chars = 99;
        EXPECT_EQ(byteIndexToUtf8Index(text.c_str(), c.byteIndex, chars), c.ok);
        if (c.ok) {
            EXPECT_EQ(chars, c.chars);
        }
    }
    size_t chars = 0;
    EXPECT_FALSE(byteIndexToUtf8Index("a\x80", 2, chars));
    EXPECT_FALSE(byteIndexToUtf8Index("a\xC0\x80", 3, chars));

    struct CharCase {
        size_t charIndex;
        size_t byteIndex;
    };
    const CharCase charCases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 7}, {9, 7}};
    for (const CharCase& c : charCases) {
        size_t bytes = 99;
        EXPECT_TRUE(utf8IndexToByteIndex(text.c_str(), c.charIndex, bytes));
        EXPECT_EQ(bytes, c.byteIndex) << c.charIndex;
    }
    size_t bytes = 0;
    EXPECT_FALSE(utf8IndexToByteIndex("a\x80z", 3, bytes));
    EXPECT_EQ(bytes, 1u);
}

} // namespace
