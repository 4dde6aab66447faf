// The byte decoder over a byte vector: typed values read front to back in
// the forms of the byte codec (Binary.h), the reading side of the byte
// encoder (BinaryEncoder.h). Trace frames are read through it.
#pragma once

#include <koUtil/Binary.h>
#include <koUtil/Bool.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ko::Binary {

/// Byte decoders by instance; only instance 1 exists.
template <int Instance>
class DecoderT;

/// Instance 1 reads what EncoderT<1> writes. Every read starts at the read
/// position and moves it past the value. A read that would go past the end
/// of the buffer, a bool byte other than 0 or 1, a compressed integer longer
/// than its type allows (a sixth byte of a 32-bit one is never read) and a
/// string longer than the bytes left raise Ko::ErrorBinaryDecode with the
/// offset of the failed read, and leave the read position where it was.
template <>
class DecoderT<1> {
public:
    using Buffer = std::vector<unsigned char>;

    /// Copies `bytes`; reading starts at `offset`.
    explicit DecoderT(const Buffer& bytes = Buffer(), std::uint64_t offset = 0) : buf_(bytes), offs_(offset) {}

    /// Copies `bytes` in; reading goes on at `offset`.
    void setBuffer(const Buffer& bytes, std::uint64_t offset) {
        buf_ = bytes;
        offs_ = offset;
    }
    /// Exchanges the buffer with `bytes` without copying (with the buffer
    /// itself only rewinds) and rewinds to 0.
    void swapBuffers(Buffer& bytes) noexcept {
        if (&bytes != &buf_) buf_.swap(bytes);
        offs_ = 0;
    }
    std::uint64_t getBufferSize() const noexcept { return buf_.size(); }
    std::uint64_t getOffs() const noexcept { return offs_; }
    /// Bytes between the read position and the end (0 past the end).
    std::uint64_t getBytesLeft() const noexcept { return offs_ < buf_.size() ? buf_.size() - offs_ : 0; }

    /// One byte, 0 or 1.
    void decode(bool& v) { offs_ = Binary::decode(buf_, offs_, v); }
    void decode(Bool& v) {
        bool b = false;
        decode(b);
        v = b;
    }
    void decode(std::uint8_t& v) {
        if (offs_ >= buf_.size()) detail::throwDecode(offs_);
        v = buf_[offs_++];
    }
    void decode(std::int8_t& v) {
        std::uint8_t u = 0;
        decode(u);
        v = static_cast<std::int8_t>(u);
    }
    void decode(char&) = delete;
    /// 2 bytes, little-endian.
    void decode(std::uint16_t& v) { offs_ = Binary::decode(buf_, offs_, v); }
    void decode(std::int16_t& v) { v = static_cast<std::int16_t>(decode2()); }
    /// 1 to 5 bytes.
    void decode(std::uint32_t& v) { offs_ = Binary::decodeCompr(buf_, offs_, v); }
    /// 1 to 5 bytes, zigzag.
    void decode(std::int32_t& v) {
        std::uint32_t u = 0;
        decode(u);
        v = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
    }
    /// 1 to 10 bytes.
    void decode(std::uint64_t& v) { offs_ = Binary::decodeCompr(buf_, offs_, v); }
    /// 1 to 10 bytes, zigzag.
    void decode(std::int64_t& v) {
        std::uint64_t u = 0;
        decode(u);
        v = static_cast<std::int64_t>((u >> 1) ^ (0ull - (u & 1ull)));
    }
    void decode(float& v) { offs_ = Binary::decode(buf_, offs_, v); }
    void decode(double& v) { offs_ = Binary::decode(buf_, offs_, v); }
    /// A 64-bit compressed byte count, then the bytes.
    void decode(std::string& v) { v.assign(decodeText()); }
    /// The same text, as a view of the buffer: valid until the buffer
    /// changes, and no copy is made.
    std::string_view decodeText() {
        std::uint64_t size = 0;
        const std::uint64_t start = offs_;
        const std::uint64_t next = Binary::decodeCompr(buf_, start, size);
        // The length is tested before a string grows from it: a hostile
        // length must not allocate.
        if (size > buf_.size() - next) detail::throwDecode(start);
        offs_ = next + size;
        return std::string_view(reinterpret_cast<const char*>(buf_.data() + next), size);
    }

    std::uint16_t decode2() {
        std::uint16_t v = 0;
        offs_ = Binary::decode(buf_, offs_, v);
        return v;
    }
    std::uint32_t decode4() {
        std::uint32_t v = 0;
        offs_ = Binary::decode(buf_, offs_, v);
        return v;
    }
    std::uint64_t decode8() {
        std::uint64_t v = 0;
        offs_ = Binary::decode(buf_, offs_, v);
        return v;
    }

protected:
    Buffer buf_;
    std::uint64_t offs_;
};

} // namespace Ko::Binary
