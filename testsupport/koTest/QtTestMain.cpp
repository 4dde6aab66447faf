// The main of the Qt test programs: chooses the platform and the folders of
// Qt's settings, runs the tests, then destroys the application while Qt's own
// statics are still there.
#include "koTest/MesaShaders.h"
#include "koTest/QtApp.h"
#include "koTest/ScratchDir.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool endsWith(const char* text, const char* end) {
    const std::size_t n = std::strlen(text), m = std::strlen(end);
    return n >= m && std::strcmp(text + n - m, end) == 0;
}

/// A program started without a platform chooses its own, so that it runs
/// alike from ctest, a debugger or a shell: offscreen, or for the programs
/// that need an X server (*_xvfb_test), their runner, which starts a server
/// of its own and names the platform xcb. Listing the tests makes no
/// application and needs no server. Returns only when the program is to
/// run here.
void choosePlatform(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return;
    if (!endsWith(argv[0], "_xvfb_test")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return;
    }
    std::vector<char*> args;
    char bash[] = "bash";
    char runner[] = KO_XVFB_RUNNER;
    args.push_back(bash);
    args.push_back(runner);
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(bash, args.data());
    std::fprintf(stderr, "koTestQt: cannot start %s: %s\n", KO_XVFB_RUNNER, std::strerror(errno));
    std::exit(2);
}

/// Qt keeps what the file dialogs saw in the settings folder and makes a
/// runtime folder below the temporary one when there is none; Mesa keeps
/// the shaders it compiled in the cache folder, so that the program's next
/// context of the same views compiles none. All of it goes into the
/// program's own scratch folder, which goes with the program, and the
/// user's folders stay as they are.
void setUserFolders(const ScratchDir& folders) {
    const std::string runtime = folders / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folders / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folders / "cache").c_str(), 1);
    KoTest::linkPreparedShaders(folders / "cache");
}

} // namespace

int main(int argc, char** argv) {
    // Before GoogleTest takes its flags out: the runner passes them on.
    choosePlatform(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const ScratchDir folders("koTestQt");
    setUserFolders(folders);
    const int result = RUN_ALL_TESTS();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KoTest::keepDRIDriversLoaded();
        // Made by KoTest::qtApp or by a test that needed its own subclass.
        delete app;
    }
    return result;
}
