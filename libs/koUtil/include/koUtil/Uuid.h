// New random identifiers.
#pragma once

#include <string>

namespace Ko {

/// A new random (version 4) UUID in its standard text form of 36 characters:
/// groups of 8, 4, 4, 4 and 12 lower-case hexadecimal digits joined by '-'.
/// Raises Ko::ErrorSystem when the system has no random bytes to give.
std::string newUUID();

} // namespace Ko
