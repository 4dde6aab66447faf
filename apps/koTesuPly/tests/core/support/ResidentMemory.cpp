/*
 * Records a trace of 3000 bodies and, under glibc, measures the process's memory as resident
 * anonymous bytes and allocator blocks in use, whose difference a HeapBaseline remembers to
 * compare with later.
 */
#include "ResidentMemory.h"

#include "PlyTraces.h"

#include <koUtil/Memory.h>
#include <koUtil/Time.h>

namespace PlyTest {

std::string recordManyBodies(const ScratchDir& dir) {
    return recordTurning(dir, "many.tesu.trace", {0.1, 0.1}, Ko::Time(Ko::Time::InitMS, 20), 3000);
}

} // namespace PlyTest

#if defined(__GLIBC__)

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <string>

namespace PlyTest {

std::int64_t residentAnonymous() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads word by word: a word that is not the key drops the rest of its line, so the key
    // matches only at a line's start.
    while (status >> key) {
        if (key == "RssAnon:") {
            std::int64_t kB = 0;
            status >> kB;
            return kB * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    ADD_FAILURE() << "no RssAnon in /proc/self/status";
    return 0;
}

HeapBaseline::HeapBaseline() {
    // Freed pages go back before anything is measured; kept, they would count in beyond_ and make
    // keptSince() read too low.
    Ko::releaseFreedMemory();
    beyond_ = residentBeyondHeap();
    heap_ = heapInUse();
}

std::int64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

} // namespace PlyTest

#endif
