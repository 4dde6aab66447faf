#include <koUtil/PoolAllocator.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// The pool serves the small entries of node containers; a block beyond its
// largest class (a vector grown past 16 KiB) comes from the general heap and
// has to go back there, through the same two calls.
TEST(PoolAllocator, ContainersKeepTheirContentsOverEveryBlockSize) {
    struct Row {
        std::size_t bytes; //!< of the vector's last block
    };
    const Row rows[] = {{64}, {16 << 10}, {(16 << 10) + 1}, {1 << 20}};
    for (const Row& row : rows) {
        std::vector<unsigned char, Ko::PoolAllocator<unsigned char>> v;
        for (std::size_t i = 0; i < row.bytes; ++i) v.push_back(static_cast<unsigned char>(i * 7));
        v.shrink_to_fit();
        bool same = true;
        for (std::size_t i = 0; i < row.bytes; ++i) same = same && v[i] == static_cast<unsigned char>(i * 7);
        EXPECT_TRUE(same) << row.bytes;
    }
}

TEST(PoolAllocator, AMapMadeAndEmptiedInAnotherOrderKeepsItsEntries) {
    using Map = std::map<int, std::string, std::less<int>, Ko::PoolAllocator<std::pair<const int, std::string>>>;
    Map map;
    constexpr int N = 5000;
    for (int i = 0; i < N; ++i) map.emplace((i * 37) % N, std::to_string(i));
    ASSERT_EQ(map.size(), std::size_t(N));
    // Every other entry goes, and new ones take the freed blocks.
    for (int k = 0; k < N; k += 2) map.erase(k);
    for (int k = 0; k < N; k += 2) map.emplace(k + N, "again");
    for (int i = 0; i < N; ++i) {
        const int k = (i * 37) % N;
        if (k % 2)
            EXPECT_EQ(map.at(k), std::to_string(i)) << k;
        else
            EXPECT_EQ(map.at(k + N), "again") << k;
    }
}

} // namespace
