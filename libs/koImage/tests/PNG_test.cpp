// The PNG importer and exporter plug-ins, loaded from the build's bin
// directory, and koImagePNG's save that the exporter plug-in and the USD
// export share, called directly.
#include "support/Fixtures.h"

#include <koImage/Object.h>
#include <koImagePNG/Save.h>

#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>
#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace Ko::Image;
using namespace KoImageTest;

namespace {

// One set of log, error and progress receivers for a single load or save, so that counts start
// from zero in each case.
struct Env : KoTest::Sink {
    // Bound to the inherited log, which is constructed before this member and destroyed after it.
    Ko::LogCounter counter{log};

    /// The texts of the errors given to the manager, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const KoTest::Reported& r : reported) out.push_back(r.text);
        return out;
    }
};

// Reads from memory through the importer plug-in. The name "mem.png" stands for no file; it is
// what errors and warnings quote as their source.
void readPNG(Object& img, const std::string& data, Env& env) {
    importer("PNG").open()->read(img, data, "mem.png", env.errors, env.progress);
}

/// Pixel bytes of the image, top row first, without padding.
std::vector<std::uint8_t> pixelsOf(const Object& img) {
    std::vector<std::uint8_t> out;
    const unsigned n = img.getWidth() * static_cast<unsigned>(img.getType());
    for (unsigned r = 0; r < img.getHeight(); ++r) out.insert(out.end(), img.getData(r), img.getData(r) + n);
    return out;
}

