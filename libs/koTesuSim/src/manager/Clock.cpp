// The steady clock: the one that never jumps with the wall clock.
#include <koTesuSim/manager/Clock.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace Ko::Tesu::Sim {

namespace {

using SteadyTime = std::chrono::steady_clock;

class SteadyClock final : public Clock {
public:
    Time now() override {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyTime::now().time_since_epoch());
        return Time(Time::InitNS, static_cast<std::int64_t>(ns.count()));
    }
    void sleepUntil(const Time& t) override {
        // Back from Ko::Time, whose seconds are 32 bits wide: the difference
        // to now is exact, the absolute value might have wrapped.
        const std::int64_t ns = (t - now()).getTotalNS();
        if (ns <= 0) return;
        std::this_thread::sleep_until(SteadyTime::now() + std::chrono::nanoseconds(ns));
    }
};

} // namespace

Clock& Clock::steady() noexcept {
    static SteadyClock clock;
    return clock;
}

} // namespace Ko::Tesu::Sim
