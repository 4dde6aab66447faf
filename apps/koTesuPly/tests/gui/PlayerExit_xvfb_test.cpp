// The player as a program on an X server: started on the sample, playing,
// and closed as a window manager closes its window, it ends with status 0,
// also when the files it saves on the way meet a limit of their size.
// In the sanitizer build that includes the leak check at its exit, which
// reports what the program itself leaked and nothing of the GL driver.
#include "support/PlayerProcess.h"
#include "support/PlyApp.h"

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/resource.h>

namespace {

using PlyTest::PlayerProcess;
using Clock = PlayerProcess::Clock;

/// Whether process `pid` has mapped a library whose file name ends in
/// `nameEnd`.
bool hasLoaded(pid_t pid, const std::string& nameEnd) {
    const std::string maps = KoTest::readFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find(nameEnd + "\n") != std::string::npos;
}

/// Starts the player on the sample, playing, waits until it shows, asks it
/// to close and expects it to end by itself with status 0. `fileSizeLimit`,
/// when not RLIM_INFINITY, limits the size of the files it writes. With
/// `settingsBlocked` a file stands where its settings folder would be made,
/// so the settings can be neither read nor written.
void runAndClose(rlim_t fileSizeLimit, bool settingsBlocked = false) {
    PlyTest::XServer x;
    ASSERT_TRUE(x.connected());
    ScratchDir dir;
    const std::string err = dir / "err";
    if (settingsBlocked) {
        ASSERT_TRUE(KoTest::writeFile(dir / "config", "not a folder\n"));
    }
    // The player is given the limit as a shell's ulimit gives it: set
    // around its start, with the signal of a write past it at its default.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    if (fileSizeLimit != RLIM_INFINITY) limited.rlim_cur = fileSizeLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    PlayerProcess player({KO_BIN_DIR "/koTesuPly", "-s", PlyTest::samplePath()}, dir / "config", dir / "out", err);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_TRUE(player.started());
    const pid_t pid = player.pid();

    // Generous deadlines for a program that starts under the sanitizers on
    // a loaded machine; the states are polled, they decide nothing by time.
    // Its window shown and the GL driver loaded to draw into it.
    const bool shown = player.waitFor(Clock::now() + std::chrono::minutes(3),
                                      [&] { return !x.shownWindowsOf(pid).empty() && hasLoaded(pid, "_dri.so"); });
    if (shown) {
        // A modal window (the help of a first start, a progress dialog)
        // blocks the others, and Qt drops a close request for a blocked
        // window: the windows that still show are asked again each second,
        // as a user clicks again.
        Clock::time_point asked;
        player.waitFor(Clock::now() + std::chrono::seconds(90), [&] {
            if (Clock::now() - asked < std::chrono::seconds(1)) return false;
            for (xcb_window_t window : x.shownWindowsOf(pid)) x.askToClose(window);
            asked = Clock::now();
            return false;
        });
    }
    const bool ended = player.ended();
    player.kill();
    const int status = player.status();
    EXPECT_TRUE(shown) << "the player ended or showed nothing: " << KoTest::readFile(err);
    EXPECT_TRUE(ended) << "the player did not end when asked";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": "
                                   << KoTest::readFile(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << KoTest::readFile(err);
    EXPECT_EQ(KoTest::readFile(err).find("Sanitizer"), std::string::npos) << KoTest::readFile(err);
    // A failed save of the settings is logged, never an abort that waits
    // for a key.
    EXPECT_EQ(KoTest::readFile(dir / "out").find("Press [ENTER]"), std::string::npos) << KoTest::readFile(dir / "out");
    if (settingsBlocked) {
        EXPECT_EQ(KoTest::readFile(dir / "config"), "not a folder\n");
    }
}

TEST(PlayerExit, ClosedOnRequestItEndsWithStatusZero) { runAndClose(RLIM_INFINITY); }

// Every file it saves fails (its outputs too), as on a full disk: each is
// refused with an error, and the program goes on instead of being ended by
// the signal of the first write.
TEST(PlayerExit, UnderAFileSizeLimitItStillEndsWithStatusZero) { runAndClose(0); }

// Settings that cannot be written at the end are a failed save like any
// other: reported, and the run that went well still ends with status 0.
TEST(PlayerExit, WithUnwritableSettingsItStillEndsWithStatusZero) { runAndClose(RLIM_INFINITY, true); }

} // namespace
