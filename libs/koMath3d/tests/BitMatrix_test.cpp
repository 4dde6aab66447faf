/*
 * Checks a matrix of bools packed into 64-bit words against models simple enough to be right by
 * inspection. One helper compares shape, elements and raw words with a vector of vectors, and a
 * long random run of insertions and removals calls it after its steps. The remaining tests work on
 * bit ranges: they fill, copy, read or or them, then compare the result bit by bit with what the
 * start, source and count predict. Most targets start with known bits, so damage outside a range
 * shows as well as a wrong bit inside it.
 */
#include <koMath3d/MatrixT.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using BM = Ko::MatrixT<bool>;
using Ref = std::vector<std::vector<bool>>;

// Every element, and the storage: element (r, c) at bit r·columns + c, bit
// k % 64 of word k / 64, nothing set beyond the last element.
void expectSame(const BM& m, const Ref& ref) {
    // A model without rows cannot tell its number of columns, so the matrix's own count is taken
    // and the column check below then holds trivially.
    const std::uint64_t rows = ref.size(), cols = rows ? ref[0].size() : m.getNumColumns();
    ASSERT_EQ(m.getNumRows(), rows);
    ASSERT_EQ(m.getNumColumns(), cols);
    ASSERT_EQ(m.getNumElements(), rows * cols);
    // The word count is rounded up: 3 × 9 = 27 elements give (27 + 63) / 64 = 1 word, and an empty
    // matrix has none.
    ASSERT_EQ(m.getWords().size(), (rows * cols + 63) / 64);
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint64_t k = r * cols + c;
            ASSERT_EQ(m.get(r, c), ref[r][c]) << r << "," << c;
            ASSERT_EQ(((m.getWords()[k / 64] >> (k % 64)) & 1u) != 0, ref[r][c]);
        }
    // With a full last word there is no spare bit to check, and with no elements there is no last
    // word to read. For 81 elements, 81 % 64 = 17, so bits 17 and up must be zero.
    if ((rows * cols) % 64) {
        EXPECT_EQ(m.getWords().back() >> ((rows * cols) % 64), 0u);
    }
}

TEST(BitMatrix, EmptyGetsColumnThenRow) {
    BM m;
    EXPECT_EQ(m.getNumRows(), 0u);
    m.insertRows(0, 3); // no columns: still no rows
    EXPECT_EQ(m.getNumRows(), 0u);
    // The column has to come first, since rows inserted while there are no columns are dropped.
    m.insertColumns(0, 1);
    m.insertRows(0, 1);
    EXPECT_EQ(m.getNumRows(), 1u);
    EXPECT_EQ(m.getNumColumns(), 1u);
    EXPECT_FALSE(m.get(0, 0));
    m.set(0, 0, true);
    EXPECT_EQ(m.getWords()[0], 1u);
}

TEST(BitMatrix, BitPositions) {
    BM m(9, 9);
    m.set(0, 1, true);
    m.set(7, 1, true); // bit 64
    m.set(8, 8, true); // bit 80
    EXPECT_EQ(m.getWords().size(), 2u);
    EXPECT_EQ(m.getWords()[0], 2u);
    // Bit 64 is bit 0 of the second word, and bit 80 is its bit 80 - 64 = 16.
    EXPECT_EQ(m.getWords()[1], (1u << 0) | (1u << 16));
}

