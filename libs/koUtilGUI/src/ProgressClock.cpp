// The clock of the progress view's redraw interval.
#include "ProgressClock.h"

#include <chrono>

namespace Ko::GUI::detail {

namespace {
// Reads the time through one function pointer, which progressNow() calls unchecked: it starts as
// steadyNow, and setProgressClock() puts steadyNow in place of null and returns the former clock
// for restoring.
ProgressClock progressClock = &steadyNow;
} // namespace

Ko::Time steadyNow() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return Ko::Time(Ko::Time::InitNS, std::int64_t(ns.count()));
}

Ko::Time progressNow() { return progressClock(); }

ProgressClock setProgressClock(ProgressClock clock) {
    const ProgressClock old = progressClock;
    progressClock = clock ? clock : &steadyNow;
    return old;
}

} // namespace Ko::GUI::detail
