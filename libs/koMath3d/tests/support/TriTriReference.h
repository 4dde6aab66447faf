// Independent reference for the distance of two triangles: the smallest of
// the nine edge-edge and six vertex-face distances, 0 when an edge pierces
// the other triangle. Also used by the benchmark to settle disagreements.
#pragma once

#include <koMath3d/Vector.h>

namespace KoTest {

using V3 = Ko::Vector3T<double>;

/// Closest point of triangle abc to p.
V3 closestPointOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c);
/// Squared distance of segments p1q1 and p2q2.
double segSegSqrDistance(const V3& p1, const V3& q1, const V3& p2, const V3& q2);
/// Reference distance of triangles s and t.
double triTriDistance(const V3 s[3], const V3 t[3]);
/// Smallest distance between an n×n barycentric sampling of s and triangle t
/// (an upper bound of the true distance).
double sampledTriTriDistance(const V3 s[3], const V3 t[3], int n);

} // namespace KoTest
