// The JPEG importer plug-in, loaded from the build's bin directory.
#include "support/Fixtures.h"

#include <koImage/Object.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <algorithm>
#include <cstdlib>

using namespace Ko::Image;
using namespace KoImageTest;

namespace {

using Env = KoTest::Sink;

// Decodes from memory in a newly opened context. The path names no real file; it is there to
// appear in errors.
void readJPEG(Object& img, const std::string& data, Env& env) {
    importer("JPEG").open()->read(img, data, "mem.jpg", env.errors, env.progress);
}

/// Smooth test pattern: JPEG at quality 100 keeps it within a few steps.
JpegFile pattern(unsigned w, unsigned h, int components) {
    // Values have to stay below 256 to remain smooth. At 21 × 13 with 3 components the largest is
    // 20 + 60 + 24 + 80 = 184, but at 40 × 24 it is 263, which wraps to 7, so use maxDiff on small
    // patterns only.
    JpegFile s;
    s.width = w;
    s.height = h;
    s.components = components;
    s.pixels.resize(std::size_t(w) * h * components);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                s.pixels[(std::size_t(y) * w + x) * components + c] =
                    static_cast<std::uint8_t>(20 + 3 * x + 2 * y + 40 * c);
    return s;
}

// Returns the largest difference of any one byte. getData(y) finds row y in either scanline order,
// and only the n pixel bytes are compared, so padding is left out. The image must have at least
// the height of s, as getData returns null beyond it.
int maxDiff(const Object& img, const JpegFile& s) {
    int diff = 0;
    const unsigned n = s.width * s.components;
    for (unsigned y = 0; y < s.height; ++y)
        for (unsigned i = 0; i < n; ++i)
            diff = std::max(diff, std::abs(int(img.getData(y)[i]) - int(s.pixels[y * n + i])));
    return diff;
}

} // namespace

TEST(JPEGImporter, GreyRGBAndProgressive) {
    struct Case {
        const char* name;
        int components;
        bool progressive;
        Components type;
    };
    const Case cases[] = {{"grey", 1, false, Components::Grey},
                          {"rgb", 3, false, Components::RGB},
                          {"progressive grey", 1, true, Components::Grey},
                          {"progressive rgb", 3, true, Components::RGB}};
    for (const Case& c : cases) {
        JpegFile s = pattern(21, 13, c.components);
        s.progressive = c.progressive;
        const std::string data = makeJPEG(s);
        // The second pair covers padding and reversed rows together: 21 RGB pixels take 63 bytes
        // and are padded to 64, 21 grey pixels are padded to 24.
        for (auto [align, order] : {std::pair{1u, ScanlineOrder::TopDown}, std::pair{4u, ScanlineOrder::BottomUp}}) {
            Env env;
            Object img(align, order);
            readJPEG(img, data, env);
            EXPECT_EQ(img.getType(), c.type) << c.name;
            EXPECT_EQ(img.getWidth(), 21u);
            EXPECT_EQ(img.getHeight(), 13u);
            EXPECT_EQ(img.getScanlineOrder(), order);
            EXPECT_EQ(img.getBytesPerRow(), Object::makeBytesPerRow(21, c.type, align));
            EXPECT_LE(maxDiff(img, s), 4) << c.name; // every row decoded, in place
        }
    }
}

TEST(JPEGImporter, Resolution) {
    struct Case {
        int unit;
        unsigned x, y;
        double wantX, wantY;
    };
    // Unit 0 gives only an aspect ratio, so the resolution becomes 0. Unit 1 is dots per inch,
    // divided by 0.0254 to get dots per metre; unit 2 is dots per centimetre, so 10 and 20 become
    // 1000 and 2000.
    const Case cases[] = {{0, 1, 1, 0, 0}, {1, 72, 72, 72 / 0.0254, 72 / 0.0254}, {2, 10, 20, 1000, 2000}};
    for (const Case& c : cases) {
        JpegFile s = pattern(8, 8, 3);
        s.densityUnit = c.unit;
        s.xDensity = c.x;
        s.yDensity = c.y;
        Env env;
        Object img;
        // A value other than 0 beforehand shows that a file without a density resets the
        // resolution instead of leaving it alone.
        img.setRes(5, 5);
        readJPEG(img, makeJPEG(s), env);
        EXPECT_EQ(img.getXRes(), c.wantX) << c.unit;
        EXPECT_EQ(img.getYRes(), c.wantY) << c.unit;
    }
}

TEST(JPEGImporter, CMYKIsRefusedWithTheComponentCount) {
    Env env;
    Object img;
    try {
        readJPEG(img, makeJPEG(pattern(8, 8, 4)), env);
        FAIL() << "CMYK accepted";
    } catch (const Ko::ErrorFile& e) {
        // The text is compared in full, so a change to the wording of the message has to be made
        // here too.
        EXPECT_EQ(e.text, "Wrong or non-supported format!\nFiles with 4 compontent(s) not supported!");
        ASSERT_TRUE(e.pos.file);
        EXPECT_EQ(e.pos.file->path, "mem.jpg");
    }
}