// Reads four bytes, most significant first, so 00 00 00 0D gives 13. The step through unsigned
// char keeps a byte such as 0x89 from being sign-extended where char is signed. The caller must
// make sure that four bytes exist at the offset.
std::uint32_t be32(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Builds a well-formed PNG chunk: length, type, body, CRC. The length counts the body alone while
// the CRC covers type and body, so an empty body still gives 12 bytes. With a correct CRC the
// reader gets as far as judging the contents.
std::string chunk(const std::string& type, const std::string& body) {
    std::string out;
    const auto len = static_cast<std::uint32_t>(body.size());
    // Shifts by 24, 16, 8 and 0 write the number big-endian, as PNG requires.
    for (int i = 3; i >= 0; --i) out += static_cast<char>(len >> (8 * i));
    const std::string data = type + body;
    out += data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    for (int i = 3; i >= 0; --i) out += static_cast<char>(crc >> (8 * i));
    return out;
}

/// Inserts `extra` right after the IHDR chunk.
std::string afterIHDR(const std::string& png, const std::string& extra) {
    // 8 signature bytes, 12 bytes of chunk framing and the body length read at offset 8, which is
    // 13 for IHDR: the insertion point is 33.
    const std::size_t end = 8 + 12 + be32(png, 8);
    return png.substr(0, end) + extra + png.substr(end);
}

// Fills the fields that the cases share and leaves the optional ones, such as palette,
// transparency, interlacing and resolution, at their defaults for the caller to change.
PngFile pngFile(unsigned w, unsigned h, int colourType, int bitDepth, std::vector<std::uint8_t> pixels) {
    PngFile s;
    s.width = w;
    s.height = h;
    s.colourType = colourType;
    s.bitDepth = bitDepth;
    s.pixels = std::move(pixels);
    return s;
}

// Pairs a file description with the type and bytes the importer must produce. The expected pixels
// run from the top row without padding, whatever the layout of the target image.
struct ImportCase {
    const char* name;
    PngFile png;
    Components type;
    std::vector<std::uint8_t> pixels;
};

std::vector<ImportCase> importCases() {
    std::vector<ImportCase> cases;
    // Samples below 8 bits are given one per byte and must come back stretched to the full range:
    // at 1 bit 1 becomes 255, and at 4 bits 15 becomes 15 * 17 = 255.
    cases.push_back({"grey 1 bit",
                     pngFile(3, 2, PNG_COLOR_TYPE_GRAY, 1, {0, 1, 0, 1, 1, 0}),
                     Components::Grey,
                     {0, 255, 0, 255, 255, 0}});
    cases.push_back({"grey 4 bit", pngFile(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0, 15}), Components::Grey, {0, 255}});
    cases.push_back(
        {"grey 8 bit", pngFile(2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4}), Components::Grey, {1, 2, 3, 4}});
    {
        // The transparency chunk names one grey value, so the importer must add an alpha channel:
        // pixels of value 7 get alpha 0 and the 8 gets 255.
        ImportCase c{"grey with tRNS",
                     pngFile(3, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 8, 7}),
                     Components::GreyAlpha,
                     {7, 0, 8, 255, 7, 0}};
        c.png.trnsGrey = 7;
        cases.push_back(c);
    }
    cases.push_back({"grey alpha",
                     pngFile(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}),
                     Components::GreyAlpha,
                     {10, 20, 30, 40}});
    cases.push_back({"rgb",
                     pngFile(2, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                     Components::RGB,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    cases.push_back({"rgba",
                     pngFile(1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
                     Components::RGBA,
                     {1, 2, 3, 4, 5, 6, 7, 8}});
    {
        // Pixels are palette indices: 1, 0, 1 selects the second, first and second colour, and the
        // result is plain RGB.
        ImportCase c{"palette",
                     pngFile(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0, 1}),
                     Components::RGB,
                     {40, 50, 60, 10, 20, 30, 40, 50, 60}};
        c.png.palette = {10, 20, 30, 40, 50, 60};
        cases.push_back(c);
        // The first case was copied into the vector, so c can be altered into the second. Its
        // alpha table has one entry, which makes index 0 transparent; index 1 has no entry and
        // must come out as opaque, 255.
        c.name = "palette with tRNS";
        c.png.trnsAlpha = {0};
        c.type = Components::RGBA;
        c.pixels = {40, 50, 60, 255, 10, 20, 30, 0, 40, 50, 60, 255};
        cases.push_back(c);
    }
    // 16-bit samples, big-endian: v × 257 comes back as v.
    cases.push_back({"grey 16 bit",
                     pngFile(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x12, 0xFF, 0xFF}),
                     Components::Grey,
                     {0x12, 0xFF}});
    // Each sample is a byte written twice, for example 0xA0A0 = 0xA0 * 257, so the reduction to 8
    // bits has an exact result and does not depend on rounding.
    cases.push_back({"rgba 16 bit",
                     pngFile(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                             {1, 1, 2, 2, 3, 3, 4, 4, 0xA0, 0xA0, 0xB0, 0xB0, 0xC0, 0xC0, 0xFF, 0xFF}),
                     Components::RGBA,
                     {1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xFF}});
    {
        // At 9 x 9 each of the seven Adam7 passes holds some pixels. Interlacing changes the order
        // in the file alone, so the input bytes are also the expected ones.
        std::vector<std::uint8_t> px(9 * 9 * 3);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
        ImportCase c{"interlaced rgb", pngFile(9, 9, PNG_COLOR_TYPE_RGB, 8, px), Components::RGB, px};
        c.png.interlaced = true;
        cases.push_back(c);
    }
    return cases;
}

} // namespace

TEST(PNGImporter, ColourTypesAndLayouts) {
    for (const ImportCase& c : importCases()) {
        const std::string data = makePNG(c.png);
        // Each file is read into a tight top-down image and a padded bottom-up one. The importer
        // must keep the layout it is handed, and pixelsOf must give the same bytes for both.
        for (auto [align, order] : {std::pair{1u, ScanlineOrder::TopDown}, std::pair{4u, ScanlineOrder::BottomUp}}) {
            Env env;
            Object img(align, order);
            readPNG(img, data, env);
            EXPECT_EQ(img.getType(), c.type) << c.name;
            EXPECT_EQ(img.getWidth(), c.png.width) << c.name;
            EXPECT_EQ(img.getHeight(), c.png.height) << c.name;
            EXPECT_EQ(img.getRowAlignment(), align);
            EXPECT_EQ(img.getScanlineOrder(), order);
            EXPECT_EQ(pixelsOf(img), c.pixels) << c.name;
            EXPECT_EQ(env.counter.getNumWarns(), 0u) << c.name;
        }
    }
}

