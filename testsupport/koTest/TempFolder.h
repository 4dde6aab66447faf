// The folder of temporary files for tests, fuzz targets and benchmarks,
// without GoogleTest, so that programs which do not link it can use it too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace KoTest {

/// The folder of temporary files: TMPDIR when it names a folder, else /tmp,
/// as the C library chooses for its own. A TMPDIR that is missing or a file
/// (a stale setting of the user's shell) must not fail every program that
/// needs a scratch folder; std::filesystem::temp_directory_path throws for it.
inline std::string tempFolder() {
    const char* const tmp = std::getenv("TMPDIR");
    std::error_code ec;
    if (tmp != nullptr && *tmp != '\0' && std::filesystem::is_directory(tmp, ec)) return tmp;
    return "/tmp";
}

} // namespace KoTest
