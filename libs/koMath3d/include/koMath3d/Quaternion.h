// Rotation quaternions and their spherical interpolation.
#pragma once

#include <koMath3d/Error.h>
#include <koMath3d/Vector.h>

#include <cmath>

namespace Ko {

template <class T>
struct Matrix4x4T;

/// Quaternion w + x·i + y·j + z·k, scalar part first (also the order of its
/// clipboard form). A default quaternion is the identity rotation.
template <class T>
struct QuaternionT {
    T w = 1, x = 0, y = 0, z = 0;

    constexpr QuaternionT() = default;
    constexpr QuaternionT(T aW, T aX, T aY, T aZ) : w(aW), x(aX), y(aY), z(aZ) {}
    template <class U>
    constexpr explicit QuaternionT(const QuaternionT<U>& q)
        : w(static_cast<T>(q.w)), x(static_cast<T>(q.x)), y(static_cast<T>(q.y)), z(static_cast<T>(q.z)) {}
    /// The rotation of the upper-left 3×3 block of `m` (trace method; the
    /// block is taken to be a rotation).
    explicit QuaternionT(const Matrix4x4T<T>& m);

    QuaternionT operator-() const { return {-w, -x, -y, -z}; }
    QuaternionT operator+(const QuaternionT& q) const { return {w + q.w, x + q.x, y + q.y, z + q.z}; }
    QuaternionT operator-(const QuaternionT& q) const { return {w - q.w, x - q.x, y - q.y, z - q.z}; }
    QuaternionT operator*(T s) const { return {w * s, x * s, y * s, z * s}; }
    /// Hamilton product; like the matrix product, q1·q2 applies q2 first.
    QuaternionT operator*(const QuaternionT& q) const {
        return {w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w};
    }
    QuaternionT getConjugate() const { return {w, -x, -y, -z}; }

    T dot(const QuaternionT& q) const { return w * q.w + x * q.x + y * q.y + z * q.z; }
    T getLength() const { return std::sqrt(dot(*this)); }

    /// Divides all four components by the length; raises ErrorBadNullQuat
    /// (unchanged) when the length is below `threshold`.
    QuaternionT& normalize(T threshold) {
        const T l = getLength();
        if (threshold > l) throw ErrorBadNullQuat();
        w /= l;
        x /= l;
        y /= l;
        z /= l;
        return *this;
    }

    bool operator==(const QuaternionT& q) const { return w == q.w && x == q.x && y == q.y && z == q.z; }
    bool isIdentical(const QuaternionT& q) const {
        return detail::isIdentical(w, q.w) && detail::isIdentical(x, q.x) && detail::isIdentical(y, q.y) &&
               detail::isIdentical(z, q.z);
    }
};

/// Spherical interpolation from q0 to q1 along the shorter arc. Nearly equal
/// orientations (1 − cos angle not above `threshold`) blend linearly.
template <class T>
struct SlerpT {
    QuaternionT<T> q0, q1;
    T angle = 0;
    T sinAngle = 0;
    bool linear = true;

    SlerpT() = default;
    SlerpT(const QuaternionT<T>& from, const QuaternionT<T>& to, T threshold) : q0(from), q1(to) {
        q0.normalize(T(1e-10));
        q1.normalize(T(1e-10));
        T d = q0.dot(q1);
        if (d < 0) {
            q1 = -q1;
            d = -d;
        }
        if (threshold < T(1) - d) {
            angle = std::acos(d);
            sinAngle = std::sin(angle);
            linear = false;
        }
    }

    /// The blend at t in [0, 1]; not normalised.
    QuaternionT<T> operator()(T t) const {
        T a, b;
        if (linear) {
            a = T(1) - t;
            b = t;
        } else {
            a = std::sin((T(1) - t) * angle) / sinAngle;
            b = std::sin(t * angle) / sinAngle;
        }
        return q0 * a + q1 * b;
    }
};

static_assert(sizeof(QuaternionT<float>) == 16 && sizeof(QuaternionT<double>) == 32);

extern template struct QuaternionT<float>;
extern template struct QuaternionT<double>;

} // namespace Ko
