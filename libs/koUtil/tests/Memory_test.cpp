// Large-page advice and the merging of freed blocks: any block is accepted
// and keeps its contents.
#include <koTest/Sanitizers.h>
#include <koUtil/Memory.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

namespace {

TEST(Memory, AdviceKeepsContents) {
    // Blocks smaller than, around and larger than a large page, at an odd
    // start: the advice covers only whole pages inside each.
    for (std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(2) << 20, std::size_t(5) << 20}) {
        SCOPED_TRACE(size);
        auto block = std::make_unique<unsigned char[]>(size + 1);
        unsigned char* data = block.get() + 1;
        std::iota(data, data + size, static_cast<unsigned char>(3));
        Ko::adviseLargePages(data, size);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], static_cast<unsigned char>(3 + i)) << i;
        // Written after the advice, too.
        std::iota(data, data + size, static_cast<unsigned char>(5));
        EXPECT_EQ(data[size - 1], static_cast<unsigned char>(5 + size - 1));
    }
}

TEST(Memory, AdviceAcceptsEmptyBlocks) {
    Ko::adviseLargePages(nullptr, 0);
    Ko::adviseLargePages(nullptr, std::size_t(8) << 20);
    unsigned char byte = 1;
    Ko::adviseLargePages(&byte, 0);
    EXPECT_EQ(byte, 1);
}

TEST(Memory, SmallBlocksKeepTheirContentsAsTheHeapMovesOntoLargePages) {
    // Some large pages' worth of the heap's small blocks, moved; then half
    // of them freed and made again beyond, and moved once more.
    constexpr std::size_t Count = 40000, Size = 200;
    std::vector<std::unique_ptr<unsigned char[]>> blocks(Count);
    auto fill = [&](std::size_t i) {
        blocks[i] = std::make_unique<unsigned char[]>(Size);
        std::iota(blocks[i].get(), blocks[i].get() + Size, static_cast<unsigned char>(i));
    };
    auto intact = [&](std::size_t i) {
        for (std::size_t k = 0; k < Size; ++k)
            if (blocks[i][k] != static_cast<unsigned char>(i + k)) return false;
        return true;
    };
    for (std::size_t i = 0; i < Count; ++i) fill(i);
    Ko::movePooledToLargePages();
    for (std::size_t i = 0; i < Count; ++i) ASSERT_TRUE(intact(i)) << i;
    std::vector<std::unique_ptr<unsigned char[]>> more(Count);
    for (std::size_t i = 0; i < Count; i += 2) {
        blocks[i].reset();
        more[i] = std::make_unique<unsigned char[]>(Size);
        fill(i);
    }
    Ko::movePooledToLargePages();
    for (std::size_t i = 0; i < Count; ++i) ASSERT_TRUE(intact(i)) << i;
}

#if defined(__GLIBC__) && !defined(KO_TEST_ASAN) && !defined(KO_TEST_TSAN)
TEST(Memory, SmallBlocksFreedAndMergedAreHandedOutInOrder) {
    // Blocks of a few sizes freed in the order in which they were made: the
    // C library hands many of them out again the last freed first until
    // they are merged (unmerged, a quarter of the blocks made one after the
    // other lie below the one made before). After the merge they follow one
    // another, bar the few the thread keeps aside of each size.
    for (std::size_t size : {std::size_t(24), std::size_t(48), std::size_t(100)}) {
        SCOPED_TRACE(size);
        constexpr std::size_t Count = 3000;
        std::vector<void*> blocks(Count);
        // The whole run from memory that none of the earlier sizes left.
        void* fence = std::malloc(std::size_t(1) << 14);
        for (void*& b : blocks) b = std::malloc(size);
        for (void* b : blocks) std::free(b);
        Ko::mergeFreedBlocks();
        for (void*& b : blocks) b = std::malloc(size);
        std::size_t ascending = 0;
        for (std::size_t i = 1; i < Count; ++i)
            ascending += reinterpret_cast<std::uintptr_t>(blocks[i]) > reinterpret_cast<std::uintptr_t>(blocks[i - 1]);
        EXPECT_GT(ascending, Count * 49 / 50);
        for (void* b : blocks) std::free(b);
        std::free(fence);
    }
}
#endif

} // namespace