// Random insertions and removals of rows and columns, checked against a
// vector-of-vectors model after each step.
TEST(BitMatrix, InsertRemoveAgainstModel) {
    // The fixed seed makes a failing sequence repeatable.
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        BM m;
        Ref ref;
        std::uint64_t cols = 0;
        for (int step = 0; step < 60; ++step) {
            const std::uint64_t rows = ref.size();
            const int op = rng() % 5;
            // Up to 70 lines at once, so a single step can move bits by more than a whole word.
            const std::uint64_t n = 1 + rng() % 70;
            if (op == 0) {
                const std::uint64_t p = rng() % (rows + 1);
                m.insertRows(p, n);
                // The model follows the rule that rows cannot exist without columns.
                if (cols) ref.insert(ref.begin() + p, n, std::vector<bool>(cols, false));
            } else if (op == 1) {
                const std::uint64_t p = rng() % (cols + 1);
                m.insertColumns(p, n);
                for (auto& row : ref) row.insert(row.begin() + p, n, false);
                // Counted separately because the matrix keeps its columns while it has no rows,
                // and rows inserted later must get that width.
                cols += n;
            } else if (op == 2 && rows) {
                const std::uint64_t p = rng() % rows, k = 1 + rng() % (rows - p);
                m.removeRows(p, k);
                ref.erase(ref.begin() + p, ref.begin() + p + k);
            } else if (op == 3 && cols) {
                const std::uint64_t p = rng() % cols, k = 1 + rng() % (cols - p);
                m.removeColumns(p, k);
                for (auto& row : ref) row.erase(row.begin() + p, row.begin() + p + k);
                cols -= k;
                // Removing the last column removes the rows too; otherwise the model would keep
                // empty rows that the matrix does not have.
                if (cols == 0) ref.clear();
            } else {
                // This branch also takes removals that found nothing to remove, so the loop
                // condition must keep the modulo below from dividing by zero.
                for (int k = 0; k < 40 && rows && cols; ++k) {
                    const std::uint64_t r = rng() % rows, c = rng() % cols;
                    const bool v = rng() % 2;
                    m.set(r, c, v);
                    ref[r][c] = v;
                }
            }
            // Ends the round once the matrix is large, as each check visits every element. Here
            // rows is the count before the step, cols the one after it.
            if (rows > 200 || cols > 200) break;
            expectSame(m, ref);
            // A failed ASSERT leaves only the helper, so the test has to stop itself.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BitMatrix, ResizeCopyMoveAndRanges) {
    BM m(3, 3);
    m.set(2, 2, true);
    m.set(0, 1, true);
    // Widening the rows from 3 to 5 moves element (2, 2) from bit 8 to bit 12, so its value must
    // be relocated, not just kept in place.
    m.resize(4, 5);
    EXPECT_TRUE(m.get(2, 2) && m.get(0, 1));
    EXPECT_EQ(m.getNumElements(), 20u);
    BM copy = m;
    EXPECT_TRUE(copy == m);
    BM moved = std::move(copy);
    EXPECT_TRUE(moved == m);
    EXPECT_EQ(copy.getNumColumns(), 0u);
    EXPECT_EQ(copy.getNumElements(), 0u);
    EXPECT_TRUE(copy.getWords().empty());

    BM big(10, 20);
    big.setBits(5, 150, true);
    for (std::uint64_t k = 0; k < 200; ++k) EXPECT_EQ(big.getBit(k), k >= 5 && k < 155) << k;
    // Ranges that start, end or both on a word boundary, or lie in one word.
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{0, 0},   {0, 64},  {64, 64}, {3, 61},
                                                              {3, 190}, {60, 10}, {128, 3}, {0, 200}};
    for (auto [first, count] : ranges) {
        for (bool v : {true, false}) {
            // The background is the opposite of the value written, so a bit set too far or left
            // out shows either way.
            BM m2(10, 20, !v);
            m2.setBits(first, count, v);
            for (std::uint64_t k = 0; k < 200; ++k)
                ASSERT_EQ(m2.getBit(k), (k >= first && k < first + count) ? v : !v)
                    << first << "+" << count << " @" << k;
        }
    }
    // Ones from 5 to 154 land on 3 to 152; bits 153 and 154 keep their old ones, hence the end at
    // 155.
    big.copyBits(3, 5, 150); // overlapping, backwards in memory
    for (std::uint64_t k = 0; k < 200; ++k) EXPECT_EQ(big.getBit(k), k >= 3 && k < 155) << k;
    big.copyBits(50, 3, 150); // overlapping, forwards in memory
    for (std::uint64_t k = 0; k < 200; ++k) EXPECT_EQ(big.getBit(k), k >= 3) << k;

    // From another matrix: word-aligned or not on either side, within one
    // word, across several; the bits around the target range stay.
    BM src(10, 20);
    for (std::uint64_t k = 0; k < 200; k += 3) src.setBit(k, true);
    // Each entry is target, source, count. The third and the last read up to the last bit of the
    // source.
    const std::uint64_t copies[][3] = {{0, 0, 200}, {64, 0, 64}, {5, 70, 130}, {70, 5, 100}, {3, 60, 10}, {199, 1, 1}};
    for (const auto& [dst, first, count] : copies) {
        BM d(10, 20, true);
        d.copyBits(dst, src, first, count);
        for (std::uint64_t k = 0; k < 200; ++k)
            ASSERT_EQ(d.getBit(k), (k >= dst && k < dst + count) ? src.getBit(first + k - dst) : true)
                << dst << "<-" << first << "+" << count << " @" << k;
    }
    // Windows of 1 to 64 bits, the first bit lowest, straddling words too.
    for (const auto& [first, n] : std::vector<std::pair<std::uint64_t, unsigned>>{
             {0, 64}, {1, 64}, {60, 8}, {63, 1}, {130, 64}, {136, 64}, {199, 1}}) {
        BM::Word expected = 0;
        for (unsigned i = 0; i < n; ++i)
            if (src.getBit(first + i)) expected |= BM::Word(1) << i;
        EXPECT_EQ(src.getBits(first, n), expected) << first << "+" << n;
    }

    // Every alignment of source and target, from another matrix and within
    // one (overlapping either way), against a copy bit by bit.
    BM pattern(20, 20);
    // The k / 5 term shifts the phase every five bits, which gives a period of 15; as that does
    // not divide 64, a copy that is off by a word differs.
    for (std::uint64_t k = 0; k < 400; ++k) pattern.setBit(k, (k * 7 + k / 5) % 3 == 0);
    for (std::uint64_t dst = 0; dst < 140; dst += 3)
        for (std::uint64_t first = 0; first < 140; first += 5)
            for (std::uint64_t count : {1u, 63u, 64u, 65u, 129u, 250u}) {
                // The highest target bit reached is 138 + 250 - 1 = 387, so every range fits into
                // the 400 elements.
                BM other(20, 20, true);
                BM self = pattern;
                other.copyBits(dst, pattern, first, count);
                self.copyBits(dst, first, count);
                for (std::uint64_t k = 0; k < 400; ++k) {
                    const bool inside = k >= dst && k < dst + count;
                    ASSERT_EQ(other.getBit(k), inside ? pattern.getBit(first + k - dst) : true)
                        << dst << "<-" << first << "+" << count << " @" << k;
                    ASSERT_EQ(self.getBit(k), inside ? pattern.getBit(first + k - dst) : pattern.getBit(k))
                        << "within: " << dst << "<-" << first << "+" << count << " @" << k;
                }
            }

    EXPECT_THROW(m.removeRows(3, 2), Ko::ErrorOutOfRange);
    // Position 5 would append after the last of the five columns; 6 lies beyond the end.
    EXPECT_THROW(m.insertColumns(6, 1), Ko::ErrorOutOfRange);
    EXPECT_THROW(BM().assign(3, 4, {0}), Ko::ErrorOutOfRange);
    BM a;
    a.assign(3, 9, {~0ull});
    // Of the 64 ones passed in only bits 0 to 8 remain, so the 9 counts elements, and those beyond
    // the last are cleared.
    EXPECT_EQ(a.getWords()[0], 0x1ffu);
}

