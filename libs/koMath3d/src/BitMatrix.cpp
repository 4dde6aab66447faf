/*
 * Stores a matrix of flags as one run of bits, 64 to a word, with row r, column c at bit r ·
 * columns + c. The edits are built on helpers that write and copy ranges starting at arbitrary
 * bits: changes of rows shift bits within the same storage, while changes of columns and resize()
 * fill new storage and then take it over. Two rules hold between calls: there are just enough
 * words for the bits, and the unused high bits of the last word are 0.
 */
#include <koMath3d/MatrixT.h>

#include <koUtil/Error.h>

#include <algorithm>
#include <utility>

namespace Ko {

namespace {

using Word = MatrixT<bool>::Word;

/// Writes the low n (1..64) bits of v at bit `pos`.
void writeBits(Word* w, std::uint64_t pos, unsigned n, Word v) {
    // n = 64 has its own mask because shifting a 64-bit word by 64 is undefined. A range that
    // crosses into the next word is split: 10 bits at bit 60 put 4 in word 0 and the other 6, v >>
    // 4, in word 1.
    const std::uint64_t i = pos / 64;
    const unsigned o = pos % 64;
    const Word mask = n < 64 ? (Word(1) << n) - 1 : ~Word(0);
    v &= mask;
    w[i] = (w[i] & ~(mask << o)) | (v << o);
    if (o != 0 && o + n > 64) {
        const unsigned done = 64 - o;
        const Word rest = mask >> done;
        w[i + 1] = (w[i + 1] & ~rest) | (v >> done);
    }
}

/// Puts `count` bits from bit `src` of `sw` at bit `dst` of `dw`, front to
/// back: the bits up to the destination's next word boundary, whole
/// destination words, each made of two source words, then the rest.
/// `put(w, pos, n, v)` stores the low n bits of v at bit pos of w, within
/// one word.
template <class Put>
void forwardRange(Word* dw, std::uint64_t dst, const Word* sw, std::uint64_t src, std::uint64_t count, Put put) {
    // This is 0 when dst is already on a word boundary. For dst = 10 and count = 200 it is 54,
    // followed by two whole words and a rest of 18: 54 + 128 + 18 = 200.
    const std::uint64_t head = std::min<std::uint64_t>(count, (64 - dst % 64) % 64);
    if (head) put(dw, dst, static_cast<unsigned>(head), MatrixT<bool>::readBits(sw, src, static_cast<unsigned>(head)));
    dst += head;
    src += head;
    count -= head;
    Word* d = dw + dst / 64;
    const Word* s = sw + src / 64;
    // Offset of the source once the destination is aligned. An offset of 0 needs its own loop,
    // since 64 − o would then be a shift by 64.
    const unsigned o = src % 64;
    const std::uint64_t words = count / 64;
    // A destination word never lies after the source words it is made
    // of, so reading on while writing is safe in one storage too.
    if (o == 0)
        for (std::uint64_t k = 0; k < words; ++k) put(d + k, 0, 64, s[k]);
    else
        for (std::uint64_t k = 0; k < words; ++k) put(d + k, 0, 64, (s[k] >> o) | (s[k + 1] << (64 - o)));
    if (count % 64)
        put(dw, dst + words * 64, static_cast<unsigned>(count % 64),
            MatrixT<bool>::readBits(sw, src + words * 64, static_cast<unsigned>(count % 64)));
}

/// Copies `count` bits; forward or backward so that overlapping ranges of the
/// same storage come out right. Forwards, the destination is written a
/// whole word at a time.
void copyRange(Word* dw, std::uint64_t dst, const Word* sw, std::uint64_t src, std::uint64_t count) {
    // Shared storage is recognised by equal base pointers, so two ranges of one storage must be
    // passed with the same pointer and differ in their bit positions.
    if (count == 0 || (dw == sw && dst == src)) return;
    if (dw != sw || dst < src) {
        forwardRange(dw, dst, sw, src, count,
                     [](Word* w, std::uint64_t pos, unsigned n, Word v) { writeBits(w, pos, n, v); });
    } else {
        // The destination lies above the source here, so the copy starts at the end and reads
        // source bits before they are overwritten. Of 100 bits, 36 to 99 go first, then 0 to 35.
        for (std::uint64_t left = count; left > 0;) {
            const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(64, left));
            left -= n;
            writeBits(dw, dst + left, n, MatrixT<bool>::readBits(sw, src + left, n));
        }
    }
}

std::uint64_t wordsFor(std::uint64_t bits) { return (bits + 63) / 64; }

} // namespace

