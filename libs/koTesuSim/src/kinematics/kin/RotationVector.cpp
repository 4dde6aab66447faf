// The rotation vector through the unit quaternion of the rotation and its
// angle-axis form.
#include "kinematics/kin/RotationVector.h"

#include <Eigen/Geometry>

namespace Ko::Tesu::Sim::detail {

void rotationVector(const Matrix4x4T<double>& m, double* out) {
    // Fixed-size Eigen types stay local: they need an alignment that
    // members of our classes do not promise.
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m(unsigned(i), unsigned(j));
    const Eigen::AngleAxisd aa{Eigen::Quaterniond(r)};
    // No rotation gives the axis (1, 0, 0) at angle 0: the zero vector.
    const Eigen::Vector3d v = aa.axis() * aa.angle();
    for (int i = 0; i < 3; ++i) out[i] = v[i];
}

} // namespace Ko::Tesu::Sim::detail
