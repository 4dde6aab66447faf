// The player as a program on an X server: started on the sample, playing,
// and closed as a window manager closes its window, it ends with status 0.
// In the sanitizer build that includes the leak check at its exit, which
// reports what the program itself leaked and nothing of the GL driver.
#include "support/PlyApp.h"

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

/// The test's X server, through a connection of its own.
class XServer {
public:
    XServer() : conn_(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(conn_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool connected() const { return xcb_connection_has_error(conn_) == 0; }

    /// The top-level windows that process `pid` shows (by their _NET_WM_PID).
    std::vector<xcb_window_t> shownWindowsOf(pid_t pid) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        std::vector<xcb_window_t> shown;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root), nullptr));
        if (!tree) return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            if (property && xcb_get_property_value_length(property.get()) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) == std::uint32_t(pid))
                shown.push_back(children[i]);
        }
        return shown;
    }

    /// Asks `window` to close, as a window manager does when the user clicks
    /// its close button.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(conn_);
    }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T>
    using Reply = std::unique_ptr<T, Free>;

    xcb_atom_t atom(const char* name) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* conn_;
};

/// Whether process `pid` has mapped a library whose file name ends in
/// `nameEnd`.
bool hasLoaded(pid_t pid, const std::string& nameEnd) {
    const std::string maps = KoTest::readFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find(nameEnd + "\n") != std::string::npos;
}

TEST(PlayerExit, ClosedOnRequestItEndsWithStatusZero) {
    XServer x;
    ASSERT_TRUE(x.connected());
    ScratchDir dir;
    const std::string config = "XDG_CONFIG_HOME=" + dir / "config";
    std::vector<char*> env{const_cast<char*>(config.c_str())};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
    env.push_back(nullptr);
    const std::string program = KO_BIN_DIR "/koTesuPly", sample = PlyTest::samplePath();
    const std::string out = dir / "out", err = dir / "err";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-s"),
                            const_cast<char*>(sample.c_str()), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0);

    // Generous deadlines for a program that starts under the sanitizers on
    // a loaded machine; the states are polled, they decide nothing by time.
    int status = 0;
    bool ended = false;
    // True once `state` holds; false when the player ended first or the
    // deadline passed.
    const auto waitFor = [&](Clock::time_point deadline, auto&& state) {
        while (Clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return false;
            }
            if (state()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // Its window shown and the GL driver loaded to draw into it.
    const bool shown = waitFor(Clock::now() + std::chrono::minutes(3),
                               [&] { return !x.shownWindowsOf(pid).empty() && hasLoaded(pid, "_dri.so"); });
    if (shown) {
        // A modal window (the help of a first start, a progress dialog)
        // blocks the others, and Qt drops a close request for a blocked
        // window: the windows that still show are asked again each second,
        // as a user clicks again.
        Clock::time_point asked;
        waitFor(Clock::now() + std::chrono::seconds(90), [&] {
            if (Clock::now() - asked < std::chrono::seconds(1)) return false;
            for (xcb_window_t window : x.shownWindowsOf(pid)) x.askToClose(window);
            asked = Clock::now();
            return false;
        });
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(shown) << "the player ended or showed nothing: " << KoTest::readFile(err);
    EXPECT_TRUE(ended) << "the player did not end when asked";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": "
                                   << KoTest::readFile(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << KoTest::readFile(err);
    EXPECT_EQ(KoTest::readFile(err).find("Sanitizer"), std::string::npos) << KoTest::readFile(err);
}

} // namespace
