// Surface-area-heuristic builder of collision trees.
#include <koTesuKest/geometry/AABBTreeBuilder.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace Ko::Tesu::Kest::VCD {

/// Box of the build. An empty box has its minimum at +inf and its maximum at
/// -inf, so unions need no test. A box holds no NaN: points with a NaN
/// coordinate are never added, and a clip that leaves nothing is empty.
struct AABBTreeBuilder::Box {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    bool isValid() const { return lo[0] <= hi[0]; }
    void add(const float* p) {
        if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2]) return;
        for (unsigned i = 0; i < 3; ++i) {
            lo[i] = p[i] < lo[i] ? p[i] : lo[i];
            hi[i] = p[i] > hi[i] ? p[i] : hi[i];
        }
    }
    void add(const Box& b) {
        for (unsigned i = 0; i < 3; ++i) {
            lo[i] = b.lo[i] < lo[i] ? b.lo[i] : lo[i];
            hi[i] = b.hi[i] > hi[i] ? b.hi[i] : hi[i];
        }
    }
    /// The part inside `b`; empty when there is none.
    Box clipped(const Box& b) const {
        Box r;
        for (unsigned i = 0; i < 3; ++i) {
            r.lo[i] = lo[i] > b.lo[i] ? lo[i] : b.lo[i];
            r.hi[i] = hi[i] < b.hi[i] ? hi[i] : b.hi[i];
            if (!(r.lo[i] <= r.hi[i])) return Box();
        }
        return r;
    }
    float halfArea() const {
        if (!isValid()) return 0.f;
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        return dx * dy + dy * dz + dz * dx;
    }
};

/// A reference to a triangle in a node's lists, with the triangle's box.
struct AABBTreeBuilder::Ref {
    Box box;
    unsigned id;
};

/// The three sorted reference lists of a node. Every reference's box lies in
/// the node's box: below a spatial split the boxes are clipped to the child.
struct AABBTreeBuilder::Span {
    Ref* list[3];
    std::size_t m;
};

/// A chosen split: left count j for an object split, the boxes of both sides.
struct AABBTreeBuilder::Split {
    unsigned axis = 0;
    std::size_t j = 0;
    float pos = 0.f;
    float cost = FLT_MAX;
    std::size_t leftCount = 0, rightCount = 0;
    Box left, right;
};