TEST(PNGImporter, Resolution) {
    struct Case {
        bool phys;
        std::uint32_t x, y;
        int unit;
        double wantX, wantY;
    };
    // Unit 1 is the metre, so those values are taken over. Unit 0 gives no more than an aspect
    // ratio and, like a missing chunk, must result in 0, 0.
    const Case cases[] = {{true, 2835, 1417, 1, 2835, 1417}, {true, 2835, 2835, 0, 0, 0}, {false, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        PngFile s = pngFile(1, 1, PNG_COLOR_TYPE_GRAY, 8, {5});
        s.phys = c.phys;
        s.physX = c.x;
        s.physY = c.y;
        s.physUnit = c.unit;
        Env env;
        Object img;
        // Start from a non-zero resolution, to show that a load replaces it and does not leave the
        // value of an earlier picture behind.
        img.setRes(99, 99);
        readPNG(img, makePNG(s), env);
        EXPECT_EQ(img.getXRes(), c.wantX);
        EXPECT_EQ(img.getYRes(), c.wantY);
    }
}

TEST(PNGImporter, SignatureTestAndNonPNGData) {
    const ScratchDir scratch("koImageTest");
    const std::string& dir = scratch.path();
    JpegFile j;
    j.pixels.assign(8 * 8 * 3, 100);
    const std::string jpeg = makeJPEG(j);
    // Name and content contradict each other on purpose in the first two files; the third holds
    // four of the eight signature bytes.
    writeFile(dir + "/photo.png", jpeg);
    writeFile(dir + "/real.jpg", makePNG(pngFile(1, 1, PNG_COLOR_TYPE_GRAY, 8, {1})));
    writeFile(dir + "/short.png", "\x89PNG");
    Importer& png = importer("PNG");
    EXPECT_FALSE(png.doesMatch(dir + "/photo.png"));
    EXPECT_TRUE(png.doesMatch(dir + "/real.jpg")); // content, not extension
    EXPECT_FALSE(png.doesMatch(dir + "/short.png"));
    EXPECT_FALSE(png.doesMatch(dir + "/missing.png"));
    EXPECT_TRUE(importer("JPEG").doesMatch(dir + "/photo.png"));

    Env env;
    Object img;
    // Loading checks the content again and does not rely on doesMatch having been called: a JPEG,
    // a cut signature and a missing file end in the same error type.
    for (const char* name : {"/photo.png", "/short.png", "/missing.png"})
        EXPECT_THROW(png.open()->load(img, dir + name, env.errors, env.progress), Ko::ErrorOpenFile) << name;
    EXPECT_THROW(readPNG(img, "", env), Ko::ErrorOpenFile);
    // The same image object is still usable after the failed loads.
    png.open()->load(img, dir + "/real.jpg", env.errors, env.progress);
    EXPECT_EQ(pixelsOf(img), std::vector<std::uint8_t>{1});
}

TEST(PNGImporter, CorruptAndTruncatedFilesRaise) {
    std::vector<std::uint8_t> px(16 * 16 * 4);
    // The i / 7 term keeps the pattern from repeating every 256 bytes over the 1024 bytes of
    // pixels.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    const std::string data = makePNG(pngFile(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, px));
    // Cut anywhere after the signature: an error of the file, never success.
    for (std::size_t cut = 8; cut < data.size(); ++cut) {
        // The place of the cut decides which of the two error types is raised, so both are
        // accepted and the loop goes on. An exception of another type leaves the loop and fails
        // the test. The last cut lacks just the final byte of the file.
        Env env;
        Object img;
        try {
            readPNG(img, data.substr(0, cut), env);
            ADD_FAILURE() << "cut at " << cut << " accepted";
        } catch (const Ko::ErrorFile&) {
        } catch (const Ko::ErrorLoadFile&) {}
    }
    // A bad CRC in the header is libpng's error, with its message.
    std::string bad = data;
    // Byte 16 is the first byte of the width, after 8 signature bytes, the chunk length and its
    // name. The stored CRC is left as it was and so no longer matches.
    bad[16] ^= 0x40;
    Env env;
    Object img;
    try {
        readPNG(img, bad, env);
        FAIL() << "bad CRC accepted";
    } catch (const Ko::ErrorFile& e) {
        // rfind with position 0 can match at the start alone, which makes this a prefix test; the
        // text from libpng follows the line break.
        EXPECT_EQ(e.text.rfind("Cannot load PNG file!\n", 0), 0u) << e.text;
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_TRUE(e.pos.file);
        EXPECT_EQ(e.pos.file->path, "mem.png");
    }
}

TEST(PNGImporter, HugeHeaderIsRefusedWithoutAllocating) {
    // 1000000 × 1000000 RGBA: within libpng's limits, far beyond the image's.
    std::string ihdr;
    for (std::uint32_t v : {1000000u, 1000000u})
        for (int i = 3; i >= 0; --i) ihdr += static_cast<char>(v >> (8 * i));
    // Bit depth 8 and colour type 6, which is RGBA, then zeros for compression, filter and
    // interlace method. The explicit length is needed because a literal with zero bytes would
    // otherwise end at the first of them.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    const std::string data =
        std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") + chunk("IEND", "");
    Env env;
    Object img;
    try {
        readPNG(img, data, env);
        FAIL() << "accepted";
    } catch (const Ko::ErrorFile& e) {
        EXPECT_EQ(e.text.rfind("Wrong or non-supported format!\n", 0), 0u) << e.text;
    }
    // A row would take 4 million bytes and the picture 4 * 10^12, against a limit of 2^31, so the
    // image must still be empty.
    EXPECT_EQ(img.getSize(), 0u);
}

namespace {

/// The largest resident size of the process so far, in MiB.
long peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. The value is a high-water mark that never falls, so the
    // difference of two readings shows growth but not memory given back.
    return usage.ru_maxrss / 1024;
}

} // namespace

