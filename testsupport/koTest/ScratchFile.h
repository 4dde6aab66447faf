// Whole-file reads and writes for setting up and checking scratch files in
// tests, fuzz targets and benchmarks.
//
//     KoTest::writeFile(dir / "a.ini", "[s]\nk=1\n");
//     EXPECT_EQ(KoTest::readFile(dir / "a.ini"), "[s]\nk=1\n");
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace KoTest {

/// The bytes of the file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
