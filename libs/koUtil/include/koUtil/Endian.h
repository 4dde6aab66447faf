// Byte order of the machine the program runs on.
#pragma once

#include <cstdint>

namespace Ko {

enum Endian : uint32_t {
    EndianLittle = 0,
    EndianBig = 1,
};

/// The machine's byte order: determined on the first call, stored and returned
/// by every later call.
Endian getEndian();

} // namespace Ko
