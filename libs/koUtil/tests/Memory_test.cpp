// Large-page advice: any block is accepted and keeps its contents.
#include <koUtil/Memory.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <numeric>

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

} // namespace
