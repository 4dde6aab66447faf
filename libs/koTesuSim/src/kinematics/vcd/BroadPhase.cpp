// Sweep and prune: the bounding spheres of the prototypes, the three sorted
// lists of cube end points, and the pairs that their swaps start and end.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace Ko::Tesu::Sim::VCD {

namespace {

// The cube of `a` on all three axes overlaps that of `b`; touching counts.
bool cubesOverlap(const float* loA, const float* hiA, const float* loB, const float* hiB) noexcept {
    for (unsigned j = 0; j < 3; ++j)
        if (!(loA[j] <= hiB[j] && loB[j] <= hiA[j])) return false;
    return true;
}

bool storedOverlap(const AABB& a, const AABB& b) noexcept {
    return cubesOverlap(a.lower.value, a.upper.value, b.lower.value, b.upper.value);
}

// The proxy of an end point, found from where the end point lies in it: the
// member `owner` lies on the end point's second cache line, which a walk
// would otherwise load for every cube it tests.
static_assert(std::is_standard_layout_v<AABB>, "the end points' places in the proxy are fixed");
static_assert(offsetof(AABB, lower) == 0, "the lower end point starts the proxy");

AABB& proxyOfLower(EndPoint& e) noexcept { return *reinterpret_cast<AABB*>(&e); }

AABB& proxyOfUpper(EndPoint& e) noexcept {
    return *std::launder(reinterpret_cast<AABB*>(reinterpret_cast<char*>(&e) - offsetof(AABB, upper)));
}

// The collision spheres of a prototype: the cube around them, no margin.
void sphereOfSpheres(const Ko::Tesu::Kest::BodyProto& proto, float* centre, float& radius) {
    const double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    struct Sphere {
        Vector3T<double> c;
        double r;
    };
    std::vector<Sphere> spheres;
    for (std::uint64_t i = 0; i < proto.vcdBodies.getNum(); ++i) {
        const RefT<Ko::Tesu::Kest::VCDBody> body = proto.vcdBodies.get(i);
        if (!body || body->getType() != Ko::Tesu::Kest::VCDBody::Sphere) continue;
        const auto& sphere = static_cast<const Ko::Tesu::Kest::VCDBodySphere&>(*body);
        const Sphere s{Ko::Tesu::Kest::getMat(sphere.matL).getTranslation(), sphere.r.get()};
        for (unsigned j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], s.c[j] - s.r);
            hi[j] = std::max(hi[j], s.c[j] + s.r);
        }
        spheres.push_back(s);
    }
    for (unsigned j = 0; j < 3; ++j) centre[j] = float((lo[j] + hi[j]) / 2);
    float r = 0;
    for (const Sphere& s : spheres) {
        const float dx = float(s.c.x) - centre[0], dy = float(s.c.y) - centre[1], dz = float(s.c.z) - centre[2];
        r = std::max(r, std::sqrt(dx * dx + dy * dy + dz * dz) + float(s.r));
    }
    radius = r;
}

