// Collecting, cycle breaking, ranking, splitting, ordering and positioning
// of one graph of the layered layout.
#include "graph/Hierarchy.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace Ko::Kest::GUI::detail {

namespace {

using VertexMap = std::unordered_map<const GraphNode*, uint32_t>;

/// One vertex per node in set order.
VertexMap addNodeVertices(NetworkSimplex& solver, const GraphNodeSet& nodes) {
    VertexMap vertexOf;
    vertexOf.reserve(nodes.size());
    for (const GraphNodeRef& node : nodes) vertexOf.emplace(node.get(), solver.addVertex());
    return vertexOf;
}

/// The node a link refers to. The links of a graph being laid out hold live
/// nodes, which their pointers' type guarantees to be GraphNodes: the
/// address is taken without the cast a pointer's get() makes each time.
GraphNode* nodeOf(const Ko::Ptr& link) { return static_cast<GraphNode*>(link.getClass()); }

/// The node a link entry leads to first: its split node, else the other end.
GraphNode* getNeighbour(const GraphNode::LinkMap::value_type& entry) {
    return entry.second.chain ? nodeOf(entry.second.chain) : nodeOf(entry.first);
}

/// Positions of the visible neighbours of node through one of its tables,
/// ascending, repeats kept.
std::vector<int32_t> getNeighbourPositions(const GraphNode::LinkMap& table) {
    std::vector<int32_t> positions;
    positions.reserve(table.size());
    for (const auto& entry : table) {
        const GraphNode* k = getNeighbour(entry);
        if (k && k->visible) positions.push_back(k->pos);
    }
    return positions;
}

int32_t clampToInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

} // namespace

GraphNodeSet Hierarchy::collectGraph(const GraphNodeRef& root) const {
    GraphNodeSet nodes;
    if (!root || !root->visible) return nodes;
    nodes.insert(root);
    findIsolatedVisibleGraph(root, nodes);
    return nodes;
}

GraphNodeSet Hierarchy::build(const GraphNodeRef& root) {
    GraphNodeSet nodes = collectGraph(root);
    if (nodes.empty()) return nodes;
    breakCycles(nodes);
    rankNodes(nodes);
    int32_t least = (*nodes.begin())->rank;
    int32_t greatest = least;
    for (const GraphNodeRef& node : nodes) {
        least = std::min(least, node->rank);
        greatest = std::max(greatest, node->rank);
    }
    for (const GraphNodeRef& node : nodes) node->rank -= least;
    splitLongEdges(nodes);
    makeLayers(nodes, static_cast<uint32_t>(int64_t{greatest} - least));
    return nodes;
}

void Hierarchy::numberDepthFirst(GraphNode& node, const GraphNodeSet& nodes, int32_t& pre, int32_t& post) {
    // An explicit stack with the visiting order of the recursive search: a
    // long chain would exhaust the call stack.
    struct Frame {
        GraphNode* node;
        GraphNode::LinkMap::const_iterator next;
    };
    std::vector<Frame> stack;
    node.dfsPre = ++pre;
    stack.push_back({&node, node.outLinks.begin()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->outLinks.end()) {
            frame.node->dfsPost = ++post;
            stack.pop_back();
            continue;
        }
        const auto& entry = *frame.next++;
        const GraphNodeRef target(entry.first);
        if (!target || nodes.count(target) == 0) continue;
        edges.emplace(Edge(GraphNodeRef(frame.node), target), entry.second.count);
        if (target->dfsPre == 0) {
            target->dfsPre = ++pre;
            stack.push_back({target.get(), target->outLinks.begin()});
        }
    }
}

void Hierarchy::breakCycles(const GraphNodeSet& nodes) {
    for (const GraphNodeRef& node : nodes) node->dfsPre = node->dfsPost = 0;
    int32_t pre = 0;
    int32_t post = 0;
    for (const GraphNodeRef& node : nodes)
        if (node->dfsPre == 0) numberDepthFirst(*node, nodes, pre, post);
    for (auto it = edges.begin(); it != edges.end();) {
        const GraphNodeRef s = it->first.first;
        const GraphNodeRef t = it->first.second;
        if (s == t || s->dfsPre < t->dfsPre || t->dfsPost < s->dfsPost) {
            ++it;
            continue;
        }
        // t is an ancestor of s in the search: the link closes a cycle.
        const uint32_t count = it->second;
        view_.unlink(*s, *t, count);
        view_.link(*t, *s, count);
        edges[Edge(t, s)] += count;
        reversedEdges.emplace(Edge(t, s), count);
        it = edges.erase(it);
    }
}

