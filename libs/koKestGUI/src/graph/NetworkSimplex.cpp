// Network simplex for layered drawings (Gansner, Koutsofios, North and Vo).
// The depth-first walks run on explicit stacks in the order of the
// recursive method: their depth reaches the number of vertices, and a long
// chain of nodes would otherwise exhaust the thread's stack.
#include "graph/NetworkSimplex.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>
#include <stdexcept>
#include <utility>

namespace Ko::Kest::GUI::detail {

NetworkSimplex::RingBuffer::RingBuffer(uint32_t capacity) : storage_(capacity) {}

void NetworkSimplex::RingBuffer::push(uint32_t value) {
    if (count_ == storage_.size()) throw std::length_error("Ring buffer full!");
    storage_[write_] = value;
    ++count_;
    write_ = static_cast<uint32_t>((write_ + 1) % storage_.size());
}

uint32_t NetworkSimplex::RingBuffer::pop() {
    if (count_ == 0) throw std::length_error("Ring buffer empty!");
    const uint32_t value = storage_[read_];
    read_ = static_cast<uint32_t>((read_ + 1) % storage_.size());
    --count_;
    return value;
}

void NetworkSimplex::reserve(std::size_t numVertices, std::size_t numEdges) {
    vertices_.reserve(numVertices);
    edges_.reserve(numEdges);
}

uint32_t NetworkSimplex::addVertex() {
    Vertex& v = vertices_.emplace_back();
    v.index = static_cast<uint32_t>(vertices_.size() - 1);
    return v.index;
}

uint32_t NetworkSimplex::addEdge(uint32_t tail, uint32_t head, uint16_t weight, uint16_t minLength) {
    Edge& e = edges_.emplace_back();
    e.index = static_cast<uint32_t>(edges_.size() - 1);
    e.tail = tail;
    e.head = head;
    e.weight = weight;
    e.minLength = minLength;
    vertices_[tail].out.push_back(e.index);
    vertices_[head].in.push_back(e.index);
    return e.index;
}

int32_t NetworkSimplex::getLeastRank() const {
    int32_t least = INT_MAX;
    for (const Vertex& v : vertices_) least = std::min(least, v.rank);
    return least;
}

int32_t NetworkSimplex::getSlack(uint32_t edge) const {
    const Edge& e = edges_[edge];
    // In 64 bits: a vertex on a cycle keeps INT_MIN.
    const int64_t slack = int64_t{vertices_[e.head].rank} - vertices_[e.tail].rank - e.minLength;
    return static_cast<int32_t>(std::clamp<int64_t>(slack, INT_MIN, INT_MAX));
}

void NetworkSimplex::solve() {
    initRank();
    feasibleTree();
    for (;;) {
        const uint32_t leaving = leaveEdge();
        if (leaving == none) break;
        const uint32_t entering = enterEdge(leaving);
        if (entering == none) break; // cannot happen on a bounded problem; stop rather than loop
        update(leaving, entering);
    }
    balance();
}

void NetworkSimplex::initRank() {
    const auto n = static_cast<uint32_t>(vertices_.size());
    std::vector<uint32_t> count(n);
    RingBuffer queue(n);
    for (uint32_t i = 0; i < n; ++i) {
        count[i] = static_cast<uint32_t>(vertices_[i].in.size());
        if (count[i] == 0) queue.push(i);
    }
    while (!queue.isEmpty()) {
        Vertex& v = vertices_[queue.pop()];
        v.rank = 0;
        for (uint32_t e : v.in) {
            const int32_t r = vertices_[edges_[e].tail].rank + edges_[e].minLength;
            if (r > v.rank) v.rank = r;
        }
        for (uint32_t e : v.out) {
            const uint32_t head = edges_[e].head;
            if (--count[head] == 0) queue.push(head);
        }
    }
}

namespace {
using SlackEdge = std::pair<int32_t, uint32_t>;
/// Orders the heap of feasibleTree by slack alone.
struct GreaterSlack {
    bool operator()(const SlackEdge& a, const SlackEdge& b) const { return a.first > b.first; }
};
} // namespace

void NetworkSimplex::feasibleTree() {
    std::vector<bool> inTree(vertices_.size());
    std::priority_queue<SlackEdge, std::vector<SlackEdge>, GreaterSlack> heap;
    for (const Edge& e : edges_) {
        if (getSlack(e.index) == 0) {
            heap.emplace(0, e.index);
            break;
        }
    }
    auto pushEdgesOf = [&](uint32_t vertex) {
        const Vertex& v = vertices_[vertex];
        for (uint32_t e : v.out)
            if (edges_[e].treeIndex == none) heap.emplace(getSlack(e), e);
        for (uint32_t e : v.in)
            if (edges_[e].treeIndex == none) heap.emplace(getSlack(e), e);
    };
    while (!heap.empty()) {
        const auto [slack, index] = heap.top();
        heap.pop();
        Edge& e = edges_[index];
        const bool tailNew = !inTree[e.tail];
        const bool headNew = !inTree[e.head];
        if (!tailNew && !headNew) continue;
        if (tailNew)
            vertices_[e.tail].rank += slack;
        else
            vertices_[e.head].rank -= slack;
        e.treeIndex = static_cast<uint32_t>(treeEdges_.size());
        treeEdges_.push_back(index);
        vertices_[e.tail].treeOut.push_back(index);
        vertices_[e.head].treeIn.push_back(index);
        if (tailNew) pushEdgesOf(e.tail);
        if (headNew) pushEdgesOf(e.head);
        inTree[e.tail] = true;
        inTree[e.head] = true;
    }
    if (vertices_.empty()) return;
    numberTree(0, none, 1);
    initCutValues(0, none);
    byLim_.clear();
    if (treeEdges_.size() + 1 == vertices_.size()) {
        byLim_.assign(vertices_.size() + 1, none);
        for (const Vertex& v : vertices_) byLim_[v.lim] = v.index;
    }
}

uint32_t NetworkSimplex::nextTreeNeighbour(uint32_t vertex, uint32_t skip, uint32_t& next, uint32_t& via) const {
    const Vertex& v = vertices_[vertex];
    const auto numOut = static_cast<uint32_t>(v.treeOut.size());
    const auto total = numOut + static_cast<uint32_t>(v.treeIn.size());
    while (next < total) {
        const uint32_t pos = next++;
        const uint32_t e = pos < numOut ? v.treeOut[pos] : v.treeIn[pos - numOut];
        if (e == skip) continue;
        via = e;
        return pos < numOut ? edges_[e].head : edges_[e].tail;
    }
    return none;
}

uint32_t NetworkSimplex::numberTree(uint32_t vertex, uint32_t parentEdge, uint32_t low) {
    struct Frame {
        uint32_t vertex;
        uint32_t next; // position in treeOut, then treeIn
        uint32_t n;
    };
    std::vector<Frame> stack;
    vertices_[vertex].parent = parentEdge;
    vertices_[vertex].low = low;
    stack.push_back({vertex, 0, low});
    uint32_t result = low;
    while (!stack.empty()) {
        Frame& f = stack.back();
        uint32_t via = none;
        const uint32_t child = nextTreeNeighbour(f.vertex, vertices_[f.vertex].parent, f.next, via);
        if (child != none) {
            const uint32_t n = f.n;
            vertices_[child].parent = via;
            vertices_[child].low = n;
            stack.push_back({child, 0, n}); // invalidates f
            continue;
        }
        vertices_[f.vertex].lim = f.n;
        result = f.n;
        stack.pop_back();
        if (!stack.empty()) stack.back().n = result + 1;
    }
    return result;
}

void NetworkSimplex::initCutValues(uint32_t vertex, uint32_t parentEdge) {
    struct Frame {
        uint32_t vertex;
        uint32_t parentEdge;
        uint32_t next;
    };
    std::vector<Frame> stack{{vertex, parentEdge, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        uint32_t via = none;
        const uint32_t child = nextTreeNeighbour(f.vertex, f.parentEdge, f.next, via);
        if (child != none) {
            stack.push_back({child, via, 0}); // invalidates f
            continue;
        }
        const uint32_t p = f.parentEdge;
        stack.pop_back();
        if (p != none) computeCutValue(p);
    }
}

void NetworkSimplex::computeCutValue(uint32_t edge) {
    const Edge& f = edges_[edge];
    const bool down = vertices_[f.tail].parent == edge; // direction +1
    const uint32_t vi = down ? f.tail : f.head;
    const Vertex& v = vertices_[vi];
    int32_t sum = 0;
    auto term = [&](uint32_t ei) {
        const Edge& e = edges_[ei];
        const uint32_t other = e.tail == vi ? e.head : e.tail;
        const uint32_t limOther = vertices_[other].lim;
        const bool outside = !inSubtree(v.lim, v.low, limOther);
        int32_t value;
        if (outside)
            value = e.weight;
        else
            value = (e.treeIndex != none ? e.cutValue : 0) - e.weight;
        bool positive = down ? e.head == vi : e.tail == vi;
        if (outside) positive = !positive;
        sum += positive ? value : -value;
    };
    for (uint32_t e : v.out) term(e);
    for (uint32_t e : v.in) term(e);
    edges_[edge].cutValue = sum;
}

uint32_t NetworkSimplex::leaveEdge() {
    uint32_t best = none;
    int32_t bestCut = 0;
    const auto size = static_cast<uint32_t>(treeEdges_.size());
    auto scan = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            searchStart_ = i + 1;
            const Edge& e = edges_[treeEdges_[i]];
            if (e.cutValue < bestCut) {
                bestCut = e.cutValue;
                best = e.index;
            }
        }
    };
    const uint32_t start = searchStart_;
    scan(std::min(start, size), size);
    if (start != 0) scan(0, std::min(start, size));
    return best;
}

