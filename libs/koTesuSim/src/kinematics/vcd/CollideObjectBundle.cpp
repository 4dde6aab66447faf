// Segments against a prototype's tree: slab tests on the way down, a
// segment-triangle test at the leaves.
#include <koTesuSim/kinematics/vcd/CollideObjectBundle.h>

#include "kinematics/vcd/Frames.h"

#include <cmath>

namespace Ko::Tesu::Sim::VCD {

// Finds whether a segment of a list meets a triangle of a prototype, stopping at the first hit. A
// call of collide takes the segments into the prototype's frame and walks the tree once per
// segment: a box that the segment misses ends its branch, and a leaf decides with its triangle.
// The current segment, already rotated, sits in segOrigin_ and segDir_, so both must be set before
// each walk. Segments are held by pointer and must outlive the object.
template <int Stats>
CollideObjectBundle<Stats>::CollideObjectBundle(const Ko::Tesu::Kest::BodyProto& proto, const Segment& segment)
    : proto_(&proto), view_(proto), segments_(&segment), numSegments_(1) {}

template <int Stats>
CollideObjectBundle<Stats>::CollideObjectBundle(const Ko::Tesu::Kest::BodyProto& proto,
                                                const std::vector<Segment>& segments)
    : proto_(&proto), view_(proto), segments_(segments.data()), numSegments_(segments.size()) {}

template <int Stats>
bool CollideObjectBundle<Stats>::collide(const Matrix3x3T<float>& rotA, const V3f& transA,
                                         const Matrix3x3T<float>& rotB, const V3f& transB, bool wantPoints,
                                         std::vector<V3d>& contacts) {
    wantPoints_ = wantPoints;
    rot_ = detail::relativeRot(rotA, rotB);
    trans_ = detail::relativeTrans(rotA, transA, transB);
    const TreeNode& root = view_.root();
    // The origin of the segments' frame seen from the root box's centre; no segment enters into
    // it, so one value serves all the walks.
    const V3f d0 = trans_ - detail::vec3f(root.center);
    bool hit = false;
    for (std::size_t i = 0; i < numSegments_ && !hit; ++i) {
        const Segment& s = segments_[i];
        segOrigin_ = rot_ * detail::vec3f(s.origin);
        segDir_ = rot_ * detail::vec3f(s.delta);
        hit = collideRecursive(root, s, d0);
    }
    if (!hit) return false;
    // The points lie in the segments' frame.
    detail::appendPlaced(rotB, transB, points_, contacts);
    return true;
}

template <int Stats>
bool CollideObjectBundle<Stats>::collideRecursive(const TreeNode& node, const Segment& segment, const V3f& d) {
    if (obbSegDisjoint(node.extent, d)) return false;
    if (node.isLeaf()) return triSegContact(node, segment);
    const TreeNode* c = &view_.child(node);
    // Centres are stored relative to the parent's centre, so each step down subtracts the child's.
    // As a hit ends the walk, visiting c[1] first decides which triangle gives the contact.
    if (collideRecursive(c[1], segment, d - detail::vec3f(c[1].center))) return true;
    return collideRecursive(c[0], segment, d - detail::vec3f(c[0].center));
}

template <int Stats>
bool CollideObjectBundle<Stats>::obbSegDisjoint(const float* h, const V3f& d) {
    if constexpr (Stats != 0) ++numSegOBBTests_;
    const V3f q = segOrigin_ + d;
    // Clips the range [0, 1] of the segment by the faces of each axis. With h = 1 and q = -3, u =
    // 4 leaves [0.5, 1], while u = 1 enters at 2, past the end, and is disjoint.
    float tmin = 0, tmax = 1;
    for (unsigned i = 0; i < 3; ++i) {
        const float u = segDir_[i];
        // Almost parallel to these faces: instead of dividing by a tiny u, the start alone
        // decides.
        if (std::fabs(u) < 1e-6f) {
            if (std::fabs(q[i]) > h[i]) return true;
            continue;
        }
        const float inv = 1 / u;
        const float t1 = (h[i] - q[i]) * inv, t2 = (-h[i] - q[i]) * inv;
        const float tNear = t1 < t2 ? t1 : t2, tFar = t1 < t2 ? t2 : t1;
        if (tNear > tmin) tmin = tNear;
        if (tFar < tmax) tmax = tFar;
        if (tmin > tmax) return true;
    }
    return false;
}

template <int Stats>
bool CollideObjectBundle<Stats>::triSegContact(const TreeNode& leaf, const Segment& s) {
    if constexpr (Stats != 0) ++numSegTriTests_;
    const V3f c0 = detail::vec3f(view_.corner(leaf, 0));
    const V3f e1 = detail::vec3f(view_.corner(leaf, 1)) - c0;
    const V3f e2 = detail::vec3f(view_.corner(leaf, 2)) - c0;
    const V3f N = e1 % e2;
    const V3f& D = segDir_;
    const V3f w = (trans_ + segOrigin_) - c0;
    const float den = -(D * N);
    // Written so that a value that is no number finds no hit.
    if (!(std::fabs(den) >= 1e-6f)) return false;
    const float t = (N * w) / den;
    if (!(t >= 0 && t <= 1)) return false;
    const V3f Q = D % w;
    const float beta = -(Q * e2) / den;
    const float gamma = (Q * e1) / den;
    if (!(beta >= 0 && beta <= 1 && gamma >= 0 && gamma <= 1 && beta + gamma <= 1)) return false;
    // A rotation leaves t unchanged, so the point can be taken on the unrotated segment.
    if (wantPoints_) points_.push_back(detail::vec3f(s.origin) + detail::vec3f(s.delta) * t);
    return true;
}

template class CollideObjectBundle<0>;
template class CollideObjectBundle<1>;

} // namespace Ko::Tesu::Sim::VCD
