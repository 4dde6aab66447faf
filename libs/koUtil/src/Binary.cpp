/*
 * Signals decode and patch errors, decodes a bool, converts Base64 both ways, and copies or fills
 * runs of bits that may begin and end inside a byte. The Base64 decoding table is computed at
 * compile time from the encoding alphabet, so the two directions cannot disagree. The bit
 * functions count bits from the low end of each byte and write partial bytes through one masking
 * helper, which keeps the neighbouring bits. Output goes to raw pointers without a size check, so
 * the caller provides the room.
 */
#include <koUtil/Binary.h>

#include <koUtil/BinaryDecoder.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Error.h>

#include <algorithm>
#include <array>

namespace Ko {

namespace Binary {

void detail::throwDecode(uint64_t offset) { throw ErrorBinaryDecode(offset); }

// A 4-byte field in 10 bytes gives an upper limit of 6; a buffer shorter than the field gives 0,
// because the unsigned difference would wrap.
void detail::throwPatch(std::uint64_t offset, std::size_t width, std::uint64_t size) {
    // The last offset at which a field of this width still fits.
    throw ErrorOutOfRange(offset, 0, size >= width ? size - width : 0);
}

uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, bool& v) {
    // The bounds test must come first, as it guards the read of buf[offset]. A byte above 1 is
    // refused, and v is then left unchanged.
    if (offset >= buf.size() || buf[offset] > 1) detail::throwDecode(offset);
    v = buf[offset] != 0;
    return offset + 1;
}

} // namespace Binary

namespace {

constexpr char base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each character, -1 for everything outside the alphabet (the
// pad character included).
constexpr std::array<signed char, 256> base64Values = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(base64Chars[i])] = static_cast<signed char>(i);
    return t;
}();

// Where char is signed, bytes from 0x80 up would index below the table without the cast.
inline int base64Value(char c) { return base64Values[static_cast<unsigned char>(c)]; }

inline unsigned lowMask(unsigned n) { return (1u << n) - 1u; } // n <= 8

// Writes the n low bits of bits into *dst from bit dstBit upward.
inline void putBits(unsigned char* dst, unsigned dstBit, unsigned bits, unsigned n) {
    // For dstBit 3 and n 2 the mask is 0b11000, so the other six bits of *dst survive. dstBit + n
    // must not exceed 8: the cast drops higher bits.
    const unsigned mask = lowMask(n) << dstBit;
    *dst = static_cast<unsigned char>((*dst & ~mask) | ((bits << dstBit) & mask));
}

} // namespace