uint32_t NetworkSimplex::enterEdge(uint32_t leaving) {
    const Edge& e = edges_[leaving];
    const bool fromTail = vertices_[e.tail].lim < vertices_[e.head].lim;
    const uint32_t v = fromTail ? e.tail : e.head;
    uint32_t best = none;
    int32_t bestSlack = INT_MAX;
    if (fromTail)
        enterInEdge(v, vertices_[v].lim, vertices_[v].low, best, bestSlack);
    else
        enterOutEdge(v, vertices_[v].lim, vertices_[v].low, best, bestSlack);
    return best;
}

void NetworkSimplex::enterOutEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack) {
    enterSearch(vertex, lim, low, bestEdge, bestSlack, true);
}

void NetworkSimplex::enterInEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack) {
    enterSearch(vertex, lim, low, bestEdge, bestSlack, false);
}

void NetworkSimplex::enterSearch(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack,
                                 bool outward) {
    // The outward search takes candidates from out lists and follows tree
    // edges of in lists back; the inward search is its mirror.
    struct Frame {
        uint32_t vertex;
        bool second; // in the loop over the other direction's tree edges
        uint32_t next;
    };
    std::vector<Frame> stack{{vertex, false, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Vertex& v = vertices_[f.vertex];
        uint32_t child = none;
        if (!f.second) {
            const std::vector<uint32_t>& list = outward ? v.out : v.in;
            while (f.next < list.size() && child == none) {
                const Edge& e = edges_[list[f.next++]];
                const uint32_t far = outward ? e.head : e.tail;
                if (e.treeIndex == none) {
                    if (!inSubtree(lim, low, vertices_[far].lim)) {
                        const int32_t slack = getSlack(e.index);
                        if (bestEdge == none || slack < bestSlack) {
                            bestEdge = e.index;
                            bestSlack = slack;
                        }
                    }
                } else if (vertices_[far].lim < v.lim) {
                    child = far;
                }
            }
            if (child == none) {
                f.second = true;
                f.next = 0;
            }
        } else {
            const std::vector<uint32_t>& list = outward ? v.treeIn : v.treeOut;
            while (f.next < list.size() && bestSlack > 0 && child == none) {
                const Edge& e = edges_[list[f.next++]];
                const uint32_t far = outward ? e.tail : e.head;
                if (vertices_[far].lim < v.lim) child = far;
            }
            if (child == none) {
                stack.pop_back();
                continue;
            }
        }
        if (child != none) stack.push_back({child, false, 0}); // invalidates f
    }
}

void NetworkSimplex::update(uint32_t leaving, uint32_t entering) {
    const Edge& e = edges_[leaving];
    const Edge& f = edges_[entering];
    const int32_t delta = getSlack(entering);
    if (delta > 0) {
        const Vertex& tail = vertices_[e.tail];
        const Vertex& head = vertices_[e.head];
        // The side of e that holds one vertex, else the side below e.
        if (tail.treeIn.size() + tail.treeOut.size() == 1)
            rerank(e.tail, delta);
        else if (head.treeIn.size() + head.treeOut.size() == 1)
            rerank(e.head, -delta);
        else if (tail.lim < head.lim)
            rerank(e.tail, delta);
        else
            rerank(e.head, -delta);
    }
    const int32_t cutValue = e.cutValue;
    const uint32_t a = treeUpdate(f.tail, f.head, cutValue, true);
    const uint32_t b = treeUpdate(f.head, f.tail, cutValue, false);
    if (a != b) {
        std::fputs(
            "DEBUG: Ko::GUI::ObjectGraphView::Hierarchy::NetworkSimplex::update():\n"
            "  mismatched last common ancestor treeupdate\n",
            stderr);
    }
    edges_[entering].cutValue = -cutValue;
    edges_[leaving].cutValue = 0;
    const Edge& left = edges_[leaving];
    const uint32_t sRoot = vertices_[left.tail].parent == leaving ? left.tail : left.head;
    exchangeTreeEdges(leaving, entering);
    // Renumbering the whole subtree of the common ancestor after every pivot
    // made the solver quadratic in the size of that subtree.
    if (byLim_.empty() || a != b || vertices_[sRoot].parent != leaving)
        numberTree(a, vertices_[a].parent, vertices_[a].low);
    else
        renumberMoved(a, leaving, entering, sRoot);
}

void NetworkSimplex::renumberMoved(uint32_t ancestor, uint32_t leaving, uint32_t entering, uint32_t sRoot) {
    // The depth-first order of the vertices outside the moved subtree S does
    // not change: S leaves its place in the postorder as one block and comes
    // back as one block where the entering edge hangs it, so the vertices in
    // between shift by |S| and only S is numbered afresh.
    const Edge& e = edges_[leaving];
    const Edge& f = edges_[entering];
    const uint32_t sLow = vertices_[sRoot].low;
    const uint32_t sLim = vertices_[sRoot].lim;
    const uint32_t sSize = sLim - sLow + 1;
    const uint32_t r = e.tail == sRoot ? e.head : e.tail;
    const bool tailInS = inSubtree(sLim, sLow, vertices_[f.tail].lim);
    const uint32_t q = tailInS ? f.tail : f.head;
    const uint32_t p = tailInS ? f.head : f.tail;
    auto withoutS = [&](uint32_t number) { return number > sLim ? number - sSize : number; };

    // Where S starts among the others: after p's child visited just before
    // the entering edge, else where p's own subtree starts.
    const Vertex& pv = vertices_[p];
    uint32_t previous = none;
    auto lastChildBefore = [&](const std::vector<uint32_t>& list, std::size_t end) {
        for (std::size_t i = end; i-- > 0;)
            if (list[i] != pv.parent) return list[i];
        return none;
    };
    if (tailInS) { // f is the last of p's treeIn
        previous = lastChildBefore(pv.treeIn, pv.treeIn.size() - 1);
        if (previous == none) previous = lastChildBefore(pv.treeOut, pv.treeOut.size());
    } else {
        previous = lastChildBefore(pv.treeOut, pv.treeOut.size() - 1);
    }
    uint32_t start;
    if (previous != none) {
        const Edge& c = edges_[previous];
        start = withoutS(vertices_[c.tail == p ? c.head : c.tail].lim) + 1;
    } else {
        start = withoutS(pv.low);
    }

    // Subtree sizes change on the two paths up to the ancestor only.
    std::vector<std::pair<uint32_t, int64_t>> sizes; // vertex, new size
    auto walkUp = [&](uint32_t from, int64_t delta) {
        for (uint32_t u = from; u != ancestor && u != none;) {
            const Vertex& v = vertices_[u];
            sizes.emplace_back(u, int64_t{v.lim} - v.low + 1 + delta);
            if (v.parent == none) break;
            const Edge& up = edges_[v.parent];
            u = up.tail == u ? up.head : up.tail;
        }
    };
    walkUp(r, -int64_t{sSize});
    walkUp(p, sSize);

    // The block between the old and the new place of S, in old numbers.
    uint32_t shiftFrom = 0;
    uint32_t shiftTo = 0; // exclusive
    int64_t shift = 0;
    if (start > sLow) {
        shiftFrom = sLim + 1;
        shiftTo = sLim + 1 + (start - sLow);
        shift = -int64_t{sSize};
    } else if (start < sLow) {
        shiftFrom = start;
        shiftTo = sLow;
        shift = sSize;
    }
    std::vector<std::pair<uint32_t, uint32_t>> moved; // vertex, old size
    moved.reserve(shiftTo - shiftFrom);
    for (uint32_t number = shiftFrom; number < shiftTo && number < byLim_.size(); ++number) {
        if (byLim_[number] == none) continue;
        const Vertex& v = vertices_[byLim_[number]];
        moved.emplace_back(v.index, v.lim - v.low + 1);
    }
    for (const auto& [u, size] : moved) {
        Vertex& v = vertices_[u];
        v.lim = static_cast<uint32_t>(v.lim + shift);
        v.low = v.lim - size + 1;
        byLim_[v.lim] = u;
    }
    // A vertex on a path may have moved too: its new lim is in place now.
    for (const auto& [u, size] : sizes) {
        Vertex& v = vertices_[u];
        v.low = static_cast<uint32_t>(int64_t{v.lim} - size + 1);
    }
    numberTree(q, entering, start);
    // numberTree walks S alone: the entering edge is its way out.
    std::vector<uint32_t> stack{q};
    while (!stack.empty()) {
        const uint32_t u = stack.back();
        stack.pop_back();
        const Vertex& v = vertices_[u];
        byLim_[v.lim] = u;
        for (uint32_t te : v.treeOut)
            if (te != v.parent) stack.push_back(edges_[te].head);
        for (uint32_t te : v.treeIn)
            if (te != v.parent) stack.push_back(edges_[te].tail);
    }
}

void NetworkSimplex::rerank(uint32_t vertex, int32_t delta) {
    std::vector<std::pair<uint32_t, uint32_t>> stack{{vertex, vertices_[vertex].parent}};
    while (!stack.empty()) {
        const auto [vi, from] = stack.back();
        stack.pop_back();
        Vertex& v = vertices_[vi];
        v.rank -= delta;
        for (uint32_t e : v.treeOut)
            if (e != from) stack.emplace_back(edges_[e].head, e);
        for (uint32_t e : v.treeIn)
            if (e != from) stack.emplace_back(edges_[e].tail, e);
    }
}

uint32_t NetworkSimplex::treeUpdate(uint32_t v, uint32_t w, int32_t cutValue, bool direction) {
    const uint32_t limW = vertices_[w].lim;
    while (!inSubtree(vertices_[v].lim, vertices_[v].low, limW)) {
        const uint32_t p = vertices_[v].parent;
        if (p == none) break; // the root holds every vertex of a spanning tree
        Edge& e = edges_[p];
        const bool sign = v == e.tail ? direction : !direction;
        if (sign)
            e.cutValue += cutValue;
        else
            e.cutValue -= cutValue;
        v = vertices_[e.tail].lim > vertices_[e.head].lim ? e.tail : e.head;
    }
    return v;
}

void NetworkSimplex::exchangeTreeEdges(uint32_t leaving, uint32_t entering) {
    Edge& e = edges_[leaving];
    Edge& f = edges_[entering];
    f.treeIndex = e.treeIndex;
    treeEdges_[e.treeIndex] = entering;
    e.treeIndex = none;
    auto remove = [](std::vector<uint32_t>& list, uint32_t value) {
        list.erase(std::find(list.begin(), list.end(), value));
    };
    remove(vertices_[e.tail].treeOut, leaving);
    remove(vertices_[e.head].treeIn, leaving);
    vertices_[f.tail].treeOut.push_back(entering);
    vertices_[f.head].treeIn.push_back(entering);
}

void NetworkSimplex::balance() {
    for (uint32_t e : treeEdges_) {
        if (edges_[e].cutValue != 0) continue;
        const uint32_t f = enterEdge(e);
        if (f == none) continue;
        const int32_t delta = getSlack(f);
        if (delta <= 1) continue;
        const Edge& edge = edges_[e];
        if (vertices_[edge.tail].lim < vertices_[edge.head].lim)
            rerank(edge.tail, delta / 2);
        else
            rerank(edge.head, -(delta / 2));
    }
}

} // namespace Ko::Kest::GUI::detail