// A matrix without columns has no elements, whatever `rows` says. words_ is sized from bits_, so
// bits_ must stay declared before it in the class.
MatrixT<bool>::MatrixT(std::uint64_t rows, std::uint64_t columns, bool value)
    : columns_(columns), bits_(columns ? rows * columns : 0), words_(wordsFor(bits_)) {
    // New words are clear already.
    if (value) setBits(0, bits_, true);
}

// The counts are zeroed along with the words, so that the source is left as a consistent empty
// matrix.
MatrixT<bool>::MatrixT(MatrixT&& o) noexcept
    : columns_(std::exchange(o.columns_, 0)), bits_(std::exchange(o.bits_, 0)), words_(std::move(o.words_)) {
    o.words_.clear();
    o.words_.shrink_to_fit();
}

MatrixT<bool>& MatrixT<bool>::operator=(MatrixT&& o) noexcept {
    if (this != &o) {
        columns_ = std::exchange(o.columns_, 0);
        bits_ = std::exchange(o.bits_, 0);
        words_ = std::move(o.words_);
        o.words_.clear();
        o.words_.shrink_to_fit();
    }
    return *this;
}

void MatrixT<bool>::assign(std::uint64_t columns, std::uint64_t elements, Words words) {
    // Both checks come before the first change, so a rejected call leaves the matrix as it was. 10
    // elements in 4 columns raise, and 70 elements need exactly 2 words.
    if (columns == 0 ? elements != 0 : elements % columns != 0) throw ErrorOutOfRange(elements);
    if (words.size() != wordsFor(elements)) throw ErrorOutOfRange(words.size());
    columns_ = columns;
    bits_ = elements;
    words_ = std::move(words);
    if (bits_ % 64) words_.back() &= (Word(1) << (bits_ % 64)) - 1;
}

// columns_ stays as it is, so callers pass a multiple of it. The mask clears leftovers after
// shrinking, so that growing later brings up zeros.
void MatrixT<bool>::setNumElements(std::uint64_t bits) {
    words_.resize(wordsFor(bits), 0);
    bits_ = bits;
    if (bits_ % 64) words_.back() &= (Word(1) << (bits_ % 64)) - 1;
}

void MatrixT<bool>::setBits(std::uint64_t first, std::uint64_t count, bool v) {
    const Word fill = v ? ~Word(0) : Word(0);
    // The bits up to the next word boundary, the whole words, the rest.
    const std::uint64_t head = std::min<std::uint64_t>(count, (64 - first % 64) % 64);
    if (head) writeBits(words_.data(), first, static_cast<unsigned>(head), fill);
    first += head;
    count -= head;
    std::fill_n(words_.data() + first / 64, count / 64, fill);
    if (count % 64) writeBits(words_.data(), first + count / 64 * 64, static_cast<unsigned>(count % 64), fill);
}

void MatrixT<bool>::copyBits(std::uint64_t dst, std::uint64_t src, std::uint64_t count) {
    copyRange(words_.data(), dst, words_.data(), src, count);
}

void MatrixT<bool>::copyBits(std::uint64_t dst, const MatrixT& src, std::uint64_t srcFirst, std::uint64_t count) {
    KO_CHECK(dst + count <= bits_ && srcFirst + count <= src.bits_);
    copyRange(words_.data(), dst, src.words_.data(), srcFirst, count);
}

