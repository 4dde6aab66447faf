/*
 * Tests the in-memory image: its row and buffer sizes, layout changes, copies, and the refusal of
 * sizes beyond the limit. Tests that need known pixels fill an image through makeSequence and then
 * compare either the raw buffer (bufferOf) or the logical rows from the top (rowsOf). The two
 * views differ by scanline order and padding, so a layout change may alter the first while the
 * second must stay equal. An image takes its alignment and order first and its dimensions second,
 * because a row has no address until the size is set.
 */
#include <koImage/Object.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

using namespace Ko::Image;

namespace {

// Copies the buffer in memory order, padding included, so a comparison also covers row placement
// and pad bytes. An empty image gives an empty vector from its null pointer and zero size.
std::vector<std::uint8_t> bufferOf(const Object& img) {
    return std::vector<std::uint8_t>(img.getData(), img.getData() + img.getSize());
}

/// Image rows as getData(row) sees them, pixel bytes only.
std::vector<std::uint8_t> rowsOf(const Object& img) {
    std::vector<std::uint8_t> out;
    // The enum value doubles as the number of bytes per pixel: 3 RGB pixels give n = 9, and the
    // padding behind them is left out.
    const unsigned n = img.getWidth() * static_cast<unsigned>(img.getType());
    for (unsigned r = 0; r < img.getHeight(); ++r) out.insert(out.end(), img.getData(r), img.getData(r) + n);
    return out;
}

// Byte i of row r, counted from the top, is r * 16 + i + 1. For 3 RGB pixels row 0 holds 1 to 9
// and row 1 holds 17 to 25, so rows are distinct and no pixel looks like zero padding.
Object makeSequence(unsigned w, unsigned h, Components t, unsigned align, ScanlineOrder order) {
    Object img(align, order);
    img.set(w, h, t);
    const unsigned n = w * static_cast<unsigned>(t);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned i = 0; i < n; ++i) img.getData(r)[i] = static_cast<std::uint8_t>(r * 16 + i + 1);
    return img;
}

} // namespace

TEST(ImageObject, DefaultsAndLayoutConstructor) {
    Object a;
    EXPECT_EQ(a.getRowAlignment(), 1u);
    EXPECT_EQ(a.getScanlineOrder(), ScanlineOrder::TopDown);
    EXPECT_EQ(a.getType(), Components::None);
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(a.getData(0u), nullptr);
    EXPECT_EQ(a.getSize(), 0u);
    Object b(4, ScanlineOrder::BottomUp);
    EXPECT_EQ(b.getRowAlignment(), 4u);
    EXPECT_EQ(b.getScanlineOrder(), ScanlineOrder::BottomUp);
}

