/*
 * Checks the unit sphere meshes that getSphereMesh hands out by reference for levels 0 to 3. One
 * shared mesh per level must come back on each call, also when several threads ask first. The
 * geometry is then checked for size, unit radius, texture range, valid indices and winding.
 */
#include <koMath3d/Mesh.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// First in the file, so that the threads really make the cache.
TEST(SphereMesh, FirstUseFromSeveralThreads) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    // Two threads ask for each of the four levels. The index is captured by value because the loop
    // goes on changing it, and each thread writes only its own element.
    for (unsigned i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Ko::getSphereMesh(i % 4); });
    for (auto& t : threads) t.join();
    for (unsigned i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &Ko::getSphereMesh(i % 4));
}

TEST(SphereMesh, Levels) {
    struct Case {
        unsigned level;
        std::size_t indices;
    };
    // Eight triangles at level 0, four times as many at each further level: 8 * 4 * 3 = 96 indices
    // at level 1.
    const Case cases[] = {{0, 24}, {1, 96}, {2, 384}, {3, 1536}};
    for (const Case& c : cases) {
        const auto& mesh = Ko::getSphereMesh(c.level);
        ASSERT_EQ(mesh.indices.size(), c.indices);
        std::set<std::tuple<float, float, float>> positions;
        for (const auto& v : mesh.vertices) {
            EXPECT_NEAR(v.pos.getLength(), 1, 1e-6);
            EXPECT_TRUE(v.normal == v.pos);
            EXPECT_GE(v.tex.x, 0);
            EXPECT_LE(v.tex.x, 1);
            EXPECT_NEAR(v.tex.y, v.pos.y / 2 + 0.5f, 1e-7);
            positions.insert({v.pos.x, v.pos.y, v.pos.z});
        }
        for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
        // Counter-clockwise from outside: every face normal points away.
        for (std::size_t k = 0; k < mesh.indices.size(); k += 3) {
            const auto& a = mesh.vertices[mesh.indices[k]].pos;
            const auto& b = mesh.vertices[mesh.indices[k + 1]].pos;
            const auto& cc = mesh.vertices[mesh.indices[k + 2]].pos;
            EXPECT_GT(((b - a) % (cc - a)) * (a + b + cc), 0);
        }
        if (c.level == 0) {
            // The set merges vertices that share a position, so nine vertices leave the six
            // corners of an octahedron.
            EXPECT_EQ(positions.size(), 6u);
            EXPECT_EQ(mesh.vertices.size(), 9u);
        } else {
            EXPECT_EQ(positions.size(), 4u * (1u << (2 * c.level)) + 2); // 4·4ⁿ + 2 on the sphere
        }
    }
    EXPECT_EQ(&Ko::getSphereMesh(2), &Ko::getSphereMesh(2));
}

TEST(SphereMesh, LevelAboveCacheIsRefused) {
    // Level 3 is the last one accepted, so 4 tests the edge and ~0u the largest value.
    EXPECT_THROW(Ko::getSphereMesh(4), Ko::ErrorOutOfRange);
    EXPECT_THROW(Ko::getSphereMesh(~0u), Ko::ErrorOutOfRange);
}

} // namespace