// The collision triangles and segments of a prototype.
void sphereOfGeometry(const Ko::Tesu::Kest::BodyProto& proto, double margin, float* centre, float& radius) {
    const ProtoView view(proto);
    const std::vector<Ko::Tesu::Kest::VCD::Segment>& segments = proto.getSegments();
    // Each collision triangle once, whichever leaves hold it. The marks and
    // the leaves are sized for the prototype's triangles at once: grown leaf
    // by leaf they took six allocations for every body of a few hundred.
    const std::size_t numTris = view.numTriIndices / 3;
    std::vector<const ProtoView::TreeNode*> leaves;
    leaves.reserve(numTris);
    std::vector<bool> seen(numTris, false);
    for (std::size_t k = 0; k < view.numNodes; ++k) {
        const ProtoView::TreeNode& n = view.nodes[k];
        if (!n.isLeaf()) continue;
        const std::size_t tri = n.getLeafTri();
        if (tri >= seen.size()) seen.resize(tri + 1, false);
        if (seen[tri]) continue;
        seen[tri] = true;
        leaves.push_back(&n);
    }
    if (!view.hasTree() || !segments.empty()) {
        float sum[3] = {0, 0, 0};
        for (const ProtoView::TreeNode* leaf : leaves)
            for (unsigned k = 0; k < 3; ++k) {
                const float* p = view.corner(*leaf, k);
                for (unsigned j = 0; j < 3; ++j) sum[j] += p[j];
            }
        for (const auto& s : segments)
            for (unsigned j = 0; j < 3; ++j) {
                sum[j] += s.origin[j];
                sum[j] += s.origin[j] + s.delta[j];
            }
        const float num = float(3 * leaves.size() + 2 * segments.size());
        for (unsigned j = 0; j < 3; ++j) centre[j] = sum[j] / num;
    } else {
        for (unsigned j = 0; j < 3; ++j) centre[j] = view.root().center[j];
    }
    float r2 = 0;
    auto reach = [&](const float* p) {
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    };
    for (const ProtoView::TreeNode* leaf : leaves)
        for (unsigned k = 0; k < 3; ++k) reach(view.corner(*leaf, k));
    for (const auto& s : segments) {
        const float end[3] = {s.origin[0] + s.delta[0], s.origin[1] + s.delta[1], s.origin[2] + s.delta[2]};
        reach(s.origin);
        reach(end);
    }
    radius = std::sqrt(r2) * 1.0001f + float(margin) * 0.5f;
}

// The cube of `g` placed by `md`; on an axis where it is no number or
// infinite, both ends go to +∞.
void placeCube(const AABB& g, const Matrix4x4T<double>& md, float* lower, float* upper, bool* finite) noexcept {
    for (unsigned i = 0; i < 3; ++i) {
        const float c = float(md.m[4 * i]) * g.centre[0] + float(md.m[4 * i + 1]) * g.centre[1] +
                        float(md.m[4 * i + 2]) * g.centre[2] + float(md.m[4 * i + 3]);
        lower[i] = c - g.radius;
        upper[i] = c + g.radius;
        finite[i] = std::isfinite(lower[i]);
        if (!finite[i]) lower[i] = upper[i] = std::numeric_limits<float>::infinity();
    }
}

} // namespace

AABB::AABB(Body& b, double margin) : body(&b), number(b.getCreationNumber()) {
    const Ko::Tesu::Kest::BodyProto* proto = b.getProto().get();
    if (proto && proto->vcdBodies.getNum() > 0) {
        sphereOfSpheres(*proto, centre, radius);
    } else if (proto) {
        sphereOfGeometry(*proto, margin, centre, radius);
    } else {
        // No prototype, no geometry: the cube goes to +∞ at the first update.
        std::fill(centre, centre + 3, std::numeric_limits<float>::quiet_NaN());
        radius = 0;
    }
    lower.kind = EndPoint::Lower;
    upper.kind = EndPoint::Upper;
    lower.owner = upper.owner = this;
    for (unsigned j = 0; j < 3; ++j) {
        lower.value[j] = centre[j] - radius;
        upper.value[j] = centre[j] + radius;
    }
}

BodyPair::BodyPair(Body& a, Body& b) noexcept {
    const std::uint64_t na = a.getCreationNumber(), nb = b.getCreationNumber();
    const bool aFirst = na < nb;
    firstNumber = aFirst ? na : nb;
    secondNumber = aFirst ? nb : na;
    first = aFirst ? &a : &b;
    second = aFirst ? &b : &a;
}

void* ProxyPool::allocate() {
    if (free_) {
        void* place = free_;
        std::memcpy(&free_, place, sizeof free_);
        return place;
    }
    if (numUsedInLast_ == BlockSize) {
        auto block = std::make_unique<Place[]>(BlockSize);
        blocks_.push_back(std::move(block));
        numUsedInLast_ = 0;
    }
    return &blocks_.back()[numUsedInLast_++];
}

void ProxyPool::release(void* place) noexcept {
    std::memcpy(place, &free_, sizeof free_);
    free_ = place;
}

void ProxyDelete::operator()(AABB* proxy) const noexcept {
    proxy->~AABB();
    pool->release(proxy);
}

