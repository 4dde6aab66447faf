// Writing a point or a vector into a real-list field of the model: the
// whole field replaced at once, so that it signals one change.
#pragma once

#include <koKest/MFieldT.h>
#include <koMath3d/Vector.h>

namespace Ko::Tesu::Kest::GUI {

inline void writeVec3(Ko::Kest::MFieldReals& field, const Vector3T<double>& v) {
    const double values[3] = {v.x, v.y, v.z};
    field.replace(0, field.getNum(), 3, values);
}

} // namespace Ko::Tesu::Kest::GUI
