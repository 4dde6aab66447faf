#include "platform/Thread.h"

#include <atomic>
#include <sched.h>

namespace Ko::Platform {

namespace {
std::atomic<std::uint32_t> g_lastThreadId{0};
thread_local std::uint32_t t_threadId = 0;
} // namespace

std::uint32_t thisThreadId() noexcept {
    std::uint32_t id = t_threadId;
    if (id == 0) {
        id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
        // After 2^32 threads the counter would name no thread; skip that value.
        if (id == 0) id = g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
        t_threadId = id;
    }
    return id;
}

void yieldThread() noexcept { sched_yield(); }

} // namespace Ko::Platform
