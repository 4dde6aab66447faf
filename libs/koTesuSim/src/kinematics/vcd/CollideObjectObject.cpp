// The narrow phase of two prototypes: the walk of both trees, the box test,
// and the two leaf tests (triangle distance, exact contact with its points).
#include <koMath3d/TriTri.h>
#include <koTesuSim/kinematics/vcd/CollideObjectObject.h>

#include "kinematics/vcd/Frames.h"

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim::VCD {

// Decides whether two prototypes touch or, with Eps set, come closer than distance_, and collects
// contact points. collide brings B into A's frame; collideRecursive then walks both trees
// together, dropping box pairs that obbDisjoint separates and giving leaf pairs to one of two
// triangle tests. The exact one decides by separating axes first and builds points afterwards: two
// ends of the common stretch, a clipped polygon for coplanar triangles, or one hint point. rot_,
// trans_ and rotAbs_ are set once per call and read by the whole walk, which ends at the first
// pair in contact.
template <int Eps, int Stats>
CollideObjectObject<Eps, Stats>::CollideObjectObject(const Ko::Tesu::Kest::BodyProto& a,
                                                     const Ko::Tesu::Kest::BodyProto& b, double distance)
    : protoA_(&a), protoB_(&b), viewA_(a), viewB_(b), distance_(distance) {}

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::collide(const Matrix3x3T<float>& rotA, const V3f& transA,
                                              const Matrix3x3T<float>& rotB, const V3f& transB, bool wantPoints,
                                              std::vector<V3d>& contacts) {
    wantPoints_ = wantPoints;
    rot_ = detail::relativeRot(rotA, rotB);
    trans_ = detail::relativeTrans(rotA, transA, transB);
    // The small addition absorbs rounding: for nearly parallel edges a cross axis shrinks to
    // almost nothing, and noise could otherwise separate boxes that overlap. It only enlarges the
    // radii.
    for (unsigned i = 0; i < 9; ++i) rotAbs_[i] = std::fabs(rot_[i]) + 1e-6f;
    const TreeNode& ra = viewA_.root();
    const TreeNode& rb = viewB_.root();
    const V3f cB = detail::vec3f(rb.center);
    // B's root centre seen from A's root centre, in A's axes; the walk keeps d in this form for
    // each pair of boxes.
    const V3f d = rot_ * cB + trans_ - detail::vec3f(ra.center);
    const bool result = collideRecursive(ra, rb, d);
    if (result) detail::appendPlaced(rotA, transA, points_, contacts);
    return result;
}

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::collideRecursive(const TreeNode& a, const TreeNode& b, const V3f& d) {
    if (obbDisjoint(d, a.extent, b.extent)) return false;
    const bool leafA = a.isLeaf(), leafB = b.isLeaf();
    if (leafA && leafB) {
        if constexpr (Eps == 0)
            return triTriContactExact(a, b);
        else
            return triTriContactEps(a, b);
    }
    // A leaf is never split. Otherwise the box with the larger greatest extent is, and B on a tie:
    // 2 against 1 descends into A.
    bool descendA;
    if (leafB)
        descendA = true;
    else if (leafA)
        descendA = false;
    else
        descendA =
            std::max({a.extent[0], a.extent[1], a.extent[2]}) > std::max({b.extent[0], b.extent[1], b.extent[2]});
    if (descendA) {
        const TreeNode* c = &viewA_.child(a);
        if (collideRecursive(c[1], b, d - detail::vec3f(c[1].center))) return true;
        return collideRecursive(c[0], b, d - detail::vec3f(c[0].center));
    }
    const TreeNode* c = &viewB_.child(b);
    // Moving to a child of A subtracts its offset from d, moving to a child of B adds it. B's
    // offset is given in B's axes, so it has to be turned by rot_ first.
    if (collideRecursive(a, c[1], d + rot_ * detail::vec3f(c[1].center))) return true;
    return collideRecursive(a, c[0], d + rot_ * detail::vec3f(c[0].center));
}

// Tries fifteen axes: the three of each box, then the nine cross products between them. R(i, j) is
// the dot product of A's axis i and B's axis j, so a left side is the distance of the centres
// along the tried axis and a right side the sum of both radii on it. One axis that keeps the boxes
// apart is enough.
template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::obbDisjoint(const V3f& d, const float* a, const float* b) {
    if constexpr (Stats != 0) ++numOBBOBBTests_;
    const Matrix3x3T<float>& R = rot_;
    const Matrix3x3T<float>& Q = rotAbs_;
    // The right side is widened before the tolerance is added; the exact form
    // compares the floats as they are.
    auto apart = [&](float lhs, float rhs) {
        // For sides of 3.0 and 2.9 the exact form separates; with a distance_ of 0.2 the other
        // form does not.
        if constexpr (Eps == 0)
            return lhs > rhs;
        else
            return double(lhs) > double(rhs) + distance_;
    };
    if (apart(std::fabs(d.x), a[0] + b[0] * Q(0, 0) + b[1] * Q(0, 1) + b[2] * Q(0, 2))) return true;
    if (apart(std::fabs(R(0, 0) * d.x + R(1, 0) * d.y + R(2, 0) * d.z),
              a[0] * Q(0, 0) + a[1] * Q(1, 0) + a[2] * Q(2, 0) + b[0]))
        return true;
    if (apart(std::fabs(d.y), a[1] + b[0] * Q(1, 0) + b[1] * Q(1, 1) + b[2] * Q(1, 2))) return true;
    if (apart(std::fabs(d.z), a[2] + b[0] * Q(2, 0) + b[1] * Q(2, 1) + b[2] * Q(2, 2))) return true;
    if (apart(std::fabs(R(0, 1) * d.x + R(1, 1) * d.y + R(2, 1) * d.z),
              a[0] * Q(0, 1) + a[1] * Q(1, 1) + a[2] * Q(2, 1) + b[1]))
        return true;
    if (apart(std::fabs(R(0, 2) * d.x + R(1, 2) * d.y + R(2, 2) * d.z),
              a[0] * Q(0, 2) + a[1] * Q(1, 2) + a[2] * Q(2, 2) + b[2]))
        return true;
    // From here on the axes are cross products, no longer than 1. Both sides shrink with the axis
    // but distance_ does not, so the tolerant form only separates less readily than it would on
    // unit axes.
    if (apart(std::fabs(d.z * R(1, 0) - d.y * R(2, 0)),
              a[1] * Q(2, 0) + a[2] * Q(1, 0) + b[1] * Q(0, 2) + b[2] * Q(0, 1)))
        return true;
    if (apart(std::fabs(d.z * R(1, 1) - d.y * R(2, 1)),
              a[1] * Q(2, 1) + a[2] * Q(1, 1) + b[0] * Q(0, 2) + b[2] * Q(0, 0)))
        return true;
    if (apart(std::fabs(d.z * R(1, 2) - d.y * R(2, 2)),
              a[1] * Q(2, 2) + a[2] * Q(1, 2) + b[0] * Q(0, 1) + b[1] * Q(0, 0)))
        return true;
    if (apart(std::fabs(d.x * R(2, 0) - d.z * R(0, 0)),
              a[0] * Q(2, 0) + a[2] * Q(0, 0) + b[1] * Q(1, 2) + b[2] * Q(1, 1)))
        return true;
    if (apart(std::fabs(d.x * R(2, 1) - d.z * R(0, 1)),
              a[0] * Q(2, 1) + a[2] * Q(0, 1) + b[0] * Q(1, 2) + b[2] * Q(1, 0)))
        return true;
    if (apart(std::fabs(d.x * R(2, 2) - d.z * R(0, 2)),
              a[0] * Q(2, 2) + a[2] * Q(0, 2) + b[0] * Q(1, 1) + b[1] * Q(1, 0)))
        return true;
    if (apart(std::fabs(d.y * R(0, 0) - d.x * R(1, 0)),
              a[0] * Q(1, 0) + a[1] * Q(0, 0) + b[1] * Q(2, 2) + b[2] * Q(2, 1)))
        return true;
    if (apart(std::fabs(d.y * R(0, 1) - d.x * R(1, 1)),
              a[0] * Q(1, 1) + a[1] * Q(0, 1) + b[0] * Q(2, 2) + b[2] * Q(2, 0)))
        return true;
    if (apart(std::fabs(d.y * R(0, 2) - d.x * R(1, 2)),
              a[0] * Q(1, 2) + a[1] * Q(0, 2) + b[0] * Q(2, 1) + b[1] * Q(2, 0)))
        return true;
    return false;
}

// Both triangles come out in A's frame, which is why collide places the points with A's rotation
// and translation. B's corners are placed in float and widened afterwards.
template <int Eps, int Stats>
void CollideObjectObject<Eps, Stats>::leafTriangles(const TreeNode& a, const TreeNode& b, V3d ta[3], V3d tb[3]) const {
    for (unsigned k = 0; k < 3; ++k) {
        const float* pa = viewA_.corner(a, k);
        ta[k] = V3d(pa[0], pa[1], pa[2]);
        const V3f pb = rot_ * detail::vec3f(viewB_.corner(b, k)) + trans_;
        tb[k] = V3d(pb.x, pb.y, pb.z);
    }
}

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::triTriContactEps(const TreeNode& a, const TreeNode& b) {
    if constexpr (Stats != 0) ++numTriTriTests_;
    V3d ta[3], tb[3];
    leafTriangles(a, b, ta, tb);
    V3d pa, pb;
    const double dist = Ko::isectTriTri(pa, pb, ta, tb);
    // Strict and negated: triangles exactly distance_ apart are no contact, and neither is a
    // distance that is no number.
    if (!(dist < distance_)) return false;
    points_.push_back(V3f(pa));
    points_.push_back(V3f(pb));
    return true;
}

namespace {

// Whether the projections of the corners of A and of B on `axis` keep apart
// by more than the tolerance. An axis of length 0 never separates.
bool separatesOOAxis(const Vector3T<double>& axis, const Vector3T<double>* a, const Vector3T<double>* b) {
    double minA = axis * a[0], maxA = minA;
    for (unsigned k = 1; k < 3; ++k) {
        const double p = axis * a[k];
        minA = std::min(minA, p);
        maxA = std::max(maxA, p);
    }
    double minB = axis * b[0], maxB = minB;
    for (unsigned k = 1; k < 3; ++k) {
        const double p = axis * b[k];
        minB = std::min(minB, p);
        maxB = std::max(maxB, p);
    }
    // The axis is not normalised, so the tolerance scales with its length: on an axis of length
    // 1e-4 the real gap must exceed 1e-3.
    return minA > maxB + 1e-7 || minB > maxA + 1e-7;
}

// The first two edges of a triangle are shorter than 1e-4 or within 1e-4
// radians of (anti)parallel.
bool isDegenerateOO(const Vector3T<double>& e0, const Vector3T<double>& e1) {
    const double l0 = e0 * e0, l1 = e1 * e1;
    // These are squared lengths, hence 1e-8 for 1e-4. Returning here also keeps a zero out of the
    // division below.
    if (l0 < 1e-8 || l1 < 1e-8) return true;
    static const double cosMin = std::cos(1e-4);
    return std::fabs(e0 * e1) / std::sqrt(l0 * l1) > cosMin;
}

} // namespace

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::triTriContactExact(const TreeNode& a, const TreeNode& b) {
    if constexpr (Stats != 0) ++numTriTriTests_;
    V3d A[3], B[3];
    leafTriangles(a, b, A, B);
    // Relative to A's first corner, which then projects to 0 on every axis.
    const V3d ta[3] = {V3d(), A[1] - A[0], A[2] - A[0]};
    const V3d tb[3] = {B[0] - A[0], B[1] - A[0], B[2] - A[0]};
    const V3d eA[3] = {ta[1] - ta[0], ta[2] - ta[1], ta[0] - ta[2]};
    const V3d eB[3] = {tb[1] - tb[0], tb[2] - tb[1], tb[0] - tb[2]};
    const V3d nA = eA[0] % eA[1];
    const V3d nB = eB[0] % eB[1];
    if (separatesOOAxis(nA, ta, tb)) return false;
    // Two such triangles count as no contact; a single one still goes through the remaining axes.
    if (isDegenerateOO(eA[0], eA[1]) && isDegenerateOO(eB[0], eB[1])) return false;
    if (separatesOOAxis(nB, ta, tb)) return false;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            if (separatesOOAxis(eA[i] % eB[j], ta, tb)) return false;
    // For coplanar triangles the products of their edges all lie along the shared normal and
    // cannot separate them. The normals of the edges within the plane can.
    for (unsigned i = 0; i < 3; ++i)
        if (separatesOOAxis(eA[i] % nA, ta, tb)) return false;
    for (unsigned i = 0; i < 3; ++i)
        if (separatesOOAxis(eB[i] % nB, ta, tb)) return false;
    if (!wantPoints_) return true;

    unsigned idxA[3] = {0, 1, 2}, idxB[3] = {0, 1, 2};
    int r = sortVertices(A, idxA, B, idxB);
    // The axes have already found contact within their tolerance, so a triangle wholly on one side
    // of the other's plane still gets a hint point and the answer stays true.
    if (r == 0) {
        triTriHintDegenerated(A, B);
        return true;
    }
    if (r == 1) return true;
    // With the roles exchanged, this call can only swap entries 1 and 2 of idxA, so the corner
    // that the first call put in front stays there.
    r = sortVertices(B, idxB, A, idxA);
    if (r == 0) {
        triTriHintDegenerated(B, A);
        return true;
    }
    if (r == 1) return true;
    const V3d &p1 = A[idxA[0]], &p2 = A[idxA[1]], &p3 = A[idxA[2]];
    const V3d &q1 = B[idxB[0]], &q2 = B[idxB[1]], &q3 = B[idxB[2]];
    // A plane whose normal is too short for a direction gives the one hint
    // point instead: the contact is decided, and valid (if thin) geometry
    // must not stop the simulation.
    V3d first, second;
    // Each triangle covers an interval of the line where the planes meet, bounded by the two edges
    // from its front corner. p1p3 and q1q2 give the starts, p1p2 and q1q3 the ends, and each
    // determinant picks the inner of two. If A covers [0, 4] and B [1, 6], first is B's start at 1
    // and second A's end at 4.
    if (detDiff3(p1, p3, q2, q1) > 0) {
        if (!isecPlaneLine(q1, q2, q3, p1, p3, first)) {
            triTriHintDegenerated(A, B);
            return true;
        }
    } else if (!isecPlaneLine(p1, p2, p3, q1, q2, first)) {
        triTriHintDegenerated(B, A);
        return true;
    }
    if (detDiff3(p1, p2, q3, q1) > 0) {
        if (!isecPlaneLine(p1, p2, p3, q1, q3, second)) {
            triTriHintDegenerated(B, A);
            return true;
        }
    } else if (!isecPlaneLine(q1, q2, q3, p1, p2, second)) {
        triTriHintDegenerated(A, B);
        return true;
    }
    // Both points are recorded only here, so a failure at the second leaves just the hint point.
    points_.push_back(V3f(first));
    points_.push_back(V3f(second));
    return true;
}

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::project6(const V3d& axis, const V3d& a0, const V3d& a1, const V3d& a2,
                                               const V3d& b0, const V3d& b1, const V3d& b2) {
    // True means that the projections overlap, the opposite sense to separatesOOAxis, with the
    // same tolerance.
    const double pa[3] = {axis * a0, axis * a1, axis * a2};
    const double pb[3] = {axis * b0, axis * b1, axis * b2};
    const double minA = std::min({pa[0], pa[1], pa[2]}), maxA = std::max({pa[0], pa[1], pa[2]});
    const double minB = std::min({pb[0], pb[1], pb[2]}), maxB = std::max({pb[0], pb[1], pb[2]});
    return minA <= maxB + 1e-7 && minB <= maxA + 1e-7;
}

template <int Eps, int Stats>
double CollideObjectObject<Eps, Stats>::det3(const V3d& a, const V3d& b, const V3d& c) {
    return a * (b % c);
}

// Coefficients of the plane through a, b and c, such that detDiff3 gives 0 on it and elsewhere the
// height times twice the triangle's area. The sign is negative on the side to which (b - a) % (c -
// a) points: for (0,0,0), (1,0,0), (0,1,0) the point (0,0,2) gives -2. Swapping two corners flips
// it, which sortVertices relies on.
template <int Eps, int Stats>
void CollideObjectObject<Eps, Stats>::cofactors(double* out, const V3d& a, const V3d& b, const V3d& c) {
    const V3d n = (b - c) % (a - c);
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = a * (b % c);
}

template <int Eps, int Stats>
double CollideObjectObject<Eps, Stats>::detDiff3(const double* cof, const V3d& p) {
    return cof[0] * p.x + cof[1] * p.y + cof[2] * p.z + cof[3];
}

template <int Eps, int Stats>
double CollideObjectObject<Eps, Stats>::detDiff3(const V3d& a, const V3d& b, const V3d& c, const V3d& p) {
    double cof[4];
    cofactors(cof, a, b, c);
    return detDiff3(cof, p);
}

template <int Eps, int Stats>
void CollideObjectObject<Eps, Stats>::permuteCyclic(unsigned* idx, bool forward) {
    const unsigned i0 = idx[0], i1 = idx[1], i2 = idx[2];
    // Forward brings the second entry to the front, backward the third. Both keep the winding, so
    // the plane's sign does not change.
    if (forward) {
        idx[0] = i1;
        idx[1] = i2;
        idx[2] = i0;
    } else {
        idx[0] = i2;
        idx[1] = i0;
        idx[2] = i1;
    }
}

// Sorts the corners of t by their side of o's plane, bringing the one that is alone on its side to
// the front, and orients o so that this corner is not on the negative side. Returns -1 when the
// caller can go on with the sorted indices, 1 when the triangles are coplanar and their common
// polygon has been recorded, and 0 when there is no crossing or no common polygon.
template <int Eps, int Stats>
int CollideObjectObject<Eps, Stats>::sortVertices(const V3d* t, unsigned* idxT, const V3d* o, unsigned* idxO) {
    double c[4];
    cofactors(c, o[idxO[0]], o[idxO[1]], o[idxO[2]]);
    const double s0 = detDiff3(c, t[idxT[0]]), s1 = detDiff3(c, t[idxT[1]]), s2 = detDiff3(c, t[idxT[2]]);
    const bool on0 = std::fabs(s0) < 1e-12, on1 = std::fabs(s1) < 1e-12, on2 = std::fabs(s2) < 1e-12;
    bool swap = false;
    if (!on0 && !on1 && !on2) {
        if (s1 * s0 > 0 && s2 * s0 > 0) return 0;
        if (s2 * s1 < 0 && s2 * s0 < 0) {
            permuteCyclic(idxT, false);
            swap = s2 < 0;
        } else if (s2 * s1 < 0) {
            // Corner 1 is alone here. For the values 1, -2, 3 idxT turns from 0, 1, 2 into 1, 2,
            // 0, and as s1 is negative, o is swapped too.
            permuteCyclic(idxT, true);
            swap = s1 < 0;
        } else {
            swap = s0 < 0;
        }
    } else if (on0 && on1 && on2) {
        return triTriContactHintCollinear(t, o) ? 1 : 0;
    } else if (on0 && on1) {
        permuteCyclic(idxT, false);
        swap = s2 < 0;
    } else if (on0 && on2) {
        permuteCyclic(idxT, true);
        swap = s1 < 0;
    } else if (on1 && on2) {
        swap = s0 < 0;
    } else if (on0) {
        // The front corner lies on the plane. If the other two are both positive, the swap makes
        // them negative, so the front corner is again the highest.
        swap = s1 > 0 && s2 > 0;
    } else if (on1) {
        permuteCyclic(idxT, true);
        swap = s0 > 0 && s2 > 0;
    } else {
        permuteCyclic(idxT, false);
        swap = s0 > 0 && s1 > 0;
    }
    if (swap) std::swap(idxO[1], idxO[2]);
    return -1;
}

template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::triTriContactHintCollinear(const V3d* t, const V3d* o) {
    // Convex clipping of t by the three edges of o: each pass adds at most
    // one corner per corner it keeps.
    constexpr unsigned Max = 24;
    V3d poly[Max], clipped[Max];
    unsigned num = 3;
    for (unsigned k = 0; k < 3; ++k) poly[k] = t[k];
    // Taken from o itself, so m points into o for either winding. If o has no area, n and m are 0,
    // each corner counts as inside and nothing is cut off.
    const V3d n = (o[1] - o[0]) % (o[2] - o[0]);
    for (unsigned k = 0; k < 3; ++k) {
        const V3d& ok = o[k];
        const V3d e = o[(k + 1) % 3] - ok;
        const V3d m = n % e;
        const double h = m * ok;
        V3d mHat = m;
        const bool directed = mHat.tryNormalize(1e-10);
        auto inside = [&](const V3d& x) { return m * x >= h; };
        unsigned numClipped = 0;
        auto cross = [&](const V3d& prev, const V3d& cur) {
            // A corner of the input yields at most two of the output, so three passes give at most
            // 3 * 2 * 2 * 2 = 24, the size of the arrays; the checks on Max hold that bound.
            if (!directed || numClipped == Max) return;
            const double z = mHat * (cur - prev);
            if (z < -1e-4 || z > 1e-4) {
                // The fraction of the way from prev to cur at which the edge's line is met: with
                // the line at 0, prev at 2 and cur at -6 it is -2 / -8 = 0.25. For a z near 0 prev
                // stands in, which avoids a division by almost nothing.
                const double s = (mHat * ok - mHat * prev) / z;
                clipped[numClipped++] = prev * (1 - s) + cur * s;
            } else {
                clipped[numClipped++] = prev;
            }
        };
        const V3d* prev = &poly[num - 1];
        for (unsigned i = 0; i < num; ++i) {
            const V3d& cur = poly[i];
            if (inside(cur)) {
                if (!inside(*prev)) cross(*prev, cur);
                if (numClipped < Max) clipped[numClipped++] = cur;
            } else if (inside(*prev)) {
                cross(*prev, cur);
            }
            prev = &cur;
        }
        // Nothing has been recorded at this point, so the caller can still add its single hint
        // point.
        if (numClipped == 0) return false;
        num = numClipped;
        std::copy(clipped, clipped + num, poly);
    }
    for (unsigned i = 0; i < num; ++i) points_.push_back(V3f(poly[i]));
    return true;
}

// Records one point: where the line along o's longest edge meets the plane of t. The longest edge
// gives the steadiest direction when o is thin, and callers pass as o the triangle whose own plane
// failed.
template <int Eps, int Stats>
void CollideObjectObject<Eps, Stats>::triTriHintDegenerated(const V3d* t, const V3d* o) {
    const double d01 = (o[0] - o[1]) * (o[0] - o[1]);
    const double d12 = (o[1] - o[2]) * (o[1] - o[2]);
    const double d20 = (o[2] - o[0]) * (o[2] - o[0]);
    V3d base, dir;
    if (d01 > d12 && d01 > d20) {
        base = o[1];
        dir = o[0] - o[1];
    } else if (d12 >= d01 && d12 > d20) {
        base = o[2];
        dir = o[1] - o[2];
    } else {
        base = o[0];
        dir = o[2] - o[0];
    }
    const V3d N = (t[1] - t[0]) % (t[2] - t[0]);
    const double k = N * dir;
    double s;
    // The edge runs almost along the plane, or t has hardly any area. The point of the line
    // nearest to t's centre is used instead, or base itself if the edge has no length.
    if (std::fabs(k) < 1e-6) {
        const V3d g = (t[0] + t[1] + t[2]) / 3.0;
        const double len2 = dir * dir;
        s = len2 > 1e-20 ? ((g - base) * dir) / len2 : 0.0;
    } else {
        s = N * (t[0] - base) / k;
    }
    points_.push_back(V3f(base + dir * s));
}

// Fails only for a triangle whose normal is too short, and then leaves out untouched. Both line
// points merely define the line: the result may lie beyond them.
template <int Eps, int Stats>
bool CollideObjectObject<Eps, Stats>::isecPlaneLine(const V3d& a, const V3d& b, const V3d& c, const V3d& l0,
                                                    const V3d& l1, V3d& out) {
    V3d n = (b - a) % (c - a);
    if (!n.tryNormalize(1e-10)) return false;
    const double h = n * a;
    out = l0;
    const double m = n * (l1 - l0);
    // With a unit normal, m is the difference in height of l0 and l1 over the plane. When they are
    // level there is no single crossing, and out stays at l0.
    if (m < -1e-10 || m > 1e-10) {
        const double s = (h - n * l0) / m;
        out = l0 * (1 - s) + l1 * s;
    }
    return true;
}

// The member templates are defined in this source file, so a further combination of Eps and Stats
// needs its own line here before other sources can link to it.
template class CollideObjectObject<0, 0>;
template class CollideObjectObject<0, 1>;
template class CollideObjectObject<1, 0>;
template class CollideObjectObject<1, 1>;

} // namespace Ko::Tesu::Sim::VCD
