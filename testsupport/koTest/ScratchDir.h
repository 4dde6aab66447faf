// A fresh directory under the system's temporary folder for one test,
// removed with everything in it when the test ends.
//
//     ScratchDir dir;                       // /tmp/koTest.XXXXXX
//     writeFile(dir / "a.png", bytes);
#pragma once

#include <koTest/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "koTest") {
        std::string pattern = KoTest::tempFolder() + "/" + prefix + ".XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "mkdtemp failed";
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        if (!path_.empty()) {
            // A test may have taken the owner's rights away to provoke a
            // failure; give them back so that everything can go.
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     path_, std::filesystem::directory_options::skip_permission_denied, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code ignored;
                if (it->is_directory(ignored) && !it->is_symlink(ignored))
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
            }
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ec);
            std::filesystem::remove_all(path_, ec);
        }
    }

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
