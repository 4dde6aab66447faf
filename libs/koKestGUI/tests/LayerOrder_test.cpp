// Crossing counts, sweep keys and shuffles of the layer ordering.
#include "graph/LayerOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Kest::GUI::detail;
using Neighbours = std::vector<std::vector<int32_t>>;

/// Two links (u1, p1) and (u2, p2) between the layers cross when their ends
/// lie in opposite orders.
uint32_t naiveCrossings(const Neighbours& neighbours) {
    // Flattens the lists into (upper position, lower position) pairs, so that every two links can
    // be compared directly.
    std::vector<std::pair<int32_t, int32_t>> links;
    for (std::size_t u = 0; u < neighbours.size(); ++u)
        for (int32_t p : neighbours[u]) links.emplace_back(static_cast<int32_t>(u), p);
    uint32_t crossings = 0;
    // Starting j after i takes each pair once. The strict comparisons leave out links that share
    // an end, as these do not cross.
    for (std::size_t i = 0; i < links.size(); ++i)
        for (std::size_t j = i + 1; j < links.size(); ++j)
            if ((links[i].first < links[j].first && links[i].second > links[j].second) ||
                (links[i].first > links[j].first && links[i].second < links[j].second))
                ++crossings;
    return crossings;
}

} // namespace

TEST(LayerOrder, CrossingExamples) {
    struct Case {
        const char* name;
        Neighbours neighbours;
        uint32_t lowerSize;
        uint32_t crossings;
    };
    // In "fan against fan" the first node's links to 1, 2 and 2 cross the second's to 0, 0 and 1,
    // which makes 3. Positions from lowerSize upwards are ignored: {{1}, {0}} has one crossing
    // with size 2 but none with size 1.
    const Case cases[] = {
        {"parallel", {{0}, {1}}, 2, 0},
        {"swapped", {{1}, {0}}, 2, 1},
        {"shared end", {{0}, {0}}, 1, 0},
        {"fan against fan", {{0, 1, 2}, {0, 1, 2}}, 3, 3},
        {"no links", {{}, {}}, 0, 0},
        {"upper node without links", {{}, {2}, {0}}, 3, 1},
        // A node's link to itself seen from the upper layer: its position may
        // lie beyond the lower layer and must not reach outside the tree.
        {"self-link beyond the layer", {{5}, {0}, {1, 3}}, 2, 0},
        {"self-link in range counts nothing else", {{1}, {0}}, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countCrossings(c.neighbours, c.lowerSize), c.crossings) << c.name;
}

TEST(LayerOrder, CrossingsMatchPairwiseCount) {
    // The fixed seed repeats the same trials on each run with the same standard library, so the
    // trial number printed on failure leads back to its graph.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t upper = std::uniform_int_distribution<uint32_t>(1, 12)(rng);
        const uint32_t lower = std::uniform_int_distribution<uint32_t>(1, 13)(rng);
        std::bernoulli_distribution linked(std::uniform_real_distribution<double>(0.05, 0.6)(rng));
        Neighbours neighbours(upper);
        // Positions stay below lower and ascend within each list. The naive count knows no layer
        // size and would also count links beyond it, so the two counts agree only for such input.
        for (auto& positions : neighbours)
            for (uint32_t p = 0; p < lower; ++p)
                if (linked(rng)) positions.push_back(static_cast<int32_t>(p));
        EXPECT_EQ(countCrossings(neighbours, lower), naiveCrossings(neighbours)) << trial;
    }
}

TEST(LayerOrder, MedianKeys) {
    struct Case {
        std::vector<int32_t> positions;
        int32_t key;
    };
    // The key is twice the median, which keeps halves whole: {4, 1} gives 1 + 4 = 5, and {7, 1, 1,
    // 3} sorts to 1, 1, 3, 7 and gives 1 + 3 = 4. Without positions it is 0.
    const Case cases[] = {
        {{}, 0}, {{3}, 6}, {{4, 1}, 5}, {{5, 0, 2}, 4}, {{7, 1, 1, 3}, 4}, {{2, 2, 2}, 4},
    };
    for (Case c : cases) {
        // Saved before the call so that a failure prints the list as written, even if medianKey
        // reorders it.
        const std::vector<int32_t> given = c.positions;
        EXPECT_EQ(medianKey(c.positions), c.key) << testing::PrintToString(given);
    }
}

TEST(LayerOrder, EqualKeysKeepTheirOrder) {
    // The result lists old indices, not ranks: key 0 stands at 1 and 3, key 1 at 5, key 2 at 2,
    // key 4 at 0 and 4.
    EXPECT_EQ(orderByKeys({4, 0, 2, 0, 4, 1}), (std::vector<uint32_t>{1, 3, 5, 2, 0, 4}));
    EXPECT_TRUE(orderByKeys({}).empty());
}

TEST(LayerOrder, ShuffleIsAPermutationRepeatedAfterReseeding) {
    std::vector<int> layer(20);
    std::iota(layer.begin(), layer.end(), 0);
    ShuffleRandom random(0);
    std::vector<int> first = layer;
    shuffleLayer(first, random);
    std::vector<int> second = layer;
    shuffleLayer(second, random);
    EXPECT_NE(first, layer);
    // Both shuffles start from the same layer, so the difference comes from the generator having
    // moved on.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), layer.begin()));

    // Reseeding restarts the sequence. The layer must also be a fresh copy in the first order,
    // since the outcome depends on both.
    random.seed(0);
    std::vector<int> again = layer;
    shuffleLayer(again, random);
    EXPECT_EQ(again, first);

    std::vector<int> one{9};
    shuffleLayer(one, random);
    EXPECT_EQ(one, std::vector<int>{9});
}
