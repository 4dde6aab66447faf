// Network simplex for layered drawings (Gansner, Koutsofios, North and Vo).
// The depth-first walks run on explicit stacks in the order of the
// recursive method: their depth reaches the number of vertices, and a long
// chain of nodes would otherwise exhaust the thread's stack.
//
// A pivot costs the search below its leaving edge and the walk of the
// subtree it moves, no more: the leaving edge comes from a tournament of
// the cut values, which the two paths of the pivot replay; only the moved
// subtree is numbered afresh, and the same walk moves its values. The pivots
// are those of the plain method, tie for tie, so that a layout does not
// depend on how fast it was made.
#include "graph/NetworkSimplex.h"

#include <algorithm>
#include <bit>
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
    return e.index;
}

void NetworkSimplex::prepareAdjacency() {
    if (adjacencyEdges_ == edges_.size() && adjacencyVertices_ == vertices_.size()) return;
    // A counting sort by vertex keeps each list in the order of the edges.
    const std::size_t n = vertices_.size();
    outStart_.assign(n + 1, 0);
    inStart_.assign(n + 1, 0);
    for (const Edge& e : edges_) {
        ++outStart_[e.tail + 1];
        ++inStart_[e.head + 1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        outStart_[i + 1] += outStart_[i];
        inStart_[i + 1] += inStart_[i];
    }
    outList_.resize(edges_.size());
    inList_.resize(edges_.size());
    outPosition_.resize(edges_.size());
    inPosition_.resize(edges_.size());
    std::vector<uint32_t> outNext(outStart_.begin(), outStart_.end() - 1);
    std::vector<uint32_t> inNext(inStart_.begin(), inStart_.end() - 1);
    for (const Edge& e : edges_) {
        outPosition_[e.index] = outNext[e.tail] - outStart_[e.tail];
        outList_[outNext[e.tail]++] = e.index;
        inPosition_[e.index] = inNext[e.head] - inStart_[e.head];
        inList_[inNext[e.head]++] = e.index;
    }
    adjacencyEdges_ = edges_.size();
    adjacencyVertices_ = n;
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
    prepareAdjacency();
    const auto n = static_cast<uint32_t>(vertices_.size());
    std::vector<uint32_t> count(n);
    RingBuffer queue(n);
    for (uint32_t i = 0; i < n; ++i) {
        count[i] = static_cast<uint32_t>(inEdges(i).size());
        if (count[i] == 0) queue.push(i);
    }
    while (!queue.isEmpty()) {
        const uint32_t vi = queue.pop();
        Vertex& v = vertices_[vi];
        v.rank = 0;
        for (uint32_t e : inEdges(vi)) {
            const int32_t r = vertices_[edges_[e].tail].rank + edges_[e].minLength;
            if (r > v.rank) v.rank = r;
        }
        for (uint32_t e : outEdges(vi)) {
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

namespace {
/// One of a vertex's two tree edge lists: its ends in the vertex, its links
/// in the edges.
struct TreeList {
    uint32_t NetworkSimplex::Vertex::*first;
    uint32_t NetworkSimplex::Vertex::*last;
    uint32_t NetworkSimplex::Edge::*prev;
    uint32_t NetworkSimplex::Edge::*next;
};
constexpr TreeList treeOutList{&NetworkSimplex::Vertex::firstTreeOut, &NetworkSimplex::Vertex::lastTreeOut,
                               &NetworkSimplex::Edge::prevTreeOut, &NetworkSimplex::Edge::nextTreeOut};
constexpr TreeList treeInList{&NetworkSimplex::Vertex::firstTreeIn, &NetworkSimplex::Vertex::lastTreeIn,
                              &NetworkSimplex::Edge::prevTreeIn, &NetworkSimplex::Edge::nextTreeIn};

void appendTreeEdge(std::vector<NetworkSimplex::Edge>& edges, NetworkSimplex::Vertex& v, uint32_t edge,
                    const TreeList& list) {
    NetworkSimplex::Edge& e = edges[edge];
    e.*list.prev = v.*list.last;
    e.*list.next = NetworkSimplex::none;
    (v.*list.last == NetworkSimplex::none ? v.*list.first : edges[v.*list.last].*list.next) = edge;
    v.*list.last = edge;
    ++v.treeDegree;
}

void removeTreeEdge(std::vector<NetworkSimplex::Edge>& edges, NetworkSimplex::Vertex& v, uint32_t edge,
                    const TreeList& list) {
    NetworkSimplex::Edge& e = edges[edge];
    (e.*list.prev == NetworkSimplex::none ? v.*list.first : edges[e.*list.prev].*list.next) = e.*list.next;
    (e.*list.next == NetworkSimplex::none ? v.*list.last : edges[e.*list.next].*list.prev) = e.*list.prev;
    e.*list.prev = e.*list.next = NetworkSimplex::none;
    --v.treeDegree;
}
} // namespace

void NetworkSimplex::linkTreeEdge(uint32_t edge) {
    appendTreeEdge(edges_, vertices_[edges_[edge].tail], edge, treeOutList);
    appendTreeEdge(edges_, vertices_[edges_[edge].head], edge, treeInList);
}

void NetworkSimplex::unlinkTreeEdge(uint32_t edge) {
    removeTreeEdge(edges_, vertices_[edges_[edge].tail], edge, treeOutList);
    removeTreeEdge(edges_, vertices_[edges_[edge].head], edge, treeInList);
}

void NetworkSimplex::feasibleTree() {
    prepareAdjacency();
    std::vector<bool> inTree(vertices_.size());
    std::priority_queue<SlackEdge, std::vector<SlackEdge>, GreaterSlack> heap;
    for (const Edge& e : edges_) {
        if (getSlack(e.index) == 0) {
            heap.emplace(0, e.index);
            break;
        }
    }
    auto pushEdgesOf = [&](uint32_t vertex) {
        for (uint32_t e : outEdges(vertex))
            if (edges_[e].treeIndex == none) heap.emplace(getSlack(e), e);
        for (uint32_t e : inEdges(vertex))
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
        linkTreeEdge(index);
        if (tailNew) pushEdgesOf(e.tail);
        if (headNew) pushEdgesOf(e.head);
        inTree[e.tail] = true;
        inTree[e.head] = true;
    }
    leaveStale_ = true;
    noNegativeSlack_ = std::all_of(edges_.begin(), edges_.end(), [&](const Edge& e) { return getSlack(e.index) >= 0; });
    if (vertices_.empty()) return;
    byLim_.clear();
    if (treeEdges_.size() + 1 == vertices_.size()) byLim_.assign(vertices_.size() + 1, none);
    numberTree(0, none, 1);
    initCutValues(0, none);
}

uint32_t NetworkSimplex::nextTreeNeighbour(uint32_t vertex, uint32_t skip, TreeCursor& cursor, uint32_t& via) const {
    for (;;) {
        if (cursor.edge == none) {
            if (cursor.inList) return none;
            cursor = {vertices_[vertex].firstTreeIn, true};
            continue;
        }
        const uint32_t e = cursor.edge;
        const Edge& edge = edges_[e];
        cursor.edge = cursor.inList ? edge.nextTreeIn : edge.nextTreeOut;
        if (e == skip) continue;
        via = e;
        return cursor.inList ? edge.tail : edge.head;
    }
}

uint32_t NetworkSimplex::numberTree(uint32_t vertex, uint32_t parentEdge, uint32_t low) {
    return numberFrom(vertex, parentEdge, low, 0);
}

uint32_t NetworkSimplex::numberFrom(uint32_t vertex, uint32_t parentEdge, uint32_t low, int32_t rankDelta) {
    std::vector<NumberFrame>& stack = numberStack_;
    stack.clear();
    vertices_[vertex].parent = parentEdge;
    vertices_[vertex].low = low;
    stack.push_back({vertex, firstTreeEdge(vertex), low});
    uint32_t result = low;
    while (!stack.empty()) {
        NumberFrame& f = stack.back();
        uint32_t via = none;
        const uint32_t child = nextTreeNeighbour(f.vertex, vertices_[f.vertex].parent, f.cursor, via);
        if (child != none) {
            const uint32_t n = f.n;
            vertices_[child].parent = via;
            vertices_[child].low = n;
            stack.push_back({child, firstTreeEdge(child), n}); // invalidates f
            continue;
        }
        Vertex& v = vertices_[f.vertex];
        v.lim = f.n;
        v.rank -= rankDelta;
        if (v.lim < byLim_.size()) byLim_[v.lim] = f.vertex;
        result = f.n;
        stack.pop_back();
        if (!stack.empty()) stack.back().n = result + 1;
    }
    return result;
}

void NetworkSimplex::initCutValues(uint32_t vertex, uint32_t parentEdge) {
    prepareAdjacency();
    struct Frame {
        uint32_t vertex;
        uint32_t parentEdge;
        TreeCursor cursor;
    };
    std::vector<Frame> stack{{vertex, parentEdge, firstTreeEdge(vertex)}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        uint32_t via = none;
        const uint32_t child = nextTreeNeighbour(f.vertex, f.parentEdge, f.cursor, via);
        if (child != none) {
            stack.push_back({child, via, firstTreeEdge(child)}); // invalidates f
            continue;
        }
        const uint32_t p = f.parentEdge;
        stack.pop_back();
        if (p != none) computeCutValue(p);
    }
}

void NetworkSimplex::computeCutValue(uint32_t edge) {
    prepareAdjacency();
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
    for (uint32_t e : outEdges(vi)) term(e);
    for (uint32_t e : inEdges(vi)) term(e);
    setCutValue(edge, sum);
}

void NetworkSimplex::setCutValue(uint32_t edge, int32_t value) {
    Edge& e = edges_[edge];
    e.cutValue = value;
    if (leaveStale_ || e.treeIndex == none) return;
    leaveCut_[e.treeIndex] = value;
    replayLeaveMatches(e.treeIndex);
}

void NetworkSimplex::rebuildLeaveTournament() {
    const auto size = static_cast<uint32_t>(treeEdges_.size());
    leaveLeaves_ = std::bit_ceil(std::max<uint32_t>(size, 1));
    // Room beyond the tree edges holds INT_MAX and loses every tie by place.
    leaveCut_.assign(leaveLeaves_, INT_MAX);
    for (uint32_t k = 0; k < size; ++k) leaveCut_[k] = edges_[treeEdges_[k]].cutValue;
    leaveWin_.assign(2 * std::size_t{leaveLeaves_}, 0);
    for (uint32_t k = 0; k < leaveLeaves_; ++k) leaveWin_[leaveLeaves_ + k] = k;
    for (uint32_t m = leaveLeaves_; m-- > 1;) leaveWin_[m] = leaveWinner(leaveWin_[2 * m], leaveWin_[2 * m + 1]);
    leaveStale_ = false;
}

void NetworkSimplex::replayLeaveMatches(uint32_t position) {
    for (uint32_t m = (leaveLeaves_ + position) / 2; m >= 1; m /= 2) {
        const uint32_t before = leaveWin_[m];
        const uint32_t after = leaveWinner(leaveWin_[2 * m], leaveWin_[2 * m + 1]);
        // The same winner with the same value: no match above changes.
        if (after == before && after != position) return;
        leaveWin_[m] = after;
    }
}

uint32_t NetworkSimplex::leaveEdge() {
    // The least negative cut value, the first tree position on a tie.
    if (treeEdges_.empty()) return none;
    if (leaveStale_) rebuildLeaveTournament();
    const uint32_t best = leaveWin_[1];
    return leaveCut_[best] < 0 ? treeEdges_[best] : none;
}

uint32_t NetworkSimplex::enterEdge(uint32_t leaving) {
    prepareAdjacency();
    const Edge& e = edges_[leaving];
    const bool fromTail = vertices_[e.tail].lim < vertices_[e.head].lim;
    const uint32_t v = fromTail ? e.tail : e.head;
    const Vertex& below = vertices_[v];
    // The search walks the subtree below e; the same candidates are the
    // edges that reach it from outside, fewer to look at when the subtree
    // holds most of the tree.
    const uint32_t size = below.lim - below.low + 1;
    uint32_t best = none;
    int32_t bestSlack = INT_MAX;
    if (!byLim_.empty() && below.parent == leaving && size > vertices_.size() - size) {
        // A tight candidate settles the search where it meets it, which
        // may come sooner than the edges from outside are all seen.
        const std::size_t outside = vertices_.size() - size;
        if (noNegativeSlack_ && tightSaved_ >= tightSpent_) {
            const std::size_t given = outside / 4 + 1;
            std::size_t budget = given;
            if (enterSearch(v, below.lim, below.low, best, bestSlack, !fromTail, budget)) {
                tightSaved_ += outside - (given - budget);
                return best;
            }
            tightSpent_ += given;
            best = none;
            bestSlack = INT_MAX;
        }
        const uint32_t found = enterFromOutside(v, !fromTail);
        if (found != unsettled) return found;
    }
    if (fromTail)
        enterInEdge(v, below.lim, below.low, best, bestSlack);
    else
        enterOutEdge(v, below.lim, below.low, best, bestSlack);
    return best;
}

uint32_t NetworkSimplex::enterFromOutside(uint32_t vertex, bool outward) {
    const Vertex& root = vertices_[vertex];
    const uint32_t low = root.low;
    const uint32_t lim = root.lim;
    // The outward search's candidates leave the subtree through out lists:
    // from outside they arrive through in lists, and the other way round.
    std::vector<uint32_t>& ties = enterTies_;
    ties.clear();
    int32_t least = INT_MAX;
    auto scan = [&](uint32_t from, uint32_t to) {
        for (uint32_t number = from; number < to; ++number) {
            const uint32_t x = byLim_[number];
            for (uint32_t ei : outward ? inEdges(x) : outEdges(x)) {
                const Edge& e = edges_[ei];
                if (e.treeIndex != none || !inSubtree(lim, low, vertices_[outward ? e.tail : e.head].lim)) continue;
                const int32_t slack = getSlack(ei);
                if (slack > least) continue;
                if (slack < least) {
                    least = slack;
                    ties.clear();
                }
                ties.push_back(ei);
            }
        }
    };
    scan(1, low);
    scan(lim + 1, static_cast<uint32_t>(byLim_.size()));
    if (ties.empty()) return none;
    // With a negative slack the search stops before it sees every
    // candidate: only the search itself knows which it takes.
    if (least < 0) return unsettled;
    if (ties.size() == 1) return ties.front();
    // Of the candidates of least slack the search takes the first it meets:
    // compare their places in its walk, as the slots taken from the
    // subtree's root down. Paths too long for that leave it to the search.
    std::size_t budget = std::size_t{lim} - low + 1;
    std::vector<uint32_t>& key = enterKey_;
    std::vector<uint32_t>& bestKey = enterBestKey_;
    uint32_t best = none;
    for (uint32_t candidate : ties) {
        if (!searchKey(vertex, candidate, outward, key, budget)) return unsettled;
        if (best == none || std::lexicographical_compare(key.rbegin(), key.rend(), bestKey.rbegin(), bestKey.rend())) {
            best = candidate;
            bestKey.swap(key);
        }
    }
    return best;
}

bool NetworkSimplex::searchKey(uint32_t root, uint32_t candidate, bool outward, std::vector<uint32_t>& key,
                               std::size_t& budget) const {
    // At a vertex the search goes through its static list (out for the
    // outward search), meeting candidates and tree edges down in list
    // order, then down the tree edges of the other direction in tree order.
    key.clear();
    const Edge& c = edges_[candidate];
    uint32_t u = outward ? c.tail : c.head;
    key.push_back(outward ? outPosition_[candidate] : inPosition_[candidate]);
    while (u != root) {
        if (budget == 0) return false;
        --budget;
        const uint32_t up = vertices_[u].parent;
        const Edge& pe = edges_[up];
        const uint32_t a = pe.tail == u ? pe.head : pe.tail;
        const bool inStaticList = outward ? pe.tail == a : pe.head == a;
        if (inStaticList) {
            key.push_back(outward ? outPosition_[up] : inPosition_[up]);
        } else {
            const auto listSize = static_cast<uint32_t>(outward ? outEdges(a).size() : inEdges(a).size());
            uint32_t position = 0;
            for (uint32_t te = outward ? vertices_[a].firstTreeIn : vertices_[a].firstTreeOut; te != up;
                 te = outward ? edges_[te].nextTreeIn : edges_[te].nextTreeOut) {
                if (budget == 0) return false;
                --budget;
                ++position;
            }
            key.push_back(listSize + position);
        }
        u = a;
    }
    return true;
}

void NetworkSimplex::enterOutEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack) {
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    enterSearch(vertex, lim, low, bestEdge, bestSlack, true, budget);
}

void NetworkSimplex::enterInEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack) {
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    enterSearch(vertex, lim, low, bestEdge, bestSlack, false, budget);
}

bool NetworkSimplex::enterSearch(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack,
                                 bool outward, std::size_t& budget) {
    // The outward search takes candidates from out lists and follows tree
    // edges of in lists back; the inward search is its mirror.
    prepareAdjacency();
    std::vector<SearchFrame>& stack = searchStack_;
    stack.clear();
    stack.push_back({vertex, false, 0});
    while (!stack.empty()) {
        SearchFrame& f = stack.back();
        const Vertex& v = vertices_[f.vertex];
        uint32_t child = none;
        if (!f.second) {
            const std::span<const uint32_t> list = outward ? outEdges(f.vertex) : inEdges(f.vertex);
            while (f.next < list.size() && child == none) {
                const Edge& e = edges_[list[f.next++]];
                const uint32_t far = outward ? e.head : e.tail;
                if (e.treeIndex == none) {
                    if (!inSubtree(lim, low, vertices_[far].lim)) {
                        const int32_t slack = getSlack(e.index);
                        if (bestEdge == none || slack < bestSlack) {
                            bestEdge = e.index;
                            bestSlack = slack;
                            // No candidate after it can be less.
                            if (slack == 0 && noNegativeSlack_) return true;
                        }
                    }
                } else if (vertices_[far].lim < v.lim) {
                    child = far;
                }
            }
            if (child == none) {
                f.second = true;
                f.next = outward ? v.firstTreeIn : v.firstTreeOut;
            }
        } else {
            while (f.next != none && bestSlack > 0 && child == none) {
                const Edge& e = edges_[f.next];
                f.next = outward ? e.nextTreeIn : e.nextTreeOut;
                const uint32_t far = outward ? e.tail : e.head;
                if (vertices_[far].lim < v.lim) child = far;
            }
            if (child == none) {
                stack.pop_back();
                continue;
            }
        }
        if (child == none) continue;
        if (--budget == 0) return false;
        stack.push_back({child, false, 0}); // invalidates f
    }
    return true;
}

void NetworkSimplex::update(uint32_t leaving, uint32_t entering) {
    const Edge& e = edges_[leaving];
    const Edge& f = edges_[entering];
    const int32_t delta = getSlack(entering);
    // The side of e that holds one vertex, else the side below e, moves by
    // delta: moved is where its walk starts.
    uint32_t moved = none;
    int32_t movedDelta = 0;
    if (delta > 0) {
        if (vertices_[e.tail].treeDegree == 1) {
            moved = e.tail;
            movedDelta = delta;
        } else if (vertices_[e.head].treeDegree == 1) {
            moved = e.head;
            movedDelta = -delta;
        } else if (vertices_[e.tail].lim < vertices_[e.head].lim) {
            moved = e.tail;
            movedDelta = delta;
        } else {
            moved = e.head;
            movedDelta = -delta;
        }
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
    // The entering edge takes the leaving one's place in the tournament.
    edges_[entering].cutValue = -cutValue;
    edges_[leaving].cutValue = 0;
    const uint32_t sRoot = vertices_[e.tail].parent == leaving ? e.tail : e.head;
    // Renumbering the whole subtree of the common ancestor after every pivot
    // made the solver quadratic in the size of that subtree.
    const bool renumberMovedOnly = !byLim_.empty() && a == b && vertices_[sRoot].parent == leaving;
    // The side that moves is the subtree below e unless it is the root's
    // (a root with one tree edge): then the walk that numbers the subtree
    // afresh moves it.
    const bool moveWhileNumbering = renumberMovedOnly && moved == sRoot;
    if (moved != none && !moveWhileNumbering) rerank(moved, movedDelta);
    exchangeTreeEdges(leaving, entering);
    if (renumberMovedOnly)
        renumberMoved(a, leaving, entering, sRoot, moveWhileNumbering ? movedDelta : 0);
    else
        numberTree(a, vertices_[a].parent, vertices_[a].low);
}

void NetworkSimplex::renumberMoved(uint32_t ancestor, uint32_t leaving, uint32_t entering, uint32_t sRoot,
                                   int32_t rankDelta) {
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
    auto lastChildBefore = [&](uint32_t edge, bool inList) {
        for (; edge != none; edge = inList ? edges_[edge].prevTreeIn : edges_[edge].prevTreeOut)
            if (edge != pv.parent) return edge;
        return none;
    };
    uint32_t previous = none;
    if (tailInS) { // f is the last of p's tree in-edges
        previous = lastChildBefore(f.prevTreeIn, true);
        if (previous == none) previous = lastChildBefore(pv.lastTreeOut, false);
    } else {
        previous = lastChildBefore(f.prevTreeOut, false);
    }
    uint32_t start;
    if (previous != none) {
        const Edge& c = edges_[previous];
        start = withoutS(vertices_[c.tail == p ? c.head : c.tail].lim) + 1;
    } else {
        start = withoutS(pv.low);
    }

    // Subtree sizes change on the two paths up to the ancestor only.
    std::vector<std::pair<uint32_t, int64_t>>& sizes = pathSizes_; // vertex, new size
    sizes.clear();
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
    oldByLim_.assign(byLim_.begin() + sLow, byLim_.begin() + sLim + 1);
    oldLow_ = sLow;
    // In one pass, in the direction that reads every number before the
    // block overwrites it (the old place of S is copied already).
    auto shiftOne = [&](uint32_t number) {
        const uint32_t u = byLim_[number];
        if (u == none) return;
        Vertex& v = vertices_[u];
        v.lim = static_cast<uint32_t>(v.lim + shift);
        v.low = static_cast<uint32_t>(v.low + shift);
        byLim_[v.lim] = u;
    };
    shiftTo = static_cast<uint32_t>(std::min<std::size_t>(shiftTo, byLim_.size()));
    if (shift < 0)
        for (uint32_t number = shiftFrom; number < shiftTo; ++number) shiftOne(number);
    else
        for (uint32_t number = shiftTo; number-- > shiftFrom;) shiftOne(number);
    // A vertex on a path may have moved too: its new lim is in place now.
    for (const auto& [u, size] : sizes) {
        Vertex& v = vertices_[u];
        v.low = static_cast<uint32_t>(int64_t{v.lim} - size + 1);
    }
    renumberRerooted(q, entering, start, rankDelta);
}

void NetworkSimplex::renumberRerooted(uint32_t q, uint32_t entering, uint32_t start, int32_t rankDelta) {
    // S hangs from q now. Only the vertices on the old path from q up to
    // S's root change their children: every other subtree of S keeps its
    // inner postorder and moves as one block of numbers, read from a copy
    // of S's old stretch of byLim_ (the new stretch may overlap it).
    std::vector<uint32_t>& old = oldByLim_;
    std::vector<RerootFrame>& stack = rerootStack_;
    stack.clear();
    uint32_t n = start;
    auto enter = [&](uint32_t vertex, uint32_t parentEdge) {
        Vertex& v = vertices_[vertex];
        stack.push_back({vertex, v.parent, firstTreeEdge(vertex), n});
        v.parent = parentEdge;
    };
    enter(q, entering);
    while (!stack.empty()) {
        RerootFrame& f = stack.back();
        uint32_t via = none;
        const uint32_t child = nextTreeNeighbour(f.vertex, vertices_[f.vertex].parent, f.cursor, via);
        if (child == none) {
            Vertex& v = vertices_[f.vertex];
            v.low = f.low;
            v.lim = n;
            v.rank -= rankDelta;
            byLim_[n++] = f.vertex;
            stack.pop_back();
            continue;
        }
        if (via == f.oldParent) {
            enter(child, via); // invalidates f
            continue;
        }
        const Vertex& c = vertices_[child];
        const uint32_t from = c.low - oldLow_;
        const uint32_t size = c.lim - c.low + 1;
        const int64_t offset = int64_t{n} - c.low;
        for (uint32_t k = from; k < from + size; ++k) {
            Vertex& u = vertices_[old[k]];
            u.lim = static_cast<uint32_t>(u.lim + offset);
            u.low = static_cast<uint32_t>(u.low + offset);
            u.rank -= rankDelta;
            byLim_[u.lim] = old[k];
        }
        n += size;
    }
}

void NetworkSimplex::rerank(uint32_t vertex, int32_t delta) {
    std::vector<std::pair<uint32_t, uint32_t>>& stack = rerankStack_;
    stack.clear();
    stack.emplace_back(vertex, vertices_[vertex].parent);
    while (!stack.empty()) {
        const auto [vi, from] = stack.back();
        stack.pop_back();
        Vertex& v = vertices_[vi];
        v.rank -= delta;
        for (uint32_t e = v.firstTreeOut; e != none; e = edges_[e].nextTreeOut)
            if (e != from) stack.emplace_back(edges_[e].head, e);
        for (uint32_t e = v.firstTreeIn; e != none; e = edges_[e].nextTreeIn)
            if (e != from) stack.emplace_back(edges_[e].tail, e);
    }
}

uint32_t NetworkSimplex::treeUpdate(uint32_t v, uint32_t w, int32_t cutValue, bool direction) {
    const uint32_t limW = vertices_[w].lim;
    while (!inSubtree(vertices_[v].lim, vertices_[v].low, limW)) {
        const uint32_t p = vertices_[v].parent;
        if (p == none) break; // the root holds every vertex of a spanning tree
        const Edge& e = edges_[p];
        const bool sign = v == e.tail ? direction : !direction;
        setCutValue(p, sign ? e.cutValue + cutValue : e.cutValue - cutValue);
        v = vertices_[e.tail].lim > vertices_[e.head].lim ? e.tail : e.head;
    }
    return v;
}

void NetworkSimplex::exchangeTreeEdges(uint32_t leaving, uint32_t entering) {
    Edge& e = edges_[leaving];
    Edge& f = edges_[entering];
    const uint32_t position = e.treeIndex;
    f.treeIndex = position;
    treeEdges_[position] = entering;
    e.treeIndex = none;
    unlinkTreeEdge(leaving);
    linkTreeEdge(entering);
    if (!leaveStale_) {
        leaveCut_[position] = f.cutValue;
        replayLeaveMatches(position);
    }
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
