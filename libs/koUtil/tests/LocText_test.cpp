/*
 * Checks how a text literal of the form "[key]default" is turned into the text to show, and how
 * numbered placeholders are filled in. A lookup takes the whole literal to the translation table
 * first; without an entry, the key in brackets is skipped and the default text is returned. The
 * table is global, so the fixture empties it around each test. The compose tests do not touch it
 * and use no fixture.
 */
#include <koUtil/LocText.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LocTextTest : public ::testing::Test {
protected:
    // Clearing before the test removes what other tests in the process may have added; clearing
    // after it keeps these entries from changing their texts.
    void SetUp() override { Ko::LocTextDB::clear(); }
    void TearDown() override { Ko::LocTextDB::clear(); }
};

TEST_F(LocTextTest, DefaultTextsWithoutCatalogue) {
    struct Case {
        const char* literal;
        const char* expected;
    };
    const Case cases[] = {
        {"[Ko::Abort]User abort.", "User abort."},
        {"plain text", "plain text"},
        {"[Ko::Empty]", ""},
        {"", ""},
        {"[]x", "x"},
        {"[a]b]c", "b]c"},                                      // the first "]" ends the key
        {" [Ko::Abort]User abort.", " [Ko::Abort]User abort."}, // key must come first
        {"[no closing bracket", "[no closing bracket"},         // shown whole, no read past the end
        {"[", "["},
    };
    for (const Case& c : cases) EXPECT_STREQ(Ko::getLocText(c.literal), c.expected) << c.literal;
}

TEST_F(LocTextTest, DefaultTextPointsIntoTheLiteral) {
    const char* literal = "[Ko::Abort]User abort.";
    // Compares addresses, not characters: "[Ko::Abort]" is 11 characters long, so no copy is made
    // of the default text.
    EXPECT_EQ(Ko::getLocText(literal), literal + 11);
}

TEST_F(LocTextTest, TranslationOfTheWholeLiteralIsReturnedUnchanged) {
    ASSERT_TRUE(Ko::LocTextDB::addTranslation("[Ko::Abort]User abort.", "Abbruch durch den Benutzer."));
    ASSERT_TRUE(Ko::LocTextDB::addTranslation("[Ko::Br]x", "[bracketed] translation"));
    EXPECT_STREQ(Ko::getLocText("[Ko::Abort]User abort."), "Abbruch durch den Benutzer.");
    // A translation is shown whole even when it starts with a bracket.
    EXPECT_STREQ(Ko::getLocText("[Ko::Br]x"), "[bracketed] translation");
    // Only the exact literal matches: the key alone or another default text does not.
    EXPECT_STREQ(Ko::getLocText("[Ko::Abort]Cancelled."), "Cancelled.");
    // With no entry for the bare key, the key is stripped and nothing is left.
    EXPECT_STREQ(Ko::getLocText("[Ko::Abort]"), "");
}

TEST_F(LocTextTest, TranslationLookup) {
    Ko::LocTextDB::addTranslation("Yes", "Ja");
    Ko::LocTextDB::addTranslation("Empty", "");
    const char* text = "No";
    // EXPECT_EQ on char pointers compares addresses, which is the point here; EXPECT_STREQ would
    // accept a copy.
    EXPECT_EQ(Ko::LocTextDB::getTranslation(text), text); // no entry: the argument itself
    EXPECT_STREQ(Ko::LocTextDB::getTranslation("Yes"), "Ja");
    // An empty translation counts as found and does not fall back to the original text.
    EXPECT_STREQ(Ko::LocTextDB::getTranslation("Empty"), "");
    EXPECT_STREQ(Ko::getLocText("Empty"), "");
}

TEST_F(LocTextTest, FirstTranslationWins) {
    EXPECT_TRUE(Ko::LocTextDB::addTranslation("[K::A]a", "first"));
    // The return value tells whether the entry was added; a duplicate leaves the first one in
    // place.
    EXPECT_FALSE(Ko::LocTextDB::addTranslation("[K::A]a", "second"));
    EXPECT_EQ(Ko::LocTextDB::size(), 1u);
    EXPECT_STREQ(Ko::getLocText("[K::A]a"), "first");
}

TEST_F(LocTextTest, EntriesWithZeroBytesAreNeverFoundByCString) {
    using namespace std::string_literals;
    // The suffix keeps all 10 bytes in the key, whereas a lookup by C string ends at the zero byte
    // and asks for "file".
    Ko::LocTextDB::addTranslation("file\0files"s, "Datei");
    Ko::LocTextDB::addTranslation("ctx\4file"s, "Datei");
    EXPECT_STREQ(Ko::getLocText("file"), "file");
    EXPECT_STREQ(Ko::getLocText("ctx"), "ctx");
}

