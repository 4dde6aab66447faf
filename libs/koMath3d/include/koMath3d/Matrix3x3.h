// 3×3 matrices: the rotation part of a pose in the collision tests.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

namespace Ko {

/// Nine values row by row, element (r, c) at 3·r + c; the default is the
/// identity. Column vectors are multiplied from the right.
template <class T>
struct Matrix3x3T {
    T m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    constexpr Matrix3x3T() = default;
    constexpr Matrix3x3T(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}
    /// The upper-left block of a 4×4 matrix, element by element.
    template <class U>
    explicit Matrix3x3T(const Matrix4x4T<U>& o) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[3 * r + c] = static_cast<T>(o.m[4 * r + c]);
    }

    T& operator()(unsigned r, unsigned c) { return m[3 * r + c]; }
    const T& operator()(unsigned r, unsigned c) const { return m[3 * r + c]; }
    T& operator[](unsigned i) { return m[i]; }
    const T& operator[](unsigned i) const { return m[i]; }

    Matrix3x3T operator*(const Matrix3x3T& b) const {
        Matrix3x3T r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = m[3 * i] * b.m[j] + m[3 * i + 1] * b.m[3 + j] + m[3 * i + 2] * b.m[6 + j];
        return r;
    }
    Vector3T<T> operator*(const Vector3T<T>& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    Matrix3x3T getTransposed() const { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

    bool operator==(const Matrix3x3T& o) const {
        for (int i = 0; i < 9; ++i)
            if (!(m[i] == o.m[i])) return false;
        return true;
    }
};

} // namespace Ko
