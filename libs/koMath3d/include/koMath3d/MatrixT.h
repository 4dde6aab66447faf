// General matrices, and the square bit matrices of the collision model.
#pragma once

#include <koUtil/Check.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace Ko {

namespace detail {

/// Allocator of the bit matrices' words. Storage comes zeroed from the C
/// library (calloc: a large block is the kernel's zero pages, given memory
/// only where a word is written), so a value-initialised word is left as it
/// came and costs no write: a square matrix over many bodies, mostly zero,
/// takes the memory of the words that hold bits. A word constructed with a
/// value is written as usual; storage that a vector reuses after shrinking
/// is not zero again, so growing within it needs an explicit value.
template <class T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }

    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) noexcept { return true; }
};

} // namespace detail

/// Dense rows × columns matrix, elements row by row.
template <class T>
class MatrixT {
public:
    MatrixT() = default;
    MatrixT(std::size_t rows, std::size_t columns) : columns_(columns), rows_(rows), elements_(rows * columns) {}

    std::size_t getNumRows() const { return rows_; }
    std::size_t getNumColumns() const { return columns_; }
    T& operator()(std::size_t r, std::size_t c) { return elements_[r * columns_ + c]; }
    const T& operator()(std::size_t r, std::size_t c) const { return elements_[r * columns_ + c]; }
    const std::vector<T>& getElements() const { return elements_; }

    bool operator==(const MatrixT&) const = default;

private:
    std::size_t columns_ = 0;
    std::size_t rows_ = 0;
    std::vector<T> elements_;
};

/// Bit matrix: element (r, c) is bit k = r·columns + c, kept as bit k % 64 of
/// word k / 64 (the layout the data files store). Beside the words it keeps
/// the column count and the element count; a matrix without columns has no
/// rows. The word vector always holds (elements + 63) / 64 words, and the
/// bits past the last element are zero.
template <>
class MatrixT<bool> {
public:
    using Word = std::uint64_t;
    /// The words; new storage is zero without being written (see
    /// `detail::ZeroedAllocator`).
    using Words = std::vector<Word, detail::ZeroedAllocator<Word>>;

    MatrixT() = default;
    MatrixT(std::uint64_t rows, std::uint64_t columns, bool value = false);
    MatrixT(const MatrixT&) = default;
    MatrixT& operator=(const MatrixT&) = default;
    /// A moved-from matrix has no columns, no elements and no storage.
    MatrixT(MatrixT&& o) noexcept;
    MatrixT& operator=(MatrixT&& o) noexcept;

    std::uint64_t getNumColumns() const { return columns_; }
    std::uint64_t getNumRows() const { return columns_ ? bits_ / columns_ : 0; }
    std::uint64_t getNumElements() const { return bits_; }
    const Words& getWords() const { return words_; }
    /// The words to be written in place; their number stays as it is.
    Words& getWords() { return words_; }

    /// Replaces the whole content (as a file reader does); `words` must hold
    /// (rows·columns + 63) / 64 words. Bits past the last element are cleared.
    void assign(std::uint64_t columns, std::uint64_t elements, Words words);

    /// Element access: r and c must be below the row and column counts, k
    /// below the element count (no bounds check).
    bool get(std::uint64_t r, std::uint64_t c) const {
        KO_CHECK(c < columns_);
        return getBit(r * columns_ + c);
    }
    void set(std::uint64_t r, std::uint64_t c, bool v) {
        KO_CHECK(c < columns_);
        setBit(r * columns_ + c, v);
    }
    bool operator()(std::uint64_t r, std::uint64_t c) const { return get(r, c); }

    bool getBit(std::uint64_t k) const {
        KO_CHECK(k < bits_);
        return (words_[k / 64] >> (k % 64)) & 1u;
    }
    void setBit(std::uint64_t k, bool v) {
        KO_CHECK(k < bits_);
        const Word mask = Word(1) << (k % 64);
        if (v)
            words_[k / 64] |= mask;
        else
            words_[k / 64] &= ~mask;
    }

    /// Sets `count` bits from bit `first` on to `v`.
    void setBits(std::uint64_t first, std::uint64_t count, bool v);
    /// Copies `count` bits from bit `src` to bit `dst`; the ranges may overlap.
    void copyBits(std::uint64_t dst, std::uint64_t src, std::uint64_t count);
    /// Copies `count` bits from bit `srcFirst` of `src` to bit `dst`; `src`
    /// may be this matrix, and then the ranges may overlap.
    void copyBits(std::uint64_t dst, const MatrixT& src, std::uint64_t srcFirst, std::uint64_t count);
    /// Sets the bits from bit `dst` on where the `count` bits from bit
    /// `srcFirst` of `src` (another matrix) are set, and leaves the others.
    /// Writes only the words that get bits: into a new matrix it is a copy
    /// that leaves the words without bits untouched, and their memory unused.
    void orBits(std::uint64_t dst, const MatrixT& src, std::uint64_t srcFirst, std::uint64_t count);
    /// The `n` (1 to 64) bits from bit `first` on, bit `first` the lowest:
    /// lets a whole row be scanned a word at a time.
    Word getBits(std::uint64_t first, unsigned n) const {
        KO_CHECK(n >= 1 && n <= 64 && first + n <= bits_);
        return readBits(words_.data(), first, n);
    }

    /// Inserts `n` rows of false before row `p` (p up to the row count).
    void insertRows(std::uint64_t p, std::uint64_t n);
    /// Removes rows p .. p + n − 1; later rows move up.
    void removeRows(std::uint64_t p, std::uint64_t n);
    /// Inserts `n` columns of false before column `p` in every row.
    void insertColumns(std::uint64_t p, std::uint64_t n);
    /// Removes columns p .. p + n − 1 in every row.
    void removeColumns(std::uint64_t p, std::uint64_t n);
    /// Changes the size; kept elements stay at their (row, column), new ones
    /// are false.
    void resize(std::uint64_t rows, std::uint64_t columns);

    bool operator==(const MatrixT& o) const { return columns_ == o.columns_ && bits_ == o.bits_ && words_ == o.words_; }

    /// The `n` (1 to 64) bits of the words `w` from bit `pos` on.
    static Word readBits(const Word* w, std::uint64_t pos, unsigned n) {
        const std::uint64_t i = pos / 64;
        const unsigned o = pos % 64;
        Word v = w[i] >> o;
        if (o != 0 && o + n > 64) v |= w[i + 1] << (64 - o);
        return n < 64 ? v & ((Word(1) << n) - 1) : v;
    }

private:
    void setNumElements(std::uint64_t bits);

    std::uint64_t columns_ = 0;
    std::uint64_t bits_ = 0;
    Words words_;
};

} // namespace Ko