BodyPair::BodyPair(const AABB& a, const AABB& b) noexcept {
    const bool aFirst = a.number < b.number;
    firstNumber = aFirst ? a.number : b.number;
    secondNumber = aFirst ? b.number : a.number;
    first = aFirst ? a.body : b.body;
    second = aFirst ? b.body : a.body;
}

BroadPhase::~BroadPhase() = default;

void BroadPhase::add(Body& body, double margin) {
    void* place = pool_.allocate();
    ProxyPtr proxy;
    try {
        proxy = ProxyPtr(new (place) AABB(body, margin), ProxyDelete{&pool_});
    } catch (...) {
        pool_.release(place);
        throw;
    }
    // The cube starts where the body is: in its prototype's frame, every
    // body added before the first update would pair with every other (a
    // cell of n bodies compiled at once made n²/2 pairs).
    bool finite[3];
    placeCube(*proxy, body.getStateMat().getValue(), proxy->lower.value, proxy->upper.value, finite);
    // Room for one more, grown by half: reserving exactly one more copied
    // the whole list on every add.
    if (proxies_.size() == proxies_.capacity()) proxies_.reserve(proxies_.size() + proxies_.size() / 2 + 1);
    body.setAABB(proxy.get());
    // One test against every stored cube, as if made now.
    numBoxTests_ += std::uint32_t(proxies_.size());
    proxy->addOrder = ++numAdds_;
    proxy->slot = proxies_.size();
    proxies_.push_back(std::move(proxy));
    ++numPending_;
}

std::vector<BodyPair> BroadPhase::freshPairs(const std::vector<AABB*>& fresh) const {
    std::vector<BodyPair> found;
    // A few adds: each against the cubes there before it.
    if (fresh.size() < 32) {
        for (AABB* g : fresh)
            for (const auto& p : proxies_)
                if ((p->addOrder == 0 || p->addOrder < g->addOrder) && storedOverlap(*p, *g))
                    found.emplace_back(*p, *g);
        return found;
    }
    // Many: sweep all cubes along the axis on which they lie most apart.
    unsigned axis = 0;
    double best = -1;
    for (unsigned i = 0; i < 3; ++i) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        double width = 0;
        for (const auto& p : proxies_) {
            if (!std::isfinite(p->upper.value[i])) continue;
            lo = std::min(lo, p->lower.value[i]);
            hi = std::max(hi, p->lower.value[i]);
            width += double(p->upper.value[i]) - double(p->lower.value[i]);
        }
        const double spread = hi > lo ? double(hi) - double(lo) : 0;
        const double apart = width > 0 ? spread / width : std::numeric_limits<double>::infinity();
        if (apart > best) {
            best = apart;
            axis = i;
        }
    }
    std::vector<const AABB*> sorted;
    sorted.reserve(proxies_.size());
    for (const auto& p : proxies_) sorted.push_back(p.get());
    std::sort(sorted.begin(), sorted.end(),
              [axis](const AABB* a, const AABB* b) { return a->lower.value[axis] < b->lower.value[axis]; });
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const AABB& g = *sorted[k];
        for (std::size_t l = k + 1; l < sorted.size() && sorted[l]->lower.value[axis] <= g.upper.value[axis]; ++l) {
            const AABB& h = *sorted[l];
            if ((g.addOrder || h.addOrder) && storedOverlap(g, h)) found.emplace_back(g, h);
        }
    }
    return found;
}

