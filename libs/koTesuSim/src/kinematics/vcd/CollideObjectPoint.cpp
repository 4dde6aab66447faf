// A point against a prototype's tree: boxes widened by the distance on the
// way down, the nearest point of a triangle at the leaves.
#include <koTesuSim/kinematics/vcd/CollideObjectPoint.h>

#include "kinematics/vcd/Frames.h"

#include <cmath>

namespace Ko::Tesu::Sim::VCD {

// Decides whether a point placed by frame B comes within reach of a triangle of a prototype placed
// by frame A. collide() moves everything into A's frame and keeps the rotated point and B's origin
// as members, so the descent only carries the offset d from a node's centre. A box out of the
// point's reach prunes its subtree, and the first leaf in contact ends the search. With Eps 0 the
// distance is not used.
template <int Eps, int Stats>
CollideObjectPoint<Eps, Stats>::CollideObjectPoint(const Ko::Tesu::Kest::BodyProto& proto, const V3d& point,
                                                   double distance)
    : distance_(distance), proto_(&proto), view_(proto), point_(point) {}

template <int Eps, int Stats>
bool CollideObjectPoint<Eps, Stats>::collide(const Matrix3x3T<float>& rotA, const V3f& transA,
                                             const Matrix3x3T<float>& rotB, const V3f& transB, bool wantPoints,
                                             std::vector<V3d>& contacts) {
    wantPoints_ = wantPoints;
    rot_ = detail::relativeRot(rotA, rotB);
    trans_ = detail::relativeTrans(rotA, transA, transB);
    const TreeNode& root = view_.root();
    const V3f d0 = trans_ - detail::vec3f(root.center);
    pointRot_ = rot_ * point_;
    const bool result = collideRecursive(root, d0);
    if (result) detail::appendPlaced(rotA, transA, points_, contacts);
    return result;
}

template <int Eps, int Stats>
bool CollideObjectPoint<Eps, Stats>::collideRecursive(const TreeNode& node, const V3f& d) {
    if (obbPntDisjoint(node.extent, d)) return false;
    if (node.isLeaf()) return triPntContact(node);
    const TreeNode* c = &view_.child(node);
    // Centres are relative to the parent node's, so d loses one centre per level. Child 1 goes
    // first, which decides the point reported when both would hit.
    if (collideRecursive(c[1], d - detail::vec3f(c[1].center))) return true;
    return collideRecursive(c[0], d - detail::vec3f(c[0].center));
}

template <int Eps, int Stats>
bool CollideObjectPoint<Eps, Stats>::obbPntDisjoint(const float* h, const V3f& d) {
    if constexpr (Stats != 0) ++numPntOBBTests_;
    const V3f q = pointRot_ + d;
    for (unsigned i = 0; i < 3; ++i) {
        if constexpr (Eps == 0) {
            if (std::fabs(q[i]) > h[i]) return true;
        } else if (double(std::fabs(q[i])) > double(h[i]) + distance_) {
            return true;
        }
    }
    return false;
}

template <int Eps, int Stats>
bool CollideObjectPoint<Eps, Stats>::triPntContact(const TreeNode& leaf) {
    if constexpr (Stats != 0) ++numPntTriTests_;
    // Corners are in the prototype's frame, not relative to a node, so the point is rebuilt from
    // trans_ instead of d.
    const V3f p = trans_ + pointRot_;
    const V3f x = closestPoint(p, detail::vec3f(view_.corner(leaf, 0)), detail::vec3f(view_.corner(leaf, 1)),
                               detail::vec3f(view_.corner(leaf, 2)));
    const V3f v = x - p;
    const double s = double(v.x * v.x + v.y * v.y + v.z * v.z);
    bool contact;
    if constexpr (Eps == 0)
        contact = s < 0.001;
    else
        contact = s < distance_ * distance_;
    if (contact && wantPoints_) points_.push_back(x);
    return contact;
}

template <int Eps, int Stats>
typename CollideObjectPoint<Eps, Stats>::V3f CollideObjectPoint<Eps, Stats>::closestPoint(const V3f& p, const V3f& a,
                                                                                          const V3f& b,
                                                                                          const V3f& c) noexcept {
    // The dot products tell which corner, edge or face region p falls in, corners before the edges
    // that need them. With a = (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2, d3 = -2
    // and vc = -8, so edge ab answers with a + ab * 0.5 = (1,0,0).
    const V3f ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab * ap, d2 = ac * ap;
    if (d1 <= 0 && d2 <= 0) return a;
    const V3f bp = p - b;
    const float d3 = ab * bp, d4 = ac * bp;
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V3f cp = p - c;
    const float d5 = ab * cp, d6 = ac * cp;
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Here p projects inside the face, and va, vb and vc are its barycentric weights before
    // scaling to a sum of 1.
    const float k = 1 / (va + vb + vc);
    return a + ab * (vb * k) + ac * (vc * k);
}

// The members are defined in this source file, so other sources can link only against the
// combinations instantiated here.
template class CollideObjectPoint<0, 0>;
template class CollideObjectPoint<0, 1>;
template class CollideObjectPoint<1, 0>;
template class CollideObjectPoint<1, 1>;

} // namespace Ko::Tesu::Sim::VCD