TEST(ImageObject, MakeBytesPerRow) {
    struct Case {
        unsigned width;
        Components type;
        unsigned align;
        std::uint64_t expected;
    };
    // A row is rounded up to a multiple of the alignment: 5 RGB pixels need 15 bytes, hence 16 at
    // alignment 4, while 0 and 1 both leave 15. In the last case 0x40000001 * 4 is 0x100000004,
    // and the next multiple of 0x80000000 is 0x180000000.
    const Case cases[] = {
        {3, Components::RGB, 4, 12},
        {5, Components::RGB, 4, 16},
        {5, Components::RGB, 0, 15},
        {5, Components::RGB, 1, 15},
        {7, Components::Grey, 8, 8},
        {0, Components::RGBA, 4, 0},
        // No wrap-around where 32-bit arithmetic would give a short row.
        {0xFFFFFFFFu, Components::RGBA, 4, 0xFFFFFFFFull * 4},
        {0x40000001u, Components::RGBA, 0x80000000u, 0x180000000ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Object::makeBytesPerRow(c.width, c.type, c.align), c.expected) << c.width << " " << c.align;
}

TEST(ImageObject, SetResolution) {
    struct Case {
        double x, y, wantX, wantY;
    };
    // A negative x is stored as 0, but a y that is not above zero takes the x argument as it was
    // given. So (-1, 0) yields 0 and -1, and (100, -5) yields 100 twice.
    const Case cases[] = {{-1, 0, 0, -1}, {2835, 0, 2835, 2835}, {100, 200, 100, 200}, {100, -5, 100, 100}};
    for (const Case& c : cases) {
        Object img;
        img.setRes(c.x, c.y);
        EXPECT_EQ(img.getXRes(), c.wantX);
        EXPECT_EQ(img.getYRes(), c.wantY);
    }
}

TEST(ImageObject, SetCopiesSourceAndKeepsExistingBytes) {
    Object img(4, ScanlineOrder::TopDown);
    // Two rows of 9 pixel bytes, each padded to 12, make 24: the source has the image's own
    // layout, padding included.
    std::vector<std::uint8_t> src(24);
    std::iota(src.begin(), src.end(), std::uint8_t(1));
    img.set(3, 2, Components::RGB, src.data());
    EXPECT_EQ(img.getBytesPerRow(), 12u);
    EXPECT_EQ(img.getSize(), 24u);
    EXPECT_EQ(bufferOf(img), src);
    // Growing keeps the old bytes and zeroes the new ones.
    img.set(3, 3, Components::RGB);
    ASSERT_EQ(img.getSize(), 36u);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), img.getData()));
    EXPECT_EQ(img.getData()[30], 0);
    // The long form replaces the layout first.
    img.set(ScanlineOrder::BottomUp, 1, 2, 2, Components::GreyAlpha, src.data());
    EXPECT_EQ(img.getScanlineOrder(), ScanlineOrder::BottomUp);
    EXPECT_EQ(img.getBytesPerRow(), 4u);
    // The source is taken in buffer order, without flipping it for a bottom-up image, so the first
    // 2 * 4 bytes arrive unchanged.
    EXPECT_EQ(bufferOf(img), std::vector<std::uint8_t>(src.begin(), src.begin() + 8));
}

TEST(ImageObject, GetDataCountsRowsFromTheTop) {
    Object img(1, ScanlineOrder::BottomUp);
    img.set(1, 3, Components::Grey);
    // Rows are one byte long here, so the top row of a bottom-up image sits last, at offset 2, and
    // a row index equal to the height gives null.
    EXPECT_EQ(img.getData(0u), img.getData() + 2);
    EXPECT_EQ(img.getData(2u), img.getData());
    EXPECT_EQ(img.getData(3u), nullptr);
    const Object& cimg = img;
    EXPECT_EQ(cimg.getData(1u), cimg.getData() + 1);
}

TEST(ImageObject, CopyTakesEverything) {
    Object a = makeSequence(3, 2, Components::RGB, 4, ScanlineOrder::BottomUp);
    a.setRes(10, 20);
    Object b(a);
    Object c;
    c = a;
    for (const Object* o : {&b, &c}) {
        EXPECT_EQ(o->getScanlineOrder(), ScanlineOrder::BottomUp);
        EXPECT_EQ(o->getRowAlignment(), 4u);
        EXPECT_EQ(o->getBytesPerRow(), 12u);
        EXPECT_EQ(o->getYRes(), 20);
        EXPECT_EQ(bufferOf(*o), bufferOf(a));
        // Both kinds of copy own a separate buffer, so writing to one image cannot alter the
        // other.
        EXPECT_NE(o->getData(), a.getData());
    }
}

TEST(ImageObject, SetScanlineOrderKeepsRowsAndPadding) {
    for (unsigned h : {1u, 2u, 3u, 4u}) {
        Object img = makeSequence(3, h, Components::RGB, 4, ScanlineOrder::TopDown);
        // A row has 9 pixel bytes in a stride of 12, which makes byte 9 the first pad byte. It
        // must still be there after the flip: pixel bytes change places, padding does not.
        img.getData()[9] = 0xEE; // padding of buffer row 0
        const auto rows = rowsOf(img);
        img.setScanlineOrder(ScanlineOrder::BottomUp);
        EXPECT_EQ(rowsOf(img), rows) << h;
        EXPECT_EQ(img.getData()[9], 0xEE);
        const auto buffer = bufferOf(img);
        img.setScanlineOrder(ScanlineOrder::BottomUp); // same order: nothing moves
        EXPECT_EQ(bufferOf(img), buffer);
        if (h == 3) {
            EXPECT_EQ(img.getData(1u), img.getData() + 12); // the middle row stays
        }
    }
}

