// The length tables of Bézier track segments, shared by the model and the
// simulation so that a track has one length in both.
#pragma once

#include <koMath3d/Vector.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest {

/// The deepest split below one sixteenth of a curve. Each level halves the
/// piece, and the gap between chord and control polygon shrinks about
/// eightfold per level, so the bound is only reached by tolerances far
/// below the precision of the coordinates (or by values that are no
/// numbers); it keeps the work per segment bounded whatever a file holds.
constexpr unsigned MaxBezierDepth = 10;

/// The tolerance of the length tables when a track gives no usable one.
constexpr double DefaultBezierEpsLen = 0.00001;

/// `epsLen` when it is a positive finite number, else DefaultBezierEpsLen:
/// a tolerance that is no number, or none, would end the refinement at
/// once or never.
double usableEpsLen(double epsLen) noexcept;

/// Cumulative lengths of a quadratic (three control points) or cubic (four)
/// Bézier curve at the parameters k/16, k = 0..16. Each sixteenth is
/// measured as the mean of its chord and control polygon once the two
/// agree within `eps`, else as the sum of its halves, at most
/// MaxBezierDepth levels deep. `visits`, when given, counts the pieces
/// measured.
void buildBezierTable(const std::array<Vector3T<double>, 3>& q, double eps, std::vector<double>& table,
                      std::uint64_t* visits = nullptr);
void buildBezierTable(const std::array<Vector3T<double>, 4>& q, double eps, std::vector<double>& table,
                      std::uint64_t* visits = nullptr);

} // namespace Ko::Tesu::Kest
