#pragma once
// Ko::StrLess: the ordering of the system's maps and sets keyed by C strings.

namespace Ko {

/// Bytewise ordering of C strings as unsigned values; a null pointer counts
/// as the empty string.
struct StrLess {
  bool operator()(char const* a, char const* b) const noexcept
  {
    auto const* pa = reinterpret_cast<unsigned char const*>(a ? a : "");
    auto const* pb = reinterpret_cast<unsigned char const*>(b ? b : "");
    while (*pa && *pa == *pb) {
      ++pa;
      ++pb;
    }
    return *pa < *pb;
  }
};

} // namespace Ko