// Or-ing bits of another matrix in, at every alignment of source and
// target: inside the range a bit is set where either had it, outside it
// stays; into a new matrix it is a copy.
TEST(BitMatrix, OrBitsEveryAlignment) {
    BM pattern(20, 20), background(20, 20);
    for (std::uint64_t k = 0; k < 400; ++k) {
        pattern.setBit(k, (k * 7 + k / 5) % 3 == 0);
        background.setBit(k, (k * 11 + k / 3) % 4 == 0);
    }
    for (std::uint64_t dst = 0; dst < 140; dst += 3)
        for (std::uint64_t first = 0; first < 140; first += 5)
            for (std::uint64_t count : {0u, 1u, 63u, 64u, 65u, 129u, 250u}) {
                // One target has bits of its own that must survive, the other is clear, so that
                // or-ing must give the plain source bits.
                BM onto = background, fresh(20, 20);
                onto.orBits(dst, pattern, first, count);
                fresh.orBits(dst, pattern, first, count);
                for (std::uint64_t k = 0; k < 400; ++k) {
                    // The range test has to come first: for k < dst the unsigned index first + k -
                    // dst could wrap round.
                    const bool from = k >= dst && k < dst + count && pattern.getBit(first + k - dst);
                    ASSERT_EQ(onto.getBit(k), from || background.getBit(k))
                        << dst << "<-" << first << "+" << count << " @" << k;
                    ASSERT_EQ(fresh.getBit(k), from) << "new: " << dst << "<-" << first << "+" << count << " @" << k;
                }
            }
}

} // namespace
