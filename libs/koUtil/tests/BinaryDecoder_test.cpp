// The byte decoder: what each overload reads, where reads fail and what a
// failed read leaves.
#include <koUtil/BinaryDecoder.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

using Decoder = Ko::Binary::DecoderT<1>;
using Bytes = std::vector<unsigned char>;

// True when decode accepts a variable of type T, which lets the set of overloads be tested at
// compile time.
template <class T>
concept Decodable = requires(Decoder d, T& v) {
    d.decode(v);
};
// char is a type of its own, distinct from both int8_t and uint8_t, so a call with it must fail to
// compile instead of picking one of them.
static_assert(!Decodable<char>);
static_assert(Decodable<std::int8_t> && Decodable<std::uint8_t> && Decodable<Ko::Bool>);

// T appears only in the result, so callers must name it, and that choice selects the decode
// overload.
template <class T>
T read(Decoder& d) {
    T v{};
    d.decode(v);
    return v;
}

// One successful read. Holding the value as text lets a single table cover all result types;
// offsAfter counts from the start of the buffer, where each of these reads begins.
struct ReadCase {
    const char* what;
    Bytes bytes;
    std::function<std::string(Decoder&)> read; // the value as text
    std::string value;
    std::uint64_t offsAfter;
};

// The bytes are written out by hand, so the format is tested without the encoder. Varints carry
// seven bits a byte, lowest first: AC 02 is 44 + (2 << 7) = 300. Zigzag puts the sign in the
// lowest bit: 3 is odd and gives -(3 + 1) / 2 = -2, while 4 gives 2. Fixed sizes are
// little-endian: 34 12 is 0x1234 = 4660.
TEST(BinaryDecoder, ReadsEveryForm) {
    // to_string promotes the 8-bit types to int, so they come out as numbers and not as
    // characters.
    const auto num = [](auto v) { return std::to_string(v); };
    const ReadCase cases[] = {
        {"bool 1", {1}, [&](Decoder& d) { return num(read<bool>(d)); }, "1", 1},
        {"Ko::Bool 0", {0}, [&](Decoder& d) { return num(bool(read<Ko::Bool>(d))); }, "0", 1},
        {"int8", {0xFE}, [&](Decoder& d) { return num(read<std::int8_t>(d)); }, "-2", 1},
        {"uint8", {0xFE}, [&](Decoder& d) { return num(read<std::uint8_t>(d)); }, "254", 1},
        {"int16", {0xFF, 0xFF}, [&](Decoder& d) { return num(read<std::int16_t>(d)); }, "-1", 2},
        {"uint16", {0x34, 0x12}, [&](Decoder& d) { return num(read<std::uint16_t>(d)); }, "4660", 2},
        {"varint 300", {0xAC, 0x02}, [&](Decoder& d) { return num(read<std::uint32_t>(d)); }, "300", 2},
        {"largest varint32",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         [&](Decoder& d) { return num(read<std::uint32_t>(d)); },
         "4294967295",
         5},
        {"zigzag 03", {0x03}, [&](Decoder& d) { return num(read<std::int32_t>(d)); }, "-2", 1},
        {"zigzag 04", {0x04}, [&](Decoder& d) { return num(read<std::int32_t>(d)); }, "2", 1},
        {"zigzag32 lowest",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
         [&](Decoder& d) { return num(read<std::int32_t>(d)); },
         "-2147483648",
         5},
        {"varint64",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         [&](Decoder& d) { return num(read<std::uint64_t>(d)); },
         "18446744073709551615",
         10},
        {"zigzag64 01", {0x01}, [&](Decoder& d) { return num(read<std::int64_t>(d)); }, "-1", 1},
        {"float", {0x00, 0x00, 0xC0, 0x3F}, [&](Decoder& d) { return num(read<float>(d)); }, num(1.5f), 4},
        {"double", {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, [&](Decoder& d) { return num(read<double>(d)); }, num(-1.5), 8},
        {"empty string", {0x00, 0x41}, [&](Decoder& d) { return "[" + read<std::string>(d) + "]"; }, "[]", 1},
        {"string",
         {0x02, 0x41, 0x00, 0x42},
         [&](Decoder& d) { return read<std::string>(d); },
         std::string("A\0", 2),
         3},
        {"decode2", {0x01, 0x02, 0x03}, [&](Decoder& d) { return num(d.decode2()); }, "513", 2},
        {"decode4", {0x01, 0, 0, 0x80}, [&](Decoder& d) { return num(d.decode4()); }, "2147483649", 4},
        {"decode8", {1, 0, 0, 0, 0, 0, 0, 0}, [&](Decoder& d) { return num(d.decode8()); }, "1", 8},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d(c.bytes);
        EXPECT_EQ(c.read(d), c.value);
        // Shows that a read takes its own bytes and no more: "string" has the length 2, so it ends
        // at offset 3 and leaves the 0x42 unread.
        EXPECT_EQ(d.getOffs(), c.offsAfter);
    }
}

// One failing read that begins at start. errorOffs is the offset the exception must carry, counted
// from the start of the buffer and not from start.
struct FailCase {
    const char* what;
    Bytes bytes;
    std::uint64_t start;
    std::function<void(Decoder&)> read;
    std::uint64_t errorOffs;
};

// Most failures report where the value began, even a string whose length was readable but whose
// text is cut. Varints that run too long report the offset behind the last byte allowed instead: 1
// + 5 = 6 for 32 bits, 0 + 10 = 10 for 64 bits.
TEST(BinaryDecoder, FailedReadsReportTheirOffsetAndKeepThePosition) {
    // The byte in front is filler: with the read starting at 1, an offset counted from the read
    // (5) can be told from one counted from the buffer (6).
    const Bytes sixBytes = {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The string of 2^64 - 1 bytes guards the bounds test against wrapping: its text would begin
    // at offset 10, and 10 + 2^64 - 1 wraps to 9, which lies inside the 11 bytes. The last case
    // starts beyond the buffer, which only the read reports, not the constructor.
    const FailCase cases[] = {
        {"empty", {}, 0, [](Decoder& d) { read<std::uint8_t>(d); }, 0},
        {"bool 2", {0x00, 0x02}, 1, [](Decoder& d) { read<bool>(d); }, 1},
        {"Ko::Bool 0xFF", {0xFF}, 0, [](Decoder& d) { read<Ko::Bool>(d); }, 0},
        {"int16 cut", {0x00, 0x01}, 1, [](Decoder& d) { read<std::int16_t>(d); }, 1},
        {"varint cut", {0x00, 0x80, 0x80}, 1, [](Decoder& d) { read<std::uint32_t>(d); }, 1},
        // The fifth byte still announces another: the sixth is never read.
        {"varint32 of six bytes", sixBytes, 1, [](Decoder& d) { read<std::uint32_t>(d); }, 6},
        {"zigzag32 of six bytes", sixBytes, 1, [](Decoder& d) { read<std::int32_t>(d); }, 6},
        {"varint64 of eleven bytes", Bytes(11, 0xFF), 0, [](Decoder& d) { read<std::uint64_t>(d); }, 10},
        {"float cut", {0, 0, 0}, 0, [](Decoder& d) { read<float>(d); }, 0},
        {"double cut", {0, 0, 0, 0, 0, 0, 0}, 0, [](Decoder& d) { read<double>(d); }, 0},
        {"decode4 with 3 left", {9, 1, 2, 3}, 1, [](Decoder& d) { d.decode4(); }, 1},
        {"decode8 cut", {1, 2}, 0, [](Decoder& d) { d.decode8(); }, 0},
        {"string longer than the rest", {0x00, 0x03, 0x41, 0x42}, 1, [](Decoder& d) { read<std::string>(d); }, 1},
        {"string of 2^64 - 1 bytes",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x41},
         0,
         [](Decoder& d) { read<std::string>(d); },
         0},
        {"reading past the end", {0x01}, 5, [](Decoder& d) { read<std::uint8_t>(d); }, 5},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d(c.bytes, c.start);
        // A read that throws nothing is recorded without leaving the loop, so the remaining cases
        // still run.
        try {
            c.read(d);
            ADD_FAILURE() << "no error";
        } catch (const Ko::ErrorBinaryDecode& e) {
            EXPECT_EQ(e.offset, c.errorOffs);
        }
        // Must hold also where the error offset lies further on, so a caller can retry or report
        // from the start of the value.
        EXPECT_EQ(d.getOffs(), c.start);
    }
}

TEST(BinaryDecoder, BuffersAndOffsets) {
    Decoder d(Bytes{1, 2, 3}, 2);
    EXPECT_EQ(d.getOffs(), 2u); // the constructor honours its offset
    EXPECT_EQ(read<std::uint8_t>(d), 3);

    // Buffer and position are replaced together: the next read gives the second byte of the new
    // buffer, whatever was read before.
    d.setBuffer(Bytes{7, 8}, 1);
    EXPECT_EQ(d.getBufferSize(), 2u);
    EXPECT_EQ(read<std::uint8_t>(d), 8);

    Bytes frame = {5, 6, 7};
    // Taken before the swap, because a vector's storage keeps its address when swapped. Finding
    // the same address in the decoder at the end shows that the bytes were never copied.
    const unsigned char* data = frame.data();
    d.swapBuffers(frame);
    EXPECT_EQ(d.getOffs(), 0u);
    EXPECT_EQ(frame, (Bytes{7, 8})); // the previous buffer comes back
    EXPECT_EQ(read<std::uint8_t>(d), 5);
    EXPECT_EQ(d.getBytesLeft(), 2u);

    // Swapping with its own buffer rewinds only; nothing is copied.
    struct Open : Decoder {
        using Decoder::buf_;
    };
    Open& open = static_cast<Open&>(d);
    open.swapBuffers(open.buf_);
    EXPECT_EQ(open.getOffs(), 0u);
    EXPECT_EQ(open.buf_.data(), data);
    EXPECT_EQ(read<std::uint8_t>(open), 5);
}

// The encoded bytes carry no type marks, so the reads must follow the writes in the same order and
// with the same types.
TEST(BinaryDecoder, ReadsBackWhatTheEncoderWrote) {
    Ko::Binary::EncoderT<1> e;
    e.encode(true);
    e.encode(std::int8_t(-100));
    e.encode(std::int16_t(-30000));
    // The limits exercise the longest forms: in zigzag this one becomes 0xFFFFFFFF, which needs
    // five bytes, and the 64-bit values below need ten.
    e.encode(std::int32_t(std::numeric_limits<std::int32_t>::min()));
    e.encode(std::uint32_t(0x80000000u));
    e.encode(std::int64_t(std::numeric_limits<std::int64_t>::max()));
    e.encode(std::uint64_t(1) << 63);
    e.encode(std::numeric_limits<float>::quiet_NaN());
    e.encode(-0.0);
    e.encode(std::string("trace"));
    e.encode4(42);

    Decoder d;
    // Exchanges buffers with the encoder, so all encoding has to be finished before this.
    d.swapBuffers(e.getBuffer());
    EXPECT_TRUE(read<bool>(d));
    EXPECT_EQ(read<std::int8_t>(d), -100);
    EXPECT_EQ(read<std::int16_t>(d), -30000);
    EXPECT_EQ(read<std::int32_t>(d), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(read<std::uint32_t>(d), 0x80000000u);
    EXPECT_EQ(read<std::int64_t>(d), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(read<std::uint64_t>(d), std::uint64_t(1) << 63);
    // NaN equals nothing, itself included, and -0.0 equals 0.0, so these two are tested by
    // property and not by comparison.
    EXPECT_TRUE(std::isnan(read<float>(d)));
    EXPECT_TRUE(std::signbit(read<double>(d)));
    EXPECT_EQ(read<std::string>(d), "trace");
    EXPECT_EQ(d.decode4(), 42u);
    // With nothing left over, the encoder wrote no byte that the decoder did not account for.
    EXPECT_EQ(d.getBytesLeft(), 0u);
}

} // namespace