TEST(ImageObject, SetRowAlignmentMovesRows) {
    Object img = makeSequence(3, 2, Components::RGB, 1, ScanlineOrder::TopDown);
    const auto first = bufferOf(img);
    ASSERT_EQ(first.size(), 18u);
    img.setRowAlignment(4);
    EXPECT_EQ(img.getBytesPerRow(), 12u);
    const auto padded = bufferOf(img);
    ASSERT_EQ(padded.size(), 24u);
    for (unsigned r = 0; r < 2; ++r) {
        // Row r moves from offset r * 9 to r * 12, and its three new pad bytes must be zero.
        EXPECT_TRUE(std::equal(first.begin() + r * 9, first.begin() + r * 9 + 9, padded.begin() + r * 12));
        for (unsigned i = 9; i < 12; ++i) EXPECT_EQ(padded[r * 12 + i], 0);
    }
    // The constructor accepts 0, but this setter leaves the current alignment in force.
    img.setRowAlignment(0); // ignored
    EXPECT_EQ(img.getRowAlignment(), 4u);
    img.setRowAlignment(1);
    EXPECT_EQ(bufferOf(img), first);
}

TEST(ImageObject, SetRowAlignmentFromZeroPadsTheRows) {
    // Alignment 0 means unpadded rows; a later alignment must still hold.
    Object img = makeSequence(3, 2, Components::RGB, 0, ScanlineOrder::BottomUp);
    const auto rows = rowsOf(img);
    img.setRowAlignment(4);
    EXPECT_EQ(img.getBytesPerRow(), 12u);
    EXPECT_EQ(img.getSize(), 24u);
    EXPECT_EQ(rowsOf(img), rows);
}

TEST(ImageObject, RefusesBuffersBeyondTheLimit) {
    struct Case {
        unsigned width, height;
        Components type;
        unsigned align;
    };
    // The limit is 2^31 bytes and holds for a single row as well as for the whole buffer. The JPEG
    // case needs 65500 * 3 = 196500 bytes per row, about 12.9 billion in total.
    const Case cases[] = {
        {0xFFFFFFFFu, 1, Components::RGBA, 1},           // a row that wraps in 32 bits
        {0x40000000u, 4, Components::RGBA, 1},           // 2^32 × 4 wraps to 0 in 32 bits
        {65500, 65500, Components::RGB, 4},              // largest JPEG
        {1u << 16, (1u << 15) + 1, Components::Grey, 1}, // just over 2^31
        {0x80000001u, 0, Components::Grey, 1},           // no rows, but a row too long
    };
    for (const Case& c : cases) {
        Object img(c.align, ScanlineOrder::TopDown);
        img.set(2, 2, Components::Grey);
        EXPECT_THROW(img.set(c.width, c.height, c.type), Ko::ErrorOutOfRange) << c.width << "x" << c.height;
        EXPECT_EQ(img.getWidth(), 2u); // unchanged
        EXPECT_EQ(img.getSize(), Object::makeSize(2, 2, Components::Grey, c.align));
    }
    Object big(1, ScanlineOrder::TopDown);
    big.set(1u << 16, 2, Components::Grey);
    // Each of the two rows would grow to 2^31 bytes, 2^32 together, so the call throws and the old
    // alignment and size stay.
    EXPECT_THROW(big.setRowAlignment(1u << 31), Ko::ErrorOutOfRange);
    EXPECT_EQ(big.getRowAlignment(), 1u);
    EXPECT_EQ(big.getSize(), 1u << 17);
    // 2^16 * 2^15 is exactly the limit, which is still allowed.
    EXPECT_EQ(Object::makeSize(1u << 16, 1u << 15, Components::Grey, 1), Object::MaxSize);
}
