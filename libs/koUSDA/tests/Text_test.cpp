// Header lines and number formatting, also under locales with a decimal comma.
#include <koUSDA/Text.h>

#include <koTest/ScopedEnv.h>
#include <koTest/UsdAssetPaths.h>
#include <koUtil/Time.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace Ko::USD::A;

struct RealCase {
    double value;
    const char* text;
};

// These texts match printf's %.17g: 17 significant digits, trailing zeros dropped. That is enough
// for a double to read back unchanged, but it is not the shortest form, so 1e-5 shows its rounding
// tail. 1e17 takes an exponent because its exponent reaches the precision of 17.
const std::vector<RealCase> realCases = {
    {double(0.1f), "0.10000000149011612"},
    {1e-5, "1.0000000000000001e-05"},
    {1e17, "1e+17"},
    {-0.0, "-0"},
    {1.5, "1.5"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
};

struct OpacityCase {
    double value;
    const char* text;
};

// Opacities carry six significant digits, as with %g: 1.0 / 3.0 ends after 0.333333, while 1e-7
// keeps its magnitude through the exponent.
const std::vector<OpacityCase> opacityCases = {
    {1.0, "1"},
    {0.5, "0.5"},
    {1.0 / 3.0, "0.333333"},
    {1e-7, "1e-07"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
};

struct TimeCase {
    Ko::Time time;
    const char* text;
};

// Time codes are whole milliseconds: 1 s + 999999 ns is 1000.999999 ms and gives 1000. Rounding
// down instead would turn the last case, -2999.999999 ms, into -3000.
const std::vector<TimeCase> timeCases = {
    {Ko::Time(1, 999999), "1000"},
    {Ko::Time(2, 500000000), "2500"},
    {Ko::Time(0, 0), "0"},
    {Ko::Time(Ko::Time::InitNS, -1500000), "-1"}, // -1.5 ms truncates toward zero
    {Ko::Time(Ko::Time::InitNS, -2999999999), "-2999"},
};

// Run by three tests under different locales against the same expected texts. The EXPECT checks do
// not return early on a mismatch, so the callers still get to restore their locale.
void expectAllFormats() {
    for (const RealCase& c : realCases) {
        std::string text;
        appendReal(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    for (const OpacityCase& c : opacityCases) {
        std::string text;
        appendOpacity(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    for (const TimeCase& c : timeCases) EXPECT_EQ(formatTimeCode(c.time), c.text);

    // One string collects all the results, which shows that each function appends and keeps what
    // is there. The integers have enough digits to reveal a thousands separator, and 4000000000
    // does not fit a signed 32-bit type.
    std::string text;
    appendVec3(text, 1, -2.5, 0.25);
    text += ' ';
    appendVec2(text, 0.5, 1);
    text += ' ';
    appendQuat(text, 1, 0, 0, 0.5);
    text += ' ';
    appendInt(text, -12345);
    text += ' ';
    appendUInt(text, 4000000000u);
    EXPECT_EQ(text, "(1, -2.5, 0.25) (0.5, 1) (1, 0, 0, 0.5) -12345 4000000000");
}

class DecimalComma : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character's value is the group size, hence "\3" and not "3": a stream using this facet
    // prints 12345 as 12.345.
    std::string do_grouping() const override { return "\3"; }
};

TEST(Text, Header) {
    std::string text;
    appendHeader(text);
    EXPECT_EQ(text,
              "#usda 1.0\n(\n  doc = \"Ko::Tesu::Sim::Trace::USD::Exporter\"\n  metersPerUnit = 1\n"
              "  upAxis = \"Z\"\n)\n");
    std::string start;
    appendHeaderStart(start);
    EXPECT_EQ(start + ")\n", text);
}

TEST(Text, NumbersInTheClassicNotation) { expectAllFormats(); }

TEST(Text, NumbersUnderADecimalCommaLocale) {
    // The new locale owns the facet and deletes it. Streams constructed from here on pick it up.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    expectAllFormats();
    std::locale::global(old);
}

// The build makes the locale with a decimal comma (LOCPATH names where), so
// that the test runs on a system that has none.
TEST(Text, NumbersUnderTheGermanCLocale) {
    // Copied because a later setlocale call may overwrite the string returned.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    const KoTest::ScopedEnv locpath("LOCPATH", KO_BIN_DIR "/../test-locales");
    // On failure setlocale leaves the locale as it was, so skipping needs no restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the build made no locale with a decimal comma";
    expectAllFormats();
    std::setlocale(LC_ALL, old.c_str());
}

TEST(Text, MatrixIsWrittenTransposed) {
    // The translation sits in the last column (m[3], m[7], m[11]) and must come out as the last
    // row, (10, 20, 30, 1).
    const double m[16] = {1, 2, 3, 10, //
                          4, 5, 6, 20, //
                          7, 8, 9, 30, //
                          0, 0, 0, 1};
    std::string text;
    appendMatrix(text, m);
    EXPECT_EQ(text, "( (1, 4, 7, 0), (2, 5, 8, 0), (3, 6, 9, 0), (10, 20, 30, 1) )");
}

TEST(Text, AssetPaths) {
    struct Case {
        std::string path;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"./cell.usda", "@./cell.usda@"},
        {"./a b/zelle-\xc3\xbc.usda", "@./a b/zelle-\xc3\xbc.usda@"},
        {"./a@b.usda", "@@@./a@b.usda@@@"},
        // Up to two "@" before the closing "@@@" belong to the path.
        {"./ends@", "@@@./ends@@@@"},
        {"./ends@@", "@@@./ends@@@@@"},
        {"@", "@@@@@@@"},
        // A "@@@" inside is escaped, also where more "@" follow it.
        {"./x@@@y.usda", "@@@./x\\@@@y.usda@@@"},
        {"./x@@@@y", "@@@./x\\@@@@y@@@"},
        {"./ends@@@", "@@@./ends\\@@@@@@"},
        {"./ends@@@@", "@@@./ends\\@@@@@@@"},
        {"@@@@@@", "@@@\\@@@\\@@@@@@"},
    };
    for (const Case& c : cases) {
        std::string text = "references = ";
        appendAssetPath(text, c.path);
        text += "</X>";
        EXPECT_EQ(text, "references = " + c.text + "</X>") << c.path;
        // What USD's grammar reads back is the path, and nothing of "</X>".
        EXPECT_EQ(KoTest::assetPaths(text), std::vector<std::string>{c.path}) << text;
    }
}

} // namespace
