#include <koImage/Object.h>

#include <koUtil/Error.h>

#include <algorithm>
#include <cstring>

namespace Ko::Image {

namespace {

std::uint64_t bytesOfPixels(unsigned width, Components type) {
    return std::uint64_t(width) * static_cast<std::uint32_t>(type);
}

void checkSize(std::uint64_t size) {
    if (size > Object::MaxSize) throw ErrorOutOfRange(size, std::uint64_t(0), Object::MaxSize);
}

} // namespace

Object::~Object() = default;

std::uint64_t Object::rowOffset(unsigned row) const {
    const unsigned bufferRow = order_ == ScanlineOrder::BottomUp ? height_ - 1 - row : row;
    return std::uint64_t(bufferRow) * bytesPerRow_;
}

std::uint8_t* Object::getData(unsigned row) {
    if (row >= height_ || data_.empty()) return nullptr;
    return data_.data() + rowOffset(row);
}

const std::uint8_t* Object::getData(unsigned row) const {
    if (row >= height_ || data_.empty()) return nullptr;
    return data_.data() + rowOffset(row);
}

void Object::setRes(double x, double y) {
    xRes_ = x < 0.0 ? 0.0 : x;
    yRes_ = y > 0.0 ? y : x;
}

std::uint64_t Object::makeBytesPerRow(unsigned width, Components type, unsigned alignment) {
    const std::uint64_t bytes = bytesOfPixels(width, type);
    if (alignment == 0) return bytes;
    const std::uint64_t padded = bytes + alignment - 1;
    return padded - padded % alignment;
}

std::uint64_t Object::makeSize(unsigned width, unsigned height, Components type, unsigned alignment) {
    // Bytes per row stay below 2^33 and height below 2^32: the product fits
    // in 64 bits without wrapping.
    return makeBytesPerRow(width, type, alignment) * height;
}

void Object::set(unsigned width, unsigned height, Components type, const std::uint8_t* src) {
    const std::uint64_t size = makeSize(width, height, type, rowAlignment_);
    checkSize(size);
    // A row of a buffer within MaxSize fits in 32 bits unless the height is
    // 0, where the row length does not matter for the buffer.
    const std::uint64_t bytesPerRow = makeBytesPerRow(width, type, rowAlignment_);
    checkSize(bytesPerRow);
    data_.resize(size);
    width_ = width;
    height_ = height;
    type_ = type;
    bytesPerRow_ = static_cast<unsigned>(bytesPerRow);
    if (src && size != 0) std::memcpy(data_.data(), src, size);
}

void Object::set(ScanlineOrder order, unsigned rowAlignment, unsigned width, unsigned height, Components type,
                 const std::uint8_t* src) {
    order_ = order;
    rowAlignment_ = rowAlignment;
    set(width, height, type, src);
}

void Object::setScanlineOrder(ScanlineOrder order) {
    if (order == order_) return;
    order_ = order;
    if (width_ == 0 || height_ == 0 || type_ == Components::None || rowAlignment_ == 0) return;
    const std::uint64_t pixels = bytesOfPixels(width_, type_);
    for (unsigned r = 0; r < height_ / 2; ++r) {
        std::uint8_t* a = data_.data() + std::uint64_t(r) * bytesPerRow_;
        std::uint8_t* b = data_.data() + std::uint64_t(height_ - 1 - r) * bytesPerRow_;
        std::swap_ranges(a, a + pixels, b);
    }
}

void Object::setRowAlignment(unsigned rowAlignment) {
    if (rowAlignment == 0 || rowAlignment == rowAlignment_) return;
    // An old alignment of 0 means unpadded rows, the same as 1, so its rows
    // are moved like any other: bytes per row always matches the alignment.
    const std::uint64_t newBytes = makeBytesPerRow(width_, type_, rowAlignment);
    checkSize(newBytes);
    checkSize(newBytes * height_);
    const std::uint64_t oldBytes = bytesPerRow_;
    rowAlignment_ = rowAlignment;
    // The buffer is empty exactly when width, height or type is 0.
    if (!data_.empty() && newBytes > oldBytes) {
        data_.resize(newBytes * height_);
        std::uint8_t* base = data_.data();
        for (unsigned r = height_; r-- > 0;) {
            std::memmove(base + r * newBytes, base + r * oldBytes, oldBytes);
            std::memset(base + r * newBytes + oldBytes, 0, newBytes - oldBytes);
        }
    } else if (!data_.empty() && newBytes < oldBytes) {
        std::uint8_t* base = data_.data();
        for (unsigned r = 1; r < height_; ++r) std::memmove(base + r * newBytes, base + r * oldBytes, newBytes);
        data_.resize(newBytes * height_);
    }
    bytesPerRow_ = static_cast<unsigned>(newBytes);
}

} // namespace Ko::Image
