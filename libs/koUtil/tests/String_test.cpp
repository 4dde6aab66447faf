/*
 * Checks how the Ko text functions read and write numbers, quote, split and trim text, and convert
 * between encodings. Cases mostly sit in tables that a loop runs through the function under test.
 * Readers are judged by the value and by the place where they stop, so input that reads as zero
 * can be told from input that is no number. Writers are compared with fixed texts, with
 * std::to_chars, or by reading their output back and comparing bits. The locale belongs to the
 * whole process, so a test that changes it copies the old name first and sets it back at the end.
 */
#include <koUtil/String.h>
#include <koUtil/Time.h>

#include <koTest/ScopedEnv.h>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

using namespace Ko;

namespace {

// ---- parsing ------------------------------------------------------------------------

template <class T>
struct ParseCase {
    // Start of the input. The tests subtract it from the end pointer, so both must point into the
    // same string.
    const char* text;
    T value;
    // Counted from the start of the text, with skipped white space and sign included: "
    // -2147483648" gives 2 + 1 + 10 = 13. When no number is found the count is 0, even after a
    // sign, as for "-".
    ptrdiff_t end; // characters taken
};

// On overflow the reader neither clamps nor wraps. It stops before the digit that would leave the
// range, so "2147483648" gives 214748364 with 9 characters taken, and the end points at the last
// 8. The negative limit is one larger, so "-2147483648" is still read whole.
TEST(StrToInt, Signed32) {
    const ParseCase<int> cases[] = {
        {"  -2147483648", INT32_MIN, 13},
        {"2147483647", INT32_MAX, 10},
        {"2147483648", 214748364, 9},
        {"-2147483649", -214748364, 10},
        {"+42x", 42, 3},
        {"\t\n 7", 7, 4},
        {"-", 0, 0},
        {"", 0, 0},
        {"abc", 0, 0},
        {"- 5", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh null pointer for each case keeps the end left by the previous case from being
        // taken for this one's.
        const char* end = nullptr;
        EXPECT_EQ(strToI(c.text, &end, 10), c.value);
        EXPECT_EQ(end - c.text, c.end);
    }
    EXPECT_EQ(strToI("123"), 123); // end may be null
}

// Base 0 chooses by prefix: 0x or 0X means 16, another leading 0 means 8, anything else 10.
// Reading ends at the first digit the base lacks. "019" is octal, so it takes 0 and 1, stops at
// the 9 and gives 1 with 2 characters taken; "-017" gives -(8 + 7) = -15. With base 2, "102" gives
// binary 10, which is 2.
TEST(StrToInt, Bases) {
    struct Case {
        const char* text;
        int base;
        int value;
        ptrdiff_t end;
    };
    const Case cases[] = {
        {"0x1F", 0, 31, 4}, {"0X1f", 0, 31, 4}, {"0x1F", 16, 0, 1}, // an explicit base skips no prefix
        {"1F", 16, 31, 2},  {"0x", 0, 0, 1},                        // prefix without digits: octal 0
        {"0xg", 0, 0, 1},   {"019", 0, 1, 2},   {"-017", 0, -15, 4}, {"12", 0, 12, 2}, {"zZ", 36, 35 * 36 + 35, 2},
        {"102", 2, 2, 2},   {"7", 1, 0, 0}, // bases outside 2..36 read nothing
        {"7", 37, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(strToI(c.text, &end, c.base), c.value);
        EXPECT_EQ(end - c.text, c.end);
    }
}

TEST(StrToInt, WiderAndUnsigned) {
    const ParseCase<int64_t> i64[] = {
        {"-9223372036854775808", INT64_MIN, 20},
        {"9223372036854775807", INT64_MAX, 19},
        {"9223372036854775808", 922337203685477580, 18},
    };
    for (const auto& c : i64) {
        const char* end = nullptr;
        EXPECT_EQ(strToI64(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    // The unsigned reader accepts no sign, not even a plus, so "+1" reads nothing. Overflow works
    // as for the signed types: "4294967296" stops after 9 digits with 429496729.
    const ParseCase<unsigned> u32[] = {
        {"-1", 0, 0}, {"+1", 0, 0}, {"4294967295", UINT32_MAX, 10}, {"4294967296", 429496729, 9}};
    for (const auto& c : u32) {
        const char* end = nullptr;
        EXPECT_EQ(strToU(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    const ParseCase<uint64_t> u64[] = {{"18446744073709551615", UINT64_MAX, 20},
                                       {"18446744073709551616", 1844674407370955161, 19}};
    for (const auto& c : u64) {
        const char* end = nullptr;
        EXPECT_EQ(strToU64(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
    // Sixteen F digits fill the 64 bits exactly, so the largest value must pass without the
    // overflow stop. The end at the terminator shows that the prefix and the digits were consumed.
    const char* end = nullptr;
    EXPECT_EQ(strToU64("0xFFFFFFFFFFFFFFFF", &end, 0), UINT64_MAX);
    EXPECT_EQ(*end, '\0');
}

// Comparing bits is stricter than ==, which holds 0.0 and -0.0 equal and would hide a lost sign.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// An exponent counts only when it has digits; otherwise the end goes back to before the e, so
// "1e+" takes 1 character. White space may stand between the e and the sign but not between the
// sign and the digits: "1e +5" is 100000, while "1e+ 5" is 1. A number needs a digit on at least
// one side of the point, so "5." and ".5" are read and "." is not.
TEST(StrToReal, SyntaxAndValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // Overflow gives infinity and underflow a zero that keeps its sign, with the whole number
    // consumed in both cases. An exponent too long for an integer type must still be read to its
    // end, as in the 30 characters of "123456789e99999999999999999999", and a zero mantissa stays
    // zero whatever the exponent. "info" yields infinity from its first three letters, yet "infi"
    // and "infinite" read nothing.
    const ParseCase<double> cases[] = {
        {"1e 5", 100000, 4}, // white space after the e is allowed
        {"1e\t-2x", 0.01, 5},
        {"1e+", 1, 1},
        {"1e", 1, 1},
        {"1ex", 1, 1},
        {"1e +5", 100000, 5},
        {"1e+ 5", 1, 1},
        {".", 0, 0},
        {"-.", 0, 0},
        {"+", 0, 0},
        {"", 0, 0},
        {"e5", 0, 0},
        {".5", 0.5, 2},
        {"5.", 5, 2},
        {"  -2.5E3", -2500, 8},
        {"1.2.3", 1.2, 3},
        {"007", 7, 3},
        {"-0", -0.0, 2},
        {"0.1", 0.1, 3},
        {"InFiNity", inf, 8},
        {"-inf", -inf, 4},
        {"info", inf, 3},
        {"infinite", 0, 0},
        {"infi", 0, 0},
        {"1e400", inf, 5},
        {"-1e400", -inf, 6},
        {"1e-400", 0, 6},
        {"-1e-400", -0.0, 7},
        {"123456789e99999999999999999999", inf, 30},
        {"0.000001e-99999999999999999999", 0, 30},
        {"0e99999", 0, 7},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), 23},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min(), 23}, // just above half: rounds up
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), 22},
        {"1.7976931348623159e308", inf, 22},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min(), 23},
        // Correct rounding where digit-by-digit accumulation goes wrong.
        {"9007199254740993", 9007199254740992.0, 16},
        {"0.30000000000000004", 0.30000000000000004, 19},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0, 55},
        {"1.000000000000000111022302462515654042363166809082031251", 1.0000000000000002, 56},
        // Numbers that run across the reach of the fast reader.
        {"100000000000000000000000000000e-29", 1, 34},
        {"0.000000000000000000000000000001e 30", 1, 36},
        {"1000000000000000000000000000000e", 1e30, 31},
        {"10000000000000000000000000000000x", 1e31, 32},
    };
    // Two of the rounding rows belong together. The 55-character text is exactly 1 + 2^-53,
    // halfway between 1 and the next double, and the tie goes to the even 1.0. One more digit at
    // the end lifts the value above the tie, and it must become 1.0000000000000002. Likewise
    // 9007199254740993 is 2^53 + 1, a tie that goes to 9007199254740992.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        const double v = strToD(c.text, &end);
        EXPECT_TRUE(sameBits(v, c.value)) << v << " vs " << c.value;
        EXPECT_EQ(end - c.text, c.end);
    }
}

TEST(StrToReal, NaNHasNoSign) {
    for (const char* text : {"nan", "-nan", "NaN(", "+NAN"}) {
        const char* end = nullptr;
        const double d = strToD(text, &end);
        EXPECT_TRUE(std::isnan(d)) << text;
        EXPECT_FALSE(std::signbit(d)) << text;
        // Only "NaN(" has a parenthesis at index 3, and it must be left unread, so 1 is taken off
        // the length. The index is valid for the three-letter "nan" too, where it meets the
        // terminator.
        EXPECT_EQ(end, text + std::strlen(text) - (text[3] == '(' ? 1 : 0));
        const float f = strToF(text, &end);
        EXPECT_TRUE(std::isnan(f));
        EXPECT_FALSE(std::signbit(f));
    }
    const char* end = nullptr;
    // A cut word reads nothing: the value is 0 and the end stays on the first letter.
    EXPECT_EQ(strToD("na", &end), 0);
    EXPECT_EQ(*end, 'n');
}

TEST(StrToReal, Float) {
    const float inf = std::numeric_limits<float>::infinity();
    // Rounding must go by the limits of float, not of double: 3.5e38 and 1e39 fit a double but
    // give infinity here, and 1e-46 is less than half the smallest subnormal, so it becomes zero.
    // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even 16777216.
    const ParseCase<float> cases[] = {
        {"3.4028235e38", std::numeric_limits<float>::max(), 12},
        {"3.5e38", inf, 6},
        {"1e39", inf, 4},
        {"1.4e-45", std::numeric_limits<float>::denorm_min(), 7},
        {"1e-46", 0.0f, 5},
        {"-1e-46", -0.0f, 6},
        {"0.1", 0.1f, 3},
        {"16777217", 16777216.0f, 8},
        {"1e 1", 10.0f, 4},
        {"-Inf", -inf, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        const float v = strToF(c.text, &end);
        EXPECT_TRUE(sameBits(v, c.value)) << v << " vs " << c.value;
        EXPECT_EQ(end - c.text, c.end);
    }
}

// Every double written with 17 digits reads back bit-exact.
TEST(StrToReal, DoubleRoundTrip) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1.0 / 3.0,
                                  -2.0 / 3.0,
                                  1e23,
                                  5e-324,
                                  -5e-324,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0), // largest subnormal
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::epsilon(),
                                  9007199254740993.0,
                                  123456789012345678.0,
                                  0.30000000000000004};
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 rng(2024);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than a random value spread the samples evenly over the binary
        // exponents, subnormals included. Patterns that mean infinity or NaN are dropped in the
        // next step, since a NaN does not come back with the same bits: its sign is not read.
        const double v = std::bit_cast<double>(rng());
        if (std::isfinite(v)) values.push_back(v);
    }
    for (double v : values) {
        const std::string text = doubleToStr(v);
        const char* end = nullptr;
        const double back = strToD(text.c_str(), &end);
        // ASSERT ends the test at the first mismatch, so a general fault does not print thousands
        // of failures.
        ASSERT_TRUE(sameBits(back, v)) << text;
        ASSERT_EQ(end, text.c_str() + text.size()) << text;
    }
}

// doubleToStr converts common magnitudes by its own exact integer arithmetic;
// it must give the library's "%.17g" text for every value, most of all at
// the edges of that range, at powers of ten, where rounding carries and at
// exact ties (values with few mantissa bits, whose 18th digit is a final 5).
TEST(Format, SeventeenDigitsAsTheGeneralConversion) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  0.5,
                                  1e-7,
                                  1e-6,
                                  9.999999999999999e-7,
                                  1e-11,
                                  9.9999999999999994e-12,
                                  1.0000000000000001e-11,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  1e16,
                                  1e17,
                                  1e18,
                                  99999999999999999.0,
                                  0.30000000000000004,
                                  123456.78901234567};
    for (int e = -41; e <= 19; ++e) {
        // Each power is tested with the doubles just below and just above it. There the number of
        // digits changes, and a value just under the power may round up to it in 17 digits.
        const double p = std::pow(10.0, e);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), -p});
    }
    // Short texts: every count of trailing zeros, and the point at every place.
    for (int e = -41; e <= 18; ++e) {
        // The factors have from one to twelve significant digits. Scaled by the powers they put
        // the point before, inside and after the digits.
        for (double m : {1.0, 1.5, 12.25, 123.0, 1234.5, 12345678.0, 123456789.0, 1234567891.25}) {
            values.push_back(m * std::pow(10.0, e));
            values.push_back(-m * std::pow(10.0, e));
        }
    }
    std::mt19937_64 rng(17);
    // The exponent is drawn evenly, not the value, because an even draw of values up to 1e19 would
    // put about nine in ten of them into the top decade.
    std::uniform_real_distribution<double> exponent(-14.0, 19.0), smallExponent(-41.0, -11.0);
    for (int i = 0; i < 50000; ++i) {
        const double v = std::pow(10.0, exponent(rng)) * (i % 2 ? 1 : -1);
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0));
    }
    for (int e = -90; e <= 10; ++e) {
        for (int i = 0; i < 300; ++i) {
            // Between 1 and 23 bits follow the leading one. Zero is excluded because the shift
            // below would then be by 64, which is undefined for a 64-bit type.
            const auto bits = static_cast<int>(1 + rng() % 23);
            const double m = static_cast<double>((rng() >> (64 - bits)) | (std::uint64_t(1) << bits));
            // Dividing by 2^bits puts the value into the range from 2^e up to 2^(e+1). With bits =
            // 3 and random bits 101, m is 8 + 5 = 13, and for e = 0 the value is 13 / 8 = 1.625.
            values.push_back(std::ldexp(m, e - bits));
        }
    }
    // The small magnitudes whose powers of ten take two words.
    for (int i = 0; i < 20000; ++i) {
        const double v = std::pow(10.0, smallExponent(rng)) * (i % 2 ? 1 : -1);
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0));
    }
    for (double v : values) {
        char buf[64];
        // With a precision given, to_chars writes what printf would write in the C locale, so the
        // reference does not depend on the locale. It adds no terminator, which is why the
        // expected string is built from the returned end pointer.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
        ASSERT_EQ(doubleToStr(v), std::string(buf, r.ptr)) << std::hexfloat << v;
    }
}

