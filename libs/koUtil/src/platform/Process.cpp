/*
 * Asks getpid at each call, so a forked child gets its own id.
 */
#include "platform/Process.h"

#include <unistd.h>

namespace Ko::Platform {

std::int32_t processId() noexcept { return static_cast<std::int32_t>(::getpid()); }

} // namespace Ko::Platform