void Hierarchy::rankNodes(const GraphNodeSet& nodes) {
    for (const GraphNodeRef& node : nodes) node->rank = INT_MIN;
    NetworkSimplex solver;
    solver.reserve(nodes.size(), edges.size());
    const VertexMap vertexOf = addNodeVertices(solver, nodes);
    for (const auto& [edge, count] : edges)
        if (edge.first != edge.second)
            solver.addEdge(vertexOf.at(edge.first.get()), vertexOf.at(edge.second.get()), 1, 1);
    solver.solve();
    for (const GraphNodeRef& node : nodes) {
        const int32_t rank = solver.getRank(vertexOf.at(node.get()));
        // Only a vertex on a cycle keeps INT_MIN, which breakCycles rules
        // out; a layer 0 keeps a fault from spanning 2^32 layers.
        node->rank = rank == INT_MIN ? 0 : rank;
    }
}

void Hierarchy::splitLongEdges(GraphNodeSet& nodes) {
    for (auto it = edges.begin(); it != edges.end();) {
        const GraphNodeRef s = it->first.first;
        const GraphNodeRef t = it->first.second;
        const int64_t span = int64_t{t->rank} - s->rank;
        if (span <= 1) {
            ++it;
            continue;
        }
        const std::vector<GraphNodeRef> splits = view_.split(*s, *t, static_cast<uint32_t>(span - 1));
        if (splits.empty()) {
            ++it;
            continue;
        }
        const uint32_t count = it->second;
        GraphNodeRef previous = s;
        for (std::size_t k = 0; k < splits.size(); ++k) {
            nodes.insert(splits[k]);
            splits[k]->rank = s->rank + static_cast<int32_t>(k + 1);
            edges.emplace(Edge(previous, splits[k]), count);
            previous = splits[k];
        }
        edges.emplace(Edge(previous, t), count);
        it = edges.erase(it);
    }
}

void Hierarchy::makeLayers(const GraphNodeSet& nodes, uint32_t span) {
    layers.assign(std::size_t{span} + 1, {});
    for (const GraphNodeRef& node : nodes) {
        std::vector<GraphNodeRef>& layer = layers[static_cast<std::size_t>(std::clamp<int64_t>(node->rank, 0, span))];
        node->pos = static_cast<int32_t>(layer.size());
        layer.push_back(node);
    }
}

void Hierarchy::sortLayers() {
    auto before = [](const GraphNodeRef& a, const GraphNodeRef& b) { return nodeOf(a)->pos < nodeOf(b)->pos; };
    for (std::vector<GraphNodeRef>& layer : layers) {
        // A layer whose places already rise (a sweep leaves them so) stays:
        // moving a reference locks its node.
        const bool rising = std::adjacent_find(layer.begin(), layer.end(), [&](const auto& a, const auto& b) {
                                return !before(a, b);
                            }) == layer.end();
        if (!rising) std::sort(layer.begin(), layer.end(), before);
    }
}

uint32_t Hierarchy::countCrossings(std::size_t layer) const {
    const std::vector<GraphNodeRef>& upper = layers[layer];
    const int32_t lowerRank = static_cast<int32_t>(layer + 1);
    std::vector<std::vector<int32_t>> neighbours(upper.size());
    for (std::size_t u = 0; u < upper.size(); ++u) {
        std::vector<int32_t>& positions = neighbours[u];
        for (const auto& entry : nodeOf(upper[u])->outLinks) {
            // Only links into the next layer can cross there: a node's link
            // to itself does not.
            const GraphNode* k = getNeighbour(entry);
            if (k && k->visible && k->rank == lowerRank) positions.push_back(k->pos);
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }
    return detail::countCrossings(neighbours, static_cast<uint32_t>(layers[layer + 1].size()));
}

uint32_t Hierarchy::countAllCrossings() const {
    uint32_t total = 0;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) total += countCrossings(i);
    return total;
}

uint32_t Hierarchy::sweep(bool down) {
    const std::size_t numLayers = layers.size();
    for (std::size_t step = 0; step < numLayers; ++step) {
        std::vector<GraphNodeRef>& layer = layers[down ? step : numLayers - 1 - step];
        std::vector<int32_t> keys(layer.size());
        for (std::size_t u = 0; u < layer.size(); ++u) {
            const GraphNode& node = *nodeOf(layer[u]);
            std::vector<int32_t> positions = getNeighbourPositions(down ? node.inLinks : node.outLinks);
            keys[u] = medianKey(positions);
        }
        const std::vector<uint32_t> newOrder = orderByKeys(keys);
        // A layer the sweep keeps in its order is not rebuilt: moving a
        // reference locks its node.
        if (!std::is_sorted(newOrder.begin(), newOrder.end())) {
            std::vector<GraphNodeRef> ordered;
            ordered.reserve(layer.size());
            for (uint32_t index : newOrder) ordered.push_back(std::move(layer[index]));
            layer = std::move(ordered);
        }
        for (std::size_t p = 0; p < layer.size(); ++p) nodeOf(layer[p])->pos = static_cast<int32_t>(p);
    }
    sortLayers();
    return countAllCrossings();
}

uint32_t Hierarchy::sweepDown() { return sweep(true); }

uint32_t Hierarchy::sweepUp() { return sweep(false); }

void Hierarchy::shuffleLayers(ShuffleRandom& random) {
    for (std::vector<GraphNodeRef>& layer : layers) {
        shuffleLayer(layer, random);
        for (std::size_t p = 0; p < layer.size(); ++p) layer[p]->pos = static_cast<int32_t>(p);
    }
}

