// The relative frame of two placed prototypes and the way back to world
// coordinates, in single precision, as every narrow-phase test computes them.
#pragma once

#include <koMath3d/Matrix3x3.h>
#include <koMath3d/Vector.h>

#include <vector>

namespace Ko::Tesu::Sim::VCD::detail {

/// R = QAᵀ·QB: the columns are B's axes in A's frame.
inline Matrix3x3T<float> relativeRot(const Matrix3x3T<float>& qa, const Matrix3x3T<float>& qb) noexcept {
    Matrix3x3T<float> r;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j) r(i, j) = qa(0, i) * qb(0, j) + qa(1, i) * qb(1, j) + qa(2, i) * qb(2, j);
    return r;
}

/// T = QAᵀ·(tB − tA): B's origin in A's frame.
inline Vector3T<float> relativeTrans(const Matrix3x3T<float>& qa, const Vector3T<float>& ta,
                                     const Vector3T<float>& tb) noexcept {
    const Vector3T<float> d = tb - ta;
    Vector3T<float> t;
    for (unsigned i = 0; i < 3; ++i) t[i] = qa(0, i) * d.x + qa(1, i) * d.y + qa(2, i) * d.z;
    return t;
}

/// Appends q·p + t of every point, computed in float and then widened.
inline void appendPlaced(const Matrix3x3T<float>& q, const Vector3T<float>& t,
                         const std::vector<Vector3T<float>>& points, std::vector<Vector3T<double>>& out) {
    for (const Vector3T<float>& p : points) {
        const Vector3T<float> w = q * p + t;
        out.emplace_back(w.x, w.y, w.z);
    }
}

/// A corner from a vertex buffer, in float.
inline Vector3T<float> vec3f(const float* p) noexcept { return {p[0], p[1], p[2]}; }

} // namespace Ko::Tesu::Sim::VCD::detail
