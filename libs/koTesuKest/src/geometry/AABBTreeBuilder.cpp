// Surface-area-heuristic builder of collision trees.
#include <koTesuKest/geometry/AABBTreeBuilder.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

/// The key as an unsigned of the same order; -0 and +0 map to one value.
/// Keys hold no NaN.
std::uint64_t keyRank(float k) {
    k += 0.f; // -0 becomes +0
    std::uint32_t u;
    std::memcpy(&u, &k, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

/// Sorts the triangles by the key of axis `a`, equal keys by the keys of x,
/// y and z: a radix sort on the axis's key, then the standard sort inside
/// each run of equal keys. `items` holds the rank of the key in its high
/// half and the triangle in its low half; `other` is scratch. Returns
/// whether two triangles tie on all three keys, whose order is then open.
bool sortByKeys(const std::vector<float>& keys, unsigned a, std::vector<std::uint64_t>& items,
                std::vector<std::uint64_t>& other) {
    const std::size_t n = items.size();
    std::size_t counts[256];
    for (std::size_t t = 0; t < n; ++t) items[t] = keyRank(keys[3 * t + a]) << 32 | t;
    // Least significant byte first; each pass keeps the order of equal
    // bytes.
    for (unsigned shift = 32; shift < 64; shift += 8) {
        std::fill(std::begin(counts), std::end(counts), 0);
        for (std::uint64_t v : items) ++counts[(v >> shift) & 255];
        if (*std::max_element(std::begin(counts), std::end(counts)) == n) continue;
        std::size_t sum = 0;
        for (std::size_t& c : counts) sum += std::exchange(c, sum);
        for (std::uint64_t v : items) other[counts[(v >> shift) & 255]++] = v;
        items.swap(other);
    }
    auto less = [&keys](std::uint64_t x, std::uint64_t y) {
        const float* kx = &keys[3 * std::uint32_t(x)];
        const float* ky = &keys[3 * std::uint32_t(y)];
        if (kx[0] != ky[0]) return kx[0] < ky[0];
        if (kx[1] != ky[1]) return kx[1] < ky[1];
        return kx[2] < ky[2];
    };
    bool ties = false;
    for (std::size_t i = 0; i < n;) {
        std::size_t e = i + 1;
        while (e < n && (items[e] >> 32) == (items[i] >> 32)) ++e;
        if (e - i > 1) {
            std::sort(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(e), less);
            for (std::size_t j = i + 1; j < e && !ties; ++j) ties = !less(items[j - 1], items[j]);
        }
        i = e;
    }
    return ties;
}

/// Sorts the triangles along each axis by the key of that axis, equal keys
/// by the keys of x, y and z. Triangles that tie on all three keys end in
/// the order in which the standard sort, run on x, then y, then z, each from
/// the last one's order, leaves them: stored trees depend on it. That sort
/// runs only when there are such ties, and then on ranks, which compare as
/// the keys do.
void sortKeys(const std::vector<float>& keys, std::size_t n, std::vector<unsigned> (&order)[3]) {
    std::vector<std::uint64_t> items(n), other(n);
    for (auto& o : order) o.resize(n);
    bool ties = false;
    for (unsigned a = 0; a < 3 && !ties; ++a) {
        ties = sortByKeys(keys, a, items, other);
        for (std::size_t i = 0; i < n; ++i) order[a][i] = std::uint32_t(items[i]);
    }
    if (!ties) return;
    struct Ranked {
        std::uint32_t rank, id;
    };
    std::vector<Ranked> sorted(n);
    for (std::size_t t = 0; t < n; ++t) sorted[t] = Ranked{0, std::uint32_t(t)};
    std::vector<std::uint32_t> rank(n);
    for (unsigned a = 0; a < 3; ++a) {
        if (a > 0) sortByKeys(keys, a, items, other);
        std::uint32_t r = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t t = std::uint32_t(items[i]);
            if (i > 0) {
                const float* k = &keys[3 * t];
                const float* p = &keys[3 * std::size_t(std::uint32_t(items[i - 1]))];
                r += k[0] != p[0] || k[1] != p[1] || k[2] != p[2];
            }
            rank[t] = r;
        }
        for (Ranked& x : sorted) x.rank = rank[x.id];
        std::sort(sorted.begin(), sorted.end(), [](const Ranked& x, const Ranked& y) { return x.rank < y.rank; });
        for (std::size_t i = 0; i < n; ++i) order[a][i] = sorted[i].id;
    }
}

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
        std::vector<unsigned> order[3];
        sortKeys(keys_, n, order);
        for (unsigned a = 0; a < 3; ++a) {
            lists[a].resize(n);
            for (std::size_t i = 0; i < n; ++i) lists[a][i] = Ref{triBoxes_[order[a][i]], order[a][i]};
        }
    }
    Box root;
    for (const Box& b : triBoxes_) root.add(b);
    const float ha = root.halfArea();
    invRootHalfArea_ = ha > 0.f ? 1.f / ha : 0.f;
    dupBudget_ = n;
    nodes_.reserve(2 * n - 1);
    prefix_.resize(3 * n);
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

