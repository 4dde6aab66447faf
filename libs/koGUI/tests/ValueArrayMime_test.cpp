// Value arrays on MIME data: the writers' forms and the readers, with what
// other programs may put on the clipboard.
#include <koGUI/ValueArrayMime.h>

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Copies the floats in the machine's own byte order. QByteArray takes a deep copy, so a temporary
// vector may be passed.
QByteArray bytesOf(const std::vector<float>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size() * sizeof(float)));
}

} // namespace

TEST(ValueArrayMime, Writers) {
    QMimeData data;
    const float floats[3] = {0.1f, 2, -3};
    Ko::GUI::addFormats(data, 3, floats);
    // The numbers are separated by tabs. 0.1f is written with the digits of its exact value
    // widened to double, so a reader of doubles gets that value back instead of 0.1.
    EXPECT_EQ(data.text(), "0.10000000149011612\t2\t-3");
    ASSERT_TRUE(data.hasFormat("Ko::float[]"));
    // The same bytes are offered under two names, one without and one with the count. The reader
    // tests below show that the count belongs to the name a reader looks for.
    ASSERT_TRUE(data.hasFormat("Ko::float[3]"));
    EXPECT_EQ(data.data("Ko::float[]").size(), 12);
    EXPECT_EQ(data.data("Ko::float[3]"), bytesOf({0.1f, 2, -3}));

    QMimeData doubles;
    const double d[2] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    Ko::GUI::addFormats(doubles, 2, d);
    EXPECT_EQ(doubles.text(), "nan\t-inf");
    EXPECT_EQ(doubles.data("Ko::double[2]").size(), 16);
    EXPECT_EQ(doubles.data("Ko::double[]").size(), 16);
    // A second write replaces the data.
    const double one = 1;
    Ko::GUI::addFormats(doubles, 1, &one);
    // One double is 8 bytes. The earlier 16 would mean that the old array was still there.
    EXPECT_EQ(doubles.data("Ko::double[]").size(), 8);
    EXPECT_EQ(doubles.text(), "1");
}

TEST(ValueArrayMime, RoundTrips) {
    QMimeData data;
    const float f[4] = {0.1f, -0.0f, 1e-30f, 3.5f};
    Ko::GUI::addFormats(data, 4, f);
    float back[4] = {};
    ASSERT_TRUE(Ko::GUI::getFromMimeData(data, 4, back));
    // Compares bytes because == would take -0.0f and 0.0f as equal and miss a lost sign.
    EXPECT_EQ(std::memcmp(back, f, sizeof f), 0);
    // The double reader reads the float writer's data only through the text.
    double asDouble[4] = {};
    // The data has no format for four doubles, only floats and text, so the values come from the
    // text.
    ASSERT_TRUE(Ko::GUI::getFromMimeData(data, 4, asDouble));
    EXPECT_EQ(asDouble[0], double(0.1f));
    // Replaces only the text and leaves the raw floats in place. Reading 9 below therefore shows
    // where the double reader looks.
    data.setText(QStringLiteral("9 9 9 9"));
    ASSERT_TRUE(Ko::GUI::getFromMimeData(data, 4, asDouble));
    EXPECT_EQ(asDouble[0], 9);
    // A reader with another count takes the text.
    ASSERT_FALSE(Ko::GUI::getFromMimeData(data, 3, back));
}