// The matrix itself is refused as source, because forwardRange runs front to back and could read
// bits it has already changed.
void MatrixT<bool>::orBits(std::uint64_t dst, const MatrixT& src, std::uint64_t srcFirst, std::uint64_t count) {
    KO_CHECK(&src != this && dst + count <= bits_ && srcFirst + count <= src.bits_);
    forwardRange(words_.data(), dst, src.words_.data(), srcFirst, count,
                 [](Word* w, std::uint64_t pos, unsigned, Word v) {
                     // The bit count is ignored, which relies on readBits returning zeros above
                     // the bits asked for.
                     if (v) w[pos / 64] |= v << (pos % 64);
                 });
}

void MatrixT<bool>::insertRows(std::uint64_t p, std::uint64_t n) {
    const std::uint64_t rows = getNumRows();
    if (p > rows) throw ErrorOutOfRange(p, 0, rows);
    if (columns_ == 0 || n == 0) return;
    const std::uint64_t at = p * columns_;
    // Taken before bits_ grows. With 3 columns and 4 rows, inserting two rows at 1 grows 12 bits
    // to 18, moves the 9 bits from 3 to 9, then clears the old contents at 3 to 8.
    const std::uint64_t moved = bits_ - at;
    setNumElements(bits_ + n * columns_);
    copyBits(at + n * columns_, at, moved);
    setBits(at, n * columns_, false);
}

void MatrixT<bool>::removeRows(std::uint64_t p, std::uint64_t n) {
    const std::uint64_t rows = getNumRows();
    if (p > rows || n > rows - p) throw ErrorOutOfRange(p + n, 0, rows);
    if (n == 0) return;
    const std::uint64_t at = p * columns_;
    // The tail moves down before the shrink, which would otherwise cut it off.
    copyBits(at, at + n * columns_, bits_ - at - n * columns_);
    setNumElements(bits_ - n * columns_);
}

void MatrixT<bool>::insertColumns(std::uint64_t p, std::uint64_t n) {
    if (p > columns_) throw ErrorOutOfRange(p, 0, columns_);
    if (n == 0) return;
    const std::uint64_t rows = getNumRows();
    const std::uint64_t cols = columns_ + n;
    // Rows shift by different amounts, so they go to new storage, where the inserted bits stay 0.
    // The members change after the loop, which still needs the old width.
    Words w(wordsFor(rows * cols));
    for (std::uint64_t r = 0; r < rows; ++r) {
        copyRange(w.data(), r * cols, words_.data(), r * columns_, p);
        copyRange(w.data(), r * cols + p + n, words_.data(), r * columns_ + p, columns_ - p);
    }
    columns_ = cols;
    bits_ = rows * cols;
    words_ = std::move(w);
}

void MatrixT<bool>::removeColumns(std::uint64_t p, std::uint64_t n) {
    if (p > columns_ || n > columns_ - p) throw ErrorOutOfRange(p + n, 0, columns_);
    if (n == 0) return;
    const std::uint64_t rows = getNumRows();
    const std::uint64_t cols = columns_ - n;
    Words w(wordsFor(rows * cols));
    for (std::uint64_t r = 0; r < rows; ++r) {
        copyRange(w.data(), r * cols, words_.data(), r * columns_, p);
        copyRange(w.data(), r * cols + p, words_.data(), r * columns_ + p + n, cols - p);
    }
    columns_ = cols;
    bits_ = cols ? rows * cols : 0;
    words_ = std::move(w);
    words_.resize(wordsFor(bits_));
}

void MatrixT<bool>::resize(std::uint64_t rows, std::uint64_t columns) {
    // Without columns there are no rows either. The common top-left part is kept and the rest is
    // 0: 2 × 3 resized to 3 × 2 keeps 2 × 2.
    if (columns == 0) rows = 0;
    const std::uint64_t keepRows = std::min(rows, getNumRows());
    const std::uint64_t keepCols = std::min(columns, columns_);
    Words w(wordsFor(rows * columns));
    for (std::uint64_t r = 0; r < keepRows; ++r)
        copyRange(w.data(), r * columns, words_.data(), r * columns_, keepCols);
    columns_ = columns;
    bits_ = rows * columns;
    words_ = std::move(w);
}

} // namespace Ko