void BroadPhase::settle() const {
    if (numPending_ == 0) return;
    std::vector<AABB*> fresh;
    fresh.reserve(numPending_);
    for (const auto& p : proxies_)
        if (p->addOrder) fresh.push_back(p.get());
    std::sort(fresh.begin(), fresh.end(), [](const AABB* a, const AABB* b) { return a->addOrder < b->addOrder; });
    const std::vector<BodyPair> found = freshPairs(fresh);
    // One add linked its upper end point, then its lower one, each before
    // every end point of equal value: among equal values the end point
    // linked last comes first, and every new one before the old ones.
    struct End {
        float value;
        std::size_t seq;
        EndPoint* e;
    };
    std::vector<End> ends[3];
    for (unsigned i = 0; i < 3; ++i) {
        ends[i].reserve(2 * fresh.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            ends[i].push_back({fresh[k]->upper.value[i], 2 * k, &fresh[k]->upper});
            ends[i].push_back({fresh[k]->lower.value[i], 2 * k + 1, &fresh[k]->lower});
        }
        std::sort(ends[i].begin(), ends[i].end(),
                  [](const End& a, const End& b) { return a.value != b.value ? a.value < b.value : a.seq > b.seq; });
    }
    std::vector<BodyPairs::iterator> added;
    added.reserve(found.size());
    try {
        for (const BodyPair& pair : found)
            if (auto [it, inserted] = insertCandidate(pair, *pair.second->getAABB()); inserted) added.push_back(it);
    } catch (...) {
        for (const auto& it : added) eraseCandidate(it, *it->second->getAABB());
        throw;
    }
    for (unsigned i = 0; i < 3; ++i) {
        // The first old end point not below each value in turn: the values
        // rise, so one walk finds them all.
        EndPoint* at = heads_[i];
        for (const End& end : ends[i]) {
            while (at && !(at->value[i] >= end.value)) at = at->next[i];
            linkBefore(*end.e, at, i);
        }
    }
    for (AABB* g : fresh) g->addOrder = 0;
    numPending_ = 0;
}

void BroadPhase::remove(Body& body) {
    AABB* g = body.getAABB();
    if (g->addOrder) {
        // Not linked yet and in no pair.
        --numPending_;
    } else {
        for (unsigned i = 0; i < 3; ++i) {
            unlink(g->lower, i);
            unlink(g->upper, i);
        }
        // Its pairs as first body follow the least pair of its number with
        // itself; those as second are recorded with its proxy.
        for (auto it = candidates_.lower_bound(BodyPair(body, body)); it != candidates_.end() && it->first == &body;) {
            const BodyPairs::iterator pair = it++;
            eraseCandidate(pair, *pair->second->getAABB());
        }
        for (const BodyPairs::iterator& it : g->pairsAsSecond) candidates_.erase(it);
        g->pairsAsSecond.clear();
    }
    const std::size_t slot = g->slot;
    if (slot + 1 != proxies_.size()) {
        std::swap(proxies_[slot], proxies_.back());
        proxies_[slot]->slot = slot;
    }
    proxies_.pop_back();
}

void BroadPhase::update() {
    settle();
    for (const auto& g : proxies_) moveProxy(*g);
}

void BroadPhase::moveProxy(AABB& g) {
    float newLower[3], newUpper[3];
    bool finite[3];
    placeCube(g, g.body->getStateMat().getValue(), newLower, newUpper, finite);
    for (unsigned i = 0; i < 3; ++i) {
        const float stored = g.lower.value[i];
        if (newLower[i] == stored) continue;
        if (newLower[i] < stored) {
            lowerDown(g, i, newLower, newUpper);
            upperDown(g, i, newUpper[i]);
        } else {
            // Also where the stored value is no number: the cube goes up.
            upperUp(g, i, newLower, newUpper, finite[i]);
            lowerUp(g, i, newLower[i]);
        }
    }
}

void BroadPhase::lowerDown(AABB& g, unsigned i, const float* newLower, const float* newUpper) {
    EndPoint& e = g.lower;
    EndPoint* p = e.prev[i];
    while (p && p->value[i] > newLower[i]) {
        if (p->kind == EndPoint::Upper && p != &g.upper) {
            AABB& h = proxyOfUpper(*p);
            countBoxTest();
            if (cubesOverlap(newLower, newUpper, h.lower.value, h.upper.value)) startPair(g, h);
        }
        p = p->prev[i];
    }
    if (p != e.prev[i]) {
        unlink(e, i);
        linkAfter(e, p, i);
    }
    e.value[i] = newLower[i];
}

