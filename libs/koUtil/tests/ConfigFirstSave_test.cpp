// The first save on a fresh account, whose settings folder does not exist
// yet. A process of its own: the settings folder is looked up once.

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(ConfigFirstSave, MakesTheMissingSettingsFolder) {
    const ScratchDir home("koConfigFirstSave");
    const std::string settings = home / "state/config";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    ASSERT_EQ(Ko::getUserConfigDir(), settings);
    const mode_t oldMask = ::umask(022);

    KoTest::Sink sink;
    Ko::Config config;
    config.set("view", "width", 800);
    const std::string path = Ko::Config::makeFilePath("player");
    config.save(path, sink.errors, sink.progress);
    ::umask(oldMask);

    EXPECT_EQ(sink.errors.getNum(), 0u);
    EXPECT_EQ(modeOf(home / "state"), 0755u); // a parent: the usual mode
    EXPECT_EQ(modeOf(settings), 0700u);       // the settings folder: the user's alone
    Ko::Config loaded;
    loaded.load(path, sink.errors, sink.progress);
    EXPECT_EQ(loaded.getInt("view", "width"), 800);

    // Elsewhere a missing folder stays an error and nothing is made.
    EXPECT_THROW(config.save(home / "other/player.ini", sink.errors, sink.progress), Ko::ErrorOpenFile);
    EXPECT_FALSE(Ko::fileTest((home / "other").c_str(), Ko::FileTest::Exists));
}

} // namespace
