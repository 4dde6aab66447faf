// Whole-file reads and writes for setting up and checking scratch files in
// tests, fuzz targets and benchmarks.
//
//     KoTest::writeFile(dir / "a.ini", "[s]\nk=1\n");
//     EXPECT_EQ(KoTest::readFile(dir / "a.ini"), "[s]\nk=1\n");
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace KoTest {

/// The bytes of the file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // In blocks: a character at a time through the stream's iterators, as
    // test code compiles them (unoptimised, under the sanitizers
    // instrumented), took a tenth of a test that reads a few megabytes.
    constexpr std::size_t Block = 1 << 16;
    std::string bytes;
    std::size_t got = 0;
    while (in) {
        bytes.resize(got + Block);
        in.read(bytes.data() + got, static_cast<std::streamsize>(Block));
        got += static_cast<std::size_t>(in.gcount());
    }
    bytes.resize(got);
    return bytes;
}

/// Replaces the file with exactly `bytes`, making its folder first when
/// missing; true when every byte was written.
inline bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace KoTest
