// The real-time clock of a manager: its runs are paced and its timed steps
// measured through it, so that a test can script time.
#pragma once

#include <koUtil/Time.h>

namespace Ko::Tesu::Sim {

/// Monotonic real time as a Ko::Time, and sleeping until a point of it.
class Clock {
public:
    virtual ~Clock() = default;

    /// The current time; only differences between two readings mean
    /// anything.
    virtual Time now() = 0;
    /// Returns once now() has reached `t` (at once when it has).
    virtual void sleepUntil(const Time& t) = 0;

    /// The process's steady clock, shared by every manager by default; it
    /// keeps no state, so any thread may use it.
    static Clock& steady() noexcept;
};

} // namespace Ko::Tesu::Sim