void BroadPhase::upperDown(AABB& g, unsigned i, float newUpper) {
    EndPoint& e = g.upper;
    EndPoint* p = e.prev[i];
    while (p && p != &g.lower && p->value[i] >= newUpper) {
        if (p->kind == EndPoint::Lower) {
            AABB& h = proxyOfLower(*p);
            countBoxTest();
            if (storedOverlap(g, h)) endPair(g, h);
        }
        p = p->prev[i];
    }
    if (p != e.prev[i]) {
        unlink(e, i);
        linkAfter(e, p, i);
    }
    e.value[i] = newUpper;
}

void BroadPhase::upperUp(AABB& g, unsigned i, const float* newLower, const float* newUpper, bool finite) {
    EndPoint& e = g.upper;
    EndPoint* n = e.next[i];
    while (n && n->value[i] <= newUpper[i]) {
        if (n->kind == EndPoint::Lower && finite) {
            AABB& h = proxyOfLower(*n);
            countBoxTest();
            if (cubesOverlap(newLower, newUpper, h.lower.value, h.upper.value)) startPair(g, h);
        }
        n = n->next[i];
    }
    if (n != e.next[i]) {
        unlink(e, i);
        linkBefore(e, n, i);
    }
    e.value[i] = newUpper[i];
}

void BroadPhase::lowerUp(AABB& g, unsigned i, float newLower) {
    EndPoint& e = g.lower;
    EndPoint* n = e.next[i];
    while (n && n != &g.upper && n->value[i] < newLower) {
        if (n->kind == EndPoint::Upper) {
            AABB& h = proxyOfUpper(*n);
            countBoxTest();
            if (storedOverlap(g, h)) endPair(g, h);
        }
        n = n->next[i];
    }
    if (n != e.next[i]) {
        unlink(e, i);
        linkBefore(e, n, i);
    }
    e.value[i] = newLower;
}

void BroadPhase::startPair(AABB& g, AABB& h) {
    const BodyPair pair(g, h);
    insertCandidate(pair, pair.second == g.body ? g : h);
    separated_.erase(pair);
}

void BroadPhase::endPair(AABB& g, AABB& h) {
    const BodyPair pair(g, h);
    if (auto it = candidates_.find(pair); it != candidates_.end()) eraseCandidate(it, pair.second == g.body ? g : h);
    separated_.insert(pair);
}

std::pair<BodyPairs::iterator, bool> BroadPhase::insertCandidate(const BodyPair& pair, AABB& second) const {
    auto result = candidates_.insert(pair);
    if (!result.second) return result;
    try {
        second.pairsAsSecond.push_back(result.first);
    } catch (...) {
        candidates_.erase(result.first);
        throw;
    }
    result.first->secondSlot = second.pairsAsSecond.size() - 1;
    return result;
}

void BroadPhase::eraseCandidate(BodyPairs::iterator it, AABB& second) const noexcept {
    std::vector<BodyPairs::iterator>& record = second.pairsAsSecond;
    const std::size_t slot = it->secondSlot;
    if (slot + 1 != record.size()) {
        record[slot] = record.back();
        record[slot]->secondSlot = slot;
    }
    record.pop_back();
    candidates_.erase(it);
}

void BroadPhase::unlink(EndPoint& e, unsigned i) const noexcept {
    EndPoint* p = e.prev[i];
    EndPoint* n = e.next[i];
    (p ? p->next[i] : heads_[i]) = n;
    (n ? n->prev[i] : tails_[i]) = p;
    e.prev[i] = e.next[i] = nullptr;
}

void BroadPhase::linkAfter(EndPoint& e, EndPoint* after, unsigned i) const noexcept {
    EndPoint* n = after ? after->next[i] : heads_[i];
    e.prev[i] = after;
    e.next[i] = n;
    (after ? after->next[i] : heads_[i]) = &e;
    (n ? n->prev[i] : tails_[i]) = &e;
}

void BroadPhase::linkBefore(EndPoint& e, EndPoint* before, unsigned i) const noexcept {
    linkAfter(e, before ? before->prev[i] : tails_[i], i);
}

} // namespace Ko::Tesu::Sim::VCD