TEST(PNGImporter, ChunkLengthsCannotMakeItAllocate) {
    // 41 bytes: signature, a 1×1 header, and a text chunk that claims
    // 1.97 GB and ends right after its length and name.
    const std::string head =
        std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
    const std::string claim = head + std::string("\x75\0\0\0tEXt", 8);
    // 8 signature bytes, 12 + 13 for the header chunk, and 8 for the length and name of the text
    // chunk. This guards the literals, whose embedded zeros depend on the lengths passed with
    // them.
    ASSERT_EQ(claim.size(), 41u);
    // A complete file with a 9 MiB text chunk: skipped, the image loads.
    const std::string big = afterIHDR(makePNG(pngFile(1, 1, PNG_COLOR_TYPE_GRAY, 8, {9})),
                                      chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(9 << 20, 'x')));

    // Taken after both inputs exist, so the memory used to build them is already part of the
    // baseline.
    const long before = peakMiB();
    {
        Env env;
        Object img;
        // The claimed length must lead to the end-of-data error once the input runs out, not to a
        // failed allocation.
        EXPECT_THROW(readPNG(img, claim, env), Ko::ErrorFilePrematureEOF);
    }
    {
        Env env;
        Object img;
        readPNG(img, big, env);
        EXPECT_EQ(pixelsOf(img), std::vector<std::uint8_t>{9});
    }
    // The input is read in pieces, never as one block of the claimed size;
    // the copies of `big` take about 30 MiB.
    EXPECT_LT(peakMiB() - before, 100) << "MiB";
}

TEST(PNGImporter, WarningsGoToTheLog) {
    // A transparency chunk in a file with an alpha channel is ignored with a
    // warning.
    const std::string data = afterIHDR(makePNG(pngFile(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4})),
                                       chunk("tRNS", std::string(6, '\0')));
    Env env;
    std::vector<std::string> logged;
    // Collects the text of each message as it is added, so that its wording can be checked and not
    // just the count.
    auto c = env.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) { logged.push_back(d.msg.text); });
    Object img;
    readPNG(img, data, env);
    EXPECT_EQ(pixelsOf(img), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The warning goes to the log and not to the error manager, and the pixels keep the alpha of
    // the file.
    EXPECT_EQ(env.counter.getNumWarns(), 1u);
    EXPECT_EQ(env.errors.getNum(), 0u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("mem.png"), std::string::npos) << logged[0];
}

// ---- exporter -------------------------------------------------------------