namespace {

constexpr float CostTraversal = 1.f;
constexpr float CostIntersection = 1.f;
constexpr float SpatialLimit = 1.f;
constexpr unsigned NumBins = 4;

/// A key with NaN made +inf, so every sort sees a strict weak order.
float cleanKey(float k) { return k != k ? INFINITY : k; }

void printWarning(const char* text) {
    std::fputs("WARNING: Ko::Tesu::Kest::BodyProto::AABBTreeBuilder:\n", stdout);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

unsigned longestAxis(const float ext[3]) {
    return (ext[2] > ext[0] && ext[2] > ext[1]) ? 2 : (ext[1] > ext[0] ? 1 : 0);
}

} // namespace

AABBTreeBuilder::AABBTreeBuilder() = default;
AABBTreeBuilder::~AABBTreeBuilder() = default;

void AABBTreeBuilder::reserve(std::size_t numTris) {
    types_.reserve(numTris);
    pos_.reserve(numTris * 9);
    triBoxes_.reserve(numTris);
    keys_.reserve(numTris * 3);
    triIndices_.reserve(numTris * 3);
}

void AABBTreeBuilder::addTriangles(unsigned type, const std::vector<float>& vertices, std::size_t stride,
                                   const std::vector<unsigned>& indices) {
    if (stride < 3) stride = 3;
    const std::size_t numVtcs = vertices.size() / stride;
    for (std::size_t k = 0; k + 3 <= indices.size(); k += 3) {
        Box b;
        for (unsigned v = 0; v < 3; ++v) {
            const unsigned i = indices[k + v];
            triIndices_.push_back(i);
            if (i < numVtcs) {
                const float* p = &vertices[std::size_t(i) * stride];
                pos_.insert(pos_.end(), p, p + 3);
                b.add(p);
            } else {
                pos_.insert(pos_.end(), 3, NAN);
            }
        }
        types_.push_back(type);
        triBoxes_.push_back(b);
        for (unsigned a = 0; a < 3; ++a) keys_.push_back(b.isValid() ? cleanKey(b.lo[a] + b.hi[a]) : INFINITY);
    }
}

void AABBTreeBuilder::build() {
    nodes_.clear();
    maxDepth_ = 0;
    const std::size_t n = types_.size();
    if (n == 0) {
        triIndices_.clear();
        return;
    }
    std::vector<Ref> lists[3];
    {
        struct Key {
            float k[3];
            unsigned id;
        };
        std::vector<Key> keys(n);
        for (std::size_t t = 0; t < n; ++t)
            keys[t] = Key{{keys_[3 * t], keys_[3 * t + 1], keys_[3 * t + 2]}, unsigned(t)};
        for (unsigned a = 0; a < 3; ++a) {
            std::sort(keys.begin(), keys.end(), [a](const Key& x, const Key& y) {
                if (x.k[a] != y.k[a]) return x.k[a] < y.k[a];
                if (x.k[0] != y.k[0]) return x.k[0] < y.k[0];
                if (x.k[1] != y.k[1]) return x.k[1] < y.k[1];
                return x.k[2] < y.k[2];
            });
            lists[a].resize(n);
            for (std::size_t i = 0; i < n; ++i) lists[a][i] = Ref{triBoxes_[keys[i].id], keys[i].id};
        }
    }
    Box root;
    for (const Box& b : triBoxes_) root.add(b);
    const float ha = root.halfArea();
    invRootHalfArea_ = ha > 0.f ? 1.f / ha : 0.f;
    dupBudget_ = n;
    nodes_.reserve(2 * n - 1);
    prefix_.resize(n);
    side_.assign(n, 0);
    tmp_.resize(n);
    nodes_.push_back(AABB{});
    const float origin[3] = {0, 0, 0};
    buildNode(0, Span{{lists[0].data(), lists[1].data(), lists[2].data()}, n}, root, origin, 0);
    if (nodes_.size() > 3 * (2 * n - 1)) {
        char text[64];
        std::snprintf(text, sizeof text, "  Unexpected many bounding boxes: %zu\n", nodes_.size());
        printWarning(text);
    }
    prefix_ = {};
    tmp_ = {};
    side_ = {};
}

namespace {

/// A growing box held in six locals, so the sweeps keep it in registers.
struct SweepBox {
    float lx = INFINITY, ly = INFINITY, lz = INFINITY, hx = -INFINITY, hy = -INFINITY, hz = -INFINITY;
    void add(const float* lo, const float* hi) {
        lx = lo[0] < lx ? lo[0] : lx;
        ly = lo[1] < ly ? lo[1] : ly;
        lz = lo[2] < lz ? lo[2] : lz;
        hx = hi[0] > hx ? hi[0] : hx;
        hy = hi[1] > hy ? hi[1] : hy;
        hz = hi[2] > hz ? hi[2] : hz;
    }
    float halfArea() const {
        if (!(lx <= hx)) return 0.f;
        const float dx = hx - lx, dy = hy - ly, dz = hz - lz;
        return dx * dy + dy * dz + dz * dx;
    }
};

} // namespace

bool AABBTreeBuilder::findObjectSplit(const Span& s, Split& best) {
    const std::size_t m = s.m;
    float* prefix = prefix_.data();
    bool found = false;
    for (unsigned a = 0; a < 3; ++a) {
        const Ref* list = s.list[a];
        SweepBox acc;
        for (std::size_t i = 0; i + 1 < m; ++i) {
            acc.add(list[i].box.lo, list[i].box.hi);
            prefix[i] = acc.halfArea();
        }
        SweepBox right;
        float bestCost = best.cost;
        std::size_t bestJ = 0;
        for (std::size_t j = m - 1; j >= 1; --j) {
            right.add(list[j].box.lo, list[j].box.hi);
            const float cost = right.halfArea() * float(m - j) + prefix[j - 1] * float(j);
            if (cost < bestCost || (cost == bestCost && j > m / 2)) {
                bestCost = cost;
                bestJ = j;
            }
        }
        if (bestJ) {
            best.cost = bestCost;
            best.axis = a;
            best.j = bestJ;
            found = true;
        }
    }
    if (found) {
        best.left = best.right = Box();
        const Ref* list = s.list[best.axis];
        for (std::size_t i = 0; i < m; ++i) (i < best.j ? best.left : best.right).add(list[i].box);
    }
    return found;
}

void AABBTreeBuilder::triBoxInSlab(unsigned tri, unsigned axis, float lo, float hi, const Box& clip, Box& out) const {
    const float* p = &pos_[9 * std::size_t(tri)];
    Box r;
    for (unsigned e = 0; e < 3; ++e) {
        const float* v0 = p + 3 * e;
        const float* v1 = p + 3 * ((e + 1) % 3);
        const float a0 = v0[axis], a1 = v1[axis];
        if (a0 >= lo && a0 <= hi) r.add(v0);
        for (float plane : {lo, hi}) {
            if ((a0 < plane && a1 > plane) || (a0 > plane && a1 < plane)) {
                const float t = (plane - a0) / (a1 - a0);
                float q[3];
                for (unsigned i = 0; i < 3; ++i) q[i] = v0[i] + (v1[i] - v0[i]) * t;
                q[axis] = plane;
                r.add(q);
            }
        }
    }
    if (r.isValid()) out.add(r.clipped(clip));
}

bool AABBTreeBuilder::findSpatialSplit(const Span& s, const Box& b, Split& best) {
    const std::size_t m = s.m;
    float ext[3];
    for (unsigned a = 0; a < 3; ++a) ext[a] = b.hi[a] - b.lo[a];
    const unsigned longest = longestAxis(ext);
    bool found = false;
    for (unsigned a = 0; a < 3; ++a) {
        if (!(ext[a] >= 1e-6f && ext[a] <= FLT_MAX)) continue;
        float bound[NumBins + 1];
        bound[0] = b.lo[a];
        for (unsigned k = 1; k < NumBins; ++k) bound[k] = b.lo[a] + ext[a] * float(k) / float(NumBins);
        bound[NumBins] = b.hi[a];
        auto binOf = [&](float v) {
            for (unsigned k = 1; k < NumBins; ++k)
                if (v < bound[k]) return k - 1;
            return NumBins - 1;
        };
        Box bins[NumBins];
        std::size_t entries[NumBins] = {}, exits[NumBins] = {};
        for (std::size_t i = 0; i < m; ++i) {
            const Ref& r = s.list[a][i];
            unsigned eb = 0, xb = 0;
            if (r.box.isValid()) {
                eb = binOf(r.box.lo[a]);
                xb = binOf(r.box.hi[a]);
                if (eb == xb)
                    bins[eb].add(r.box); // the reference lies in the bin
                else
                    for (unsigned k = eb; k <= xb; ++k) triBoxInSlab(r.id, a, bound[k], bound[k + 1], b, bins[k]);
            }
            ++entries[eb];
            ++exits[xb];
        }
        if (entries[0] == m || exits[NumBins - 1] == m) continue;
        for (unsigned sp = NumBins - 1; sp >= 1; --sp) {
            Box left, right;
            std::size_t lc = 0, rc = 0;
            for (unsigned k = 0; k < sp; ++k) {
                left.add(bins[k]);
                lc += entries[k];
            }
            for (unsigned k = sp; k < NumBins; ++k) {
                right.add(bins[k]);
                rc += exits[k];
            }
            if (!left.isValid() || !right.isValid()) continue;
            const float cost = right.halfArea() * float(rc) + left.halfArea() * float(lc);
            if (cost < best.cost || (cost == best.cost && a == longest && sp > 1)) {
                best.cost = cost;
                best.axis = a;
                best.pos = right.lo[a];
                best.left = left;
                best.right = right;
                best.leftCount = lc;
                best.rightCount = rc;
                found = true;
            }
        }
    }
    return found;
}

void AABBTreeBuilder::buildNode(std::size_t k, Span s, const Box& b, const float parent[3], unsigned depth) {
    if (depth > maxDepth_) maxDepth_ = depth;
    float centre[3] = {0, 0, 0};
    {
        AABB& node = nodes_[k];
        for (unsigned i = 0; i < 3; ++i) {
            if (b.isValid()) {
                centre[i] = (b.lo[i] + b.hi[i]) / 2;
                node.extent[i] = (b.hi[i] - b.lo[i]) / 2;
            } else {
                centre[i] = parent[i];
                node.extent[i] = 0.f;
            }
            node.center[i] = centre[i] - parent[i];
        }
        if (s.m < 2) {
            node.link = AABB::makeLeafLink(types_[s.list[0][0].id], s.list[0][0].id);
            return;
        }
    }
    const std::size_t m = s.m;
    const float haB = b.halfArea();
    auto normalise = [haB](float cost) { return haB > 0.f ? CostTraversal + CostIntersection * cost / haB : 0.f; };

    Split obj;
    bool haveObj = false;
    if (depth < MaxHeuristicDepth) {
        haveObj = findObjectSplit(s, obj);
        if (haveObj) obj.cost = normalise(obj.cost);
    }

    // Children lists of a spatial split live here until both subtrees exist.
    std::vector<Ref> spatialLists[2][3];
    bool useSpatial = false;
    Box leftBox, rightBox;
    if (depth < MaxHeuristicDepth && dupBudget_ > 0) {
        bool trySpatial = !haveObj;
        if (haveObj) {
            const Box overlap = obj.left.clipped(obj.right);
            trySpatial = overlap.isValid() && overlap.halfArea() * invRootHalfArea_ >= 1e-4f;
        }
        Split sp;
        if (trySpatial && findSpatialSplit(s, b, sp)) {
            sp.cost = normalise(sp.cost);
            if ((!haveObj || sp.cost < obj.cost) && sp.cost <= float(m) * SpatialLimit) {
                const unsigned a = sp.axis;
                std::vector<Ref>& l = spatialLists[0][a];
                std::vector<Ref>& r = spatialLists[1][a];
                leftBox = sp.left;
                rightBox = sp.right;
                const float c = sp.cost;
                for (std::size_t i = 0; i < m; ++i) {
                    const Ref& ref = s.list[a][i];
                    const Box tb = ref.box.clipped(b);
                    std::uint8_t side;
                    if (!tb.isValid() || tb.hi[a] < sp.pos) {
                        side = 1;
                    } else if (tb.lo[a] >= sp.pos) {
                        side = 2;
                    } else {
                        Box lu = sp.left, ru = sp.right;
                        lu.add(tb);
                        ru.add(tb);
                        const float c1 = normalise(lu.halfArea() * float(sp.leftCount) +
                                                   sp.right.halfArea() * (float(sp.rightCount) - 1.f));
                        const float c2 = normalise(ru.halfArea() * float(sp.rightCount) +
                                                   sp.left.halfArea() * (float(sp.leftCount) - 1.f));
                        if (c < c1 && c < c2) {
                            side = 3;
                        } else if (c1 < c2 && c1 <= c) {
                            // Moved whole to one side: that side's box must
                            // hold all of it.
                            side = 1;
                            leftBox.add(tb);
                        } else {
                            side = 2;
                            rightBox.add(tb);
                        }
                    }
                    side_[ref.id] = side;
                    if (side & 1) l.push_back(ref);
                    if (side & 2) r.push_back(ref);
                }
                const std::size_t dups = l.size() + r.size() - m;
                if (l.empty() || r.empty()) {
                    printWarning("  Empty leaf from spatial splitting!\n");
                } else if (l.size() < m && r.size() < m && dups <= dupBudget_) {
                    dupBudget_ -= dups;
                    useSpatial = true;
                    // Filtering keeps each list sorted by its own axis key.
                    for (unsigned o = 0; o < 3; ++o) {
                        if (o == a) continue;
                        spatialLists[0][o].reserve(l.size());
                        spatialLists[1][o].reserve(r.size());
                        for (std::size_t i = 0; i < m; ++i) {
                            const Ref& ref = s.list[o][i];
                            if (side_[ref.id] & 1) spatialLists[0][o].push_back(ref);
                            if (side_[ref.id] & 2) spatialLists[1][o].push_back(ref);
                        }
                    }
                    for (unsigned side = 0; side < 2; ++side)
                        for (auto& list : spatialLists[side])
                            for (Ref& ref : list) ref.box = ref.box.clipped(side ? rightBox : leftBox);
                }
                if (!useSpatial) {
                    l.clear();
                    r.clear();
                }
            }
        }
    }

    Span left, right;
    if (useSpatial) {
        for (unsigned a = 0; a < 3; ++a) {
            left.list[a] = spatialLists[0][a].data();
            right.list[a] = spatialLists[1][a].data();
        }
        left.m = spatialLists[0][0].size();
        right.m = spatialLists[1][0].size();
    } else {
        unsigned axis;
        std::size_t j;
        if (haveObj) {
            axis = obj.axis;
            j = obj.j;
            leftBox = obj.left;
            rightBox = obj.right;
        } else {
            // Nothing to compare (non-finite costs, or too deep): halve the
            // list of the longest axis.
            float ext[3];
            for (unsigned a = 0; a < 3; ++a) ext[a] = b.isValid() ? b.hi[a] - b.lo[a] : 0.f;
            axis = longestAxis(ext);
            j = m / 2;
            leftBox = Box();
            rightBox = Box();
            for (std::size_t i = 0; i < m; ++i) (i < j ? leftBox : rightBox).add(s.list[axis][i].box);
        }
        for (std::size_t i = 0; i < m; ++i) side_[s.list[axis][i].id] = i < j ? 0 : 1;
        for (unsigned a = 0; a < 3; ++a) {
            if (a == axis) continue;
            Ref* list = s.list[a];
            std::size_t nl = 0, nr = 0;
            for (std::size_t i = 0; i < m; ++i) {
                if (side_[list[i].id] == 0)
                    list[nl++] = list[i];
                else
                    tmp_[nr++] = list[i];
            }
            std::copy(tmp_.begin(), tmp_.begin() + std::ptrdiff_t(nr), list + nl);
        }
        for (unsigned a = 0; a < 3; ++a) {
            left.list[a] = s.list[a];
            right.list[a] = s.list[a] + j;
        }
        left.m = j;
        right.m = m - j;
    }

    const std::size_t c = nodes_.size();
    nodes_.push_back(AABB{});
    nodes_.push_back(AABB{});
    nodes_[k].link = c;
    buildNode(c, left, leftBox, centre, depth + 1);
    buildNode(c + 1, right, rightBox, centre, depth + 1);
}

} // namespace Ko::Tesu::Kest::VCD