// Writes 4 characters for every started group of 3 bytes and no terminating null. The single byte
// 0x4D gives "TQ==".
void toBase64(const unsigned char* data, size_t n, char* out) {
    size_t i = 0;
    for (; n - i >= 3; i += 3) {
        const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        *out++ = base64Chars[b0 >> 2];
        *out++ = base64Chars[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = base64Chars[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = base64Chars[b2 & 63];
    }
    if (n - i == 1) {
        const unsigned b0 = data[i];
        *out++ = base64Chars[b0 >> 2];
        *out++ = base64Chars[(b0 & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        const unsigned b0 = data[i], b1 = data[i + 1];
        *out++ = base64Chars[b0 >> 2];
        *out++ = base64Chars[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = base64Chars[(b1 & 15) << 2];
        *out++ = '=';
    }
}

// Returns the number of bytes written and sets end to the first character not consumed; bytes
// completed before a bad character stay in out. "TWE=" gives 2 bytes with end after the pad.
size_t fromBase64(const char* text, size_t n, unsigned char* out, const char*& end) {
    // Each byte is written only after the character completing it was read,
    // and the output index always stays behind the input index: decoding in
    // place is safe.
    size_t w = 0;
    size_t i = 0;
    end = text;
    if (n == 0) return 0;
    auto stop = [&](size_t at) {
        end = text + at;
        return w;
    };

    // For n = 8 this is 1: the last four characters are left to the code below, since a pad inside
    // the loop stops the decoding. n = 0 had to return earlier, or n - 1 would wrap.
    const size_t fullGroups = (n - 1) / 4; // the groups followed by more text
    for (size_t g = 0; g < fullGroups; ++g, i += 4) {
        const int a = base64Value(text[i]);
        if (a < 0) return stop(i);
        const int b = base64Value(text[i + 1]);
        if (b < 0) return stop(i + 1);
        out[w++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        const int c = base64Value(text[i + 2]);
        if (c < 0) return stop(i + 2);
        out[w++] = static_cast<unsigned char>(((b << 4) | (c >> 2)) & 0xFF);
        const int d = base64Value(text[i + 3]);
        if (d < 0) return stop(i + 3);
        out[w++] = static_cast<unsigned char>(((c << 6) | d) & 0xFF);
    }

    // The last group: 1 to 4 characters, "=" allowed as third and fourth.
    const size_t r = n - i;
    const int a = base64Value(text[i]);
    if (a < 0) return stop(i);
    ++i;
    // A lone last character is consumed, but its 6 bits make no byte.
    if (r == 1) return stop(i);
    const int b = base64Value(text[i]);
    if (b < 0) return stop(i);
    out[w++] = static_cast<unsigned char>((a << 2) | (b >> 4));
    ++i;
    if (r == 2) return stop(i);
    if (text[i] == '=') {
        ++i;
        if (r == 4 && text[i] == '=') ++i;
        return stop(i);
    }
    const int c = base64Value(text[i]);
    if (c < 0) return stop(i);
    out[w++] = static_cast<unsigned char>(((b << 4) | (c >> 2)) & 0xFF);
    ++i;
    if (r == 3) return stop(i);
    if (text[i] == '=') return stop(i + 1);
    const int d = base64Value(text[i]);
    if (d < 0) return stop(i);
    out[w++] = static_cast<unsigned char>(((c << 6) | d) & 0xFF);
    return stop(i + 1);
}

namespace Bits {

// Both bit offsets must be 0 to 7.
void copy(unsigned char* dst, unsigned dstBit, const unsigned char* src, unsigned srcBit, uint64_t count) {
    if (count == 0) return;
    if (dstBit == srcBit) {
        // Equal offsets allow whole bytes to be moved: 20 bits from bit 3 go as 5 bits, one byte
        // and 7 bits.
        if (dstBit != 0) {
            const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, 8 - dstBit));
            putBits(dst, dstBit, *src >> srcBit, n);
            ++dst;
            ++src;
            count -= n;
        }
        const size_t whole = static_cast<size_t>(count / 8);
        if (whole) std::memmove(dst, src, whole);
        dst += whole;
        src += whole;
        // *src is read only when bits remain, so nothing past the run's last byte is touched.
        if (const unsigned rest = count % 8) putBits(dst, 0, *src, rest);
        return;
    }
    while (count) {
        // Each step ends at the nearer byte boundary of the two sides. With srcBit 6, dstBit 1 and
        // count 10, the steps are 2, 5 and 3 bits.
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(std::min(8 - srcBit, 8 - dstBit), count));
        putBits(dst, dstBit, (*src >> srcBit) & lowMask(n), n);
        srcBit += n;
        dstBit += n;
        if (srcBit == 8) {
            srcBit = 0;
            ++src;
        }
        if (dstBit == 8) {
            dstBit = 0;
            ++dst;
        }
        count -= n;
    }
}

void set(unsigned char* dst, unsigned dstBit, unsigned char value, uint64_t count) {
    if (count == 0) return;
    // Only the lowest bit of value counts, so 2 fills with zeros.
    const unsigned bits = (value & 1) ? 0xFFu : 0u;
    if (dstBit != 0) {
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, 8 - dstBit));
        putBits(dst, dstBit, bits, n);
        ++dst;
        count -= n;
    }
    const size_t whole = static_cast<size_t>(count / 8);
    if (whole) std::memset(dst, static_cast<int>(bits), whole);
    dst += whole;
    if (const unsigned rest = count % 8) putBits(dst, 0, bits, rest);
}

} // namespace Bits

} // namespace Ko