namespace {

// Byte i of row r is r * 37 + i * 11 + 3, cut to 8 bits: row 0 starts 3, 14, 25 and row 1 starts
// 40, 51, 62. Swapped rows or channels therefore show up. Writing through getData(r) leaves the
// padding untouched.
Object makeImage(unsigned w, unsigned h, Components type, unsigned align, ScanlineOrder order) {
    Object img(align, order);
    img.set(w, h, type);
    const unsigned n = w * static_cast<unsigned>(type);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned i = 0; i < n; ++i) img.getData(r)[i] = static_cast<std::uint8_t>(r * 37 + i * 11 + 3);
    return img;
}

/// Decodes PNG data with plain libpng into RGBA, top row first.
std::vector<std::uint8_t> decodeRGBA(const std::string& data, unsigned& width, unsigned& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return {};
    // Must follow the begin call, which fills in the format found in the file; setting it here
    // asks libpng to convert to RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, matching PNG_IMAGE_SIZE above.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return out;
}

} // namespace

TEST(PNGExporter, RoundTripEveryTypeAndLayout) {
    const ScratchDir scratch("koImageTest");
    const std::string& dir = scratch.path();
    Exporter& plugIn = exporter("PNG");
    // The exporter is matched by the file name, upper case included, whereas the importer looks at
    // the content.
    EXPECT_TRUE(plugIn.doesMatch("x.PNG"));
    int n = 0;
    for (Components type : {Components::Grey, Components::GreyAlpha, Components::RGB, Components::RGBA})
        for (ScanlineOrder order : {ScanlineOrder::TopDown, ScanlineOrder::BottomUp})
            for (unsigned align : {1u, 4u}) {
                const std::string what = std::to_string(static_cast<int>(type)) + "/" +
                                         std::to_string(static_cast<int>(order)) + "/" + std::to_string(align);
                Object img = makeImage(5, 3, type, align, order);
                // Two different whole numbers: swapped axes would be noticed, and rounding to the
                // integers of the file loses nothing.
                img.setRes(2835, 1417);
                // The increment happens here, so the test below sees 1 for img0, which goes
                // through the plug-in, and 2 for img1, which is saved directly.
                const std::string path = dir + "/img" + std::to_string(n++) + ".png";
                Env env;
                // Through the plug-in and directly, as the USD export does.
                if (n % 2)
                    plugIn.open()->save(img, path, env.errors, env.progress);
                else
                    PNG::save(img, path, env.errors, env.progress);
                ASSERT_EQ(env.errors.getNum(), 0u) << what;
                EXPECT_EQ(env.progress.get().back().value, 1.0);

                // Given the same alignment and order as the source, since otherwise the comparison
                // of whole buffers below could not hold.
                Object back(align, order);
                importer("PNG").open()->load(back, path, env.errors, env.progress);
                EXPECT_EQ(back.getType(), type) << what;
                EXPECT_EQ(back.getWidth(), 5u);
                EXPECT_EQ(back.getHeight(), 3u);
                EXPECT_EQ(back.getXRes(), 2835);
                EXPECT_EQ(back.getYRes(), 1417);
                EXPECT_EQ(pixelsOf(back), pixelsOf(img)) << what;
                // Same layout: the whole buffer is equal, padding (zero) included.
                EXPECT_EQ(std::vector<std::uint8_t>(back.getData(), back.getData() + back.getSize()),
                          std::vector<std::uint8_t>(img.getData(), img.getData() + img.getSize()))
                    << what;
            }
}

