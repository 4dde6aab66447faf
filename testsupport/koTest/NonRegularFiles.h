// Files that are no regular files, for the tests that a loader refuses them
// at once: a FIFO without a writer (which an ordinary open waits on for
// ever), a socket, a device, a folder and a symbolic link to the FIFO; and a
// run of a call on a thread of its own that fails a test instead of hanging
// it when the call blocks.
//
//     ScratchDir dir;
//     KoTest::NonRegularFiles files(dir);
//     for (const auto& [what, path] : files.kinds)
//         EXPECT_TRUE(files.returns([&] { load(path); })) << what;
#pragma once

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KoTest {

class NonRegularFiles {
public:
    /// The kinds, made in `dir` under `prefix` (so that several sets fit
    /// into one folder).
    explicit NonRegularFiles(const ScratchDir& dir, const std::string& prefix = "special")
        : fifo(dir / (prefix + ".fifo")) {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        const std::string socketPath = dir / (prefix + ".socket");
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        EXPECT_LT(socketPath.size(), sizeof addr.sun_path);
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        const std::string folder = dir / (prefix + ".folder");
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string link = dir / (prefix + ".link");
        EXPECT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
        kinds = {{"FIFO without a writer", fifo},
                 {"socket", socketPath},
                 {"device /dev/zero", "/dev/zero"},
                 {"folder", folder},
                 {"link to the FIFO", link}};
    }
    NonRegularFiles(const NonRegularFiles&) = delete;
    NonRegularFiles& operator=(const NonRegularFiles&) = delete;
    ~NonRegularFiles() {
        if (socket_ >= 0) ::close(socket_);
    }

    /// While it lives, lets a call that blocks on the FIFO go once
    /// `deadline` has passed: a writer opens and closes the FIFO until the
    /// watchdog ends. For calls that must run on the test's own thread.
    class Watchdog {
    public:
        Watchdog(const NonRegularFiles& files, std::chrono::steady_clock::duration deadline) {
            thread_ = std::thread([this, fifo = files.fifo, deadline] {
                std::unique_lock lock(mutex_);
                if (stop_.wait_for(lock, deadline, [&] { return stopped_; })) return;
                fired_ = true;
                while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopped_; })) {
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
            });
        }
        Watchdog(const Watchdog&) = delete;
        Watchdog& operator=(const Watchdog&) = delete;
        ~Watchdog() {
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
            }
            stop_.notify_all();
            thread_.join();
        }
        /// Whether the deadline passed (the call blocked, or took that long).
        bool fired() {
            std::lock_guard lock(mutex_);
            return fired_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable stop_;
        bool stopped_ = false;
        bool fired_ = false;
        std::thread thread_;
    };

    /// Runs `call` on a thread of its own and returns whether it returned
    /// (or raised) within `deadline`. A call that blocks on the FIFO is then
    /// let go by the watchdog, so that the thread ends; one that blocks
    /// elsewhere ends the program, as a test that hung would.
    bool returns(const std::function<void()>& call,
                 std::chrono::steady_clock::duration deadline = std::chrono::seconds(30)) const {
        std::packaged_task<void()> task([&] {
            try {
                call();
            } catch (...) {
                // Failures are answers too: the call did not block.
            }
        });
        std::future<void> done = task.get_future();
        std::thread thread(std::move(task));
        bool fired = false;
        {
            Watchdog watchdog(*this, deadline);
            if (done.wait_for(deadline + std::chrono::seconds(30)) != std::future_status::ready) {
                std::fputs("A call blocked on something other than the FIFO; ending the test program.\n", stderr);
                std::_Exit(1);
            }
            fired = watchdog.fired();
        }
        thread.join();
        return !fired;
    }

    std::string fifo;
    /// What each kind is, and its path.
    std::vector<std::pair<std::string, std::string>> kinds;

private:
    int socket_ = -1;
};

} // namespace KoTest
