// A whole export compared byte for byte with the files in data/golden/: a
// two-prototype project (both named Gripper; a two-triangle mesh with
// normals, colours and texture coordinates on a textured RGBA material, and
// a plain material with alpha 0.5) and a three-frame track.
#include "support/TwoGrippers.h"

#include <koTesuSimTraceUSD/Writer.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

namespace {

using namespace UsdTest;

const std::string goldenDir = std::string(KO_TEST_SOURCE_DIR) + "/data/golden";

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = KoTest::readFile(entry.path());
    return files;
}

TEST(Golden, WholeExport) {
    TwoGrippers p;
    const float inf = std::numeric_limits<float>::infinity();
    // Position, normal, colour, texture coordinate; vertices 1 and 3 share a
    // position. One colour is not finite.
    setGeometry(*p.gripper, Ko::Tesu::Vertex::makeType(true, true, true),
                {
                    0, 0, 0, 0, 0, 2, 1,   0,   0, 1, 0,    0,    //
                    1, 0, 0, 0, 0, 1, 0,   1,   0, 1, 1,    0,    //
                    0, 1, 0, 0, 0, 1, 0,   0,   1, 1, 0,    1,    //
                    1, 0, 0, 0, 1, 0, inf, 0.5, 0, 1, 0.1f, 0.2f, //
                    1, 1, 0, 0, 0, 1, 1,   1,   1, 1, 1,    1,
                },
                {{p.textured, {0, 1, 2, 2, 3, 4}}});

    ScratchDir dir;
    p.exportTo(dir / "cell.usda");
    const auto files = snapshot(dir.path());
    if (std::getenv("KO_WRITE_GOLDEN") != nullptr) {
        // Refreshes the golden files after a deliberate change of the text.
        std::filesystem::remove_all(goldenDir);
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories(std::filesystem::path(goldenDir + "/" + name).parent_path());
            KoTest::writeFile(goldenDir + "/" + name, bytes);
        }
    }
    const auto golden = snapshot(goldenDir);
    EXPECT_EQ(files.size(), golden.size());
    for (const auto& [name, bytes] : golden) {
        SCOPED_TRACE(name);
        ASSERT_EQ(files.count(name), 1u);
        if (name.ends_with(".usda")) {
            EXPECT_EQ(bytes.find('\r'), std::string::npos);
            EXPECT_EQ(files.at(name), bytes);
        } else {
            // The PNG's name and folder; its bytes belong to the PNG writer.
            EXPECT_EQ(name, "cell.usda.data/Materials/steel.png");
        }
    }
}

} // namespace