TEST(PNGExporter, FileIsTopDownWhateverTheBufferOrder) {
    Object img(4, ScanlineOrder::BottomUp);
    const std::uint8_t top[8] = {1, 2, 3, 4, 5, 6, 7, 8}, bottom[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    img.set(2, 2, Components::RGBA);
    // Row 0 is the top one and lies in the second half of this bottom-up buffer, at offset 8.
    // Writing the buffer out as it lies in memory would put the bottom row first.
    std::copy(top, top + 8, img.getData(0u));
    std::copy(bottom, bottom + 8, img.getData(1u));
    Env env;
    std::ostringstream out;
    PNG::save(img, out, "mem.png", env.errors, env.progress);
    ASSERT_EQ(env.errors.getNum(), 0u);
    unsigned w = 0, h = 0;
    const auto rgba = decodeRGBA(out.str(), w, h);
    // 2 * 2 pixels of 4 bytes. A failed decode gives an empty vector, and this stops the test
    // before the comparison reads from it.
    ASSERT_EQ(rgba.size(), 16u);
    EXPECT_TRUE(std::equal(top, top + 8, rgba.begin()));
}

TEST(PNGExporter, PhysicalDimensions) {
    struct Case {
        double x, y;
        bool chunk;
        std::uint32_t wantX, wantY;
    };
    // An x of 0 means that no chunk is written, even with a usable y. Values are rounded to the
    // nearest integer, so 100.5 gives 101 and 100.4 gives 100, and 1e30 is held at the largest
    // number PNG can store.
    const Case cases[] = {{0, 100.5, false, 0, 0},
                          {100.5, 100.5, true, 101, 101},
                          {100.4, 100.4, true, 100, 100},
                          {1e30, 2835, true, PNG_UINT_31_MAX, 2835}};
    for (const Case& c : cases) {
        Object img;
        img.set(1, 1, Components::Grey);
        img.setRes(c.x, c.y);
        Env env;
        std::ostringstream out;
        PNG::save(img, out, "mem.png", env.errors, env.progress);
        ASSERT_EQ(env.errors.getNum(), 0u);
        const std::string data = out.str();
        // Finds the chunk by its name in the raw bytes. The body starts 4 bytes further on, with x
        // at +4, y at +8 and the unit byte at +12.
        const std::size_t at = data.find("pHYs");
        ASSERT_EQ(at != std::string::npos, c.chunk) << c.x;
        if (c.chunk) {
            EXPECT_EQ(be32(data, at + 4), c.wantX);
            EXPECT_EQ(be32(data, at + 8), c.wantY);
            EXPECT_EQ(data[at + 12], 1); // metre
        }
    }
}

TEST(PNGExporter, FailuresAreReportedAndKeepTheOldFile) {
    const ScratchDir scratch("koImageTest");
    const std::string& dir = scratch.path();
    const std::string path = dir + "/keep.png";
    writeFile(path, "old contents");

    { // An image that was never set: the invalid-type error, nothing written.
        Env env;
        Object img;
        PNG::save(img, path, env.errors, env.progress);
        // Save does not throw for a bad image but hands the error to the manager. The count must
        // be checked before element 0 is read.
        ASSERT_EQ(env.reported.size(), 1u);
        EXPECT_EQ(env.reported[0].text, "Cannot save file '" + path + "'!\nInvalid image type 0!");
    }
    { // A user's cancel half-way: no report, the old file stays.
        Env env;
        auto c = env.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
            // Throwing from the slot unwinds through the running save, which must treat Abort as
            // the user's wish and not as an error.
            if (env.progress.get().back().value >= 0.5) throw Ko::Abort();
        });
        Object img = makeImage(4, 8, Components::RGB, 1, ScanlineOrder::TopDown);
        PNG::save(img, path, env.errors, env.progress);
        EXPECT_EQ(env.errors.getNum(), 0u);
    }
    { // Another error raised by a progress slot is reported.
        Env env;
        auto c = env.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
            // Letting the initial 0 pass makes the error arrive once the save is under way. In
            // contrast to Abort it must reach the manager, with its text unchanged.
            if (env.progress.get().back().value > 0.0) throw Ko::Error("stop");
        });
        Object img = makeImage(4, 8, Components::RGB, 1, ScanlineOrder::TopDown);
        PNG::save(img, path, env.errors, env.progress);
        EXPECT_EQ(env.texts(), std::vector<std::string>{"stop"});
    }
    // Checked after the three failed saves to this path, so it covers the refused image, the
    // cancel and the error together.
    EXPECT_EQ(readFile(path), "old contents");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"keep.png"}); // no temporary left

    { // A missing directory: the save error with the system's text.
        Env env;
        Object img = makeImage(1, 1, Components::Grey, 1, ScanlineOrder::TopDown);
        PNG::save(img, dir + "/missing/x.png", env.errors, env.progress);
        ASSERT_EQ(env.reported.size(), 1u);
        EXPECT_EQ(env.reported[0].text.rfind("Cannot save file '" + dir + "/missing/x.png'!\n", 0), 0u)
            << env.reported[0].text;
        // The second line of the message comes from the operating system, so just a part of its
        // wording is compared.
        EXPECT_NE(env.reported[0].text.find("No such file"), std::string::npos) << env.reported[0].text;
    }
    { // The stream form with a stream that already failed.
        Env env;
        std::ostringstream out;
        // The stream is bad before the first byte is written. The name passed to save serves the
        // message alone, as there is no file to open.
        out.setstate(std::ios_base::badbit);
        Object img = makeImage(1, 1, Components::Grey, 1, ScanlineOrder::TopDown);
        PNG::save(img, out, "bad.png", env.errors, env.progress);
        ASSERT_EQ(env.reported.size(), 1u);
        EXPECT_EQ(env.reported[0].text.rfind("Cannot save file 'bad.png'!", 0), 0u);
    }
}

