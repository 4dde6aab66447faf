// Operating-system error codes and their texts.
#pragma once

#include <string>

namespace Ko::Platform {

/// The C library's text of the error number `errNo` (what strerror gives),
/// read in a thread-safe way.
std::string errnoText(int errNo);

/// The calling thread's last operating-system error code (errno).
int lastErrorCode();

/// Sets the calling thread's last error code (errno).
void setLastErrorCode(int errNo);

} // namespace Ko::Platform
