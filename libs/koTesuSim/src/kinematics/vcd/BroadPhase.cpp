// Sweep and prune: the bounding spheres of the prototypes, the three sorted
// lists of cube end points, and the pairs that their swaps start and end.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/model/FieldConv.h>

#include <algorithm>
#include <cmath>
#include <limits>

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
    // Each collision triangle once, whichever leaves hold it.
    std::vector<const ProtoView::TreeNode*> leaves;
    std::vector<bool> seen;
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

AABB::AABB(Body& b, double margin) : body(&b) {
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

BroadPhase::~BroadPhase() = default;

void BroadPhase::add(Body& body, double margin) {
    auto proxy = std::make_unique<AABB>(body, margin);
    // The cube starts where the body is: in its prototype's frame, every
    // body added before the first update would pair with every other (a
    // cell of n bodies compiled at once made n²/2 pairs).
    bool finite[3];
    placeCube(*proxy, body.getStateMat().getValue(), proxy->lower.value, proxy->upper.value, finite);
    body.setAABB(proxy.get());
    proxies_.reserve(proxies_.size() + 1);
    std::vector<BodyPairs::iterator> added;
    try {
        for (const auto& p : proxies_) {
            countBoxTest();
            if (!storedOverlap(*p, *proxy)) continue;
            if (auto [it, inserted] = candidates_.insert(BodyPair(*p->body, body)); inserted) added.push_back(it);
        }
    } catch (...) {
        for (const auto& it : added) candidates_.erase(it);
        throw;
    }
    AABB& g = *proxy;
    g.slot = proxies_.size();
    proxies_.push_back(std::move(proxy));
    for (unsigned i = 0; i < 3; ++i) {
        // Before every end point of equal value, the lower one before its
        // own upper one also when a value is no number.
        EndPoint* at = heads_[i];
        while (at && !(at->value[i] >= g.upper.value[i])) at = at->next[i];
        linkBefore(g.upper, at, i);
        at = heads_[i];
        while (at && at != &g.upper && !(at->value[i] >= g.lower.value[i])) at = at->next[i];
        linkBefore(g.lower, at, i);
    }
}

void BroadPhase::remove(Body& body) {
    AABB* g = body.getAABB();
    for (unsigned i = 0; i < 3; ++i) {
        unlink(g->lower, i);
        unlink(g->upper, i);
    }
    for (auto it = candidates_.begin(); it != candidates_.end();)
        it = it->first == &body || it->second == &body ? candidates_.erase(it) : std::next(it);
    const std::size_t slot = g->slot;
    if (slot + 1 != proxies_.size()) {
        std::swap(proxies_[slot], proxies_.back());
        proxies_[slot]->slot = slot;
    }
    proxies_.pop_back();
}

void BroadPhase::update() {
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
        if (p->kind == EndPoint::Upper && p->owner != &g) {
            AABB& h = *p->owner;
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
            AABB& h = *p->owner;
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
            AABB& h = *n->owner;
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
            AABB& h = *n->owner;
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
    const BodyPair pair(*g.body, *h.body);
    candidates_.insert(pair);
    separated_.erase(pair);
}

void BroadPhase::endPair(AABB& g, AABB& h) {
    const BodyPair pair(*g.body, *h.body);
    candidates_.erase(pair);
    separated_.insert(pair);
}

void BroadPhase::unlink(EndPoint& e, unsigned i) noexcept {
    EndPoint* p = e.prev[i];
    EndPoint* n = e.next[i];
    (p ? p->next[i] : heads_[i]) = n;
    (n ? n->prev[i] : tails_[i]) = p;
    e.prev[i] = e.next[i] = nullptr;
}

void BroadPhase::linkAfter(EndPoint& e, EndPoint* after, unsigned i) noexcept {
    EndPoint* n = after ? after->next[i] : heads_[i];
    e.prev[i] = after;
    e.next[i] = n;
    (after ? after->next[i] : heads_[i]) = &e;
    (n ? n->prev[i] : tails_[i]) = &e;
}

void BroadPhase::linkBefore(EndPoint& e, EndPoint* before, unsigned i) noexcept {
    linkAfter(e, before ? before->prev[i] : tails_[i], i);
}

} // namespace Ko::Tesu::Sim::VCD
