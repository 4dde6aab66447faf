// A scratch folder of the fuzzing process: made in KoTest::tempFolder at
// the first use, removed with everything in it when the process ends
// normally (a crash leaves it for the report's input).
#pragma once

#include <koTest/TempFolder.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace koFuzz {

/// The folder, named `prefix` and a unique ending; one per process, the
/// first call's prefix naming it.
inline const std::string& scratchDir(const char* prefix) {
    struct Dir {
        std::string path;
        explicit Dir(const char* name) {
            path = KoTest::tempFolder() + "/" + name + ".XXXXXX";
            if (!::mkdtemp(path.data())) std::abort();
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir(prefix);
    return dir.path;
}

} // namespace koFuzz