// The texts at the edges of each way of writing a real: the magnitudes that
// the exact arithmetic leaves to the library, the neighbours of the powers
// of ten where the notation, the place of the point or the width of the
// arithmetic changes, and the integers around 2^53. Each is made in place behind guard bytes, and no
// byte from DoubleTextSize on may be touched.
TEST(Format, SeventeenDigitsAtTheEdges) {
    struct Case {
        double value;
        const char* text;
    };
    // Hexadecimal literals name the exact double, so the inputs do not rest on decimal rounding.
    // The notation follows the %g rule for 17 digits: scientific below 1e-4 and from 1e17 on. So
    // 0.0001 stays fixed while its lower neighbour becomes 9.9999999999999991e-05, and 1e16 is
    // written out in 17 digits while 1e17 becomes 1e+17. Trailing zeros are dropped.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0x0.0000000000001p-1022, "4.9406564584124654e-324"},
        {-0x0.fffffffffffffp-1022, "-2.2250738585072009e-308"},
        {0x1p-1022, "2.2250738585072014e-308"},
        {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
        {-0x1.fffffffffffffp+1023, "-1.7976931348623157e+308"},
        {0x1.5c72fb1552d83p-130, "9.9999999999999993e-40"}, // below 1e-39
        {-0x1.5c72fb1552d84p-130, "-1.0000000000000001e-39"},
        {0x1.fffffffffffffp-130, "1.4693679385278592e-39"},
        {0x1.e6c71fe61a3efp-100, "1.4999999999999999e-30"},
        {0x1.1a62633145c07p-54, "6.123233995736766e-17"}, // the cosine of a right angle
        {-0x1.1a62633145c07p-53, "-1.2246467991473532e-16"},
        {0x1.19799812dea11p-40, "9.9999999999999998e-13"},
        {0x1.5fd7fe1796494p-37, "9.9999999999999978e-12"}, // below 1e-11
        {0x1.5fd7fe1796495p-37, "9.9999999999999994e-12"}, // 1e-11
        {-0x1.5798ee2308c3ap-29, "-2.5000000000000001e-09"},
        {0x1.421f5f40d8376p-23, "1.4999999999999999e-07"},
        {0x1.4f8b588e368f1p-17, "1.0000000000000001e-05"},
        {0x1.a36e2eb1c432cp-14, "9.9999999999999991e-05"}, // below 1e-4
        {0x1.a36e2eb1c432dp-14, "0.0001"},
        {0x1.01f31f46ed246p-13, "0.00012300000000000001"},
        {-0x1.999999999999ap-4, "-0.10000000000000001"},
        {0x1.fffffffffffffp-1, "0.99999999999999989"},
        {1.0, "1"},
        {0x1.0000000000001p+0, "1.0000000000000002"},
        {-12345678.25, "-12345678.25"},
        {123456789.0, "123456789"},
        {0x1.c12218377de66p+46, "123456789012345.59"},
        {1e15, "1000000000000000"},
        {0x1.fffffffffffffp+52, "9007199254740991"}, // 2^53 - 1
        {0x1p+53, "9007199254740992"},
        {-0x1.0000000000001p+53, "-9007199254740994"},
        {0x1.1c37937e07fffp+53, "9999999999999998"}, // below 1e16
        {1e16, "10000000000000000"},
        {0x1.6345785d89fffp+56, "99999999999999984"}, // below 1e17
        {1e17, "1e+17"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        char buf[DoubleTextSize + 16];
        std::memset(buf, '#', sizeof buf);
        // The returned size alone marks the end of the text. Bytes between that size and
        // DoubleTextSize are not checked, so the writer is free to use them; only the 16 guard
        // bytes must keep their filling.
        const std::size_t size = writeDouble17(buf, c.value);
        EXPECT_EQ(std::string(buf, size), c.text) << std::hexfloat << c.value;
        EXPECT_EQ(std::string(buf + DoubleTextSize, 16), std::string(16, '#')) << c.text;
        // This buffer has exactly DoubleTextSize bytes, the room a caller is expected to provide.
        char text[DoubleTextSize];
        EXPECT_EQ(formatDouble17(text, c.value), c.text);
    }
}

TEST(StrToReal, FloatRoundTrip) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max()};
    std::mt19937 rng(77);
    for (int i = 0; i < 20000; ++i) {
        // The generator's result type may be wider than 32 bits, and bit_cast needs operands of
        // equal size, hence the cast to uint32_t.
        const float v = std::bit_cast<float>(uint32_t(rng()));
        if (std::isfinite(v)) values.push_back(v);
    }
    for (float v : values) {
        const std::string text = floatToStr(v);
        const char* end = nullptr;
        const float back = strToF(text.c_str(), &end);
        ASSERT_TRUE(sameBits(back, v)) << text;
        ASSERT_EQ(*end, 'f') << text; // the suffix is no part of the number
    }
}