/// The x, y and z of a corner in one register (with SSE a fourth float that
/// is never read). The sweeps grow three boxes at once, one per axis, with
/// one minimum and one maximum each per step.
#if defined(__SSE2__)
struct SweepLanes {
    __m128 v;
};
/// Reads p[0] to p[3]: the fourth float must be memory of the same object.
SweepLanes loadSweepLanes(const float* p) { return {_mm_loadu_ps(p)}; }
SweepLanes fillSweepLanes(float f) { return {_mm_set1_ps(f)}; }
/// a < b ? a : b per lane, as Box::add takes the smaller.
SweepLanes lanesMin(SweepLanes a, SweepLanes b) { return {_mm_min_ps(a.v, b.v)}; }
/// a > b ? a : b per lane.
SweepLanes lanesMax(SweepLanes a, SweepLanes b) { return {_mm_max_ps(a.v, b.v)}; }
SweepLanes lanesAdd(SweepLanes a, SweepLanes b) { return {_mm_add_ps(a.v, b.v)}; }
SweepLanes lanesSub(SweepLanes a, SweepLanes b) { return {_mm_sub_ps(a.v, b.v)}; }
SweepLanes lanesScale(SweepLanes a, float f) { return {_mm_mul_ps(a.v, _mm_set1_ps(f))}; }
/// The x, y, z at p, reading no further.
SweepLanes lanesOf(const float* p) { return {_mm_setr_ps(p[0], p[1], p[2], 0.f)}; }
void storeLanes(SweepLanes a, float* p) {
    alignas(16) float f[4];
    _mm_store_ps(f, a.v);
    p[0] = f[0], p[1] = f[1], p[2] = f[2];
}
float laneOf(SweepLanes a, unsigned i) {
    alignas(16) float f[4];
    _mm_store_ps(f, a.v);
    return f[i];
}
bool lanesHaveNaN(SweepLanes a) { return (_mm_movemask_ps(_mm_cmpunord_ps(a.v, a.v)) & 7) != 0; }
/// a[i] <= b[i] for x, y and z.
bool lanesAllAtMost(SweepLanes a, SweepLanes b) { return (_mm_movemask_ps(_mm_cmple_ps(a.v, b.v)) & 7) == 7; }
/// a with lane i set to f.
SweepLanes lanesWith(SweepLanes a, unsigned i, float f) {
    alignas(16) static const std::uint32_t masks[3][4] = {{~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}};
    const __m128 mask = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(masks[i])));
    return {_mm_or_ps(_mm_andnot_ps(mask, a.v), _mm_and_ps(mask, _mm_set1_ps(f)))};
}
/// Box::halfArea of the box, with the same operations in the same order.
float lanesHalfArea(SweepLanes lo, SweepLanes hi) {
    if (!(_mm_cvtss_f32(lo.v) <= _mm_cvtss_f32(hi.v))) return 0.f;
    const __m128 d = _mm_sub_ps(hi.v, lo.v);
    // dx * dy, dy * dz, dz * dx, summed left to right.
    const __m128 p = _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1)));
    const __m128 sum = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 1)));
    return _mm_cvtss_f32(_mm_add_ss(sum, _mm_movehl_ps(p, p)));
}
#else
struct SweepLanes {
    float v[3];
};
SweepLanes loadSweepLanes(const float* p) { return {{p[0], p[1], p[2]}}; }
SweepLanes fillSweepLanes(float f) { return {{f, f, f}}; }
SweepLanes lanesMin(SweepLanes a, SweepLanes b) {
    for (unsigned i = 0; i < 3; ++i) a.v[i] = a.v[i] < b.v[i] ? a.v[i] : b.v[i];
    return a;
}
SweepLanes lanesMax(SweepLanes a, SweepLanes b) {
    for (unsigned i = 0; i < 3; ++i) a.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
    return a;
}
SweepLanes lanesAdd(SweepLanes a, SweepLanes b) {
    for (unsigned i = 0; i < 3; ++i) a.v[i] += b.v[i];
    return a;
}
SweepLanes lanesSub(SweepLanes a, SweepLanes b) {
    for (unsigned i = 0; i < 3; ++i) a.v[i] -= b.v[i];
    return a;
}
SweepLanes lanesScale(SweepLanes a, float f) {
    for (unsigned i = 0; i < 3; ++i) a.v[i] *= f;
    return a;
}
SweepLanes lanesOf(const float* p) { return loadSweepLanes(p); }
void storeLanes(SweepLanes a, float* p) { p[0] = a.v[0], p[1] = a.v[1], p[2] = a.v[2]; }
float laneOf(SweepLanes a, unsigned i) { return a.v[i]; }
bool lanesHaveNaN(SweepLanes a) { return a.v[0] != a.v[0] || a.v[1] != a.v[1] || a.v[2] != a.v[2]; }
bool lanesAllAtMost(SweepLanes a, SweepLanes b) { return a.v[0] <= b.v[0] && a.v[1] <= b.v[1] && a.v[2] <= b.v[2]; }
SweepLanes lanesWith(SweepLanes a, unsigned i, float f) {
    a.v[i] = f;
    return a;
}
float lanesHalfArea(SweepLanes lo, SweepLanes hi) {
    if (!(lo.v[0] <= hi.v[0])) return 0.f;
    const float dx = hi.v[0] - lo.v[0], dy = hi.v[1] - lo.v[1], dz = hi.v[2] - lo.v[2];
    return dx * dy + dy * dz + dz * dx;
}
#endif

