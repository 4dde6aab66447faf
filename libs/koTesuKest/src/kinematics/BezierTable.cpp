// The length tables of Bézier track segments.
#include <koTesuKest/kinematics/BezierTable.h>

#include "TrackMath.h"

#include <cmath>

namespace Ko::Tesu::Kest {

namespace {

template <std::size_t N>
using Piece = std::array<Vector3T<double>, N>;

/// The halves of each level of a refinement, two per level below the
/// sixteenth: the pieces that one measurement splits live here rather than
/// in each call's frame.
template <std::size_t N>
using Halves = std::array<Piece<N>, 2 * MaxBezierDepth>;

/// Length of a Bézier piece once chord c and control polygon g agree within
/// `eps` (the mean of the two), else the sum of both halves. Stored track
/// lengths depend on this exact rule, so it stays the mean for both degrees
/// even though a weighted mean would converge faster for quadratics.
template <std::size_t N>
double bezierPieceLength(const Piece<N>& q, double eps, unsigned depth, Halves<N>& halves, std::uint64_t* visits) {
    if (visits) ++*visits;
    double g = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) g += (q[i + 1] - q[i]).getLength();
    const double c = (q[N - 1] - q[0]).getLength();
    // A gap that is no number never shrinks: answer at once.
    if (g - c <= eps || depth >= MaxBezierDepth || !(g - c == g - c)) return (g + c) / 2;
    // The deeper levels use the slots after these, so the right half is
    // still here when the left one has been measured.
    Piece<N>& l = halves[2 * depth];
    Piece<N>& r = halves[2 * depth + 1];
    detail::splitBezier(q, l, r);
    return bezierPieceLength(l, eps, depth + 1, halves, visits) + bezierPieceLength(r, eps, depth + 1, halves, visits);
}

template <std::size_t N>
void buildTable(const std::array<Vector3T<double>, N>& q, double eps, std::vector<double>& table,
                std::uint64_t* visits) {
    table.assign(17, 0.0);
    std::array<Piece<N>, 16> pieces;
    pieces[0] = q;
    // Four levels of halving, each piece replaced by its halves in place.
    for (std::size_t count = 1; count < 16; count *= 2)
        for (std::size_t k = count; k-- > 0;) detail::splitBezier(pieces[k], pieces[2 * k], pieces[2 * k + 1]);
    Halves<N> halves;
    for (std::size_t k = 0; k < 16; ++k) table[k + 1] = bezierPieceLength(pieces[k], eps, 0, halves, visits);
    for (std::size_t k = 2; k <= 16; ++k) table[k] += table[k - 1];
}

} // namespace

double usableEpsLen(double epsLen) noexcept {
    return epsLen > 0 && std::isfinite(epsLen) ? epsLen : DefaultBezierEpsLen;
}

void buildBezierTable(const std::array<Vector3T<double>, 3>& q, double eps, std::vector<double>& table,
                      std::uint64_t* visits) {
    buildTable(q, eps, table, visits);
}

void buildBezierTable(const std::array<Vector3T<double>, 4>& q, double eps, std::vector<double>& table,
                      std::uint64_t* visits) {
    buildTable(q, eps, table, visits);
}

} // namespace Ko::Tesu::Kest
