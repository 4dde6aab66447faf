// Numbers in the trace's debug lines, as a stream prints them by default.
#pragma once

#include <charconv>
#include <string>

namespace Ko::Tesu::Sim::Trace::detail {

/// The text of a number as a stream prints it by default (six significant
/// digits, "1.5", "1e-07"), whatever the locale.
inline std::string streamDefaultText(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

} // namespace Ko::Tesu::Sim::Trace::detail
