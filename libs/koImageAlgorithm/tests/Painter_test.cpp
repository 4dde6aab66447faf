// The image painter: which pixels each operation covers, clipping at every
// side, degenerate and extreme arguments, and the bytes of each pixel type.
#include <koImageAlgorithm/Painter.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using Ko::Image::Components;
using Ko::Image::Object;
using Ko::Image::Painter;
using Ko::Image::ScanlineOrder;

// Each painter operation runs on a small, freshly made image, and the result is checked byte by
// byte, so a stray pixel fails a test just as a missing one does. The table pairs an operation
// with the picture it must leave; paint() applies the operation and turns the buffer into text for
// the comparison. The other tests build their own images to look at pixel bytes, row order and an
// image without pixels. Width and height differ so that swapped axes show up, and the expected
// pictures are written out for these sizes, so both must change together.
constexpr int W = 6, H = 4;

/// The buffer rows as text, row 0 first: '#' painted, '.' untouched.
std::vector<std::string> paint(const std::function<void(Painter&)>& op) {
    Object img(1, ScanlineOrder::BottomUp);
    img.set(W, H, Components::Grey);
    // The painter copies the buffer pointer, row length and size when it is constructed, so set()
    // has to come first.
    Painter painter(img);
    // White gives grey (299 + 587 + 114) · 255 + 500 = 255500, divided by 1000 = 255. The alpha
    // byte is 0 here, which doesn't matter because a one-component pixel stores only the grey.
    painter.color = 0xFFFFFF;
    op(painter);
    std::vector<std::string> rows;
    for (int y = 0; y < H; ++y) {
        std::string row;
        // This index agrees with the painter's y · bytesPerRow + x only while a row is exactly W
        // bytes long: pixel (2, 1) is byte 8 in both. Untouched pixels must read as 0, so the
        // check also relies on set() leaving a zeroed buffer.
        for (int x = 0; x < W; ++x) row += img.getData()[y * W + x] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// One row of the table. The name is printed when the comparison fails, and since buffer row 0
// comes first, y grows downwards in the written picture.
struct Case {
    const char* name;
    std::function<void(Painter&)> op;
    std::vector<std::string> rows; // buffer row 0 first
};

// Has to stay above the table: objects in one source file are initialised in order of definition,
// and the table copies this one while it is being built.
const std::vector<std::string> none = {"......", "......", "......", "......"};

// The extreme cases check the 64-bit arithmetic: a span from INT_MIN with length INT_MAX ends at
// -2, just outside the image, while one from -1 crosses it completely. For the shallow line, dx =
// 5 and dy = 2, so step i rises by (4i + 5) / 10, which gives 0, 0, 1, 1, 2, 2; the reversed line
// must hit the same pixels. Lines from INT_MIN to INT_MAX have 2^32 - 1 steps and so take the
// 128-bit branch.
const Case cases[] = {
    {"point", [](Painter& p) { p.drawPoint(2, 1); }, {"......", "..#...", "......", "......"}},
    {"point outside left", [](Painter& p) { p.drawPoint(-1, 1); }, none},
    {"point outside right", [](Painter& p) { p.drawPoint(W, 1); }, none},
    {"point outside bottom", [](Painter& p) { p.drawPoint(0, -1); }, none},
    {"point outside top", [](Painter& p) { p.drawPoint(0, H); }, none},
    {"point INT_MIN", [](Painter& p) { p.drawPoint(INT_MIN, INT_MIN); }, none},
    {"point INT_MAX", [](Painter& p) { p.drawPoint(INT_MAX, INT_MAX); }, none},

    {"hline", [](Painter& p) { p.drawHLine(1, 2, 3); }, {"......", "......", ".###..", "......"}},
    {"hline clipped left", [](Painter& p) { p.drawHLine(-2, 0, 4); }, {"##....", "......", "......", "......"}},
    {"hline clipped right", [](Painter& p) { p.drawHLine(4, 3, 5); }, {"......", "......", "......", "....##"}},
    {"hline row below", [](Painter& p) { p.drawHLine(0, -1, 6); }, none},
    {"hline row above", [](Painter& p) { p.drawHLine(0, H, 6); }, none},
    {"hline length 0", [](Painter& p) { p.drawHLine(1, 1, 0); }, none},
    {"hline negative length", [](Painter& p) { p.drawHLine(3, 1, -2); }, none},
    {"hline INT_MIN to INT_MAX", [](Painter& p) { p.drawHLine(INT_MIN, 1, INT_MAX); }, none},
    {"hline INT_MAX start", [](Painter& p) { p.drawHLine(INT_MAX, 1, INT_MAX); }, none},
    {"hline from -1 with INT_MAX",
     [](Painter& p) { p.drawHLine(-1, 1, INT_MAX); },
     {"......", "######", "......", "......"}},

    {"vline", [](Painter& p) { p.drawVLine(4, 1, 2); }, {"......", "....#.", "....#.", "......"}},
    {"vline clipped bottom", [](Painter& p) { p.drawVLine(0, -3, 4); }, {"#.....", "......", "......", "......"}},
    {"vline clipped top", [](Painter& p) { p.drawVLine(5, 2, 9); }, {"......", "......", ".....#", ".....#"}},
    {"vline column left", [](Painter& p) { p.drawVLine(-1, 0, 4); }, none},
    {"vline column right", [](Painter& p) { p.drawVLine(W, 0, 4); }, none},
    {"vline length 0", [](Painter& p) { p.drawVLine(1, 1, 0); }, none},
    {"vline negative length", [](Painter& p) { p.drawVLine(1, 3, -3); }, none},
    {"vline INT_MIN length INT_MAX", [](Painter& p) { p.drawVLine(2, INT_MIN, INT_MAX); }, none},
    {"vline INT_MAX", [](Painter& p) { p.drawVLine(2, INT_MAX, INT_MAX); }, none},

    {"fillRect", [](Painter& p) { p.fillRect(1, 1, 3, 2); }, {"......", ".###..", ".###..", "......"}},
    {"fillRect clipped all sides",
     [](Painter& p) { p.fillRect(-1, -1, 8, 6); },
     {"######", "######", "######", "######"}},
    {"fillRect zero width", [](Painter& p) { p.fillRect(1, 1, 0, 2); }, none},
    {"fillRect negative height", [](Painter& p) { p.fillRect(1, 1, 2, -2); }, none},
    {"fillRect INT_MIN corner INT_MAX size", [](Painter& p) { p.fillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX); }, none},
    {"fillRect INT_MAX corner", [](Painter& p) { p.fillRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX); }, none},
    {"fillRect -1 corner INT_MAX size",
     [](Painter& p) { p.fillRect(-1, -1, INT_MAX, INT_MAX); },
     {"######", "######", "######", "######"}},

    {"drawRect", [](Painter& p) { p.drawRect(0, 0, 4, 4); }, {"####..", "#..#..", "#..#..", "####.."}},
    {"drawRect 1 x 1", [](Painter& p) { p.drawRect(2, 2, 1, 1); }, {"......", "......", "..#...", "......"}},
    {"drawRect 3 x 2", [](Painter& p) { p.drawRect(1, 1, 3, 2); }, {"......", ".###..", ".###..", "......"}},
    {"drawRect 1 x 3", [](Painter& p) { p.drawRect(5, 0, 1, 3); }, {".....#", ".....#", ".....#", "......"}},
    {"drawRect clipped left and bottom",
     [](Painter& p) { p.drawRect(-1, -1, 4, 4); },
     {"..#...", "..#...", "###...", "......"}},
    {"drawRect clipped right and top",
     [](Painter& p) { p.drawRect(3, 1, 4, 4); },
     {"......", "...###", "...#..", "...#.."}},
    {"drawRect around the image", [](Painter& p) { p.drawRect(-1, -1, W + 2, H + 2); }, none},
    {"drawRect zero", [](Painter& p) { p.drawRect(0, 0, 0, 3); }, none},
    {"drawRect negative", [](Painter& p) { p.drawRect(0, 0, 3, -1); }, none},
    {"drawRect INT_MIN INT_MAX", [](Painter& p) { p.drawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX); }, none},
    {"drawRect INT_MAX", [](Painter& p) { p.drawRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX); }, none},
    {"drawRect -1 INT_MAX",
     [](Painter& p) { p.drawRect(-1, -1, INT_MAX, INT_MAX); },
     {"......", "......", "......", "......"}},

    {"line horizontal", [](Painter& p) { p.drawLine(1, 1, 4, 1); }, {"......", ".####.", "......", "......"}},
    {"line vertical downwards", [](Painter& p) { p.drawLine(2, 3, 2, 1); }, {"......", "..#...", "..#...", "..#..."}},
    {"line single point", [](Painter& p) { p.drawLine(3, 2, 3, 2); }, {"......", "......", "...#..", "......"}},
    {"line diagonal", [](Painter& p) { p.drawLine(0, 0, 3, 3); }, {"#.....", ".#....", "..#...", "...#.."}},
    {"line shallow", [](Painter& p) { p.drawLine(0, 0, 5, 2); }, {"##....", "..##..", "....##", "......"}},
    {"line shallow reversed", [](Painter& p) { p.drawLine(5, 2, 0, 0); }, {"##....", "..##..", "....##", "......"}},
    {"line steep", [](Painter& p) { p.drawLine(0, 0, 1, 3); }, {"#.....", "#.....", ".#....", ".#...."}},
    {"line clipped at both ends",
     [](Painter& p) { p.drawLine(-3, -3, 9, 9); },
     {"#.....", ".#....", "..#...", "...#.."}},
    {"line clipped right", [](Painter& p) { p.drawLine(3, 0, 100, 0); }, {"...###", "......", "......", "......"}},
    {"line outside", [](Painter& p) { p.drawLine(-5, 0, -1, 3); }, none},
    {"line INT_MIN to INT_MAX",
     [](Painter& p) { p.drawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
     {"#.....", ".#....", "..#...", "...#.."}},
    {"line INT_MAX to INT_MIN on a row",
     [](Painter& p) { p.drawLine(INT_MAX, 2, INT_MIN, 2); },
     {"......", "......", "######", "......"}},
    {"line INT_MIN steep through",
     [](Painter& p) { p.drawLine(0, INT_MIN, 0, INT_MAX); },
     {"#.....", "#.....", "#.....", "#....."}},
    {"line INT_MAX far", [](Painter& p) { p.drawLine(INT_MAX, INT_MAX, INT_MAX, INT_MIN); }, none},
};