TEST(PNGExporter, ANameThatHoldsNoFileIsRefusedAndLeftAsItWas) {
    const ScratchDir scratch("koImageTest");
    KoTest::SaveTargets targets(scratch);
    // The names are listed before the saves, so that both a removed target and a left-over
    // temporary would show as a difference.
    const std::vector<std::string> before = KoTest::SaveTargets::namesIn(scratch.path());
    // Each target brings its own path, its expected refusal text and its own check that it was not
    // changed; the trace names the one that failed.
    for (const auto& target : targets.kinds) {
        SCOPED_TRACE(target.what);
        Env env;
        PNG::save(makeImage(1, 1, Components::Grey, 1, ScanlineOrder::TopDown), target.path, env.errors, env.progress);
        EXPECT_EQ(env.texts(), std::vector<std::string>{target.refusal("Cannot save file")});
        EXPECT_TRUE(target.unchanged());
        EXPECT_EQ(KoTest::SaveTargets::namesIn(scratch.path()), before);
    }
}

TEST(PNGExporter, ProgressReachesOneOnlyWithTheFileInPlace) {
    const ScratchDir scratch("koImageTest");
    const std::string& dir = scratch.path();
    const std::string path = dir + "/p.png";
    Env env;
    std::vector<double> values;
    bool fileAtOne = false;
    auto c = env.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        values.push_back(env.progress.get().back().value);
        // The slot runs inside save, at the moment the value is reported, so this sees whether the
        // file already stands under its final name. Reporting 1.0 before the file is in place
        // would leave fileAtOne false.
        if (values.back() == 1.0) fileAtOne = Ko::fileTest(path.c_str(), Ko::FileTest::IsRegular);
    });
    Object img = makeImage(3, 4, Components::Grey, 1, ScanlineOrder::TopDown);
    PNG::save(img, path, env.errors, env.progress);
    ASSERT_EQ(env.errors.getNum(), 0u);
    // front and back need at least one value, so an empty list has to stop the test here.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    // Progress may repeat a value but must not go backwards.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_TRUE(fileAtOne);
}

TEST(PNGExporter, PlugInAndTexts) {
    Exporter& plugIn = exporter("PNG");
    EXPECT_STREQ(plugIn.getTitle(), "Portable Network Graphics Files");
    EXPECT_STREQ(plugIn.getFileExts()[0], "png");
    // The list of extensions ends with a null pointer, which callers use to find its end.
    EXPECT_EQ(plugIn.getFileExts()[1], nullptr);
    // The bracketed part is a key that does not appear in the reported text, and %1 is replaced by
    // the type number, as in "Invalid image type 0!" above.
    EXPECT_STREQ(PNG::_ErrorInvalidImageType_1, "[Ko::Image::PNG::ErrorInvalidImageType_1]Invalid image type %1!");
    Importer& in = importer("PNG");
    EXPECT_STREQ(in.getTitle(), "Portable Network Graphics Files");
    // Compares addresses: an opened reader must refer back to the very plug-in object that created
    // it.
    EXPECT_EQ(&in.open()->getImporter(), &in);
}
