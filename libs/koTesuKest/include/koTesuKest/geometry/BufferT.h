// Shared, immutable geometry arrays.
//
// A BufferT is a counted handle to an array in a process-wide pool, one pool
// per element type: arrays with equal contents are stored once, so
// prototypes, copies and loaded data share geometry without copying it.
// Contents never change; changing a buffer means making a new one.
//
// Floats compare as numbers: 0.0 equals -0.0 (both hash alike) and an array
// holding a NaN never matches another. The pools take no lock: handles of one
// element type are made, copied and released on one thread at a time; other
// threads may read the contents of entries that this thread keeps alive.
#pragma once

#include <koTesuKest/geometry/AABB.h>
#include <koUtil/Check.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu {

template <class T>
class BufferT {
public:
    /// The pool of one element type.
    class Manager;

    /// An empty handle.
    BufferT() noexcept = default;
    /// Takes the contents (the vector is left empty) and shares an equal
    /// array of the pool when there is one. Never empty afterwards, also for
    /// an empty vector.
    explicit BufferT(std::vector<T>&& contents);
    /// The same with the pool's key of the contents computed already by
    /// `keyOf`: the pool does not compute it again. A key from anything else
    /// breaks the pool's sharing.
    BufferT(std::vector<T>&& contents, std::uint64_t key);
    BufferT(const BufferT& other) noexcept;
    BufferT(BufferT&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
    BufferT& operator=(const BufferT& other) noexcept;
    BufferT& operator=(BufferT&& other) noexcept;
    ~BufferT() { reset(); }

    /// Releases the array; the handle is empty afterwards.
    void reset() noexcept;

    explicit operator bool() const noexcept { return entry_ != nullptr; }
    /// The contents; the handle must not be empty.
    const std::vector<T>& get() const noexcept {
        KO_CHECK(entry_);
        return entry_->contents;
    }
    /// The hash of the contents; 0 for an empty handle. Computed on the
    /// first call for an array (from any thread), as nothing else needs it.
    std::uint64_t getHash() const noexcept;

    /// The hash that a buffer of `num` elements gets, the elements given as
    /// their little-endian bytes (4 per float or unsigned, 32 per collision
    /// node: the layout of the data file), which need not be aligned. Touches
    /// no pool, so any thread may call it.
    static std::uint64_t hashOf(const unsigned char* bytes, std::size_t num) noexcept;
    /// The key under which the pool files the `num` elements at `bytes`
    /// (laid out as for hashOf). Equal contents have equal keys. A fast hash
    /// of several bytes a cycle, where getHash's takes a few cycles a byte:
    /// the pool keys its entries by it. Touches no pool.
    static std::uint64_t keyOf(const unsigned char* bytes, std::size_t num) noexcept;
    /// The pool's array equal to the `num` elements at `bytes` (laid out as
    /// for hashOf, `key` being their keyOf), or an empty handle: a caller
    /// that holds the elements as bytes makes no vector for contents that
    /// the pool has already.
    static BufferT find(std::uint64_t key, const unsigned char* bytes, std::size_t num);

private:
    struct Entry {
        /// The pool's key (keyOf of the contents).
        std::uint64_t key = 0;
        std::vector<T> contents;
        std::uint64_t count = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
        /// getHash's value once `hashed` is set; any thread may set both.
        std::atomic<std::uint64_t> hash{0};
        std::atomic<bool> hashed{false};
        /// Outlived its pool: freed by its last handle alone.
        bool orphan = false;
    };

    Entry* entry_ = nullptr;

    static Manager _manager;
};

extern template class BufferT<float>;
extern template class BufferT<unsigned>;
extern template class BufferT<Kest::VCD::AABB>;

} // namespace Ko::Tesu