TEST(Painter, CoversExactlyItsPixels) {
    // EXPECT_EQ doesn't stop the loop, so one run reports every failing case by name.
    for (const Case& c : cases) EXPECT_EQ(paint(c.op), c.rows) << c.name;
}

TEST(Painter, BytesOfEachPixelType) {
    // The expected bytes are in memory order, with alpha last.
    struct Type {
        Components type;
        std::vector<std::uint8_t> bytes;
    };
    // grey of C0 80 40 = (299·192 + 587·128 + 114·64 + 500) / 1000 = 140
    const Type types[] = {
        {Components::Grey, {140}},
        {Components::GreyAlpha, {140, 0x7F}},
        {Components::RGB, {0xC0, 0x80, 0x40}},
        {Components::RGBA, {0xC0, 0x80, 0x40, 0x7F}},
    };
    for (const Type& t : types) {
        Object img(4, ScanlineOrder::BottomUp);
        img.set(3, 2, t.type);
        Painter painter(img);
        // Alpha 7F differs from the three colour bytes and from the grey, so a byte in the wrong
        // place is noticed. None of the bytes is 0, which the count below depends on.
        painter.color = 0x7FC08040;
        painter.drawPoint(1, 1);
        // The enum value doubles as the number of bytes per pixel, as it does in the painter.
        const unsigned n = static_cast<unsigned>(t.type);
        // The row length is asked for rather than computed: three pixels of one, two or three
        // bytes take 3, 6 or 9 bytes, none a multiple of 4, so padding may follow.
        const std::uint8_t* row1 = img.getData() + img.getBytesPerRow();
        // Pixel x = 1 occupies bytes n to 2n - 1 of the row, for example bytes 3 to 5 for RGB.
        EXPECT_EQ(std::vector<std::uint8_t>(row1 + n, row1 + 2 * n), t.bytes) << n;
        // Nothing else, padding included, changed.
        std::uint64_t painted = 0;
        // The n bytes checked above are all non-zero, so a total of exactly n means that every
        // other byte is still 0.
        for (std::uint64_t i = 0; i < img.getSize(); ++i) painted += img.getData()[i] != 0;
        EXPECT_EQ(painted, static_cast<std::uint64_t>(n)) << n;
    }
}

TEST(Painter, YCountsBufferRows) {
    // In a bottom-up image, buffer row 0 is the image's last row.
    Object img(1, ScanlineOrder::BottomUp);
    img.set(2, 3, Components::Grey);
    Painter painter(img);
    painter.color = 0xFFFFFF;
    painter.drawPoint(0, 0);
    // getData(row) counts from the top of the image, unlike the painter's y, so with three rows
    // buffer row 0 is found at index 2.
    EXPECT_EQ(img.getData(2)[0], 255);
    EXPECT_EQ(img.getData(0)[0], 0);
}

TEST(Painter, ImageWithoutPixels) {
    // Without pixels the painter's limits are 0, and each operation has to stop before it touches
    // the buffer: the fill gets a last row of -1, the line returns early and the point fails its
    // range check.
    Object img;
    Painter painter(img);
    painter.fillRect(0, 0, 10, 10);
    painter.drawLine(0, 0, 10, 10);
    painter.drawPoint(0, 0);
    EXPECT_EQ(img.getSize(), 0u);
}

} // namespace
