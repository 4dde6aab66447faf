// A fine system timer period for the lifetime of a guard, for loops that
// pace themselves with sleeps of a few milliseconds.
#pragma once

namespace Ko {

/// Asks the system for a timer period of `ms` milliseconds and gives it
/// back when destroyed. Where the system has no such period (Linux) it
/// does nothing and is never granted.
class TimerPeriod {
public:
    explicit TimerPeriod(unsigned ms = 1);
    ~TimerPeriod();

    TimerPeriod(const TimerPeriod&) = delete;
    TimerPeriod& operator=(const TimerPeriod&) = delete;

    bool isGranted() const noexcept { return granted_; }

private:
    unsigned ms_;
    bool granted_;
};

} // namespace Ko