/// The growing box of one axis's sweep.
struct SweepBox {
    SweepLanes lo = fillSweepLanes(INFINITY), hi = fillSweepLanes(-INFINITY);
    /// Takes in a reference's box; its `hi` is followed by the reference's
    /// id, the fourth float of the load.
    void add(const AABBTreeBuilder::Box& box) {
        lo = lanesMin(loadSweepLanes(box.lo), lo);
        hi = lanesMax(loadSweepLanes(box.hi), hi);
    }
    float halfArea() const { return lanesHalfArea(lo, hi); }
};

/// AABBTreeBuilder::Box in registers, with the same operations.
struct LaneBox {
    SweepLanes lo = fillSweepLanes(INFINITY), hi = fillSweepLanes(-INFINITY);

    static LaneBox of(const AABBTreeBuilder::Box& b) { return LaneBox{lanesOf(b.lo), lanesOf(b.hi)}; }
    AABBTreeBuilder::Box box() const {
        AABBTreeBuilder::Box b;
        storeLanes(lo, b.lo);
        storeLanes(hi, b.hi);
        return b;
    }
    bool isValid() const { return laneOf(lo, 0) <= laneOf(hi, 0); }
    void addPoint(SweepLanes p) {
        if (lanesHaveNaN(p)) return;
        lo = lanesMin(p, lo);
        hi = lanesMax(p, hi);
    }
    void add(const LaneBox& b) {
        lo = lanesMin(b.lo, lo);
        hi = lanesMax(b.hi, hi);
    }
    /// A reference's box, whose `hi` is followed by the reference's id.
    void addRef(const AABBTreeBuilder::Box& b) {
        lo = lanesMin(loadSweepLanes(b.lo), lo);
        hi = lanesMax(loadSweepLanes(b.hi), hi);
    }
    /// Adds the part of `b` inside `clip`, nothing when there is none.
    void addClipped(const LaneBox& b, const LaneBox& clip) {
        const SweepLanes clo = lanesMax(b.lo, clip.lo), chi = lanesMin(b.hi, clip.hi);
        if (lanesAllAtMost(clo, chi)) add(LaneBox{clo, chi});
    }
    float halfArea() const { return lanesHalfArea(lo, hi); }
};

/// Box::clipped of a reference's box (whose `hi` is followed by the
/// reference's id): empty when nothing of it lies in `clip`.
LaneBox clippedRef(const AABBTreeBuilder::Box& b, const LaneBox& clip) {
    const SweepLanes lo = lanesMax(loadSweepLanes(b.lo), clip.lo), hi = lanesMin(loadSweepLanes(b.hi), clip.hi);
    return lanesAllAtMost(lo, hi) ? LaneBox{lo, hi} : LaneBox{};
}

