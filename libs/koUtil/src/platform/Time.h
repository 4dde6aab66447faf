// Private: the wall clock of the operating system.
#pragma once

#include <cstdint>

namespace Ko::Platform {

/// Seconds and nanoseconds since 1970-01-01 00:00 UTC.
void wallClock(int64_t& seconds, int32_t& nanoseconds);

/// Asks for a system timer period of `ms` milliseconds, so that short
/// sleeps are honoured; true when granted (then endTimerPeriod gives it
/// back).
bool beginTimerPeriod(unsigned ms);
void endTimerPeriod(unsigned ms);

} // namespace Ko::Platform
