// Exact de-duplication of the vertices of one vertex type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Ko::Tesu::Kest::detail {

/// The vertex array of one vertex type with an index of the vertices added
/// through add(): a vertex whose floats have the same bit patterns as one
/// added before is not stored again (no tolerance: 0.0 and -0.0 differ, a NaN
/// matches a NaN of the same bits). The index is an open-addressing hash table
/// of vertex numbers; it answers what an ordered set of the vertices would.
class VertexSet {
public:
    explicit VertexSet(std::size_t stride = 3) : stride_(stride) {}

    std::size_t getStride() const { return stride_; }
    std::vector<float>& getVertices() { return vtcs_; }
    const std::vector<float>& getVertices() const { return vtcs_; }

    /// Room for `n` more vertices.
    void reserve(std::size_t n) {
        vtcs_.reserve(vtcs_.size() + n * stride_);
        if ((numIndexed_ + n) * 2 > slots_.size()) rehash(capacityFor(numIndexed_ + n));
    }

    /// Appends the vertex at `v` (stride floats) unless an equal vertex was
    /// added before; returns the vertex's number.
    std::uint32_t add(const float* v) {
        if ((numIndexed_ + 1) * 2 > slots_.size()) rehash(capacityFor(numIndexed_ + 1));
        const std::size_t bytes = stride_ * sizeof(float);
        const std::size_t mask = slots_.size() - 1;
        std::size_t h = hash(v, bytes) & mask;
        const float* base = vtcs_.data();
        while (true) {
            const std::uint32_t s = slots_[h];
            if (s == Empty) break;
            if (std::memcmp(base + std::size_t(s) * stride_, v, bytes) == 0) return s;
            h = (h + 1) & mask;
        }
        const auto i = std::uint32_t(vtcs_.size() / stride_);
        vtcs_.insert(vtcs_.end(), v, v + stride_);
        slots_[h] = i;
        ++numIndexed_;
        return i;
    }

    /// Empties the vertices and the index.
    void clear() {
        vtcs_.clear();
        slots_.clear();
        numIndexed_ = 0;
    }

    /// Starts over with `vtcs` as the vertex array; these vertices are not
    /// indexed, so an equal vertex added later is stored again.
    void assignUnindexed(std::vector<float> vtcs) {
        clear();
        vtcs_ = std::move(vtcs);
    }

private:
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;

    static std::size_t capacityFor(std::size_t n) {
        std::size_t c = 16;
        while (c < n * 2) c *= 2;
        return c;
    }
    static std::size_t hash(const float* v, std::size_t bytes) {
        // 64-bit multiply-xorshift over the float bit patterns.
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
        const auto* p = reinterpret_cast<const unsigned char*>(v);
        for (std::size_t k = 0; k < bytes; k += 4) {
            std::uint32_t w;
            std::memcpy(&w, p + k, 4);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        return std::size_t(h);
    }
    void rehash(std::size_t capacity) {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        slots_.assign(capacity, Empty);
        const std::size_t mask = capacity - 1;
        const std::size_t bytes = stride_ * sizeof(float);
        for (std::uint32_t s : old) {
            if (s == Empty) continue;
            std::size_t h = hash(vtcs_.data() + std::size_t(s) * stride_, bytes) & mask;
            while (slots_[h] != Empty) h = (h + 1) & mask;
            slots_[h] = s;
        }
    }

    std::size_t stride_;
    std::vector<float> vtcs_;
    std::vector<std::uint32_t> slots_;
    std::size_t numIndexed_ = 0;
};

} // namespace Ko::Tesu::Kest::detail
