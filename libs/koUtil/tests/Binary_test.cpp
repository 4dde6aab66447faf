/*
 * Checks the byte-level helpers: fixed-width and compressed numbers, Base64 and bit operations.
 * The number encoders append to a buffer. The decoders take a buffer and an offset and return the
 * offset after the value, so calls chain by feeding each result into the next. Bad input raises an
 * error that carries an offset, which the tables compare as a plain number. The random tests use
 * fixed seeds, and each test builds its own data, so their order does not matter.
 */
#include <koUtil/Binary.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace Bin = Ko::Binary;

namespace {
using Bytes = std::vector<unsigned char>;

// Runs f and returns the offset of the Ko::ErrorBinaryDecode it raised, or -1.
template <class F>
int64_t failOffset(F&& f) {
    try {
        f();
    } catch (const Ko::ErrorBinaryDecode& e) {
        // The signed result leaves -1 free to mean success. An offset of 2^64 - 2 comes back as
        // -2, still distinct, but 2^64 - 1 would read as no failure. Other exception types pass
        // through and fail the test.
        return int64_t(e.offset);
    }
    return -1;
}

TEST(Binary, FixedWidthIsLittleEndian) {
    Bytes buf;
    Bin::encode(buf, uint16_t(0x0102));
    Bin::encode(buf, uint32_t(0x01020304));
    Bin::encode(buf, uint64_t(0x0102030405060708));
    Bin::encode(buf, 1.0f);
    Bin::encode(buf, -2.0);
    // The values start at offsets 0, 2, 6, 14 and 18 and fill 26 bytes with no padding between
    // them.
    const Bytes expected = {2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(buf, expected);

    uint16_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0;
    float f = 0;
    double d = 0;
    uint64_t off = Bin::decode(buf, 0, a);
    off = Bin::decode(buf, off, b);
    off = Bin::decode(buf, off, c);
    off = Bin::decode(buf, off, f);
    off = Bin::decode(buf, off, d);
    EXPECT_EQ(off, buf.size());
    EXPECT_EQ(a, 0x0102);
    EXPECT_EQ(b, 0x01020304u);
    EXPECT_EQ(c, 0x0102030405060708u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
}

TEST(Binary, RealsKeepTheirBits) {
    const double values[] = {-0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) {
        Bytes buf;
        Bin::encode(buf, v);
        // None of the tested values has the bits of 1.0, so a decode that stored nothing would be
        // noticed.
        double back = 1;
        Bin::decode(buf, 0, back);
        // Comparing with == would not do: a NaN differs from itself, and -0.0 equals 0.0 although
        // the sign bit differs.
        EXPECT_EQ(std::memcmp(&v, &back, sizeof v), 0);
    }
    const float nanF = -std::numeric_limits<float>::quiet_NaN();
    Bytes buf;
    Bin::encode(buf, nanF);
    float back = 0;
    Bin::decode(buf, 0, back);
    EXPECT_EQ(std::memcmp(&nanF, &back, sizeof back), 0);
}

TEST(Binary, ShortInputFailsWithItsOffset) {
    const Bytes buf = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        uint64_t offset;
        std::function<void()> f;
    };
    // Left without a value on purpose of the table, whose decodes must all fail; u16 and b are
    // read further down only after a decode that succeeds.
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    float f;
    double d;
    bool b;
    // The reported offset is where the value starts, not where the bytes run out: a u32 at 6 needs
    // bytes 6 to 9, byte 9 is missing, and the error says 6. A bool also fails inside the buffer
    // when its byte is neither 0 nor 1. For the offset near 2^64, adding the eight bytes wraps to
    // 6, so a check on the sum would miss it.
    const Case cases[] = {
        {"u16 one byte before the end", 8, [&] { Bin::decode(buf, 8, u16); }},
        {"u16 at the end", 9, [&] { Bin::decode(buf, 9, u16); }},
        {"u32", 6, [&] { Bin::decode(buf, 6, u32); }},
        {"u64", 2, [&] { Bin::decode(buf, 2, u64); }},
        {"float", 7, [&] { Bin::decode(buf, 7, f); }},
        {"double", 2, [&] { Bin::decode(buf, 2, d); }},
        {"bool at the end", 9, [&] { Bin::decode(buf, 9, b); }},
        {"bool byte 2", 1, [&] { Bin::decode(buf, 1, b); }},
        {"far beyond", 1000, [&] { Bin::decode(buf, 1000, u32); }},
        {"offset near 2^64", ~uint64_t(0) - 1, [&] { Bin::decode(buf, ~uint64_t(0) - 1, u64); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failOffset(c.f), int64_t(c.offset));
    }
    EXPECT_EQ(Bin::decode(buf, 7, u16), 9u); // the last two bytes still fit
    EXPECT_EQ(u16, 0x0908);
    const Bytes bools = {0, 1};
    EXPECT_EQ(Bin::decode(bools, 1, b), 2u);
    EXPECT_TRUE(b);
    Bin::decode(bools, 0, b);
    EXPECT_FALSE(b);
}

TEST(Binary, CompressedForms) {
    struct Case {
        uint64_t value;
        Bytes bytes;
    };
    // Seven bits go into each byte, lowest group first, and the high bit says that more follow.
    // 300 is 2 * 128 + 44, giving 0x2C | 0x80 = 0xAC and then 0x02. The neighbours 127 and 128,
    // and 16383 and 16384, sit on either side of a length change. Nine bytes carry 63 bits, so the
    // largest 64-bit value needs a tenth.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {0x100000000, {0x80, 0x80, 0x80, 0x80, 0x10}},
        {~uint64_t(0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes buf = {0xAA}; // encoders append
        Bin::encodeCompr(buf, c.value);
        EXPECT_EQ(Bytes(buf.begin() + 1, buf.end()), c.bytes);
        uint64_t v64 = 0;
        EXPECT_EQ(Bin::decodeCompr(buf, 1, v64), buf.size());
        EXPECT_EQ(v64, c.value);

        // A value that fits 32 bits must have the same bytes from both overloads.
        if (c.value <= 0xFFFFFFFF) {
            Bytes buf32;
            Bin::encodeCompr(buf32, uint32_t(c.value));
            EXPECT_EQ(buf32, c.bytes);
            uint32_t v32 = 0;
            EXPECT_EQ(Bin::decodeCompr(buf32, 0, v32), buf32.size());
            EXPECT_EQ(v32, c.value);
        }
    }
}

TEST(Binary, CompressedBadInput) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint64_t offset; // where the value starts
        // Two failures report different places. Input that ends too early gives the start of the
        // value. A value that still continues after the longest allowed form, five bytes here and
        // ten for 64 bits, gives the offset just past those bytes: starting at 1, the 32-bit
        // decode reports 1 + 5 = 6.
        int64_t fail32;  // expected failure offset, -1 when it decodes
        int64_t fail64;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0, 0},
        {"offset at the end", {0x05}, 1, 1, 1},
        {"0x80 as the last byte", {0x01, 0x80}, 1, 1, 1},
        {"cut after three bytes", {0x00, 0x00, 0xFF, 0xFF, 0xFF}, 2, 2, 2},
        {"five continuation bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 5, -1},
        {"ten continuation bytes", Bytes(10, 0x80), 0, 5, 10},
        {"nine continuation bytes", Bytes(9, 0x80), 0, 5, 0},
        {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 5, 10},
        {"over-long at an offset", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy, so that a read past the end is caught by ASan.
        const Bytes buf(c.bytes);
        uint32_t v32;
        uint64_t v64;
        EXPECT_EQ(failOffset([&] { Bin::decodeCompr(buf, c.offset, v32); }), c.fail32);
        EXPECT_EQ(failOffset([&] { Bin::decodeCompr(buf, c.offset, v64); }), c.fail64);
    }
}

// The fifth byte adds its seven bits at position 28, so three of them fall outside 32 bits. They
// are dropped without an error, since the byte has no continuation bit.
TEST(Binary, CompressedDropsBitsBeyondTheWidth) {
    const Bytes buf = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}; // 35 payload bits
    uint32_t v = 0;
    EXPECT_EQ(Bin::decodeCompr(buf, 0, v), 5u);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST(Binary, CompressedRandomRoundTrip) {
    std::mt19937_64 rng(12345);
    Bytes buf;
    std::vector<uint64_t> values;
    for (int i = 0; i < 2000; ++i) {
        // Shifting by 0 to 63 spreads the values over the encoded lengths; unshifted random
        // numbers would nearly all be long.
        const uint64_t v = rng() >> (rng() % 64);
        values.push_back(v);
        Bin::encodeCompr(buf, v);
        // Both widths alternate in one buffer, so a wrong returned offset would upset the values
        // after it.
        Bin::encodeCompr(buf, uint32_t(v));
    }
    uint64_t off = 0;
    for (uint64_t v : values) {
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        off = Bin::decodeCompr(buf, off, v64);
        off = Bin::decodeCompr(buf, off, v32);
        ASSERT_EQ(v64, v);
        ASSERT_EQ(v32, uint32_t(v));
    }
    EXPECT_EQ(off, buf.size());
}

// ---- Base64 -------------------------------------------------------------------------

std::string toB64(const std::string& data) {
    // Every started group of three bytes takes four characters. The filler '#' is outside the
    // Base64 alphabet, so a position left unwritten shows up in the comparison.
    std::string out(4 * ((data.size() + 2) / 3), '#');
    Ko::toBase64(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
    return out;
}

TEST(Base64, Encode) {
    EXPECT_EQ(toB64("Man"), "TWFu");
    EXPECT_EQ(toB64("Ma"), "TWE=");
    EXPECT_EQ(toB64("M"), "TQ==");
    EXPECT_EQ(toB64(""), "");
    // These 24 bits split into 62, 63, 62, 63, the two symbols that are neither letters nor
    // digits.
    EXPECT_EQ(toB64("\xFB\xFF\xBF"), "+/+/");
}

TEST(Base64, Decode) {
    struct Case {
        std::string text;
        std::string bytes;
        // How many characters were consumed when decoding stopped.
        size_t end;
    };
    // Decoding raises no error; it stops at a character it can't use and keeps the whole bytes
    // gathered so far. In "TW\nFu" two characters give twelve bits, hence one byte and an end of
    // 2. A lone "T" has six bits, so it yields nothing though it counts as consumed.
    const Case cases[] = {
        {"TWFu", "Man", 4},
        {"TWE=", "Ma", 4},
        {"TWE", "Ma", 3},
        {"TQ==", "M", 4},
        {"TQ=", "M", 3},
        {"TQ", "M", 2},
        {"T", "", 1},
        {"", "", 0},
        {"TWE=TWFu", "Ma", 3},
        {"TWFu=", "Man", 4},
        {"TWFu\nTWFu", "Man", 4},
        {"TW\nFu", "M", 2},
        {" TWFu", "", 0},
        {"TWFuTQ=x", "ManM", 7},
        {"TQ=x", "M", 3},
        {"TWE==", "Ma", 3},
        {"+/+/", "\xFB\xFF\xBF", 4},
        {"TWF-", "Ma", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // exact-size input and output
        std::unique_ptr<char[]> in(new char[c.text.size() + 1]);
        std::memcpy(in.get(), c.text.data(), c.text.size());
        std::vector<unsigned char> out(c.text.size());
        const char* end = nullptr;
        const size_t n = Ko::fromBase64(in.get(), c.text.size(), out.data(), end);
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes);
        EXPECT_EQ(end - in.get(), std::ptrdiff_t(c.end));
    }
}

TEST(Base64, RoundTripInPlace) {
    std::mt19937 rng(7);
    for (size_t len = 0; len < 40; ++len) {
        std::string data(len, '\0');
        for (char& ch : data) ch = char(rng());
        std::string text = toB64(data);
        const char* end = nullptr;
        // The output overwrites its own input. This can work because four characters are read for
        // every three bytes written.
        const size_t n = Ko::fromBase64(text.data(), text.size(), reinterpret_cast<unsigned char*>(text.data()), end);
        EXPECT_EQ(end, text.data() + text.size());
        EXPECT_EQ(text.substr(0, n), data) << len;
    }
}

// ---- bits ---------------------------------------------------------------------------------

TEST(Bits, MasksAndPowers) {
    EXPECT_EQ(Ko::ceilPow2(uint32_t(1)), 1u);
    EXPECT_EQ(Ko::ceilPow2(uint32_t(5)), 8u);
    EXPECT_EQ(Ko::ceilPow2(uint32_t(8)), 8u);
    EXPECT_EQ(Ko::ceilPow2(uint32_t(0)), 0u);
    EXPECT_EQ(Ko::ceilPow2(uint32_t(0x80000000)), 0x80000000u);
    // The next power, 2^32, does not fit, so the result is 0, the same as for an input of 0.
    EXPECT_EQ(Ko::ceilPow2(uint32_t(0x80000001)), 0u);
    EXPECT_EQ(Ko::ceilPow2(uint64_t(0x100000001)), 0x200000000u);
    EXPECT_EQ(Ko::ceilPow2(~uint64_t(0)), 0u);
    // Sets every bit up to the highest one in use: 5 gives 7, and an exact power such as 8 gives
    // 15, not 7.
    EXPECT_EQ(Ko::bitMask(uint32_t(5)), 7u);
    EXPECT_EQ(Ko::bitMask(uint32_t(8)), 15u);
    EXPECT_EQ(Ko::bitMask(uint32_t(0)), 0u);
    EXPECT_EQ(Ko::bitMask(uint64_t(1) << 40), (uint64_t(1) << 41) - 1);
}

TEST(Bits, Set) {
    unsigned char buf[3] = {0, 0, 0};
    // Ten bits from bit 3, counting from the lowest bit of each byte: bits 3 to 7 of the first
    // byte, then 0 to 4 of the second.
    Ko::Bits::set(buf, 3, 1, 10);
    EXPECT_EQ(buf[0], 0xF8);
    EXPECT_EQ(buf[1], 0x1F);
    EXPECT_EQ(buf[2], 0x00);
    unsigned char ones[3] = {0xFF, 0xFF, 0xFF};
    Ko::Bits::set(ones, 5, 2, 13); // only the lowest bit of the value counts
    EXPECT_EQ(ones[0], 0x1F);
    EXPECT_EQ(ones[1], 0x00);
    EXPECT_EQ(ones[2], 0xFC);
    // Clears bits 1 and 2 of 0x1F, which leaves 0x19.
    Ko::Bits::set(ones, 1, 0, 2); // inside one byte
    EXPECT_EQ(ones[0], 0x19);
}

// Bit-by-bit reference for Bits::copy.
bool getBit(const unsigned char* p, uint64_t i) { return (p[i / 8] >> (i % 8)) & 1; }

TEST(Bits, CopyMatchesBitByBit) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        unsigned char src[12], dst[12], ref[12];
        for (int i = 0; i < 12; ++i) {
            src[i] = static_cast<unsigned char>(rng());
            // Both targets start with the same random bytes, so the final comparison also catches
            // changes outside the copied range.
            dst[i] = ref[i] = static_cast<unsigned char>(rng());
        }
        const unsigned srcBit = rng() % 8, dstBit = rng() % 8;
        // At most 80 bits, which with a start bit of up to 7 stays inside the 96 bits of each
        // array.
        const uint64_t count = rng() % (8 * 11 - 7);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t d = dstBit + i;
            ref[d / 8] =
                static_cast<unsigned char>((ref[d / 8] & ~(1u << (d % 8))) | (getBit(src, srcBit + i) << (d % 8)));
        }
        Ko::Bits::copy(dst, dstBit, src, srcBit, count);
        ASSERT_EQ(std::memcmp(dst, ref, sizeof dst), 0) << srcBit << ' ' << dstBit << ' ' << count;
    }
}

} // namespace
