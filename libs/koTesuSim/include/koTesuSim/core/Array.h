// Array values: small value objects that share one reference-counted block
// of packed elements; copies and slices cost a pointer copy and a count.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/Type.h>
#include <koUtil/Check.h>

#include <cstdint>
#include <cstring>

namespace Ko::Tesu::Sim {

class TypeArray;

extern const char* const _ErrorArraySize_1_2; //!< "Array of %1 elements larger than %2 bytes!"

/// The most bytes of elements that an expression may put into one array.
/// Scripts come from project files: an array that doubles itself in every
/// step must end in an error that names it, long before it takes the
/// machine's memory. The lists of a cell of ten million bodies fit.
inline constexpr std::uint64_t MaxArrayBytes = std::uint64_t(1) << 28;
// Every count within it fits the 32 bits of an array's count.
static_assert(MaxArrayBytes <= std::uint64_t(UINT32_MAX));

/// An array that an expression would make larger than MaxArrayBytes.
struct ErrorArrayLimit : Error {
    using Error::Error;
    ErrorArrayLimit(const ErrorArrayLimit& other);
    ~ErrorArrayLimit() override;
};

/// Throws ErrorArrayLimit at `srcRef` when `num` elements of `elemType`,
/// with `textBytes` bytes of texts of their own (each string element holds
/// a copy of its text), would take more than MaxArrayBytes.
void checkArraySize(const SrcRef& srcRef, const Type& elemType, std::uint64_t num, std::uint64_t textBytes = 0);

namespace detail {
/// The shared block of an array: its header, then `capacity` elements of
/// packed storage, of which the first `count` are constructed. A block never
/// grows.
struct ArrayBlock {
    RefT<Type> elemType;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    std::int32_t refs = 1; //!< the values sharing the block; one thread at a time
    std::uint64_t elemSize = 0;
    bool plainElems = false; //!< numbers, vectors and matrices: nothing to destroy

    char* storage() noexcept { return reinterpret_cast<char*>(this + 1); }
};

/// The plain fields of an array value, which packed storage holds as bytes.
struct ArrayRep {
    ArrayBlock* block = nullptr;
    char* data = nullptr; //!< first element shown, inside the block's storage
    std::uint32_t num = 0;
};
} // namespace detail

/// An array value: a view on `getNum` consecutive elements of a shared
/// block. The default value has no block.
class Array {
public:
    Array() noexcept = default;
    /// A new block with room for `capacity` elements of the type's element
    /// type (which must be set); the value shows none yet.
    Array(const RefT<TypeArray>& type, std::uint32_t capacity);
    Array(const Array& other) noexcept;
    Array(Array&& other) noexcept;
    /// Elements first to first + count - 1 of source, sharing its block.
    /// Throws Ko::ErrorOutOfRange when they are not all among source's
    /// elements. A source without block gives the default value.
    Array(const Array& source, std::uint32_t first, std::uint32_t count);
    ~Array() { clear(); }

    Array& operator=(const Array& other) noexcept;
    Array& operator=(Array&& other) noexcept;

    /// False when either has no block; else the same count and pairwise equal
    /// elements (as the element type compares them).
    bool operator==(const Array& other) const;

    const char* getData() const noexcept { return rep_.data; }
    std::uint32_t getNum() const noexcept { return rep_.num; }
    /// The values sharing the block (this one among them); 0 without one.
    std::int32_t getNumShares() const noexcept { return rep_.block ? rep_.block->refs : 0; }
    /// The element type; empty for the default value.
    const RefT<Type>& getElemType() const noexcept;

    /// Element i (below getNum) read as value class V of the element type.
    template <class V>
    decltype(auto) get(std::uint32_t i) const {
        KO_CHECK(rep_.block && Packed<V>::size == rep_.block->elemSize && i < rep_.num);
        return Packed<V>::read(rep_.data + std::uint64_t(i) * rep_.block->elemSize);
    }

    /// Appends a copy of v, of value class V of the element type, behind the
    /// block's constructed elements. Throws Ko::ErrorOutOfRange when the
    /// block is full (or there is none).
    template <class V>
    void append(const V& v) {
        detail::ArrayBlock* b = rep_.block;
        if (!b || b->count >= b->capacity) throwFull();
        KO_CHECK(Packed<V>::size == b->elemSize);
        Packed<V>::write(b->storage() + std::uint64_t(b->count) * b->elemSize, v);
        ++b->count;
        ++rep_.num;
    }

    /// Appends copies of all elements of `source` (shown by it, of value
    /// class V of the element type) behind the block's constructed elements:
    /// plain values in one copy of their bytes. Throws Ko::ErrorOutOfRange
    /// when they do not all fit (or there is no block); then nothing is
    /// appended. A copy that throws leaves the elements before it appended.
    template <class V>
    void appendAll(const Array& source) {
        const std::uint32_t num = source.rep_.num;
        if (num == 0) return;
        detail::ArrayBlock* b = rep_.block;
        if (!b || num > b->capacity - b->count) throwFull();
        KO_CHECK(Packed<V>::size == b->elemSize && source.rep_.block && source.rep_.block->elemSize == b->elemSize);
        char* to = b->storage() + std::uint64_t(b->count) * b->elemSize;
        const char* from = source.rep_.data;
        if constexpr (detail::PlainValue<V>) {
            std::memcpy(to, from, std::size_t(num) * Packed<V>::size);
            b->count += num;
            rep_.num += num;
        } else {
            // Counted one by one: the block then destroys what was copied
            // before a copy that throws.
            for (std::uint32_t i = 0; i < num; ++i, from += Packed<V>::size) {
                to = Packed<V>::write(to, Packed<V>::read(from));
                ++b->count;
                ++rep_.num;
            }
        }
    }

    /// Appends copies of `num` values at `values`, of value class V of the
    /// element type, behind the block's constructed elements: plain values in
    /// one copy of their bytes. Throws as appendAll.
    template <class V>
    void appendRange(const V* values, std::uint32_t num) {
        if (num == 0) return;
        detail::ArrayBlock* b = rep_.block;
        if (!b || num > b->capacity - b->count) throwFull();
        KO_CHECK(Packed<V>::size == b->elemSize);
        char* to = b->storage() + std::uint64_t(b->count) * b->elemSize;
        if constexpr (detail::PlainValue<V>) {
            std::memcpy(to, values, std::size_t(num) * Packed<V>::size);
            b->count += num;
            rep_.num += num;
        } else {
            for (std::uint32_t i = 0; i < num; ++i) {
                to = Packed<V>::write(to, values[i]);
                ++b->count;
                ++rep_.num;
            }
        }
    }

    /// The plain fields, as packed storage holds them.
    using Rep = detail::ArrayRep;

private:
    friend struct detail::PackedShared<Array>;

    void clear() noexcept {
        if (rep_.block) release();
    }
    void release() noexcept;
    [[noreturn]] static void throwFull();

    detail::ArrayRep rep_;
};

/// Array values in packed storage are their plain fields.
template <>
struct Packed<Array> : detail::PackedShared<Array> {};

/// The bytes of the texts of the elements of a string array; 0 for any
/// other array.
std::uint64_t getTextBytes(const Array& array);

} // namespace Ko::Tesu::Sim
