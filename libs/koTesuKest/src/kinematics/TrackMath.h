// Shared numerics of the track segments: guarded normalisation, the Bézier
// split and adaptive length, and the real roots of polynomials up to the
// third degree.
#pragma once

#include <koMath3d/Vector.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::detail {

using Vec3 = Vector3T<double>;

/// The three coordinates as the value list of a real-list field.
inline std::vector<double> toValues(const Vec3& v) { return {v.x, v.y, v.z}; }

/// Divided by its length when that is at least 1e-10, else unchanged.
inline Vec3 normalizedIfLong(Vec3 v) {
    v.tryNormalize(1e-10);
    return v;
}

/// De Casteljau split of a Bézier curve with N control points at t = 1/2.
template <std::size_t N>
void splitBezier(const std::array<Vec3, N>& q, std::array<Vec3, N>& left, std::array<Vec3, N>& right) {
    std::array<Vec3, N> w = q;
    left[0] = w[0];
    right[N - 1] = w[N - 1];
    for (std::size_t level = 1; level < N; ++level) {
        for (std::size_t i = 0; i + level < N; ++i) w[i] = (w[i] + w[i + 1]) * 0.5;
        left[level] = w[0];
        right[N - 1 - level] = w[N - 1 - level];
    }
}

/// The deepest split below one sixteenth of a curve. Each level halves the
/// piece, and the gap between chord and control polygon shrinks about
/// eightfold per level, so the bound is only reached by tolerances far
/// below the precision of the coordinates (or by values that are no
/// numbers); it keeps the work per segment bounded whatever a file holds.
constexpr unsigned MaxBezierDepth = 10;

/// Length of a Bézier piece once chord c and control polygon g agree within
/// `eps` (the mean of the two), else the sum of both halves. Stored track
/// lengths depend on this exact rule, so it stays the mean for both degrees
/// even though a weighted mean would converge faster for quadratics.
/// `visits`, when given, counts the pieces measured.
template <std::size_t N>
double bezierPieceLength(const std::array<Vec3, N>& q, double eps, unsigned depth = 0,
                         std::uint64_t* visits = nullptr) {
    if (visits) ++*visits;
    double g = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) g += (q[i + 1] - q[i]).getLength();
    const double c = (q[N - 1] - q[0]).getLength();
    // A gap that is no number never shrinks: answer at once.
    if (g - c <= eps || depth >= MaxBezierDepth || !(g - c == g - c)) return (g + c) / 2;
    std::array<Vec3, N> l, r;
    splitBezier(q, l, r);
    return bezierPieceLength(l, eps, depth + 1, visits) + bezierPieceLength(r, eps, depth + 1, visits);
}

/// Cumulative lengths at the parameters k/16, k = 0..16; `visits` as above.
template <std::size_t N>
void buildBezierTable(const std::array<Vec3, N>& q, double eps, std::vector<double>& table,
                      std::uint64_t* visits = nullptr) {
    table.assign(17, 0.0);
    std::array<std::array<Vec3, N>, 16> pieces;
    pieces[0] = q;
    // Four levels of halving, each piece replaced by its halves in place.
    for (std::size_t count = 1; count < 16; count *= 2)
        for (std::size_t k = count; k-- > 0;) splitBezier(pieces[k], pieces[2 * k], pieces[2 * k + 1]);
    for (std::size_t k = 0; k < 16; ++k) table[k + 1] = bezierPieceLength(pieces[k], eps, 0, visits);
    for (std::size_t k = 2; k <= 16; ++k) table[k] += table[k - 1];
}

/// Real roots of c[0] + c[1]·t + c[2]·t² + c[3]·t³ = 0; `tol` decides which
/// leading coefficients count as zero and the sign of the discriminant.
/// Returns the number of roots written to `roots`.
unsigned solvePoly3(const double c[4], double tol, double roots[3]);

} // namespace Ko::Tesu::Kest::detail
