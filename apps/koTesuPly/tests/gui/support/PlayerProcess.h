// The player as a program of its own on the test's X server: started with a
// configuration folder of its own, its windows seen and asked through a
// connection of the test's own, its states polled until they hold. Tests
// that include it link X11::xcb.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace PlyTest {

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
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        std::vector<xcb_window_t> shown;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root()), nullptr));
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

    /// The title of `window` (its _NET_WM_NAME, in UTF-8).
    std::string titleOf(xcb_window_t window) {
        const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024), nullptr));
        if (!property) return std::string();
        return std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                           std::size_t(xcb_get_property_value_length(property.get())));
    }

    /// Whether `window` shows as modal (_NET_WM_STATE_MODAL): Qt marks a
    /// dialog so while its exec waits for the user.
    bool isModal(xcb_window_t window) {
        const xcb_atom_t modal = atom("_NET_WM_STATE_MODAL");
        const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!property || property->format != 32) return false;
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
        for (int i = 0; i < xcb_get_property_value_length(property.get()) / 4; ++i)
            if (states[i] == modal) return true;
        return false;
    }

    /// Asks `window` to close, as a window manager does when the user clicks
    /// its close button.
    void askToClose(xcb_window_t window) { sendProtocol(window, atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME); }

    /// A press of the left button at (`x`, `y`) of `window` and its release,
    /// sent together: both wait in the program's queue before it handles
    /// the press, as when a user clicks faster than a slow press is handled.
    void click(xcb_window_t window, std::int16_t x, std::int16_t y) {
        const Reply<xcb_translate_coordinates_reply_t> onRoot(
            xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, root(), x, y), nullptr));
        for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = XCB_BUTTON_INDEX_1;
            event.root = root();
            event.event = window;
            event.root_x = onRoot ? onRoot->dst_x : x;
            event.root_y = onRoot ? onRoot->dst_y : y;
            event.event_x = x;
            event.event_y = y;
            event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            event.same_screen = 1;
            xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        xcb_flush(conn_);
    }

    /// Pings `window` as a window manager does to learn whether its program
    /// still handles events (_NET_WM_PING); `answered` tells when the answer
    /// came. Answers of earlier pings count too: each ping has a number of
    /// its own in the place of the time stamp.
    std::uint32_t ping(xcb_window_t window) {
        if (!watchingRoot_) {
            // The program answers to the root window, to those that watch
            // its children.
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn_, root(), XCB_CW_EVENT_MASK, &mask);
            watchingRoot_ = true;
        }
        const std::uint32_t number = ++pings_;
        sendProtocol(window, atom("_NET_WM_PING"), number);
        return number;
    }

    /// Whether the answer to ping `number` of `window` came.
    bool answered(xcb_window_t window, std::uint32_t number) {
        const xcb_atom_t pingAtom = atom("_NET_WM_PING");
        while (xcb_generic_event_t* const raw = xcb_poll_for_event(conn_)) {
            const std::unique_ptr<xcb_generic_event_t, Free> event(raw);
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->window == root() && message->format == 32 && message->data.data32[0] == pingAtom)
                answers_.push_back({message->data.data32[2], message->data.data32[1]});
        }
        for (const Answer& a : answers_)
            if (a.window == window && a.number == number) return true;
        return false;
    }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T>
    using Reply = std::unique_ptr<T, Free>;
    struct Answer {
        xcb_window_t window;
        std::uint32_t number;
    };

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root; }

    xcb_atom_t atom(const char* name) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void sendProtocol(xcb_window_t window, xcb_atom_t protocol, std::uint32_t time) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = protocol;
        event.data.data32[1] = time;
        event.data.data32[2] = window;
        xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(conn_);
    }

    xcb_connection_t* conn_;
    bool watchingRoot_ = false;
    std::uint32_t pings_ = 0;
    std::vector<Answer> answers_;
};

/// The player started with `args` (the program's path first), with
/// XDG_CONFIG_HOME at `configHome`, standard input closed and its outputs
/// written to the files `out` and `err`. Its status is kept once it ended.
class PlayerProcess {
public:
    using Clock = std::chrono::steady_clock;

    PlayerProcess(const std::vector<std::string>& args, const std::string& configHome, const std::string& out,
                  const std::string& err) {
        const std::string config = "XDG_CONFIG_HOME=" + configHome;
        std::vector<char*> env{const_cast<char*>(config.c_str())};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), env.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
    }
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;
    /// A program still running is killed: a failed test leaves none behind.
    ~PlayerProcess() { kill(); }

    bool started() const { return pid_ != 0; }
    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    /// The wait status, once ended.
    int status() const { return status_; }

    /// True once `state` holds; false when the program ended first or the
    /// deadline passed. The state is polled: it decides, not the time.
    template <class State>
    bool waitFor(Clock::time_point deadline, State&& state) {
        while (Clock::now() < deadline) {
            if (reaped()) return false;
            if (state()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    /// Ends the program unless it ended, and waits for it.
    void kill() {
        if (!started() || ended_) return;
        ::kill(pid_, SIGKILL);
        if (waitpid(pid_, &status_, 0) == pid_) ended_ = true;
    }

private:
    bool reaped() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }

    pid_t pid_ = 0;
    int status_ = 0;
    bool ended_ = false;
};

} // namespace PlyTest
