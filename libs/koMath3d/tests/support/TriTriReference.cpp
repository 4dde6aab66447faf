/*
 * Works out triangle distances by plain enumeration instead of a combined algorithm, so that the
 * results can serve as a yardstick. triTriDistance first looks for an edge passing through the
 * other triangle, then takes the smallest of the edge-edge and vertex-face distances. The sampled
 * variant relies on closestPointOnTriangle alone and so gives a cruder second opinion.
 */
#include "TriTriReference.h"

#include <algorithm>
#include <cmath>

namespace KoTest {

// Sorts p into a corner, edge or face region by the signs of dot products, and returns as soon as
// one fits. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.2,0.2,3), vc = 0.2, vb = 0.2 and
// va = 0.6, so the face case gives (0.2,0.2,0).
V3 closestPointOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab * ap, d2 = ac * ap;
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = p - b;
    const double d3 = ab * bp, d4 = ac * bp;
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double den = d1 - d3;
        return den > 0 ? a + ab * (d1 / den) : a;
    }
    const V3 cp = p - c;
    const double d5 = ab * cp, d6 = ac * cp;
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double den = d2 - d6;
        return den > 0 ? a + ac * (d2 / den) : a;
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double den = (d4 - d3) + (d5 - d6);
        return den > 0 ? b + (c - b) * ((d4 - d3) / den) : b;
    }
    const double sum = va + vb + vc;
    // The sum equals the squared length of the cross product of ab and ac, so it is 0 for
    // collinear corners. The negated test also catches NaN.
    if (!(sum > 0)) { // degenerate triangle: nearest of its three edges
        V3 best = a;
        double bd = (p - a).getSqrLength();
        const V3 ends[3][2] = {{a, b}, {b, c}, {c, a}};
        for (const auto& e : ends) {
            const V3 d = e[1] - e[0];
            const double dd = d * d;
            const double t = dd > 0 ? std::clamp(((p - e[0]) * d) / dd, 0.0, 1.0) : 0.0;
            const V3 x = e[0] + d * t;
            if ((p - x).getSqrLength() < bd) {
                bd = (p - x).getSqrLength();
                best = x;
            }
        }
        return best;
    }
    const double denom = 1.0 / sum;
    return a + ab * (vb * denom) + ac * (vc * denom);
}

double segSegSqrDistance(const V3& p1, const V3& q1, const V3& p2, const V3& q2) {
    const V3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = d1 * d1, e = d2 * d2, f = d2 * r;
    double s, t;
    // Squared lengths up to 1e-300 count as points, which keeps the divisions by a and e below
    // away from zero.
    if (a <= 1e-300 && e <= 1e-300) return r * r;
    if (a <= 1e-300) {
        s = 0;
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1 * r;
        if (e <= 1e-300) {
            t = 0;
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1 * d2, denom = a * e - b * b;
            // Parallel segments give denom 0; s = 0 then serves as the start, and the steps below
            // fit t and correct s.
            s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            // Once t is clamped to an end, the earlier s no longer belongs to it and is solved
            // again for that end point.
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).getSqrLength();
}

namespace {

// Segment pq crossing the inside of triangle abc (not parallel to it).
bool segmentPierces(const V3& p, const V3& q, const V3& a, const V3& b, const V3& c) {
    const V3 n = (b - a) % (c - a);
    const double dp = (p - a) * n, dq = (q - a) * n;
    // Equal values mean a parallel or coplanar segment, or a collapsed triangle with n = 0; the
    // distance loops in triTriDistance handle those.
    if (dp * dq > 0 || dp == dq) return false;
    const V3 x = p + (q - p) * (dp / (dp - dq));
    const double s0 = ((b - a) % (x - a)) * n, s1 = ((c - b) % (x - b)) * n, s2 = ((a - c) % (x - c)) * n;
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

} // namespace

double triTriDistance(const V3 s[3], const V3 t[3]) {
    // This has to come first: when an edge passes through the inside of a face, all fifteen
    // distances below can be positive although the triangles meet.
    for (int i = 0; i < 3; ++i) {
        if (segmentPierces(s[i], s[(i + 1) % 3], t[0], t[1], t[2])) return 0;
        if (segmentPierces(t[i], t[(i + 1) % 3], s[0], s[1], s[2])) return 0;
    }
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            best = std::min(best, segSegSqrDistance(s[i], s[(i + 1) % 3], t[j], t[(j + 1) % 3]));
    for (int k = 0; k < 3; ++k) {
        best = std::min(best, (s[k] - closestPointOnTriangle(s[k], t[0], t[1], t[2])).getSqrLength());
        best = std::min(best, (t[k] - closestPointOnTriangle(t[k], s[0], s[1], s[2])).getSqrLength());
    }
    return std::sqrt(best);
}

double sampledTriTriDistance(const V3 s[3], const V3 t[3], int n) {
    double best = 1e300;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            // n must be positive because it divides here; i + j <= n keeps u + v within 1, inside
            // the triangle.
            const double u = double(i) / n, v = double(j) / n;
            const V3 x = s[0] + (s[1] - s[0]) * u + (s[2] - s[0]) * v;
            best = std::min(best, (x - closestPointOnTriangle(x, t[0], t[1], t[2])).getLength());
        }
    return best;
}

} // namespace KoTest