void Hierarchy::order(const GraphNodeSet& nodes) {
    std::map<GraphNodeRef, int32_t> bestOrder;
    for (const GraphNodeRef& node : nodes) bestOrder[node] = node->pos;
    sortLayers();
    const uint32_t total = countAllCrossings();
    ShuffleRandom random(0);
    uint32_t best = total;
    uint32_t previous = total;
    uint32_t failures = 0;
    auto judge = [&](uint32_t crossings, uint32_t before) {
        if (crossings >= before) {
            ++failures;
        } else if (crossings < best) {
            for (const GraphNodeRef& node : nodes) bestOrder[node] = node->pos;
            best = crossings;
            failures = 0;
        }
    };
    for (int trial = 0; trial < 10 && best != 0; ++trial) {
        if (trial > 0) shuffleLayers(random);
        failures = 0;
        do {
            const uint32_t down = sweepDown();
            judge(down, previous);
            const uint32_t up = sweepUp();
            judge(up, down);
            previous = up;
        } while (failures < 5 && best != 0);
    }
    for (const GraphNodeRef& node : nodes) node->pos = bestOrder[node];
    sortLayers();
}

void Hierarchy::solveCoordinates(const GraphNodeSet& nodes) {
    std::size_t numLayerEdges = 0;
    for (const std::vector<GraphNodeRef>& layer : layers) numLayerEdges += layer.empty() ? 0 : layer.size() - 1;
    NetworkSimplex solver;
    solver.reserve(edges.size() + nodes.size(), 2 * edges.size() + numLayerEdges);
    const VertexMap vertexOf = addNodeVertices(solver, nodes);
    for (const auto& [edge, count] : edges) {
        if (edge.first == edge.second) continue;
        // The auxiliary vertex settles at the smaller x of the two ends, so
        // its two edges measure |x(s) - x(t)|.
        const uint32_t aux = solver.addVertex();
        solver.addEdge(aux, vertexOf.at(edge.first.get()), 1, 0);
        solver.addEdge(aux, vertexOf.at(edge.second.get()), 1, 0);
    }
    const int64_t spacingX = view_.getSpacingX();
    for (const std::vector<GraphNodeRef>& layer : layers) {
        for (std::size_t c = 0; c < layer.size(); ++c) {
            layer[c]->updateGeometry();
            if (c == 0) continue;
            const GraphNode& p = *layer[c - 1];
            // The solver keeps lengths in 16 bits: wider labels are drawn
            // closer than their widths rather than overlapping by a wrap.
            const int64_t gap = (int64_t{p.w} + layer[c]->w) / 2 + spacingX;
            solver.addEdge(vertexOf.at(&p), vertexOf.at(layer[c].get()), 0,
                           static_cast<uint16_t>(std::clamp<int64_t>(gap, 0, UINT16_MAX)));
        }
    }
    solver.solve();
    const int32_t least = solver.getLeastRank();
    for (const GraphNodeRef& node : nodes)
        node->x = clampToInt(int64_t{solver.getRank(vertexOf.at(node.get()))} - least);
}

QRect Hierarchy::position(const GraphNodeSet& nodes) {
    solveCoordinates(nodes);
    int64_t offset = 0;
    for (const std::vector<GraphNodeRef>& layer : layers) {
        int32_t tallest = 0;
        for (const GraphNodeRef& node : layer) {
            node->updateGeometry();
            tallest = std::max(tallest, node->h);
            node->y = clampToInt(offset);
        }
        offset += int64_t{tallest} + view_.getSpacingY();
    }
    int64_t left = INT_MAX;
    int64_t top = INT_MAX;
    int64_t right = INT_MIN;
    int64_t bottom = INT_MIN;
    for (const std::vector<GraphNodeRef>& layer : layers) {
        for (const GraphNodeRef& node : layer) {
            const int64_t l = node->x - node->w / 2;
            const int64_t t = node->y - node->h / 2;
            left = std::min(left, l);
            right = std::max(right, l + node->w);
            top = std::min(top, t);
            bottom = std::max(bottom, t + node->h);
        }
    }
    return QRect(QPoint(clampToInt(left), clampToInt(top)), QPoint(clampToInt(right), clampToInt(bottom)));
}

void Hierarchy::restoreLinks() {
    for (const auto& [edge, count] : reversedEdges) {
        GraphNode& a = *edge.first;
        GraphNode& b = *edge.second;
        const auto out = a.outLinks.find(Ko::PtrT<GraphNode>(b));
        if (out == a.outLinks.end()) continue;
        if (out->second.count <= count) {
            view_.revertLink(a, b);
        } else {
            // The turned link merged into one that already ran this way
            // (two nodes linked both ways): only the turned count goes back,
            // drawn directly.
            view_.unlink(a, b, count);
            view_.link(b, a, count);
        }
    }
    reversedEdges.clear();
}

} // namespace Ko::Kest::GUI::detail
