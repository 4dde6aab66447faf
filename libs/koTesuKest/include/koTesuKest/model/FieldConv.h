// Reading vectors, colours and matrices out of the model's real-list fields,
// and the visibility toggle of the 3-D editor.
//
// A field with too few values leaves the remaining components at the start
// value ((0, 0, 0), (0, 0, 0, 1) or the identity); surplus values are
// ignored. Matrices are 16 values row by row, acting on column vectors.
#pragma once

#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koUtil/Ptr.h>

#include <vector>

namespace Ko::Tesu::Kest {

class DataClass;

/// The identity matrix row by row: the default of every matrix field.
extern const double matIdentity[16];

Vector3T<double> getVec3(const Ko::Kest::MFieldReals& field);
Vector3T<float> getVec3F(const Ko::Kest::MFieldReals& field);
Vector4T<double> getVec4(const Ko::Kest::MFieldReals& field);
Vector4T<float> getVec4F(const Ko::Kest::MFieldReals& field);
Matrix4x4T<double> getMat(const Ko::Kest::MFieldReals& field);
Matrix4x4T<float> getMatF(const Ko::Kest::MFieldReals& field);

/// Flips "visible" of every body reached from the list: bodies and tracks
/// themselves, the bodies of structural objects and of all their
/// descendants, the bodies of projects. Each body flips once however often
/// it is reached. A refused write ends the run with its error.
void toggleVisibility(const std::vector<PtrT<DataClass>>& objects);

} // namespace Ko::Tesu::Kest
