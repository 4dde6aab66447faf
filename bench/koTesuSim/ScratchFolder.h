// A folder of its own under the system's temporary folder for the files of
// a benchmark program, removed with everything in it at the program's end.
#pragma once

#include <koTest/TempFolder.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace koBench {

struct ScratchFolder {
    std::filesystem::path dir;
    explicit ScratchFolder(const std::string& prefix)
        : dir(std::filesystem::path(KoTest::tempFolder()) / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~ScratchFolder() { std::filesystem::remove_all(dir); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path(const char* name) const { return (dir / name).string(); }
};

} // namespace koBench
