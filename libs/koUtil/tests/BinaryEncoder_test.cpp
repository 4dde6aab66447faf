// The byte encoder: the bytes of every overload, and patching the fixed-width
// fields it hands out.
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace {

using Encoder = Ko::Binary::EncoderT<1>;
using Bytes = std::vector<unsigned char>;

// A plain char has no defined sign: it must name its width to be written.
template <class T>
concept Encodable = requires(Encoder e, T v) {
    // Well formed when some encode overload accepts a T, so the asserts below test overload
    // resolution at compile time and run no code.
    e.encode(v);
};
// In C++ char is a type apart from signed char and unsigned char. If an overload or an implicit
// conversion ever made it acceptable, this line would stop the build.
static_assert(!Encodable<char>);
static_assert(Encodable<std::int8_t> && Encodable<std::uint8_t>);

struct EncodeCase {
    const char* what;
    std::function<void(Encoder&)> write;
    Bytes bytes;
};

// The table pins the wire format. 8-bit and 16-bit integers and reals keep their fixed width, low
// byte first. 32-bit and 64-bit integers take seven bits per byte, and signed ones are first
// folded so that small magnitudes stay short: -1 becomes 1, 1 becomes 2, and INT32_MIN becomes
// 0xFFFFFFFF, which needs five bytes. Strings start with their length and have no closing zero.
TEST(BinaryEncoder, EveryOverloadWritesItsForm) {
    const std::string text = "ab";
    const EncodeCase cases[] = {
        {"bool false", [](Encoder& e) { e.encode(false); }, {0x00}},
        {"bool true", [](Encoder& e) { e.encode(true); }, {0x01}},
        {"int8_t -1", [](Encoder& e) { e.encode(std::int8_t(-1)); }, {0xFF}},
        {"uint8_t 200", [](Encoder& e) { e.encode(std::uint8_t(200)); }, {0xC8}},
        {"uint16_t 0x1234", [](Encoder& e) { e.encode(std::uint16_t(0x1234)); }, {0x34, 0x12}},
        {"int16_t -2", [](Encoder& e) { e.encode(std::int16_t(-2)); }, {0xFE, 0xFF}},
        {"int32_t -1", [](Encoder& e) { e.encode(std::int32_t(-1)); }, {0x01}},
        {"int32_t 1", [](Encoder& e) { e.encode(std::int32_t(1)); }, {0x02}},
        {"int32_t min", [](Encoder& e) { e.encode(INT32_MIN); }, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"uint32_t 300", [](Encoder& e) { e.encode(std::uint32_t(300)); }, {0xAC, 0x02}},
        {"int64_t -1", [](Encoder& e) { e.encode(std::int64_t(-1)); }, {0x01}},
        {"uint64_t 2^63",
         [](Encoder& e) { e.encode(std::uint64_t(1) << 63); },
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"float 1", [](Encoder& e) { e.encode(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        {"double -2", [](Encoder& e) { e.encode(-2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"pointer and size", [](Encoder& e) { e.encode("abc", 2); }, {0x02, 'a', 'b'}},
        {"pointer and size with a zero", [](Encoder& e) { e.encode("a\0b", 3); }, {0x03, 'a', 0x00, 'b'}},
        {"pointer", [](Encoder& e) { e.encode("abc"); }, {0x03, 'a', 'b', 'c'}},
        {"empty pointer", [](Encoder& e) { e.encode(""); }, {0x00}},
        {"string", [&](Encoder& e) { e.encode(text); }, {0x02, 'a', 'b'}},
        {"empty string", [](Encoder& e) { e.encode(std::string()); }, {0x00}},
    };
    for (const EncodeCase& c : cases) {
        Encoder e;
        e.getBuffer().push_back(0x55); // appends, never rewrites
        c.write(e);
        Bytes expected{0x55};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(e.getBuffer(), expected) << c.what;
        EXPECT_EQ(e.getBufferSize(), expected.size()) << c.what;
    }
}

TEST(BinaryEncoder, FixedFieldsArePatchedInPlace) {
    Encoder e;
    e.encode(std::uint8_t(7));
    // Each of these appends a placeholder of its width and returns the offset where it starts: 1,
    // then 1 + 2 = 3, then 3 + 4 = 7.
    const std::uint64_t at2 = e.encode2(0);
    const std::uint64_t at4 = e.encode4(0);
    const std::uint64_t at8 = e.encode8(0);
    // The 8-byte field ends at 15 and this value takes one byte, so the buffer holds 16. It also
    // shows that later patches leave the byte behind the fields alone.
    e.encode(std::uint32_t(1));
    EXPECT_EQ(at2, 1u);
    EXPECT_EQ(at4, 3u);
    EXPECT_EQ(at8, 7u);
    ASSERT_EQ(e.getBufferSize(), 16u);

    e.patch(at2, std::uint16_t(0x0102));
    e.patch(at4, std::uint32_t(0x03040506));
    e.patch(at8, std::uint64_t(0x0708090A0B0C0D0E));
    const Bytes expected = {7, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07, 1};
    EXPECT_EQ(e.getBuffer(), expected);

    // A field that would reach past the end changes nothing.
    EXPECT_THROW(e.patch(15, std::uint16_t(1)), Ko::ErrorOutOfRange);
    // Bytes 9 to 16 would be needed, one more than the buffer has.
    EXPECT_THROW(e.patch(9, std::uint64_t(1)), Ko::ErrorOutOfRange);
    // The offset plus four wraps round to 3, so a bounds check on that sum would wrongly let this
    // through.
    EXPECT_THROW(e.patch(~std::uint64_t(0), std::uint32_t(1)), Ko::ErrorOutOfRange);
    EXPECT_EQ(e.getBuffer(), expected);
    // Offset 8 plus eight bytes ends exactly at 16, the last position that fits, and patching does
    // not grow the buffer.
    e.patch(8, std::uint64_t(0));
    EXPECT_EQ(e.getBufferSize(), 16u);
}

} // namespace
