// Texture image files: one file per distinct image, names from the first
// request, failures reported once.
#include <koUSDA/ImageFileBuilder.h>

#include <koImage/Object.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ko::Image::Components;
using Ko::Image::Object;
using Ko::Image::ScanlineOrder;
using Ko::USD::A::ImageFileBuilder;

// A 3×2 RGB image with the given layout; pixel bytes count up from `seed`.
Object makeImage(unsigned alignment, ScanlineOrder order, std::uint8_t seed = 0) {
    Object image(alignment, order);
    image.set(3, 2, Components::RGB);
    // Filling through getData(row) gives images of either layout the same pixel rows. A row has 3
    // × 3 = 9 bytes: seed 20 gives 20 to 28 in row 0 and 29 to 37 in row 1.
    for (unsigned row = 0; row < 2; ++row) {
        std::uint8_t* data = image.getData(row);
        for (unsigned i = 0; i < 9; ++i) data[i] = std::uint8_t(seed + row * 9 + i);
    }
    return image;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // directory_iterator gives entries in no specified order, so they are sorted for comparison
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageFileBuilder, EqualRowsInAnotherLayoutAreOneFile) {
    ScratchDir dir;
    KoTest::Sink sink;
    const Object a = makeImage(1, ScanlineOrder::TopDown);
    const Object b = makeImage(4, ScanlineOrder::BottomUp);
    ImageFileBuilder files(dir.path(), sink.errors, sink.progress);
    EXPECT_EQ(files.make(a, "tex/wood.jpg"), "wood.png");
    // b is another object in another layout, so only comparing rows can find a's entry; the
    // requested "other" goes unused.
    EXPECT_EQ(files.make(b, "other.png"), "wood.png");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"wood.png"});
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ImageFileBuilder, OneChangedByteIsAnotherImage) {
    ScratchDir dir;
    KoTest::Sink sink;
    const Object a = makeImage(1, ScanlineOrder::TopDown);
    Object b = makeImage(1, ScanlineOrder::TopDown);
    // Flips the very last pixel byte, from 17 to 16: a look-up that left it out would return a's
    // file again.
    b.getData(1)[8] ^= 1;
    ImageFileBuilder files(dir.path(), sink.errors, sink.progress);
    EXPECT_EQ(files.make(a, "wood"), "wood.png");
    EXPECT_EQ(files.make(b, "wood"), "wood_1.png");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"wood.png", "wood_1.png"}));
}

TEST(ImageFileBuilder, NamesFromPaths) {
    struct Case {
        const char* name;
        const char* file;
    };
    // The cases run in order on one builder, and a counter belongs to its stem whatever the case.
    // "Wood" therefore goes on after "wood_1" with 2, and "Image" gets 4 because the two empty
    // names and "image.jpg" used 1 to 3.
    const std::vector<Case> cases = {
        {"C:\\tex\\wood.jpg", "wood.png"},
        {"tex/wood.jpg", "wood_1.png"}, // another image of the same name
        {"", "image_1.png"},
        {"", "image_2.png"},
        {"image.jpg", "image_3.png"}, // the base is reserved
        {"plain", "plain.png"},
        // Names that differ only in case would be one file where case is
        // ignored.
        {"Wood.jpg", "Wood_2.png"},
        {"PLAIN.png", "PLAIN_1.png"},
        {"Image.png", "Image_4.png"},
    };
    ScratchDir dir;
    KoTest::Sink sink;
    std::vector<Object> images;
    images.reserve(cases.size());
    // Seeds 20 apart make nine different images, the last with bytes 160 to 177, so no byte wraps.
    // Equal images would share one file and leave the later name unmade.
    for (std::size_t i = 0; i < cases.size(); ++i)
        images.push_back(makeImage(1, ScanlineOrder::TopDown, std::uint8_t(i * 20)));
    // The builder keeps pointers to the vector's elements, so the vector is complete before the
    // first make.
    ImageFileBuilder files(dir.path(), sink.errors, sink.progress);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(files.make(images[i], cases[i].name), cases[i].file);
    EXPECT_EQ(filesIn(dir.path()).size(), cases.size());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/wood_1.png"));
}

TEST(ImageFileBuilder, UnwritableFolderReportsOnceAndKeepsTheName) {
    ScratchDir dir;
    // A regular file stands in the folder's place, so creating a PNG file beneath it fails.
    const std::string notADir = dir.path() + "/file";
    KoTest::writeFile(notADir, "x");
    KoTest::Sink sink;
    const Object a = makeImage(1, ScanlineOrder::TopDown);
    ImageFileBuilder files(notADir, sink.errors, sink.progress);
    EXPECT_EQ(files.make(a, "wood.jpg"), "wood.png");
    EXPECT_EQ(sink.reported.size(), 1u);
    // The entry already has its name, so make returns it without another save and the error count
    // stays at 1.
    EXPECT_EQ(files.make(a, "wood.jpg"), "wood.png");
    EXPECT_EQ(sink.reported.size(), 1u);
    EXPECT_EQ(KoTest::readFile(notADir), "x");
}

/// A file name holds at most 255 bytes: longer names keep their first bytes
/// and their counters, so that each image is written to a file of its own.
TEST(ImageFileBuilder, LongNamesAreCutToFileNames) {
    ScratchDir dir;
    KoTest::Sink sink;
    // 251 bytes and ".png" make exactly 255, so the first name stays whole. For the second image
    // "_1" takes the last two places: 249 + 2 + 4 = 255.
    const std::string w(251, 'w');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tex/" + w + ".jpg", w + ".png"},
        {"tex/" + w + ".jpg", std::string(249, 'w') + "_1.png"},
        {std::string(10000, 'v'), std::string(251, 'v') + ".png"},
        {std::string(10000, 'v') + ".jpg", std::string(249, 'v') + "_1.png"},
    };
    std::vector<Object> images;
    images.reserve(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        images.push_back(makeImage(1, ScanlineOrder::TopDown, std::uint8_t(i * 20)));
    ImageFileBuilder files(dir.path(), sink.errors, sink.progress);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(files.make(images[i], cases[i].first), cases[i].second);
    EXPECT_TRUE(sink.reported.empty());
    // Fewer files than cases would mean that two cut names met in one file.
    EXPECT_EQ(filesIn(dir.path()).size(), cases.size());
}

} // namespace
