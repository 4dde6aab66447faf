// A clock of this thread's CPU time, for benchmarks of work in memory: the
// machine may be shared, and wall time would count other programs' turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace koBench {

struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

} // namespace koBench
