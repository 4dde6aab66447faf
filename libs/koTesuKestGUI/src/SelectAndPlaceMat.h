// Matrices of coordinate systems as the select-and-place tool reads and
// writes them.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldConv.h>

namespace Ko::Tesu::Kest::GUI {

/// The world matrix held in `mat`.
inline Matrix4x4T<double> getCSMat(const CoordSys& cs) { return Kest::getMat(cs.mat); }

/// All 16 values of `mat` in one replace, so its change signals fire once.
inline void setCSMat(CoordSys& cs, const Matrix4x4T<double>& m) { cs.mat.set(16, m.m); }

} // namespace Ko::Tesu::Kest::GUI
