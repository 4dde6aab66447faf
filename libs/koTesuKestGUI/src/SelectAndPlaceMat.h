// Matrices of coordinate systems as the select-and-place tool reads and
// writes them.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/kinematics/CoordSys.h>

#include <algorithm>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

/// The matrix of 16 values in row order (identity for any other count).
inline Matrix4x4T<double> toMat(const std::vector<double>& values) {
    Matrix4x4T<double> m;
    if (values.size() == 16) std::copy(values.begin(), values.end(), m.m);
    return m;
}

/// The world matrix held in `mat`.
inline Matrix4x4T<double> getCSMat(const CoordSys& cs) { return toMat(cs.mat.get()); }

/// All 16 values of `mat` in one replace, so its change signals fire once.
inline void setCSMat(CoordSys& cs, const Matrix4x4T<double>& m) { cs.mat.set(16, m.m); }

} // namespace Ko::Tesu::Kest::GUI
