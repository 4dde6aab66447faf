// The byte encoder over a growable byte vector: typed values appended in the
// forms of the byte codec (Binary.h), with fixed-width fields that can be
// patched once their value is known. Trace records and frames are built in
// it.
#pragma once

#include <koUtil/Binary.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Ko::Binary {

namespace detail {

/// Raises Ko::ErrorOutOfRange for a patch of `width` bytes at `offset` that
/// does not lie inside a buffer of `size` bytes.
[[noreturn]] void throwPatch(std::uint64_t offset, std::size_t width, std::uint64_t size);

} // namespace detail

/// Byte encoders by instance; only instance 1 exists.
template <int Instance>
class EncoderT;

/// Instance 1: 8- and 16-bit integers with fixed width, 32- and 64-bit
/// integers as compressed integers (signed ones zigzag-mapped: 0, -1, 1, -2
/// become 0, 1, 2, 3), reals as their IEEE bytes, strings as a 64-bit
/// compressed byte count and the bytes. The integer overloads take
/// fixed-width types only; a plain char, whose sign is the compiler's
/// choice, does not compile.
template <>
class EncoderT<1> {
public:
    using Buffer = std::vector<unsigned char>;

    EncoderT() = default;

    void encode(bool v) { buf_.push_back(v ? 1 : 0); }
    void encode(std::int8_t v) { buf_.push_back(static_cast<unsigned char>(v)); }
    void encode(std::uint8_t v) { buf_.push_back(v); }
    void encode(char) = delete;
    /// 2 bytes, little-endian.
    void encode(std::int16_t v) { Binary::encode(buf_, static_cast<std::uint16_t>(v)); }
    void encode(std::uint16_t v) { Binary::encode(buf_, v); }
    /// Zigzag, then 1 to 5 bytes.
    void encode(std::int32_t v) {
        Binary::encodeCompr(buf_, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
    }
    /// 1 to 5 bytes.
    void encode(std::uint32_t v) { Binary::encodeCompr(buf_, v); }
    /// Zigzag, then 1 to 10 bytes.
    void encode(std::int64_t v) {
        Binary::encodeCompr(buf_, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    /// 1 to 10 bytes.
    void encode(std::uint64_t v) { Binary::encodeCompr(buf_, v); }
    void encode(float v) { Binary::encode(buf_, v); }
    void encode(double v) { Binary::encode(buf_, v); }
    /// The byte count as a 64-bit compressed integer, then the bytes.
    void encode(const char* text, std::size_t size) {
        Binary::encodeCompr(buf_, static_cast<std::uint64_t>(size));
        buf_.insert(buf_.end(), text, text + size);
    }
    /// Up to the terminating zero, which is not written.
    void encode(const char* text) { encode(text, std::strlen(text)); }
    void encode(const std::string& text) { encode(text.data(), text.size()); }

    /// Fixed-width fields for a later patch: each returns the offset at
    /// which its value starts.
    std::uint64_t encode2(std::uint16_t v) { return appendFixed(v); }
    std::uint64_t encode4(std::uint32_t v) { return appendFixed(v); }
    std::uint64_t encode8(std::uint64_t v) { return appendFixed(v); }

    /// Overwrites 2, 4 or 8 bytes at `offset`, little-endian; the size stays.
    /// A field that does not lie inside the buffer raises Ko::ErrorOutOfRange.
    void patch(std::uint64_t offset, std::uint16_t v) { patchFixed(offset, v); }
    void patch(std::uint64_t offset, std::uint32_t v) { patchFixed(offset, v); }
    void patch(std::uint64_t offset, std::uint64_t v) { patchFixed(offset, v); }

    Buffer& getBuffer() { return buf_; }
    const Buffer& getBuffer() const { return buf_; }
    std::uint64_t getBufferSize() const { return buf_.size(); }

protected:
    Buffer buf_;

private:
    template <class T>
    std::uint64_t appendFixed(T v) {
        const std::uint64_t offset = buf_.size();
        Binary::encode(buf_, v);
        return offset;
    }
    template <class T>
    void patchFixed(std::uint64_t offset, T v) {
        if (offset > buf_.size() || buf_.size() - offset < sizeof(T))
            detail::throwPatch(offset, sizeof(T), buf_.size());
        std::memcpy(buf_.data() + offset, &v, sizeof(T));
    }
};

} // namespace Ko::Binary