/// Clips the box of every reference of a list to `clip`.
template <class Refs>
void clipRefs(Refs& refs, const LaneBox& clip) {
    for (auto& ref : refs) ref.box = clippedRef(ref.box, clip).box();
}

/// Grows bins `entry` to `exit` (slab k between bound[k] and bound[k + 1]
/// on `axis`) by the part of the triangle at `p` (three vertices of three
/// floats) in each slab, clipped to `clip`: the box of the vertices inside
/// the slab and of the points where the edges cross its two planes.
void binTriangle(const float* p, unsigned axis, const float* bound, unsigned entry, unsigned exit, const LaneBox& clip,
                 LaneBox* bins) {
    const SweepLanes v[3] = {loadSweepLanes(p), loadSweepLanes(p + 3), lanesOf(p + 6)};
    for (unsigned k = entry; k <= exit; ++k) {
        const float lo = bound[k], hi = bound[k + 1];
        LaneBox r;
        for (unsigned e = 0; e < 3; ++e) {
            const unsigned f = e == 2 ? 0 : e + 1;
            const float a0 = p[3 * e + axis], a1 = p[3 * f + axis];
            if (a0 >= lo && a0 <= hi) r.addPoint(v[e]);
            for (float plane : {lo, hi}) {
                if ((a0 < plane && a1 > plane) || (a0 > plane && a1 < plane)) {
                    const float t = (plane - a0) / (a1 - a0);
                    r.addPoint(lanesWith(lanesAdd(v[e], lanesScale(lanesSub(v[f], v[e]), t)), axis, plane));
                }
            }
        }
        if (r.isValid()) bins[k].addClipped(r, clip);
    }
}

/// The best object split of one axis's backward sweep, kept so that the
/// three axes can be swept together and then weighed in axis order as a
/// single sweep per axis weighs them: a candidate takes over when it costs
/// less, or as much with more than half of the entries on the left.
struct AxisBest {
    float cost = INFINITY;
    std::size_t first = 0; //!< the first (largest) split of that cost
    std::size_t half = 0;  //!< the smallest split of that cost above m / 2, 0 when none

    void offer(float c, std::size_t j, std::size_t halfM) {
        if (c < cost) {
            cost = c;
            first = j;
            half = j > halfM ? j : 0;
        } else if (c == cost && j > halfM) {
            half = j;
        }
    }
    /// The split this axis takes over from the best of the axes before it
    /// (cost `before`), 0 when it keeps that one.
    std::size_t takeOver(float before) const {
        if (cost < before) return half ? half : first;
        return cost == before ? half : 0;
    }
};

/// The boxes of the first `j` references of `list` and of the rest, as
/// Box::add makes them.
template <class Ref, class Box>
void splitBoxes(const Ref* list, std::size_t m, std::size_t j, Box& left, Box& right) {
    LaneBox l, r;
    for (std::size_t i = 0; i < j; ++i) l.addRef(list[i].box);
    for (std::size_t i = j; i < m; ++i) r.addRef(list[i].box);
    left = l.box();
    right = r.box();
}

} // namespace

bool AABBTreeBuilder::findObjectSplit(const Span& s, Split& best) {
    const std::size_t m = s.m;
    float* const prefix[3] = {prefix_.data(), prefix_.data() + m, prefix_.data() + 2 * m};
    {
        SweepBox acc[3];
        for (std::size_t i = 0; i + 1 < m; ++i) {
#pragma GCC unroll 3
            for (unsigned a = 0; a < 3; ++a) {
                acc[a].add(s.list[a][i].box);
                prefix[a][i] = acc[a].halfArea();
            }
        }
    }
    SweepBox right[3];
    AxisBest axisBest[3];
    const std::size_t halfM = m / 2;
    for (std::size_t j = m - 1; j >= 1; --j) {
        const float numRight = float(m - j), numLeft = float(j);
#pragma GCC unroll 3
        for (unsigned a = 0; a < 3; ++a) {
            right[a].add(s.list[a][j].box);
            axisBest[a].offer(right[a].halfArea() * numRight + prefix[a][j - 1] * numLeft, j, halfM);
        }
    }
    bool found = false;
    for (unsigned a = 0; a < 3; ++a) {
        if (const std::size_t j = axisBest[a].takeOver(best.cost)) {
            best.cost = axisBest[a].cost;
            best.axis = a;
            best.j = j;
            found = true;
        }
    }
    if (found) {
        splitBoxes(s.list[best.axis], m, best.j, best.left, best.right);
    }
    return found;
}

