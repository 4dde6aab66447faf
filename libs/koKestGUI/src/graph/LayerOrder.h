// The steps of ordering nodes within the layers of a layered drawing that
// need no node: crossing counts between two layers, the median keys of a
// sweep and the shuffle between trials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace Ko::Kest::GUI::detail {

/// The number of pairs of links between two adjacent layers that cross,
/// counted with an accumulator tree in O(E log V) (Barth, Jünger and
/// Mutzel). Entry u of neighbours lists the positions in the lower layer of
/// the links from node u of the upper layer (in position order), ascending
/// and each once. A position at or beyond lowerSize (a node's link to
/// itself seen from the upper layer) is not a link between the two layers
/// and adds no crossing.
uint32_t countCrossings(const std::vector<std::vector<int32_t>>& neighbours, uint32_t lowerSize);

/// The sweep key of a node from the positions of its neighbours in the
/// layer swept before (any order, repeats kept): twice the median for an odd
/// number of positions, the sum of the two middle ones for an even number,
/// 0 without positions. Sorts positions.
int32_t medianKey(std::vector<int32_t>& positions);

/// The new order of a layer from the keys of its nodes (in current order):
/// indices of the nodes by ascending key, equal keys in their current order.
std::vector<uint32_t> orderByKeys(const std::vector<int32_t>& keys);

/// The generator of the shuffles between ordering trials: the same on
/// every platform, seeded with 0 at each ordering so that ordering twice
/// gives the same layers, and apart from the C library's generator that the
/// rest of the process shares.
using ShuffleRandom = std::minstd_rand;

/// Forward exchange shuffle: for k = 1 ... size - 1 the element at k is
/// exchanged with one at an index drawn uniformly from 0 ... k.
template <class T>
void shuffleLayer(std::vector<T>& layer, ShuffleRandom& random) {
    for (std::size_t k = 1; k < layer.size(); ++k) {
        const std::size_t j = std::uniform_int_distribution<std::size_t>(0, k)(random);
        std::swap(layer[k], layer[j]);
    }
}

} // namespace Ko::Kest::GUI::detail
