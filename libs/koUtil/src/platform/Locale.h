// Private: the multibyte conversion and collation of the C library's current
// locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Ko::Platform {

/// Marks a byte of localeToUnicode's input that the locale cannot convert.
inline constexpr char32_t badLocaleByte = 0xFFFFFFFF;

/// Code points of text in the current locale's multibyte encoding, up to the
/// first NUL byte. Each byte that starts no valid character gives
/// badLocaleByte and conversion goes on behind it.
std::u32string localeToUnicode(std::string_view text);

/// The current locale's collation of two texts of code points (negative,
/// zero or positive).
int collate(const std::u32string& a, const std::u32string& b);

} // namespace Ko::Platform
