// Counted links between graph nodes, their split nodes, and the reach of a
// visible graph.
#include <koKestGUI/GraphNode.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace Ko::Kest::GUI::detail {

namespace {

/// The nodes made so far, which numbers the next one.
std::atomic<uint64_t> madeNodes{0};

/// Adds n to (or subtracts it from) both entries of every split node along
/// the chain that starts at first.
void addToChain(const GraphNodeRef& first, uint32_t n, bool subtract) {
    for (GraphNode* s = first.get(); s;) {
        for (GraphNode::LinkMap* table : {&s->inLinks, &s->outLinks}) {
            for (auto& entry : *table) entry.second.count = subtract ? entry.second.count - n : entry.second.count + n;
        }
        s = s->outLinks.empty() ? nullptr : s->outLinks.begin()->second.chain.get();
    }
}

/// Empties the tables of the split nodes, which breaks the references they
/// hold on each other; they go when the caller drops the list.
void clearChain(const std::vector<GraphNodeRef>& chain) {
    for (const GraphNodeRef& s : chain) {
        s->outLinks.clear();
        s->inLinks.clear();
    }
}

} // namespace

GraphNode::GraphNode() noexcept : creation(madeNodes.fetch_add(1, std::memory_order_relaxed) + 1) {}

GraphNode::~GraphNode() { unlinkAllOf(*this); }

std::vector<GraphNodeRef> getChain(const GraphNode::Link& outEntry) {
    std::vector<GraphNodeRef> chain;
    for (GraphNodeRef s = outEntry.chain; s;) {
        chain.push_back(s);
        GraphNodeRef next = s->outLinks.empty() ? GraphNodeRef() : s->outLinks.begin()->second.chain;
        s = std::move(next);
    }
    return chain;
}

void linkNodes(GraphNode& a, GraphNode& b, uint32_t n) {
    if (n == 0) return; // a link stands for at least one reference
    GraphNode::Link& out = a.outLinks[Ko::PtrT<GraphNode>(b)];
    out.count += n;
    b.inLinks[Ko::PtrT<GraphNode>(a)].count += n;
    addToChain(out.chain, n, false);
}

void unlinkNodes(GraphNode& a, GraphNode& b, uint32_t n) {
    const auto out = a.outLinks.find(Ko::PtrT<GraphNode>(b));
    const auto in = b.inLinks.find(Ko::PtrT<GraphNode>(a));
    if (out == a.outLinks.end() || in == b.inLinks.end()) return;
    const uint32_t step = std::min(n, out->second.count);
    out->second.count -= step;
    in->second.count -= std::min(n, in->second.count);
    if (out->second.count != 0) {
        addToChain(out->second.chain, step, true);
        return;
    }
    const std::vector<GraphNodeRef> chain = getChain(out->second);
    clearChain(chain);
    // The in-entry's chain may be the last owner of a split node; the list
    // keeps them all until both entries are gone.
    a.outLinks.erase(out);
    b.inLinks.erase(in);
}

void revertNodeLink(GraphNode& a, GraphNode& b) {
    if (&a == &b) return;
    const auto out = a.outLinks.find(Ko::PtrT<GraphNode>(b));
    const auto in = b.inLinks.find(Ko::PtrT<GraphNode>(a));
    if (out == a.outLinks.end() || in == b.inLinks.end()) return;
    const uint32_t count = in->second.count;
    if (b.outLinks.count(Ko::PtrT<GraphNode>(a)) != 0) {
        // b -> a exists already: the turned count joins it.
        unlinkNodes(a, b, count);
        linkNodes(b, a, count);
        return;
    }
    const std::vector<GraphNodeRef> chain = getChain(out->second);
    for (const GraphNodeRef& s : chain) std::swap(s->inLinks, s->outLinks);
    GraphNodeRef outChain = std::move(out->second.chain);
    GraphNodeRef inChain = std::move(in->second.chain);
    a.outLinks.erase(out);
    b.inLinks.erase(in);
    a.inLinks[Ko::PtrT<GraphNode>(b)] = GraphNode::Link{std::move(outChain), count};
    b.outLinks[Ko::PtrT<GraphNode>(a)] = GraphNode::Link{std::move(inChain), count};
}

