// The scratch folders of every test program, under whatever TMPDIR the run
// was given: a missing or unusable one must not fail the tests.

#include <gtest/gtest.h>
#include <koTest/ScopedEnv.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

TEST(ScratchDir, LiesInTheTMPDIRFolderElseInTmp) {
    // Made before the loop changes TMPDIR, so the folders and files used by the cases exist
    // beforehand.
    const ScratchDir outer("koScratchOuter");
    const std::string spaced = outer / "a b \xc3\xb6";
    ASSERT_EQ(::mkdir(spaced.c_str(), 0700), 0);
    const std::string file = outer / "file";
    ASSERT_TRUE(KoTest::writeFile(file, "x"));
    struct Case {
        const char* what;
        std::optional<std::string> tmpdir;
        std::string parent;
    };
    // A TMPDIR that is unset, empty, missing or not a folder falls back to /tmp; one that can be
    // used is taken as it is, spaces and non-ASCII bytes included.
    const Case cases[] = {
        {"unset", std::nullopt, "/tmp"},
        {"empty", "", "/tmp"},
        {"a folder with spaces and umlauts", spaced, spaced},
        {"a missing folder", outer / "missing", "/tmp"},
        {"a file", file, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KoTest::ScopedEnv setting("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(KoTest::tempFolder(), c.parent);
        // Declared outside the block so that the path outlives its folder and the removal can be
        // checked.
        std::string made;
        {
            const ScratchDir dir("koScratchCase");
            made = dir.path();
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(std::filesystem::path(made).parent_path().string(), c.parent);
            // Puts a file in the folder, so that its removal has to deal with contents.
            EXPECT_TRUE(KoTest::writeFile(dir / "inside", "y"));
        }
        EXPECT_FALSE(std::filesystem::exists(made)) << made;
    }
    // The fallback must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(outer / "missing"));
}

} // namespace
