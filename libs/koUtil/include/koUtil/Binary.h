// The byte codec of the system's compact formats (trace files above all):
// little-endian fixed-width fields and compressed integers appended to a
// growable byte buffer and read back at a byte offset, the Base64 text form of
// byte data, and bit-level helpers.
//
// Every encoded form here is part of stored files. Decoders read in place,
// never past the end of the buffer, and raise Ko::ErrorBinaryDecode with an
// offset on short or malformed input; the buffer is never changed by them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the byte codec copies values in the machine's own byte order");

namespace Ko {

namespace Binary {

namespace detail {

/// Raises Ko::ErrorBinaryDecode with the offset (kept out of line, so that
/// the inline decoders stay small).
[[noreturn]] void throwDecode(uint64_t offset);

template <class T>
inline void appendRaw(std::vector<unsigned char>& buf, T v) {
    const size_t old = buf.size();
    buf.resize(old + sizeof(T));
    std::memcpy(buf.data() + old, &v, sizeof(T));
}

template <class T>
inline uint64_t readRaw(const std::vector<unsigned char>& buf, uint64_t offset, T& v) {
    const uint64_t size = buf.size();
    if (offset > size || size - offset < sizeof(T)) throwDecode(offset);
    std::memcpy(&v, buf.data() + offset, sizeof(T));
    return offset + sizeof(T);
}

/// Compressed integer of type T, at most maxBytes long. The first byte was
/// tested by the caller.
template <class T, unsigned maxBytes>
inline uint64_t readCompr(const std::vector<unsigned char>& buf, uint64_t offset, T& v) {
    const uint64_t size = buf.size();
    if (offset >= size) throwDecode(offset);
    const unsigned char* p = buf.data() + offset;
    T r = p[0];
    if (r < 0x80) {
        v = r;
        return offset + 1;
    }
    r &= 0x7F;
    const uint64_t avail = size - offset;
    if (avail >= maxBytes) { // the whole value is inside: no test per byte
        for (unsigned i = 1; i < maxBytes; ++i) {
            T const b = p[i];
            r |= (b & 0x7F) << (7 * i); // payload bits beyond T are dropped
            if (b < 0x80) {
                v = r;
                return offset + i + 1;
            }
        }
    } else {
        for (unsigned i = 1; i < maxBytes; ++i) {
            if (i >= avail) throwDecode(offset);
            T const b = p[i];
            r |= (b & 0x7F) << (7 * i);
            if (b < 0x80) {
                v = r;
                return offset + i + 1;
            }
        }
    }
    throwDecode(offset + maxBytes);
}

/// Byte by byte: push_back stays inline and grows the buffer geometrically,
/// where a range insert becomes an out-of-line call per value.
template <class T>
inline void appendCompr(std::vector<unsigned char>& buf, T v) {
    while (v > 127) {
        buf.push_back(static_cast<unsigned char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    buf.push_back(static_cast<unsigned char>(v));
}

} // namespace detail

/// The compressed forms written at `p`, which must have room for them (5
/// bytes for a 32-bit value, 10 for a 64-bit one); each returns the byte
/// after the value.
template <class T>
inline unsigned char* writeCompr(unsigned char* p, T v) noexcept {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>);
    while (v > 127) {
        *p++ = static_cast<unsigned char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<unsigned char>(v);
    return p;
}

// ---- encoders: append to buf, fail only for lack of memory -----------------

inline void encode(std::vector<unsigned char>& buf, uint16_t v) { detail::appendRaw(buf, v); }
inline void encode(std::vector<unsigned char>& buf, uint32_t v) { detail::appendRaw(buf, v); }
inline void encode(std::vector<unsigned char>& buf, uint64_t v) { detail::appendRaw(buf, v); }
/// The bits of the value as they are: NaN, infinity and signed zero are kept.
inline void encode(std::vector<unsigned char>& buf, float v) { detail::appendRaw(buf, v); }
inline void encode(std::vector<unsigned char>& buf, double v) { detail::appendRaw(buf, v); }

/// 7-bit groups, least significant first, 0x80 on every byte but the last:
/// 1 to 5 bytes (0 is 00, 128 is 80 01, 300 is AC 02).
inline void encodeCompr(std::vector<unsigned char>& buf, uint32_t v) { detail::appendCompr(buf, v); }
/// 1 to 10 bytes.
inline void encodeCompr(std::vector<unsigned char>& buf, uint64_t v) { detail::appendCompr(buf, v); }

// ---- decoders: read at offset, return the offset after the value ---------------

/// One byte, 0 or 1; any other byte fails with its offset.
uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, bool& v);
inline uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, uint16_t& v) {
    return detail::readRaw(buf, offset, v);
}
inline uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, uint32_t& v) {
    return detail::readRaw(buf, offset, v);
}
inline uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, uint64_t& v) {
    return detail::readRaw(buf, offset, v);
}
inline uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, float& v) {
    return detail::readRaw(buf, offset, v);
}
inline uint64_t decode(const std::vector<unsigned char>& buf, uint64_t offset, double& v) {
    return detail::readRaw(buf, offset, v);
}

/// Fails with the offset of the value when the buffer ends inside it, and with
/// offset + 5 when the fifth byte still announces another one.
inline uint64_t decodeCompr(const std::vector<unsigned char>& buf, uint64_t offset, uint32_t& v) {
    return detail::readCompr<uint32_t, 5>(buf, offset, v);
}
/// The same with at most 10 bytes (offset + 10 for an over-long value).
inline uint64_t decodeCompr(const std::vector<unsigned char>& buf, uint64_t offset, uint64_t& v) {
    return detail::readCompr<uint64_t, 10>(buf, offset, v);
}

} // namespace Binary

// ---- Base64 (RFC 4648 alphabet, "=" padding, no line breaks) -----------------

/// Writes exactly 4 * ceil(n / 3) characters to out, no terminating zero.
void toBase64(const unsigned char* data, size_t n, char* out);

/// Decodes n characters into out and returns the number of bytes written; end
/// is set to the first character not consumed. Stops at the first character
/// it cannot use (white space and line ends included), so a caller that needs
/// a clean text tests end == text + n. out may be the text itself: no byte is
/// written before the characters it comes from were read. Never raises.
size_t fromBase64(const char* text, size_t n, unsigned char* out, const char*& end);

// ---- bits --------------------------------------------------------------------

/// The value with every bit below its highest set bit set too (0 for 0).
constexpr uint32_t bitMask(uint32_t v) {
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v;
}
constexpr uint64_t bitMask(uint64_t v) {
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v;
}

/// The smallest power of two not below v; 0 for 0 and for values above the
/// highest power of two of the type.
constexpr uint32_t ceilPow2(uint32_t v) { return bitMask(v - 1) + 1; }
constexpr uint64_t ceilPow2(uint64_t v) { return bitMask(v - 1) + 1; }

/// Bit strings: bit i of a string that starts at bit b (0 to 7) of byte
/// pointer p is bit (b + i) mod 8 of p[(b + i) / 8], bit 0 being the least
/// significant bit of a byte.
namespace Bits {

/// Copies count bits; destination bits outside the range keep their values.
void copy(unsigned char* dst, unsigned dstBit, const unsigned char* src, unsigned srcBit, uint64_t count);

/// Sets count bits to the lowest bit of value; other bits keep their values.
void set(unsigned char* dst, unsigned dstBit, unsigned char value, uint64_t count);

} // namespace Bits

} // namespace Ko
