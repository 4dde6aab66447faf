#include "platform/Time.h"

#include <time.h>

namespace Ko::Platform {

void wallClock(int64_t& seconds, int32_t& nanoseconds) {
    timespec ts{};
    // CLOCK_REALTIME cannot fail on Linux with a valid pointer; keep 0 if it does.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) ts = timespec{};
    seconds = int64_t(ts.tv_sec);
    nanoseconds = int32_t(ts.tv_nsec);
}

// Linux sleeps with the resolution of its high-resolution timers already;
// there is no period to ask for (Windows has one).
bool beginTimerPeriod(unsigned) { return false; }

void endTimerPeriod(unsigned) {}

} // namespace Ko::Platform