TEST(JPEGImporter, CorruptAndTruncatedFilesRaise) {
    JpegFile s = pattern(40, 24, 3);
    s.progressive = true;
    const std::string data = makeJPEG(s);
    // Starts with an empty file and grows by 7 bytes. The limit keeps each prefix at least 3 bytes
    // short, so more than the closing two-byte marker is missing.
    for (std::size_t cut = 0; cut < data.size() - 2; cut += 7) {
        Env env;
        Object img;
        try {
            readJPEG(img, data.substr(0, cut), env);
            ADD_FAILURE() << "cut at " << cut << " accepted";
        } catch (const Ko::ErrorFile&) {
        } catch (const Ko::ErrorLoadFile&) {}
    }
    // A marker whose length runs past the end of the file: its premature end.
    for (const std::string& cut : {std::string("\xFF\xD8\xFF\xE1\x7F\xFF", 6) + "Exif",
                                   data.substr(0, 20) + std::string("\xFF\xE1\x10\x00", 4)}) {
        // The two segments claim 0x7FFF and 0x1000 bytes, far more than follow. Each goes through
        // read and load, as memory and file input must report the same error.
        const ScratchDir scratch("koImageTest");
        writeFile(scratch / "cut.jpg", cut);
        Env env;
        Object img;
        EXPECT_THROW(readJPEG(img, cut, env), Ko::ErrorFilePrematureEOF);
        EXPECT_THROW(importer("JPEG").open()->load(img, scratch / "cut.jpg", env.errors, env.progress),
                     Ko::ErrorFilePrematureEOF);
    }
    // A frame header of impossible length: libjpeg's fatal error, as ours.
    Env env;
    Object img;
    try {
        // A length of 2 covers just the length field itself and leaves no room for the frame's
        // data. The count 6 is passed because a plain literal would end at the zero byte.
        readJPEG(img, std::string("\xFF\xD8\xFF\xC0\x00\x02", 6) + std::string(64, '\x11'), env);
        FAIL() << "garbage accepted";
    } catch (const Ko::ErrorFile& e) {
        EXPECT_EQ(e.text, "Decompression failed!");
    }
}

TEST(JPEGImporter, FilesAndSignature) {
    const ScratchDir scratch("koImageTest");
    const std::string& dir = scratch.path();
    JpegFile s = pattern(8, 8, 1);
    writeFile(dir + "/a.png", makeJPEG(s));
    writeFile(dir + "/b.jpg", "\xFF\xD8");
    Importer& jpeg = importer("JPEG");
    EXPECT_TRUE(jpeg.doesMatch(dir + "/a.png"));
    // The first two bytes alone are not enough for a match, whatever the extension says.
    EXPECT_FALSE(jpeg.doesMatch(dir + "/b.jpg"));
    EXPECT_FALSE(jpeg.doesMatch(dir + "/none.jpg"));
    Env env;
    Object img;
    jpeg.open()->load(img, dir + "/a.png", env.errors, env.progress);
    EXPECT_LE(maxDiff(img, s), 4);
    // For a missing file doesMatch just returns false, but load has to throw.
    EXPECT_THROW(jpeg.open()->load(img, dir + "/none.jpg", env.errors, env.progress), Ko::ErrorOpenFile);
    EXPECT_STREQ(jpeg.getTitle(), "Joint Photographic Experts Group Files");
    const char* const* exts = jpeg.getFileExts();
    std::vector<std::string> list;
    for (; *exts; ++exts) list.push_back(*exts);
    // Vectors compare element by element, so the order of the extensions is fixed as well.
    EXPECT_EQ(list, (std::vector<std::string>{"jpeg", "jpg", "jpe", "jif", "jfif", "jfi"}));
}

TEST(JPEGImporter, HugeHeaderIsRefusedWithoutAllocating) {
    // 65500 × 65500 RGB: a header libjpeg accepts, 12 GB of pixels.
    const std::string sof("\xFF\xC0\x00\x11\x08\xFF\xDC\xFF\xDC\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    // Both segments hold zero bytes, hence the explicit counts: a marker of 2 bytes plus the
    // stated length, 17 for the frame and 12 for the scan.
    const std::string sos("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    Env env;
    Object img;
    try {
        readJPEG(img, std::string("\xFF\xD8", 2) + sof + sos + std::string(64, '\0'), env);
        FAIL() << "accepted";
    } catch (const Ko::ErrorFile& e) {
        EXPECT_EQ(e.text.rfind("Wrong or non-supported format!\n", 0), 0u) << e.text;
    }
    // Size 0 shows that the refusal came before the image buffer was resized.
    EXPECT_EQ(img.getSize(), 0u);
}
