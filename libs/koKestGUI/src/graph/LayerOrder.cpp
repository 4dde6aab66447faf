// Crossing counts and sweep keys of the layer ordering.
#include "graph/LayerOrder.h"

#include <koUtil/Binary.h>

#include <algorithm>
#include <numeric>

namespace Ko::Kest::GUI::detail {

// Links enter the tree in upper order and each tree node counts the links below it. Climbing from
// a left child (odd k), the right sibling holds the earlier links ending further right, exactly
// those crossed. For {{1}, {0}} the second link starts at k = 1 and adds tree[2] = 1.
uint32_t countCrossings(const std::vector<std::vector<int32_t>>& neighbours, uint32_t lowerSize) {
    const uint32_t leaves = Ko::ceilPow2(std::max<uint32_t>(lowerSize, 1));
    std::vector<uint32_t> tree(2 * std::size_t{leaves} - 1, 0);
    const uint32_t firstLeaf = leaves - 1;
    uint32_t crossings = 0;
    for (const std::vector<int32_t>& positions : neighbours) {
        for (int32_t p : positions) {
            if (p < 0 || static_cast<uint32_t>(p) >= lowerSize) continue;
            uint32_t k = firstLeaf + static_cast<uint32_t>(p);
            ++tree[k];
            while (k > 0) {
                if (k % 2 == 1) crossings += tree[k + 1];
                k = (k - 1) / 2;
                ++tree[k];
            }
        }
    }
    return crossings;
}

int32_t medianKey(std::vector<int32_t>& positions) {
    const std::size_t n = positions.size();
    if (n == 0) return 0;
    std::sort(positions.begin(), positions.end());
    // Doubling keeps odd and even counts on one integer scale: {1} gives 2, {1, 2} gives 3.
    if (n % 2 == 1) return 2 * positions[n / 2];
    return positions[n / 2 - 1] + positions[n / 2];
}

// Entry i of the result is the old index of the node that goes to place i.
std::vector<uint32_t> orderByKeys(const std::vector<int32_t>& keys) {
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

} // namespace Ko::Kest::GUI::detail