TEST(ValueArrayMime, TextAndRawForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string mb(1 << 20, ' ');
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "1 ";
    const struct {
        const char* name;
        std::size_t n;
        // Raw data counts only if its size is exactly n * 8 bytes. For n = 2, 16 bytes win over
        // the text, while 15, 17 or 0 bytes are ignored and the text is read.
        const char* rawFormat; // null: no raw data
        QByteArray raw;
        bool hasText;
        // A std::string built with a length keeps NUL bytes, so the reader sees what follows the
        // number instead of a string that ends there.
        std::string text;
        bool result;
        // Used only when result is true. After a failure the output must be untouched.
        std::vector<double> values;
    } cases[] = {
        {"comma, space and semicolon", 3, nullptr, {}, true, "1, 2;3", true, {1, 2, 3}},
        {"lines", 3, nullptr, {}, true, "1\n2\r\n3\n", true, {1, 2, 3}},
        {"tabs with spaces around", 3, nullptr, {}, true, "  1\t2\t3  ", true, {1, 2, 3}},
        {"four for three", 3, nullptr, {}, true, "1 2 3 4", false, {}},
        {"two for three", 3, nullptr, {}, true, "1 2", false, {}},
        {"decimal comma", 1, nullptr, {}, true, "1,5", false, {}},
        {"nan and -inf", 2, nullptr, {}, true, "nan -INF", true, {nan, -inf}},
        {"signs and exponent", 3, nullptr, {}, true, "+1 -2.5e1 .5", true, {1, -25, 0.5}},
        {"0x10", 1, nullptr, {}, true, "0x10", false, {}},
        {"1e999", 1, nullptr, {}, true, "1e999", true, {inf}},
        {"other character", 2, nullptr, {}, true, "1 x 2", false, {}},
        {"no text", 1, nullptr, {}, false, "", false, {}},
        {"n = 0 empty text", 0, nullptr, {}, true, "", true, {}},
        {"n = 0 separators", 0, nullptr, {}, true, " ;,\n", true, {}},
        {"n = 0 a number", 0, nullptr, {}, true, "1", false, {}},
        {"n = 0 no text", 0, "Ko::double[0]", QByteArray(), false, "", false, {}},
        {"NUL after a number", 1, nullptr, {}, true, std::string("5\0", 2), false, {}},
        {"NUL then a number", 2, nullptr, {}, true, std::string("5\0 6", 4), false, {}},
        {"invalid UTF-8",
         1,
         nullptr,
         {},
         true,
         "\xff\xfe"
         "1",
         false,
         {}},
        {"1 MB of separators", 1, nullptr, {}, true, mb + "42" + mb, true, {42}},
        {"100 000 numbers for three", 3, nullptr, {}, true, many, false, {}},
        {"raw of the right size",
         2,
         "Ko::double[2]",
         QByteArray("\0\0\0\0\0\0\xf0\x3f\0\0\0\0\0\0\0\x40", 16),
         true,
         "7 7",
         true,
         {1, 2}},
        {"raw one byte short", 2, "Ko::double[2]", QByteArray(15, '\0'), true, "7 8", true, {7, 8}},
        {"raw one byte long", 2, "Ko::double[2]", QByteArray(17, '\0'), true, "7 8", true, {7, 8}},
        {"raw empty", 2, "Ko::double[2]", QByteArray(), true, "7 8", true, {7, 8}},
        {"raw of 16 bytes for three", 3, "Ko::double[3]", QByteArray(16, '\0'), true, "1 2 3", true, {1, 2, 3}},
        {"count-less raw is not read", 2, "Ko::double[]", QByteArray(16, '\0'), true, "3 4", true, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (c.rawFormat) data.setData(QString::fromLatin1(c.rawFormat), c.raw);
        // Stored as raw bytes because setText takes a QString, which could not carry the invalid
        // UTF-8 case to the reader unchanged.
        if (c.hasText) data.setData(QStringLiteral("text/plain"), QByteArray(c.text.data(), int(c.text.size())));
        const double canary = -12345;
        // One element more than asked for, so that a write past n shows up. It also gives n = 0 a
        // valid pointer.
        std::vector<double> values(c.n + 1, canary);
        EXPECT_EQ(Ko::GUI::getFromMimeData(data, c.n, values.data()), c.result);
        for (std::size_t i = 0; i < c.n; ++i) {
            // A failed read may not leave partial results: for "1 2 3 4" read as three, all three
            // elements must still hold the canary.
            const double expected = c.result ? c.values[i] : canary;
            // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(values[i])) << i;
            else
                EXPECT_EQ(values[i], expected) << i;
        }
        EXPECT_EQ(values[c.n], canary);
    }
}

TEST(ValueArrayMime, FloatRawSizes) {
    const std::vector<float> three{1, 2, 3};
    // Three floats take 12 bytes. The other sizes are one byte short, one byte long and empty.
    for (int size : {11, 12, 13, 0}) {
        SCOPED_TRACE(size);
        QMimeData data;
        QByteArray raw = bytesOf(three);
        // Growing to 13 leaves the added byte's value open, which does not matter since that size
        // is refused as a whole.
        raw.resize(size);
        data.setData("Ko::float[3]", raw);
        data.setText(QStringLiteral("4 5 6"));
        float values[3] = {};
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, 3, values));
        // First elements differ between the sources, 1 in the raw data and 4 in the text, so one
        // value tells which was read.
        EXPECT_EQ(values[0], size == 12 ? 1 : 4);
    }
}

TEST(ValueArrayMime, FormatNames) {
    EXPECT_STREQ(Ko::GUI::TargetInt8, "Ko::int8");
    // %1 is the place where QString::arg puts the count, so a count of 3 gives "Ko::uint16[3]".
    // The names are compared literally because data is found only under exactly the name it was
    // stored with.
    EXPECT_STREQ(Ko::GUI::TargetMUInt16_1, "Ko::uint16[%1]");
    EXPECT_STREQ(Ko::GUI::TargetMInt64, "Ko::int64[]");
    EXPECT_STREQ(Ko::GUI::TargetFloat, "Ko::float");
    EXPECT_STREQ(Ko::GUI::TargetMDouble_1, "Ko::double[%1]");
}