// What follows the word decides whether it counts. A letter spoils a word, so "truex" and "none"
// read nothing, but a digit or a point does not. For a single digit it is the other way round:
// "10" reads nothing and "1a" gives true. A false result alone does not show whether "no" was read
// or nothing was; only the end tells.
TEST(StrToB, Words) {
    const ParseCase<bool> cases[] = {
        {"Yes", true, 3}, {"  no", false, 4}, {"TRUE", true, 4},  {"false.", false, 5}, {"1", true, 1},
        {"0 ", false, 1}, {"10", false, 0},   {"true1", true, 4}, {"truex", false, 0},  {"none", false, 0},
        {"", false, 0},   {"y", false, 0},    {"1a", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(strToB(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.end);
    }
}

// ---- formatting -------------------------------------------------------------------------

TEST(Format, Integers) {
    EXPECT_EQ(intToStr(0), "0");
    // The width counts the sign, and the filling goes between sign and digits whatever the fill
    // character: width 4 leaves three places for the 5, giving "-005" or "-  5". It is a minimum,
    // so longer numbers are not cut.
    EXPECT_EQ(intToStr(-5, 10, 4, '0'), "-005");
    EXPECT_EQ(intToStr(-5, 10, 4, ' '), "-  5");
    EXPECT_EQ(intToStr(5, 10, 4, '0'), "0005");
    EXPECT_EQ(intToStr(12345, 10, 3, '0'), "12345");
    // The smallest value has no positive counterpart in its own type, so a writer that simply
    // negated it would overflow. The same holds for the 64-bit limit below.
    EXPECT_EQ(intToStr(INT32_MIN), "-2147483648");
    EXPECT_EQ(intToStr(255, 16), "FF");
    EXPECT_EQ(intToStr(-255, 2), "-11111111");
    EXPECT_EQ(uintToStr(UINT32_MAX, 36), "1Z141Z3");
    EXPECT_EQ(uintToStr(7, 8, 3, '0'), "007");
    EXPECT_EQ(int64ToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(int64ToStr(INT64_MIN, 16), "-8000000000000000");
    EXPECT_EQ(uint64ToStr(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(uint64ToStr(UINT64_MAX, 2).size(), 64u);
    EXPECT_EQ(uint64ToStr(10, 16, 4, '.'), "...A");
}

TEST(Format, Reals) {
    struct Case {
        double value;
        unsigned precision;
        bool scientific;
        const char* text;
    };
    // Precision 0 selects 17 significant digits with trailing zeros dropped. Any other precision
    // is the number of digits after the point, and zeros are then kept, as in "2.50". It is capped
    // at 20, which bounds the longest fixed text at 331 characters: a sign, 309 digits, the point
    // and 20 decimals. NaN is written without its sign, infinity keeps it.
    const Case cases[] = {
        {0.1, 0, false, "0.10000000000000001"},
        {2.5, 2, false, "2.50"},
        {2.5, 2, true, "2.50e+00"},
        {-0.0, 0, false, "-0"},
        {1e300, 0, false, "1.0000000000000001e+300"},
        {1.0 / 3.0, 25, false, "0.33333333333333331483"}, // more than 20 counts as 20
        {123.456, 1, true, "1.2e+02"},
        {std::numeric_limits<double>::quiet_NaN(), 0, false, "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), 3, true, "nan"},
        {std::numeric_limits<double>::infinity(), 0, false, "inf"},
        {-std::numeric_limits<double>::infinity(), 5, false, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(doubleToStr(c.value, c.precision, c.scientific), c.text);
    // The widest fixed text there is.
    EXPECT_EQ(doubleToStr(-std::numeric_limits<double>::max(), 20).size(), 1 + 309 + 1 + 20u);

    // A whole number gets ".0" before the suffix, because "3f" is no valid C++ literal. The digits
    // are those of the float widened to double, so 0.1f shows as 0.10000000149011612. The words
    // nan and inf take no suffix.
    EXPECT_EQ(floatToStr(3.0f), "3.0f");
    EXPECT_EQ(floatToStr(2.0f), "2.0f");
    EXPECT_EQ(floatToStr(0.5f, 3), "0.500f");
    EXPECT_EQ(floatToStr(0.1f), "0.10000000149011612f");
    EXPECT_EQ(floatToStr(1e20f), "1.0000000200408773e+20f");
    EXPECT_EQ(floatToStr(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(floatToStr(-std::numeric_limits<float>::infinity()), "-inf");
}

// Numbers stay in the C notation whatever locale the program runs in. The
// build makes a locale with a decimal comma (LOCPATH names where), so that
// the test runs on a system that has none.
TEST(Format, IgnoresTheLocale) {
    const char* const old = std::setlocale(LC_ALL, nullptr);
    // The name must be copied now: the string that setlocale returns may be overwritten by the
    // next call.
    const std::string saved = old ? old : "C";
    // The path has to be in the environment before setlocale looks for the locale.
    KoTest::ScopedEnv locpath("LOCPATH", KO_BIN_DIR "/../test-locales");
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the build made no locale with a decimal comma";
    // Shows that the comma is really in force; without it the two checks below would pass and
    // prove nothing.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(doubleToStr(2.5, 2), "2.50");
    EXPECT_EQ(strToD("2.5"), 2.5);
    std::setlocale(LC_ALL, saved.c_str());
}

// ---- case, quoting, tokens --------------------------------------------------------------------

TEST(Text, Case) {
    // The bytes C3 84 are a capital letter in UTF-8. They must come through both conversions
    // unchanged, as only ASCII letters are converted.
    std::string s = "Hello, W\xC3\x84rld 9";
    toUpper(s);
    EXPECT_EQ(s, "HELLO, W\xC3\x84RLD 9");
    toLower(s);
    EXPECT_EQ(s, "hello, w\xC3\x84rld 9");
}

TEST(Text, Quote) {
    // Only the quote character in use is escaped, besides the backslash and whatever is not
    // printable ASCII. With quote 0 nothing encloses the text and a double quote inside stays
    // bare.
    EXPECT_EQ(quoteStr("a\t\"b", '"'), "\"a\\t\\\"b\"");
    EXPECT_EQ(quoteStr("it's", '\''), "'it\\'s'");
    EXPECT_EQ(quoteStr("\a\b\n\v\r\f\\", 0), "\\a\\b\\n\\v\\r\\014\\\\");
    // Octal escapes have three digits even for small values, so a digit that follows in the text
    // cannot be read as part of the escape: a NUL before b becomes "\000b".
    EXPECT_EQ(quoteStr("\xC3\xA4", '"'), "\"\\303\\244\"");
    EXPECT_EQ(quoteStr("a\0b", 3, 0), "a\\000b");
    EXPECT_EQ(quoteStr("\"", 0), "\"");
    EXPECT_EQ(quoteStr(nullptr, '"'), "\"\"");
}

TEST(Text, Unquote) {
    struct Case {
        std::string text;
        std::string out;
    };
    const Case cases[] = {
        {"\"a\\tb\"", "a\tb"},
        {"'x'", "x"},
        {"'x\"", "'x\""}, // quotes must match
        {"\"", "\""},     // one byte is never enclosed
        {"\"\"", ""},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\101\\0615", "A15"}, // at most three octal digits
        {"\\777", "\xFF"},      // modulo 256
        {"\\x41\\x4", "A\x04"},
        {"\\x414", "A4"}, // at most two hex digits
        {"\\xg", "xg"},   // \x without digits gives x
        {"\\u20AC", "\xE2\x82\xAC"},
        {"\\u20ACD",
         "\xE2\x82\xAC"
         "D"},
        {"\\U0001F600", "\xF0\x9F\x98\x80"},
        {"\\U110000", ""}, // no UTF-8 form
        {"\\uZ", "uZ"},
        {"\\q\\\\\\\"", "q\\\""},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unquoteStr(c.text.c_str()), c.out);
        // The counted form never reads beyond its length.
        std::unique_ptr<char[]> exact(new char[c.text.size()]);
        // The block is exactly as long as the text and has no terminator, so a read past the end
        // leaves the allocation, where a memory checker can report it.
        std::memcpy(exact.get(), c.text.data(), c.text.size());
        EXPECT_EQ(unquoteStr(exact.get(), c.text.size()), c.out);
    }
    // A length that cuts an escape reads no digit beyond it.
    EXPECT_EQ(unquoteStr("\\x41", 3), "\x04");
    EXPECT_EQ(unquoteStr("\\1234", 2), "\x01");
}

TEST(Text, QuoteRoundTrip) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += char(c);
    // Digits directly after the escaped byte 255 would be swallowed if the escapes did not end by
    // themselves. The final backslash checks that it is not merged with the closing quote.
    all += "0123\\";
    for (char quote : {'"', '\'', '\0'}) {
        const std::string q = quoteStr(all.data(), all.size(), quote);
        for (char c : q) EXPECT_LT(static_cast<unsigned char>(c), 0x80); // ASCII only
        // The quoted text holds no NUL byte, since NUL is written as \000, so the form without a
        // length reads it whole. The unenclosed text goes through the counted form, which covers
        // both.
        if (quote)
            EXPECT_EQ(unquoteStr(q.c_str()), all);
        else
            EXPECT_EQ(unquoteStr(q.data(), q.size()), all);
    }
}

// A backslash is put before the characters of the given set only. A backslash in the text is
// itself doubled just when the set contains one, as the two cases with "a\b" show.
TEST(Text, Escape) {
    EXPECT_EQ(escapeStr("a.b*c", ".*"), "a\\.b\\*c");
    EXPECT_EQ(escapeStr("..", "."), "\\.\\.");
    EXPECT_EQ(escapeStr("a\\b", "."), "a\\b");
    EXPECT_EQ(escapeStr("a\\b.", "\\."), "a\\\\b\\.");
    EXPECT_EQ(escapeStr("abc", ""), "abc");
}

TEST(Text, Tokens) {
    struct Case {
        std::string text;
        std::string delims;
        std::vector<std::string> tokens;
    };
    // Delimiters form a set, and runs of them yield no empty tokens, so "a//b/" gives two. Without
    // delimiters the text is a single token, unless it is empty, which gives none.
    const Case cases[] = {
        {"a//b/", "/", {"a", "b"}},         {"///", "/", {}},     {"", "/", {}},
        {"/x y,z", "/ ,", {"x", "y", "z"}}, {"a b", "", {"a b"}}, {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The entry already present must survive, as strTok appends to the vector and does not
        // clear it.
        std::vector<std::string> bySet = {"kept"};
        strTok(c.text, c.delims, bySet);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(bySet, expected);
        std::vector<std::string> byPtr;
        strTok(c.text, c.delims.c_str(), byPtr);
        EXPECT_EQ(byPtr, c.tokens);
        // The overload for a single character can only be compared on rows with one delimiter.
        if (c.delims.size() == 1) {
            std::vector<std::string> byChar;
            strTok(c.text, c.delims[0], byChar);
            EXPECT_EQ(byChar, c.tokens);
        }
    }
}

TEST(Text, Trim) {
    struct Case {
        std::string text, chars, left, right;
    };
    // The characters to trim are a set, not a prefix or suffix, and an empty set trims nothing. A
    // text made up only of such characters becomes empty from either side.
    const Case cases[] = {
        {"  ab  ", " ", "ab  ", "  ab"},    {"xxxx", "x", "", ""}, {"", " ", "", ""}, {" a ", "", " a ", " a "},
        {"\t a\n", " \t\n", "a\n", "\t a"},
    };
    for (const Case& c : cases) {
        std::string l = c.text, r = c.text;
        trimLeft(l, c.chars);
        trimRight(r, c.chars);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
}

TEST(Text, NiceTime) {
    struct Case {
        Time t;
        const char* text;
    };
    // The second argument of Time is in nanoseconds: 125000 gives 0.000125 s. Below a minute the
    // fraction is shown; from 60 s on it is dropped, so 61.9 s gives "1 min, 1 s". The units start
    // at the largest one that is not zero, and the smaller ones follow even when zero: 3605 s is
    // "1 hrs, 0 min, 5 s". 90061 is 86400 + 3600 + 60 + 1, one of each.
    const Case cases[] = {
        {Time(59, 500000000), "59.5 s"},
        {Time(60, 0), "1 min, 0 s"},
        {Time(90061, 0), "1 days, 1 hrs, 1 min, 1 s"},
        {Time(3605, 0), "1 hrs, 0 min, 5 s"},
        {Time(0, 125000), "0.000125 s"},
        {Time(0, 100), "1e-07 s"},
        {Time(0, 0), "0 s"},
        {Time(61, 900000000), "1 min, 1 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(niceTime(c.t), c.text);
}

// ---- encodings --------------------------------------------------------------------------------------

TEST(Encoding, Guess) {
    struct Case {
        const char* text;
        Encode encode;
    };
    // Text without bytes above 0x7F is ASCII, text whose longer sequences are well shaped is
    // UTF-8, and the rest is left to the locale. A sequence cut at the end, as in "ab\xC3",
    // already rules out UTF-8.
    const Case cases[] = {
        {"", EncodeASCII},
        {"plain", EncodeASCII},
        {"gr\xC3\xBC\xC3\x9F", EncodeUTF8},
        {"\xF0\x9F\x98\x80", EncodeUTF8},
        {"\xC0\x80", EncodeUTF8}, // shapes only
        {"gr\xFC\xDF", EncodeLocale},
        {"ab\xC3", EncodeLocale},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guessEncode(reinterpret_cast<const unsigned char*>(c.text)), c.encode) << c.text;
    EXPECT_EQ(guessEncode(nullptr), EncodeASCII);
}

TEST(Encoding, FixUtf8) {
    struct Case {
        std::string text, fixed;
    };
    // A leading byte order mark is removed. Each byte of a bad sequence is replaced singly, so an
    // overlong pair gives two marks and a surrogate three. The row with the NUL needs the string
    // constructor with a length, since the literal alone would end after the a.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "ab\xFF"
         "c",
         "ab?c"},
        {"\xEF\xBB\xBF", ""},
        {"ok \xC3\xA4", "ok \xC3\xA4"},
        {"a\xC0\xAF"
         "b",
         "a??b"},                        // overlong
        {"\xED\xA0\x80", "???"},         // surrogate
        {"\xF4\x90\x80\x80", "????"},    // above 0x10FFFF
        {std::string("a\0b", 3), "a?b"}, // NUL inside the text
        {"\xE2\x82", "??"},              // cut at the end
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        fixUTF8(s, '?');
        EXPECT_EQ(s, c.fixed) << testing::PrintToString(c.text);
    }
    // A replacement that is itself no UTF-8 still ends.
    std::string s =
        "a\xFF\xFE"
        "b";
    fixUTF8(s, char(0x80));
    EXPECT_EQ(s,
              "a\x80\x80"
              "b");
}

// Runs f with LC_CTYPE set to the locale, or skips when it is not installed.
template <class F>
bool withCtype(const char* name, F&& f) {
    const char* const old = std::setlocale(LC_CTYPE, nullptr);
    // Copied because the setlocale call that follows may overwrite the string behind the pointer.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale as it was, so nothing has to be restored. The false
    // result leaves it to the caller to skip its test.
    if (!std::setlocale(LC_CTYPE, name)) return false;
    f();
    std::setlocale(LC_CTYPE, saved.c_str());
    return true;
}

TEST(Encoding, LocaleTextNeverRaises) {
    // The result is ignored here because the "C" locale exists on every system.
    withCtype("C", [] {
        EXPECT_EQ(localeToUtf8("plain"), "plain");
        EXPECT_EQ(localeToUtf8("gr\xFC\xDF"), "gr??"); // the C locale converts no byte above 0x7F
        // Conversion ends at the first NUL even though the string is longer.
        EXPECT_EQ(localeToUtf8(std::string("a\0b", 3)), "a");
    });
    const bool utf8 = withCtype("C.UTF-8", [] {
        EXPECT_EQ(localeToUtf8("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
        // The literal is split because a hex escape takes as many hex digits as follow, and b is
        // one. The sequence cut at the end counts as one bad byte and gives one mark.
        EXPECT_EQ(localeToUtf8("a\xFF"
                               "b\xC3"),
                  "a?b?");
        std::string out;
        strToUTF8("x\xC3\xA4\xFF", EncodeLocale, out);
        EXPECT_EQ(out, "x\xC3\xA4?");
    });
    // The skip comes last, so the checks in the "C" locale have run even where C.UTF-8 is absent.
    if (!utf8) GTEST_SKIP() << "C.UTF-8 not installed";
}

TEST(Encoding, StrToUtf8) {
    withCtype("C", [] {
        std::string out = "keep:";
        strToUTF8(
            "a\xE4"
            "b",
            EncodeASCII, out);
        EXPECT_EQ(out, "keep:a?b"); // appended
        // Unlike the ASCII case above, this one replaces the contents of out: "keep:" is gone
        // afterwards. The byte order mark is dropped and the bad byte becomes a question mark.
        strToUTF8(
            "\xEF\xBB\xBF"
            "a\xC3\xA4\xFF",
            EncodeUTF8, out);
        EXPECT_EQ(out, "a\xC3\xA4?");
        strToUTF8("a\xC3\xA4", EncodeAuto, out);
        EXPECT_EQ(out, "a\xC3\xA4");
        strToUTF8("a\xE4", EncodeAuto, out); // guessed as the locale's: nothing to convert in "C"
        EXPECT_EQ(out, "a?");
        out = "same";
        // A value that names no known encoding leaves out untouched; it is neither cleared nor
        // extended.
        strToUTF8("x", Encode(9), out);
        EXPECT_EQ(out, "same");
    });
}

TEST(Encoding, CountCharacters) {
    struct Case {
        std::string text;
        size_t count;
        size_t stop;
    };
    // The stop is a byte offset, the count is in characters: sequences of 1, 2, 3 and 4 bytes make
    // 4 characters and stop at 10. Counting ends before the first bad or incomplete sequence, so
    // "a\xE2\x82" counts 1 and stops at 1.
    const Case cases[] = {
        {"", 0, 0},
        {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", 4, 10},
        {"ab\x80"
         "c",
         2, 2},
        {"a\xE2\x82", 1, 1},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(getNumUTF8Chars(c.text.c_str(), end), c.count);
        EXPECT_EQ(end - c.text.c_str(), std::ptrdiff_t(c.stop));
        // The byte after the text is left unset, so the counted form must go by the length and
        // cannot lean on a terminator.
        std::unique_ptr<char[]> exact(new char[c.text.size() + 1]);
        std::memcpy(exact.get(), c.text.data(), c.text.size());
        EXPECT_EQ(getNumUTF8Chars(exact.get(), c.text.size(), end), c.count);
        EXPECT_EQ(end - exact.get(), std::ptrdiff_t(c.stop));
    }
    const char* end = nullptr;
    const char text[] = "a\xE2\x82\xAC";
    EXPECT_EQ(getNumUTF8Chars(text, 3, end), 1u); // a sequence reaching past the length
    EXPECT_EQ(end, text + 1);
}

TEST(Encoding, Collate) {
    withCtype("C", [] {
        // withCtype looks after LC_CTYPE only, so the collation category has to be saved and
        // restored here. In the "C" locale the order is that of the codes, which puts z (0x7A)
        // before any character outside ASCII.
        const char* const old = std::setlocale(LC_COLLATE, nullptr);
        const std::string saved = old ? old : "C";
        std::setlocale(LC_COLLATE, "C");
        EXPECT_EQ(utf8Collate("a", "b"), -1);
        EXPECT_EQ(utf8Collate("b", "a"), 1);
        EXPECT_EQ(utf8Collate("\xC3\xA4", "\xC3\xA4"), 0);
        EXPECT_EQ(utf8Collate("z", "\xC3\xA4"), -1);
        // A null pointer compares like an empty text.
        EXPECT_EQ(utf8Collate(nullptr, ""), 0);
        std::setlocale(LC_COLLATE, saved.c_str());
    });
}

} // namespace
