// 4×4 matrices: placements, rotations and projections.
//
// Sixteen values row by row: element (row r, column c) is value 4·r + c.
// Points and directions are column vectors multiplied from the right
// (p' = M·p): the upper-left 3×3 block is the rotation (its columns are the
// images of the axes), the translation is column 3 (values 3, 7, 11) and an
// affine matrix has the last row 0, 0, 0, 1. A·B applies B first. A default
// matrix is the identity.
#pragma once

#include <koMath3d/Degree.h>
#include <koMath3d/Error.h>
#include <koMath3d/EulerAngle.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>

#include <cmath>
#include <cstdint>

namespace Ko {

template <class T>
struct Matrix4x4T {
    T m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr Matrix4x4T() = default;
    constexpr Matrix4x4T(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8, T m9, T m10, T m11, T m12, T m13, T m14,
                         T m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
    /// Element-by-element conversion from the other precision.
    template <class U>
    constexpr explicit Matrix4x4T(const Matrix4x4T<U>& o) {
        for (int i = 0; i < 16; ++i) m[i] = static_cast<T>(o.m[i]);
    }
    /// The rotation of a quaternion (not normalised first); no translation.
    explicit Matrix4x4T(const QuaternionT<T>& q);

    static constexpr Matrix4x4T identity() { return Matrix4x4T(); }
    static Matrix4x4T makeTranslation(const Vector3T<T>& t) {
        Matrix4x4T r;
        r.setTranslation(t);
        return r;
    }

    T& operator[](unsigned i) { return m[i]; }
    const T& operator[](unsigned i) const { return m[i]; }
    T& operator()(unsigned r, unsigned c) { return m[4 * r + c]; }
    const T& operator()(unsigned r, unsigned c) const { return m[4 * r + c]; }

    Vector3T<T> getTranslation() const { return {m[3], m[7], m[11]}; }
    void setTranslation(const Vector3T<T>& t) {
        m[3] = t.x;
        m[7] = t.y;
        m[11] = t.z;
    }
    Vector3T<T> getColumn(unsigned c) const { return {m[c], m[4 + c], m[8 + c]}; }
    void setColumn(unsigned c, const Vector3T<T>& v) {
        m[c] = v.x;
        m[4 + c] = v.y;
        m[8 + c] = v.z;
    }

    /// Full product; element (i, j) = ((a(i,0)·b(0,j) + a(i,1)·b(1,j)) + a(i,2)·b(2,j)) + a(i,3)·b(3,j).
    Matrix4x4T operator*(const Matrix4x4T& b) const {
        Matrix4x4T r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = m[4 * i] * b.m[j] + m[4 * i + 1] * b.m[4 + j] + m[4 * i + 2] * b.m[8 + j] +
                                 m[4 * i + 3] * b.m[12 + j];
        return r;
    }
    Matrix4x4T& operator*=(const Matrix4x4T& b) { return *this = *this * b; }
    /// The full 4×4 matrix times a homogeneous column vector.
    Vector4T<T> operator*(const Vector4T<T>& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w, m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
    }

    /// A·B of two affine matrices: the last rows are taken as 0, 0, 0, 1.
    static Matrix4x4T mulAff(const Matrix4x4T& a, const Matrix4x4T& b) {
        Matrix4x4T r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j];
            r.m[4 * i + 3] += a.m[4 * i + 3];
        }
        return r;
    }
    /// Product of the 3×3 blocks; zero translation, last row 0, 0, 0, 1.
    static Matrix4x4T mulRot(const Matrix4x4T& a, const Matrix4x4T& b) {
        Matrix4x4T r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j];
        return r;
    }

    /// The 3×3 block times the direction.
    Vector3T<T> transformAffDir(const Vector3T<T>& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                m[8] * v.x + m[9] * v.y + m[10] * v.z};
    }
    /// The 3×3 block times the point plus the translation (no division).
    Vector3T<T> transformAffPos(const Vector3T<T>& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
    }
    /// Projective transform of the point: the first three rows applied to
    /// (x, y, z, 1) divided by w = row 3 · (x, y, z, 1). Raises ErrorBadMatrix
    /// when |w| is not above `threshold`.
    Vector3T<T> transformPos(const Vector3T<T>& v, T threshold) const {
        const T w = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15];
        if (!(std::fabs(w) > threshold)) throw ErrorBadMatrix();
        return transformAffPos(v) / w;
    }

    /// Values 12..14 within ±threshold of 0 and value 15 within ±threshold of 1.
    bool isAffine(T threshold) const {
        return std::fabs(m[12]) <= threshold && std::fabs(m[13]) <= threshold && std::fabs(m[14]) <= threshold &&
               std::fabs(m[15] - T(1)) <= threshold;
    }

    Matrix4x4T getTransposed() const {
        Matrix4x4T r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[4 * i + j] = m[4 * j + i];
        return r;
    }

    /// Laplace expansion along the first row.
    T getDeterminant() const;
    /// Inverse by cofactors; raises ErrorSingularMatrix when threshold > |det|
    /// (a NaN determinant passes and gives NaN elements).
    Matrix4x4T invert(T threshold) const;
    /// Inverse of an affine matrix (its last row is not read): the 3×3 block
    /// by cofactors, raising ErrorSingularMatrix when its determinant lies in
    /// [−threshold³, threshold³] or is NaN; translation −(inverse block)·t.
    Matrix4x4T invertAff(T threshold) const;
    /// Inverse of a rotation-plus-translation matrix, without any test.
    Matrix4x4T invertTR() const {
        Matrix4x4T r;
        r.m[0] = m[0];
        r.m[1] = m[4];
        r.m[2] = m[8];
        r.m[4] = m[1];
        r.m[5] = m[5];
        r.m[6] = m[9];
        r.m[8] = m[2];
        r.m[9] = m[6];
        r.m[10] = m[10];
        r.m[3] = -(m[0] * m[3] + m[4] * m[7] + m[8] * m[11]);
        r.m[7] = -(m[1] * m[3] + m[5] * m[7] + m[9] * m[11]);
        r.m[11] = -(m[2] * m[3] + m[6] * m[7] + m[10] * m[11]);
        return r;
    }

    /// Right-handed rotation about `axis` (normalised with threshold 1e-10,
    /// ErrorBadNullVector when shorter); no translation.
    static Matrix4x4T makeRotation(Vector3T<T> axis, DegreeT<T> angle);
    /// Short name of makeRotation(axis, angle), used by the matrix views.
    static Matrix4x4T makeRot(const Vector3T<T>& axis, DegreeT<T> angle) { return makeRotation(axis, angle); }
    /// The rotation that turns the direction `from` onto `to` (identity when
    /// either is shorter than `threshold`).
    static Matrix4x4T makeRotationTo(Vector3T<T> from, Vector3T<T> to, T threshold);
    static Matrix4x4T makeRotation(const Vector3T<T>& from, const Vector3T<T>& to, T threshold) {
        return makeRotationTo(from, to, threshold);
    }
    /// R(A0, α0)·(R(A1, α1)·R(A2, α2)) about the axes of the order code (any
    /// code from 0 to 26), both products over the 3×3 blocks (mulRot): zero
    /// translation and last row 0, 0, 0, 1 whatever the angles.
    static Matrix4x4T makeEulerRot(std::int32_t order, DegreeT<T> a0, DegreeT<T> a1, DegreeT<T> a2);

    /// Angles r0, r1, r2 in radians with R(a0, r0)·R(a1, r1)·R(a2, r2) equal
    /// to the rotation block.
    Vector3T<T> getEulerAngles(AxisId a0, AxisId a1, AxisId a2) const;
    /// The same with plain axis numbers (each 0 to 2), as taken from an
    /// order code: code mod 3, (code / 3) mod 3, code / 9.
    Vector3T<T> getEulerAngles(std::int32_t a0, std::int32_t a1, std::int32_t a2) const {
        return getEulerAngles(AxisId(a0), AxisId(a1), AxisId(a2));
    }
    Vector3T<T> getEulerAngles(std::int32_t order) const {
        return getEulerAngles(getEulerAxis0(order), getEulerAxis1(order), getEulerAxis2(order));
    }

    /// The quaternion of the rotation block.
    QuaternionT<T> getQuat() const { return QuaternionT<T>(*this); }

    /// Splits the 3×3 block into a right-handed orthonormal block (kept here,
    /// translation kept, last row set to 0, 0, 0, 1) and the upper-triangular
    /// factor `scale`. Columns shorter than `threshold` are rebuilt from the
    /// others. Returns true when the last row was not affine (within 1e-6).
    bool orthonormalize(Matrix4x4T& scale, T threshold);

    bool operator==(const Matrix4x4T& o) const {
        for (int i = 0; i < 16; ++i)
            if (!(m[i] == o.m[i])) return false;
        return true;
    }
    bool isIdentical(const Matrix4x4T& o) const {
        for (int i = 0; i < 16; ++i)
            if (!detail::isIdentical(m[i], o.m[i])) return false;
        return true;
    }
    /// Every element difference within [−tolerance, tolerance].
    bool isEqual(const Matrix4x4T& o, T tolerance) const {
        for (int i = 0; i < 16; ++i) {
            const T d = m[i] - o.m[i];
            if (!(d >= -tolerance && d <= tolerance)) return false;
        }
        return true;
    }
};

static_assert(sizeof(Matrix4x4T<float>) == 64 && sizeof(Matrix4x4T<double>) == 128);

extern template struct Matrix4x4T<float>;
extern template struct Matrix4x4T<double>;

} // namespace Ko
