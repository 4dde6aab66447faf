/*
 * Checks koUtil's XML and HTML text functions against tables of literal inputs and expected
 * results. The conversions report through an end pointer how far they read, and the tests compare
 * that position as well as the result, because the output alone does not show where reading
 * stopped. Forms that take a length are tried with NUL characters and with counts that cut a
 * character or an entity. The tests share no state, so their order does not matter.
 */
#include <koUtil/Xml.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Each text is asked about twice, without colons through the C string form and with them through
// the std::string form; "a:b" is the row where the answers differ.
TEST(Xml, IsXmlTag) {
    struct Case {
        std::string text;
        bool plain;
        bool withColon;
    };
    // A name that begins with "xml" in any letter case is refused, as the first two rows show. The
    // literal before "a" is split because a hex escape takes in every hex digit that follows it.
    const Case cases[] = {
        {"Xml-Node", false, false},
        {"xMLa", false, false},
        {"a:b", false, true},
        {"1a", false, false},
        {"a b", false, false},
        {"\xC3\xA9", true, true},       // é
        {"_a-1.b\xC2\xB7", true, true}, // middle dot is a name character
        {"-a", false, false},
        {"a\xCC\x80", true, true}, // combining grave accent after a letter
        {"\xCC\x80"
         "a",
         false, false},                  // ... but not first
        {"\xC1\xA1", false, false},      // overlong 'a': not UTF-8
        {"a\xE0\x81\xA1", false, false}, // overlong in the middle
        {"\xF0\x90\x80\x80", true, true},
        {"a\xED\xA0\x80", false, false}, // encoded surrogate
        {"", false, false},
        {"\xC3", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ko::isXmlTag(c.text.c_str(), false), c.plain) << c.text;
        EXPECT_EQ(Ko::isXmlTag(c.text, true), c.withColon) << c.text;
    }
    // The cast selects the const char* form; a null pointer has to give false.
    EXPECT_FALSE(Ko::isXmlTag(static_cast<const char*>(nullptr), true));
}

TEST(Xml, Utf8ToXml) {
    struct Case {
        std::string text;
        std::string xml;
        // Bytes read: the whole length on success, otherwise the offset of the first byte of the
        // bad sequence.
        size_t stop;
    };
    // C3 A9 decodes to (3 << 6) | 0x29 = 0xE9 and so becomes &#xE9;. Bad input keeps the output
    // made before it: the stray 0x80 after "ab" gives "ab" and stop 2.
    const Case cases[] = {
        {"a<b & c", "a&lt;b &amp; c", 7},
        {"\"'", "&quot;&apos;", 2},
        {"\xC3\xA9\t>", "&#xE9;&#x9;&gt;", 4},
        {"\xF0\x9F\x98\x80", "&#x1F600;", 4},
        {"]]>\r\n", "]]&gt;&#xD;&#xA;", 5},
        {"ab\x80"
         "cd",
         "ab", 2},
        {"a\xE2\x82", "a", 1},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(Ko::utf8ToXml(c.text.c_str(), end), c.xml) << c.text;
        // c refers to the array element, so c_str() still returns the buffer that was converted
        // and the difference is an offset into it.
        EXPECT_EQ(size_t(end - c.text.c_str()), c.stop) << c.text;
    }
}

TEST(Xml, Utf8ToXmlCounted) {
    // The explicit length keeps the NUL and what follows; without it the string would end after
    // "a".
    const std::string text("a\0b\xE2\x82\xAC", 6);
    const char* end = nullptr;
    EXPECT_EQ(Ko::utf8ToXml(text.data(), text.size(), end), "a&#0;b&#x20AC;");
    EXPECT_EQ(end, text.data() + 6);
    // A character cut by the count stops the conversion.
    EXPECT_EQ(Ko::utf8ToXml(text.data(), 5, end), "a&#0;b");
    // The euro sign takes bytes 3 to 5, so a count of 5 leaves it incomplete and the end stays at
    // its first byte.
    EXPECT_EQ(end, text.data() + 3);
}

TEST(Xml, CharacterChecks) {
    struct Case {
        unsigned cp;
        bool valid;
        bool good;
    };
    // The values sit at range borders, such as 0xD7FF and 0xD800. Good is the narrower check: 0x84
    // and 0x86 are valid but not good, while 0x85 between them is both. 0xFFFE is not even valid,
    // unlike 0x1FFFE.
    const Case cases[] = {
        {0x0, false, false},    {0x9, true, true},     {0xA, true, true},       {0xD, true, true},
        {0x1, false, false},    {0x1F, false, false},  {0x20, true, true},      {0x7E, true, true},
        {0x7F, true, false},    {0x84, true, false},   {0x85, true, true},      {0x86, true, false},
        {0x9F, true, false},    {0xA0, true, true},    {0xD7FF, true, true},    {0xD800, false, false},
        {0xDFFF, false, false}, {0xE000, true, true},  {0xFDD0, true, false},   {0xFDEF, true, false},
        {0xFDF0, true, true},   {0xFFFD, true, true},  {0xFFFE, false, false},  {0x1FFFE, true, false},
        {0x1FFFF, true, false}, {0x10000, true, true}, {0x10FFFF, true, false}, {0x110000, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ko::isValidXmlChar(c.cp), c.valid) << std::hex << c.cp;
        EXPECT_EQ(Ko::isGoodXmlChar(c.cp), c.good) << std::hex << c.cp;
    }
}