TEST_F(LocTextTest, ClearDropsEveryEntry) {
    Ko::LocTextDB::addTranslation("a", "b");
    Ko::LocTextDB::clear();
    EXPECT_EQ(Ko::LocTextDB::size(), 0u);
    EXPECT_STREQ(Ko::getLocText("a"), "a");
}

struct ComposeCase {
    const char* fmt;
    std::vector<const char*> args;
    const char* expected;
};

TEST(ComposeTest, Placeholders) {
    // The format is read from left to right, and arguments are numbered from 1. In "%%%1" the
    // first two characters give "%", then "%1" gives "x".
    const ComposeCase cases[] = {
        {"a%1b%2c", {"x", "y"}, "axbyc"},
        {"%2%1", {"x", "y"}, "yx"},
        {"%1%1", {"x"}, "xx"},
        {"100%%", {}, "100%"},
        {"%%1", {"x"}, "%1"},     // "%%" is consumed before the digit
        {"%3", {"x", "y"}, "%3"}, // missing argument: left as it is
        {"%", {}, "%"},           // lone "%" at the end
        {"a%", {"x"}, "a%"},
        {"%10", {"x"}, "x0"}, // one digit only
        {"%0", {"x"}, "%0"},
        {"%a", {"x"}, "%a"},
        {"%%%1", {"x"}, "%x"}, // unconsumed "%" leaves its next character to be read
        {"%%%", {}, "%%"},
        {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9"},
        {"no placeholders", {"x"}, "no placeholders"},
        {"", {"x"}, ""},
        {"[%1]", {""}, "[]"},
    };
    for (const ComposeCase& c : cases) {
        // data() of an empty vector may be null, so with a count of 0 the arguments must not be
        // read.
        EXPECT_EQ(Ko::_compose(c.fmt, static_cast<unsigned>(c.args.size()), c.args.data()), c.expected)
            << "format: " << c.fmt;
    }
}

TEST(ComposeTest, ArgumentsOfAnyStreamableType) {
    EXPECT_EQ(Ko::compose("%1|%2|%3", 42, std::string("s"), "c"), "42|s|c");
    EXPECT_EQ(Ko::compose("%1 %2", -7, 1234567u), "-7 1234567"); // no grouping
    // The largest 64-bit value, 2^64 - 1, which a detour through a signed type or a double would
    // spoil.
    EXPECT_EQ(Ko::compose("%1", std::uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(Ko::compose("%1", 0.5), "0.5");
    EXPECT_EQ(Ko::compose("%1%2%3%4%5", 1, 2, 3, 4, 5), "12345");
    EXPECT_EQ(Ko::compose("%1", std::string_view("view")), "view");
}

TEST(ComposeTest, NumbersIgnoreTheGlobalLocale) {
    // Groups digits by three with dots and uses a decimal comma, so output that followed the
    // global locale would read "1.234.567" and "1,5".
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
        char do_decimal_point() const override { return ','; }
    };
    // The locale owns the new facet and deletes it with its last copy.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::string ints = Ko::compose("%1", 1234567);
    const std::string reals = Ko::compose("%1", 1.5);
    // Restored before the checks, so that their output and later tests run under the old locale.
    std::locale::global(old);
    EXPECT_EQ(ints, "1234567");
    EXPECT_EQ(reals, "1.5");
}

// Lookups match the whole literal, so any change to one of these texts loses its existing
// translations.
TEST(ExportedTexts, Literals) {
    EXPECT_STREQ(Ko::_List_1_2, "[Ko::List_1_2]%1, %2");
    EXPECT_STREQ(Ko::_NullPtr, "[Ko::NullPtr]none");
    EXPECT_STREQ(Ko::_NiceTimeS_1, "[Ko::NiceTimeS_1]%1 s");
    EXPECT_STREQ(Ko::_NiceTimeM_1_S_2, "[Ko::NiceTimeM_1_S_2]%1 min, %2 s");
    EXPECT_STREQ(Ko::_NiceTimeH_1_M_2_S_3, "[Ko::NiceTimeH_1_M_2_S_3]%1 hrs, %2 min, %3 s");
    EXPECT_STREQ(Ko::_NiceTimeD_1_H_2_M_3_S_4, "[Ko::NiceTimeD_1_H_2_M_3_S_4]%1 days, %2 hrs, %3 min, %4 s");
    EXPECT_STREQ(Ko::_TextMatchExact, "[Ko::TextMatchExact]Exact");
    EXPECT_STREQ(Ko::_TextMatchGlob, "[Ko::TextMatchGlob]Glob Style");
    EXPECT_STREQ(Ko::_TextMatchBRE, "[Ko::TextMatchBRE]Basic Reg. Expr.");
    EXPECT_STREQ(Ko::_TextMatchERE, "[Ko::TextMatchERE]Ext. Reg. Expr.");
}

} // namespace
