#include "BlockPool.h"

#include "platform/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// The address and memory sanitizers check blocks of the general heap: a
// pooled block would hide a use after free. The thread sanitizer sees the
// pool's lock order every free before the next use of the block.
#if defined(__SANITIZE_ADDRESS__)
#define KO_BLOCK_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KO_BLOCK_POOL_OFF 1
#endif
#endif

namespace Ko::detail {

namespace {

// The objects that a step of a large cell walks one after the other (a
// product's body, joint and their kinematic views) are a few kilobytes each:
// from the general heap they spread over pages that the walk meets at most
// a few lines of, and a cell of tens of megabytes then misses the address
// translations as often as the caches. Chunks of large pages hold them
// densely in the order in which they were made.
constexpr std::size_t PoolGranule = 64;
constexpr std::size_t PoolChunkBytes = std::size_t(2) << 20;
constexpr std::size_t PoolLargestBlock = 16 << 10;
constexpr std::size_t PoolNumClasses = PoolLargestBlock / PoolGranule;

struct PooledFree {
    PooledFree* next;
};

/// The first granule of a chunk: its blocks follow.
struct PoolChunk {
    PoolChunk* next;
    /// The chunk's blocks that are handed out.
    std::size_t live;
    /// Whether the chunk was asked onto a large page.
    bool large;
};
static_assert(sizeof(PoolChunk) <= PoolGranule);

struct PoolLists {
    std::mutex mutex;
    // The free blocks of each size class, the latest freed first: the next
    // block of the size comes from where the last one went.
    PooledFree* free[PoolNumClasses] = {};
    PoolChunk* chunks = nullptr;
    char* bump = nullptr;
    char* end = nullptr;
    /// Held while chunks move onto large pages, outside `mutex`, so that
    /// none of them goes back to the heap meanwhile.
    std::mutex moving;
    /// The chunks not yet asked onto large pages.
    std::atomic<std::size_t> numSmall{0};
};
// Trivially destructible, so that objects freed while the process ends (in
// destructors of static objects) still find it.
static_assert(std::is_trivially_destructible_v<PoolLists>);
constinit PoolLists g_poolLists{};

std::size_t poolClassOf(std::size_t size) noexcept { return (size + PoolGranule - 1) / PoolGranule - 1; }

PoolChunk& poolChunkOf(const void* block) noexcept {
    return *reinterpret_cast<PoolChunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(PoolChunkBytes - 1));
}

} // namespace

bool servesPooled(std::size_t size) noexcept {
#ifdef KO_BLOCK_POOL_OFF
    (void)size;
    return false;
#else
    return size > 0 && size <= PoolLargestBlock;
#endif
}

void* allocatePooled(std::size_t size) {
    if (!servesPooled(size)) return nullptr;
    const std::size_t cls = poolClassOf(size);
    const std::size_t bytes = (cls + 1) * PoolGranule;
    PoolLists& pool = g_poolLists;
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (PooledFree* block = pool.free[cls]) {
        pool.free[cls] = block->next;
        ++poolChunkOf(block).live;
        return block;
    }
    if (std::size_t(pool.end - pool.bump) < bytes) {
        // The rest of the chunk goes unused: at most one block of the
        // largest class in 2 MiB. From the C library's heap, so that its
        // counts of the memory in use and its release of freed pages take
        // the chunks in. On small pages for now: a fault of a large page
        // where the system has none free waits for it to compact its
        // memory, many times the cost of the small pages' faults, and that
        // in the middle of a compile of thousands of objects. The chunks
        // move onto large pages when a run starts (movePooledToLargePages).
        void* memory = Platform::allocateAligned(PoolChunkBytes, PoolChunkBytes);
        if (!memory) throw std::bad_alloc();
        auto* chunk = static_cast<PoolChunk*>(memory);
        chunk->next = pool.chunks;
        chunk->live = 0;
        chunk->large = false;
        pool.numSmall.fetch_add(1, std::memory_order_relaxed);
        pool.chunks = chunk;
        pool.bump = static_cast<char*>(memory) + PoolGranule;
        pool.end = static_cast<char*>(memory) + PoolChunkBytes;
    }
    void* block = pool.bump;
    pool.bump += bytes;
    ++poolChunkOf(block).live;
    return block;
}

void freePooled(void* block, std::size_t size) noexcept {
    if (!block) return;
    PoolLists& pool = g_poolLists;
    auto* entry = static_cast<PooledFree*>(block);
    const std::size_t cls = poolClassOf(size);
    const std::lock_guard<std::mutex> lock(pool.mutex);
    entry->next = pool.free[cls];
    pool.free[cls] = entry;
    --poolChunkOf(block).live;
}

void movePooledToLargePages() {
    PoolLists& pool = g_poolLists;
    if (pool.numSmall.load(std::memory_order_relaxed) == 0) return;
    const std::lock_guard<std::mutex> moving(pool.moving);
    std::vector<PoolChunk*> small;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        // Room for all of them before the first is marked (the count is
        // exact under the lock): a list that failed to grow half way would
        // leave chunks marked but still counted.
        small.reserve(pool.numSmall.load(std::memory_order_relaxed));
        for (PoolChunk* chunk = pool.chunks; chunk; chunk = chunk->next)
            if (!chunk->large) {
                chunk->large = true;
                small.push_back(chunk);
            }
        pool.numSmall.fetch_sub(small.size(), std::memory_order_relaxed);
    }
    // Outside the pool's lock: other threads go on making and freeing
    // objects in the chunks while they move, which changes none of them.
    for (PoolChunk* chunk : small) Platform::collapseLargePages(chunk, PoolChunkBytes);
}

void orderFreePooled() {
    PoolLists& pool = g_poolLists;
    std::vector<PooledFree*> blocks;
    const std::lock_guard<std::mutex> lock(pool.mutex);
    // The free lists hand out the last freed first: after a teardown of
    // thousands of objects, in the reverse of the order in which they died,
    // all over the chunks. A list that cannot be taken in whole stays as it
    // is.
    for (PooledFree*& head : pool.free) {
        if (!head || !head->next) continue;
        blocks.clear();
        for (PooledFree* block = head; block; block = block->next) blocks.push_back(block);
        std::sort(blocks.begin(), blocks.end());
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i) blocks[i]->next = blocks[i + 1];
        blocks.back()->next = nullptr;
        head = blocks.front();
    }
}

void releasePooled() noexcept {
    PoolLists& pool = g_poolLists;
    const std::lock_guard<std::mutex> moving(pool.moving);
    const std::lock_guard<std::mutex> lock(pool.mutex);
    // Every free block of a chunk that holds none in use leaves its list,
    // and the chunk goes back to the heap.
    for (PooledFree*& head : pool.free)
        for (PooledFree** at = &head; *at;) {
            if (poolChunkOf(*at).live == 0)
                *at = (*at)->next;
            else
                at = &(*at)->next;
        }
    for (PoolChunk** at = &pool.chunks; *at;) {
        PoolChunk* chunk = *at;
        if (chunk->live != 0) {
            at = &chunk->next;
            continue;
        }
        *at = chunk->next;
        if (!chunk->large) pool.numSmall.fetch_sub(1, std::memory_order_relaxed);
        if (pool.bump && &poolChunkOf(pool.bump - 1) == chunk) pool.bump = pool.end = nullptr;
        Platform::freeAligned(chunk);
    }
}

} // namespace Ko::detail