std::vector<GraphNodeRef> splitNodeLink(GraphNode& from, GraphNode& to, uint32_t n, const GraphNodeFactory& make) {
    std::vector<GraphNodeRef> made;
    const auto out = from.outLinks.find(Ko::PtrT<GraphNode>(to));
    const auto in = to.inLinks.find(Ko::PtrT<GraphNode>(from));
    if (n == 0 || out == from.outLinks.end() || in == to.inLinks.end()) return made;
    // Split nodes of an earlier split would otherwise keep each other alive.
    if (out->second.chain) unsplitNodeLink(from, to);
    const uint32_t count = out->second.count;
    made.reserve(n);
    const int64_t parts = int64_t{n} + 2;
    auto between = [&](int32_t a, int32_t b, int64_t k) {
        return static_cast<int32_t>(((parts - k) * a + k * b) / parts);
    };
    for (uint32_t k = 1; k <= n; ++k) {
        GraphNodeRef s = make();
        s->x = s->startX = s->targetX = between(from.x, to.x, k);
        s->y = s->startY = s->targetY = between(from.y, to.y, k);
        made.push_back(std::move(s));
    }
    for (uint32_t k = 0; k < n; ++k) {
        made[k]->inLinks[Ko::PtrT<GraphNode>(from)] = GraphNode::Link{k > 0 ? made[k - 1] : GraphNodeRef(), count};
        made[k]->outLinks[Ko::PtrT<GraphNode>(to)] = GraphNode::Link{k + 1 < n ? made[k + 1] : GraphNodeRef(), count};
    }
    out->second.chain = made.front();
    in->second.chain = made.back();
    return made;
}

void unsplitNodeLink(GraphNode& from, GraphNode& to) {
    const auto out = from.outLinks.find(Ko::PtrT<GraphNode>(to));
    const auto in = to.inLinks.find(Ko::PtrT<GraphNode>(from));
    if (out == from.outLinks.end() || in == to.inLinks.end()) return;
    const std::vector<GraphNodeRef> chain = getChain(out->second);
    clearChain(chain);
    in->second.chain.reset();
    out->second.chain.reset();
}

void unlinkAllOf(GraphNode& node) {
    // A key that no longer promotes (the node itself while it dies, as the
    // source of its own link) only leaves its entry.
    while (!node.inLinks.empty()) {
        const auto first = node.inLinks.begin();
        const GraphNodeRef source(first->first);
        if (source)
            unlinkNodes(*source, node, first->second.count);
        else
            node.inLinks.erase(first);
    }
    while (!node.outLinks.empty()) {
        const auto first = node.outLinks.begin();
        const GraphNodeRef target(first->first);
        if (target)
            unlinkNodes(node, *target, first->second.count);
        else
            node.outLinks.erase(first);
    }
}

void unsplitAllOf(GraphNode& node) {
    std::vector<GraphNodeRef> ends;
    for (const auto& entry : node.outLinks)
        if (entry.second.chain) ends.emplace_back(entry.first);
    for (const GraphNodeRef& target : ends)
        if (target) unsplitNodeLink(node, *target);
    ends.clear();
    for (const auto& entry : node.inLinks)
        if (entry.second.chain) ends.emplace_back(entry.first);
    for (const GraphNodeRef& source : ends)
        if (source) unsplitNodeLink(*source, node);
}

void removeLinkedNodes(const GraphNodeRef& node, GraphNodeSet& nodes) {
    std::vector<GraphNodeRef> stack{node};
    while (!stack.empty()) {
        const GraphNodeRef v = std::move(stack.back());
        stack.pop_back();
        for (const GraphNode::LinkMap* table : {&v->outLinks, &v->inLinks}) {
            for (const auto& entry : *table) {
                GraphNodeRef k(entry.first);
                if (k && nodes.erase(k) != 0) stack.push_back(std::move(k));
            }
        }
    }
}

GraphNodeSet findIsolatedGraphs(GraphNodeSet& nodes) {
    GraphNodeSet representatives;
    while (!nodes.empty()) {
        const GraphNodeRef first = *nodes.begin();
        representatives.insert(first);
        nodes.erase(nodes.begin());
        removeLinkedNodes(first, nodes);
    }
    return representatives;
}

void findIsolatedVisibleGraph(const GraphNodeRef& node, GraphNodeSet& graph) {
    // An explicit stack: a chain of many thousand nodes would exhaust the
    // call stack. The set reached is the same in any visiting order.
    std::vector<GraphNodeRef> stack{node};
    while (!stack.empty()) {
        const GraphNodeRef v = std::move(stack.back());
        stack.pop_back();
        for (const GraphNode::LinkMap* table : {&v->outLinks, &v->inLinks}) {
            for (const auto& entry : *table) {
                GraphNodeRef k(entry.first);
                if (k && k->visible && graph.insert(k).second) stack.push_back(std::move(k));
            }
        }
    }
}

} // namespace Ko::Kest::GUI::detail