TEST(Xml, ValueChecks) {
    struct Case {
        std::string text;
        bool valid;
        bool good;
    };
    // C2 80 is the control character U+0080, valid but not good. F4 90 80 80 would decode to
    // 0x110000, one past the last code point.
    const Case cases[] = {
        {"", true, true},
        {"plain", true, true},
        {"a\x01", false, false},
        {"\xC2\x80", true, false},
        {std::string("a\0b", 3), false, false},
        {"\xC0\x80", false, false},     // overlong NUL
        {"\xC1\x81", false, false},     // overlong 'A'
        {"\xED\xA0\x80", false, false}, // surrogate
        {"\xF4\x90\x80\x80", false, false},
        {"\xEF\xBF\xBE", false, false}, // U+FFFE
        {"\xF0\x9F\x98\x80", true, true},
        {"\xE2\x82", false, false}, // cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ko::isValidXmlValue(c.text.data(), c.text.size()), c.valid) << c.text;
        EXPECT_EQ(Ko::isGoodXmlValue(c.text), c.good) << c.text;
    }
}

TEST(Xml, HtmlEntityToUnicode) {
    struct Case {
        std::string text;
        unsigned cp;
        // Characters consumed, semicolon included; 0 when no entity was read.
        size_t moved;
    };
    // 4294967295 is the largest 32-bit value and is returned although it is no Unicode character;
    // one more is refused instead of wrapping to 0.
    const Case cases[] = {
        {"&amp;x", 38, 5},       {"&#65;", 65, 5},  {"&#x41;", 65, 6},
        {"&#X41;", 65, 6},       {"&#0;", 0, 0},    {"&nosuch;", 0, 0},
        {"&AElig;", 198, 7},     {"&apos;", 39, 6}, {"&#4294967295;", 4294967295u, 13},
        {"&#4294967296;", 0, 0}, {"&#;", 0, 0},     {"&#x;", 0, 0},
        {"&amp", 0, 0},          {"&#65", 0, 0},    {"&sup1;", 185, 6},
        {"&sup;", 8835, 5},      {"x", 0, 0},       {"&", 0, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(Ko::htmlEntityToUnicode(c.text.c_str(), end), c.cp) << c.text;
        EXPECT_EQ(size_t(end - c.text.c_str()), c.moved) << c.text;
    }
    const char* end = nullptr;
    const char zero[] = "&#0;";
    // With a length &#0; is accepted, which the C string form refuses. The result is 0 either way,
    // so only the end pointer tells success from failure.
    EXPECT_EQ(Ko::htmlEntityToUnicode(zero, 4, end), 0u);
    EXPECT_EQ(end, zero + 4);
    // The counted form reads only within its length.
    const char amp[] = "&amp;";
    // Four characters leave out the semicolon, so the entity is incomplete.
    EXPECT_EQ(Ko::htmlEntityToUnicode(amp, 4, end), 0u);
    EXPECT_EQ(end, amp);
}

TEST(Xml, EntityTables) {
    EXPECT_STREQ(Ko::htmlEntityToXml("&AElig;"), "&#198;");
    EXPECT_STREQ(Ko::htmlEntityToXml("&amp;"), "&amp;");
    EXPECT_STREQ(Ko::htmlEntityToXml("&quot;"), "&quot;");
    EXPECT_STREQ(Ko::htmlEntityToXml("&nbsp;"), "&#160;");
    EXPECT_EQ(Ko::htmlEntityToXml("&nosuch;"), nullptr);
    // Without an end pointer the whole string must be the entity; with one, text may follow, as in
    // "&euro;rest".
    EXPECT_EQ(Ko::htmlEntityToXml("&amp;x"), nullptr);
    const char* end = nullptr;
    const char text[] = "&euro;rest";
    EXPECT_STREQ(Ko::htmlEntityToXml(text, end), "&#8364;");
    EXPECT_EQ(end, text + 6);

    const char ref[] = "&#160;x";
    EXPECT_STREQ(Ko::xmlEntityToHtml(ref, end), "&nbsp;");
    EXPECT_EQ(end, ref + 6);
    const char a[] = "&#65;";
    EXPECT_EQ(Ko::xmlEntityToHtml(a, end), nullptr);
    EXPECT_EQ(end, a);
    const char hex[] = "&#xC6;";
    // Hexadecimal references are looked up by value too: C6 is 12 * 16 + 6 = 198.
    EXPECT_STREQ(Ko::xmlEntityToHtml(hex, end), "&AElig;");

    EXPECT_STREQ(Ko::unicodeToHtmlEntity(39), "&apos;");
    EXPECT_STREQ(Ko::unicodeToHtmlEntity(8364), "&euro;");
    EXPECT_EQ(Ko::unicodeToHtmlEntity(65), nullptr);
}

TEST(Xml, UnescapeXmlAttr) {
    struct Case {
        std::string text;
        std::string out;
        size_t stop;
    };
    // The first row stops at the unknown entity, after 1 + 4 + 1 = 6 characters; the second reads
    // 9 + 6 = 15.
    const Case cases[] = {
        {"a&lt;b&bad", "a<b", 6},
        {"&#x1F600;&euro;", "\xF0\x9F\x98\x80\xE2\x82\xAC", 15},
        {"plain", "plain", 5},
        {"&#0;x", "", 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(Ko::unescapeXmlAttr(c.text.c_str(), end), c.out) << c.text;
        EXPECT_EQ(size_t(end - c.text.c_str()), c.stop) << c.text;
    }
    // The counted form reads back what the counted utf8ToXml wrote.
    const std::string original("a\0<\xC3\xA9", 5);
    const char* end = nullptr;
    // The text becomes "a&#0;&lt;&#xE9;". It is kept in a variable because the next call sets end
    // to a position inside it.
    const std::string xml = Ko::utf8ToXml(original.data(), original.size(), end);
    EXPECT_EQ(Ko::unescapeXmlAttr(xml.data(), xml.size(), end), original);
    EXPECT_EQ(end, xml.data() + xml.size());
}

} // namespace
