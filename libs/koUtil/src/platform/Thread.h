// Thread identity and waiting for the spin locks of Ko::Class.
#pragma once

#include <cstdint>

namespace Ko::Platform {

/// A small number that names the calling thread for the life of the process:
/// threads are numbered from 1 in the order they first ask, 0 names no thread.
std::uint32_t thisThreadId() noexcept;

/// Gives the processor up to the scheduler (sched_yield).
void yieldThread() noexcept;

/// One turn of a spin loop: a pause instruction at first, which lets the
/// other hyper-thread of the core run and saves power, and after many turns
/// the processor itself, so that a lock holder that was preempted can run.
class SpinWait {
public:
    void operator()() noexcept {
        if (turns_ < YieldAfter) {
            ++turns_;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
            asm volatile("yield");
#endif
        } else {
            yieldThread();
        }
    }

private:
    static constexpr unsigned YieldAfter = 64;
    unsigned turns_ = 0;
};

} // namespace Ko::Platform