bool AABBTreeBuilder::findSpatialSplit(const Span& s, const Box& b, Split& best) {
    const std::size_t m = s.m;
    float ext[3];
    for (unsigned a = 0; a < 3; ++a) ext[a] = b.hi[a] - b.lo[a];
    const unsigned longest = longestAxis(ext);
    const LaneBox clip = LaneBox::of(b);
    bool found = false;
    for (unsigned a = 0; a < 3; ++a) {
        if (!(ext[a] >= 1e-6f && ext[a] <= FLT_MAX)) continue;
        float bound[NumBins + 1];
        bound[0] = b.lo[a];
        for (unsigned k = 1; k < NumBins; ++k) bound[k] = b.lo[a] + ext[a] * float(k) / float(NumBins);
        bound[NumBins] = b.hi[a];
        // The bounds ascend, so the bin is the number of inner bounds at or
        // below v; a NaN, which no box holds, would go to the last bin.
        auto binOf = [&](float v) {
            if (v != v) return NumBins - 1;
            unsigned k = 0;
            for (unsigned i = 1; i < NumBins; ++i) k += unsigned(v >= bound[i]);
            return k;
        };
        LaneBox bins[NumBins];
        std::size_t entries[NumBins] = {}, exits[NumBins] = {};
        for (std::size_t i = 0; i < m; ++i) {
            const Ref& r = s.list[a][i];
            unsigned eb = 0, xb = 0;
            if (r.box.isValid()) {
                eb = binOf(r.box.lo[a]);
                xb = binOf(r.box.hi[a]);
                if (eb == xb)
                    bins[eb].addRef(r.box); // the reference lies in the bin
                else
                    binTriangle(&pos_[9 * std::size_t(r.id)], a, bound, eb, xb, clip, bins);
            }
            ++entries[eb];
            ++exits[xb];
        }
        if (entries[0] == m || exits[NumBins - 1] == m) continue;
        for (unsigned sp = NumBins - 1; sp >= 1; --sp) {
            LaneBox left, right;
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
                best.pos = laneOf(right.lo, a);
                best.left = left.box();
                best.right = right.box();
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
                l.reserve(m);
                r.reserve(m);
                const LaneBox clip = LaneBox::of(b), spLeft = LaneBox::of(sp.left), spRight = LaneBox::of(sp.right);
                const float haLeft = spLeft.halfArea(), haRight = spRight.halfArea();
                LaneBox grownLeft = spLeft, grownRight = spRight;
                const float c = sp.cost;
                for (std::size_t i = 0; i < m; ++i) {
                    const Ref& ref = s.list[a][i];
                    const LaneBox tb = clippedRef(ref.box, clip);
                    std::uint8_t side;
                    if (!tb.isValid() || laneOf(tb.hi, a) < sp.pos) {
                        side = 1;
                    } else if (laneOf(tb.lo, a) >= sp.pos) {
                        side = 2;
                    } else {
                        LaneBox lu = spLeft, ru = spRight;
                        lu.add(tb);
                        ru.add(tb);
                        const float c1 =
                            normalise(lu.halfArea() * float(sp.leftCount) + haRight * (float(sp.rightCount) - 1.f));
                        const float c2 =
                            normalise(ru.halfArea() * float(sp.rightCount) + haLeft * (float(sp.leftCount) - 1.f));
                        if (c < c1 && c < c2) {
                            side = 3;
                        } else if (c1 < c2 && c1 <= c) {
                            // Moved whole to one side: that side's box must
                            // hold all of it.
                            side = 1;
                            grownLeft.add(tb);
                        } else {
                            side = 2;
                            grownRight.add(tb);
                        }
                    }
                    side_[ref.id] = side;
                    if (side & 1) l.push_back(ref);
                    if (side & 2) r.push_back(ref);
                }
                leftBox = grownLeft.box();
                rightBox = grownRight.box();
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
                    for (unsigned side = 0; side < 2; ++side) {
                        const LaneBox childBox = LaneBox::of(side ? rightBox : leftBox);
                        for (auto& list : spatialLists[side]) clipRefs(list, childBox);
                    }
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
            splitBoxes(s.list[axis], m, j, leftBox, rightBox);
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
