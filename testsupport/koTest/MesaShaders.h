// The shaders that Mesa compiled for the first tests of a program, which the
// test run prepared once (cmake/KoMesaShaders.cmake), made readable to each
// of the program's test processes through their own cache folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace KoTest {

/// The shaders that Mesa compiled for an earlier run of the program's tests
/// (KO_TEST_MESA_SHADERS, a cache folder that the test run prepared once):
/// each entry becomes a link in the program's own cache folder, so that
/// its contexts read them instead of compiling them again, and what the
/// program compiles anew goes into its own folder only. Mesa finds an entry
/// by the hash of the shader and of the driver, so an entry of another
/// driver or shader is never read.
inline void linkPreparedShaders(const std::string& cache) {
    const char* prepared = std::getenv("KO_TEST_MESA_SHADERS");
    if (!prepared || !*prepared) return;
    namespace fs = std::filesystem;
    const fs::path from = fs::path(prepared) / "mesa_shader_cache";
    const fs::path to = fs::path(cache) / "mesa_shader_cache";
    std::error_code ec;
    for (fs::directory_iterator dir(from, ec), end; !ec && dir != end; dir.increment(ec)) {
        std::error_code kind;
        if (!dir->is_directory(kind)) continue;
        const fs::path folder = to / dir->path().filename();
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) continue;
        std::error_code listed;
        for (fs::directory_iterator entry(dir->path(), listed); !listed && entry != end; entry.increment(listed)) {
            std::error_code linked;
            if (entry->path().extension() != ".tmp")
                fs::create_symlink(entry->path(), folder / entry->path().filename(), linked);
        }
    }
}

} // namespace KoTest
