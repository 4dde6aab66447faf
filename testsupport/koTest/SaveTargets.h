// Names that hold no regular file, for the tests that a saver refuses to
// put its file there: the kinds of NonRegularFiles, with a device node of
// the test's own in the place of /dev/zero (a saver that failed to refuse
// would replace it), links to a folder and to the device, and a record of
// each object that tells whether a save touched it.
//
//     ScratchDir dir;
//     KoTest::SaveTargets targets(dir);
//     for (const auto& target : targets.kinds) {
//         EXPECT_FALSE(save(target.path)) << target.what;
//         EXPECT_TRUE(target.unchanged()) << target.what;
//     }
#pragma once

#include <koTest/NonRegularFiles.h>
#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KoTest {

class SaveTargets {
public:
    struct Target {
        std::string what;
        std::string path;
        struct stat before {};
        std::string linkBefore;

        /// The text of the error that refuses a save over the target, in
        /// the words `cannot` of the step ("Cannot save file"): the
        /// system's text for a folder, or for any other kind.
        std::string refusal(const std::string& cannot) const {
            return cannot + " '" + path + "'!\n" + std::strerror(isFolder() ? EISDIR : ENOTSUP);
        }

        /// Whether the target is a folder or a link to one.
        bool isFolder() const {
            struct stat followed {};
            return ::stat(path.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode);
        }

        /// Gives the object the name `to`, which the saver under test
        /// writes (a link keeps naming what it named).
        void moveTo(const std::string& to) {
            EXPECT_EQ(::rename(path.c_str(), to.c_str()), 0) << what << ": " << std::strerror(errno);
            path = to;
        }

        /// Whether the object at the path is still the one that was made
        /// (the same inode of the same kind; a link still names the same).
        bool unchanged() const {
            struct stat now {};
            if (::lstat(path.c_str(), &now) != 0) return false;
            return now.st_ino == before.st_ino && now.st_dev == before.st_dev && now.st_mode == before.st_mode &&
                   linkOf(path) == linkBefore;
        }
    };

    explicit SaveTargets(const ScratchDir& dir, const std::string& prefix = "target") : files(dir, prefix) {
        const std::string device = dir / (prefix + ".device");
        // A node of the null device: made only where the test may make one.
        const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        for (const auto& [what, path] : files.kinds) {
            if (path.rfind("/dev/", 0) == 0) {
                if (haveDevice) add("device of its own", device);
                continue;
            }
            add(what, path);
        }
        const std::string folderLink = dir / (prefix + ".folder-link");
        EXPECT_EQ(::symlink((dir / (prefix + ".folder")).c_str(), folderLink.c_str()), 0) << std::strerror(errno);
        add("link to the folder", folderLink);
        if (haveDevice) {
            const std::string deviceLink = dir / (prefix + ".device-link");
            EXPECT_EQ(::symlink(device.c_str(), deviceLink.c_str()), 0) << std::strerror(errno);
            add("link to the device", deviceLink);
        }
    }

    /// The names in the folder `dir`, sorted: what a refused save must
    /// leave as it found.
    static std::vector<std::string> namesIn(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    NonRegularFiles files;
    std::vector<Target> kinds;

private:
    static std::string linkOf(const std::string& path) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    }

    void add(const std::string& what, const std::string& path) {
        Target target{what, path, {}, linkOf(path)};
        EXPECT_EQ(::lstat(path.c_str(), &target.before), 0) << what;
        kinds.push_back(std::move(target));
    }
};

} // namespace KoTest
