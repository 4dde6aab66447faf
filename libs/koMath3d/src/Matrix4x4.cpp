/*
 * Builds, inverts and takes apart 4×4 matrices stored row by row, with the translation in m[3],
 * m[7] and m[11], and converts between their 3×3 rotation block and quaternions. Rotations start
 * from a default matrix and fill in that block; the vector-to-vector and Euler builders both rely
 * on makeRotation(). getEulerAngles() goes the opposite way and answers in radians, whereas the
 * builders take DegreeT angles.
 */
#include <koMath3d/Matrix4x4.h>

#include <algorithm>
#include <cmath>

namespace Ko {

namespace {

/// Determinant of the 3×3 matrix left when row `skipRow` and column `skipCol`
/// are removed from `m`.
template <class T>
T minor3(const T* m, int skipRow, int skipCol) {
    int r[3], c[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != skipRow) r[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != skipCol) c[n++] = i;
    auto a = [&](int i, int j) { return m[4 * r[i] + c[j]]; };
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

/// A unit vector perpendicular to v: the component of smallest magnitude
/// becomes 0, the other two are exchanged with one sign flipped.
template <class T>
Vector3T<T> perpendicular(const Vector3T<T>& v) {
    // For (3, 1, 2) this gives (2, 0, −3) before scaling, and 3·2 − 2·3 = 0. A zero vector would
    // raise ErrorBadNullVector; the callers pass unit columns.
    Vector3T<T> r;
    if (std::fabs(v.x) > std::fabs(v.y))
        r = std::fabs(v.y) > std::fabs(v.z) ? Vector3T<T>(v.y, -v.x, 0) : Vector3T<T>(v.z, 0, -v.x);
    else
        r = std::fabs(v.x) > std::fabs(v.z) ? Vector3T<T>(v.y, -v.x, 0) : Vector3T<T>(0, v.z, -v.y);
    r.normalize(T(1e-10));
    return r;
}

} // namespace

// For a rotation the trace is 4w² − 1, so a positive one means |w| > 1/2 and w can be divided by.
// Otherwise the largest diagonal element picks x, y or z, and s is four times that component. A
// half turn about z, diag(−1, −1, 1), has trace −1 and takes the last case: s = 4, z = 1, w = 0;
// the first case would have divided by 0.
template <class T>
QuaternionT<T>::QuaternionT(const Matrix4x4T<T>& mat) {
    auto m = [&](int r, int c) { return mat.m[4 * r + c]; };
    const T trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0) {
        const T s = T(2) * std::sqrt(trace + T(1));
        w = s / T(4);
        x = (m(2, 1) - m(1, 2)) / s;
        y = (m(0, 2) - m(2, 0)) / s;
        z = (m(1, 0) - m(0, 1)) / s;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const T s = T(2) * std::sqrt(T(1) + m(0, 0) - m(1, 1) - m(2, 2));
        w = (m(2, 1) - m(1, 2)) / s;
        x = s / T(4);
        y = (m(0, 1) + m(1, 0)) / s;
        z = (m(0, 2) + m(2, 0)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const T s = T(2) * std::sqrt(T(1) + m(1, 1) - m(0, 0) - m(2, 2));
        w = (m(0, 2) - m(2, 0)) / s;
        x = (m(0, 1) + m(1, 0)) / s;
        y = s / T(4);
        z = (m(1, 2) + m(2, 1)) / s;
    } else {
        const T s = T(2) * std::sqrt(T(1) + m(2, 2) - m(0, 0) - m(1, 1));
        w = (m(1, 0) - m(0, 1)) / s;
        x = (m(0, 2) + m(2, 0)) / s;
        y = (m(1, 2) + m(2, 1)) / s;
        z = s / T(4);
    }
}

// Expects a unit quaternion, as another length does not give a rotation. The translation and the
// last row keep their default values.
template <class T>
Matrix4x4T<T>::Matrix4x4T(const QuaternionT<T>& q) {
    const T w = q.w, x = q.x, y = q.y, z = q.z;
    m[0] = T(1) - T(2) * (y * y + z * z);
    m[1] = T(2) * (x * y - w * z);
    m[2] = T(2) * (x * z + w * y);
    m[4] = T(2) * (x * y + w * z);
    m[5] = T(1) - T(2) * (x * x + z * z);
    m[6] = T(2) * (y * z - w * x);
    m[8] = T(2) * (x * z - w * y);
    m[9] = T(2) * (y * z + w * x);
    m[10] = T(1) - T(2) * (x * x + y * y);
}

template <class T>
T Matrix4x4T<T>::getDeterminant() const {
    // The 2×2 determinants of the two lower rows, shared by the 3×3 minors d0 to d3 of the first
    // row.
    const T s0 = m[10] * m[15] - m[11] * m[14];
    const T s1 = m[9] * m[14] - m[10] * m[13];
    const T s2 = m[8] * m[15] - m[11] * m[12];
    const T s3 = m[8] * m[13] - m[9] * m[12];
    const T s4 = m[9] * m[15] - m[11] * m[13];
    const T s5 = m[8] * m[14] - m[10] * m[12];
    const T d0 = m[5] * s0 - m[6] * s4 + m[7] * s1;
    const T d1 = m[4] * s0 - m[6] * s2 + m[7] * s5;
    const T d2 = m[4] * s4 - m[5] * s2 + m[7] * s3;
    const T d3 = m[4] * s1 - m[5] * s5 + m[6] * s3;
    return m[0] * d0 - m[1] * d1 + m[2] * d2 - m[3] * d3;
}

template <class T>
Matrix4x4T<T> Matrix4x4T<T>::invert(T threshold) const {
    const T det = getDeterminant();
    if (threshold > std::fabs(det)) throw ErrorSingularMatrix();
    const T r = T(1) / det;
    Matrix4x4T res;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Row and column are swapped on purpose: the inverse is the transposed matrix of
            // cofactors divided by the determinant.
            const T c = minor3(m, j, i);
            res.m[4 * i + j] = ((i + j) & 1) ? c * -r : c * r;
        }
    return res;
}

template <class T>
Matrix4x4T<T> Matrix4x4T<T>::invertAff(T threshold) const {
    const T d =
        m[0] * (m[5] * m[10] - m[9] * m[6]) + m[1] * (m[6] * m[8] - m[4] * m[10]) + m[2] * (m[9] * m[4] - m[5] * m[8]);
    // A uniform scale s has determinant s³, so the threshold acts as a length and is cubed: 0.01
    // becomes 1e-6. The negated test below also raises for a NaN determinant.
    const T e = threshold * threshold * threshold;
    if (!(d > e || d < -e)) throw ErrorSingularMatrix();
    const T r = T(1) / d;
    Matrix4x4T res;
    res.m[0] = (m[5] * m[10] - m[9] * m[6]) * r;
    res.m[1] = (m[2] * m[9] - m[10] * m[1]) * r;
    res.m[2] = (m[6] * m[1] - m[2] * m[5]) * r;
    res.m[4] = (m[6] * m[8] - m[10] * m[4]) * r;
    res.m[5] = (m[10] * m[0] - m[2] * m[8]) * r;
    res.m[6] = (m[2] * m[4] - m[0] * m[6]) * r;
    res.m[8] = (m[9] * m[4] - m[8] * m[5]) * r;
    res.m[9] = (m[8] * m[1] - m[0] * m[9]) * r;
    res.m[10] = (m[0] * m[5] - m[4] * m[1]) * r;
    // The new translation is −A⁻¹·t, so the inverted block must be ready first. The last row of
    // the matrix is not read and is taken to be 0, 0, 0, 1.
    res.m[3] = -(res.m[0] * m[3] + res.m[1] * m[7] + res.m[2] * m[11]);
    res.m[7] = -(res.m[4] * m[3] + res.m[5] * m[7] + res.m[6] * m[11]);
    res.m[11] = -(res.m[8] * m[3] + res.m[9] * m[7] + res.m[10] * m[11]);
    return res;
}

template <class T>
Matrix4x4T<T> Matrix4x4T<T>::makeRotation(Vector3T<T> axis, DegreeT<T> angle) {
    // Raises ErrorBadNullVector for an axis shorter than 1e-10. The turn is right-handed: 90°
    // about z gives m[1] = −1 and m[4] = 1, taking x to y.
    axis.normalize(T(1e-10));
    const T a = angle.getRad();
    const T c = std::cos(a), s = std::sin(a), t = T(1) - c;
    const T x = axis.x, y = axis.y, z = axis.z;
    // The diagonal as u² + (1 − u²)·c: on its own axis exactly 1, where
    // c + u²(1 − c) may miss it by the last bit.
    Matrix4x4T r;
    r.m[0] = x * x + (T(1) - x * x) * c;
    r.m[1] = x * y * t - z * s;
    r.m[2] = x * z * t + y * s;
    r.m[4] = x * y * t + z * s;
    r.m[5] = y * y + (T(1) - y * y) * c;
    r.m[6] = y * z * t - x * s;
    r.m[8] = x * z * t - y * s;
    r.m[9] = y * z * t + x * s;
    r.m[10] = z * z + (T(1) - z * z) * c;
    return r;
}

template <class T>
Matrix4x4T<T> Matrix4x4T<T>::makeRotationTo(Vector3T<T> from, Vector3T<T> to, T threshold) {
    const T t2 = threshold * threshold;
    if (from.getSqrLength() < t2 || to.getSqrLength() < t2) return Matrix4x4T();
    from.normalize(threshold);
    to.normalize(threshold);
    Vector3T<T> axis = from % to;
    const T s = std::clamp(axis.getLength(), T(0), T(1));
    const T d = from * to;
    // asin is accurate near 0° and 180° but poor near 90°, and acos the other way round, so the
    // middle range is computed again with acos. asin stays within 90°, so a negative dot product
    // selects the obtuse angle.
    T angle = std::asin(s) * static_cast<T>(RadToDeg);
    if (d < 0) angle = T(180) - angle;
    if (angle > T(45) && angle < T(135)) angle = std::acos(std::clamp(d, T(-1), T(1))) * static_cast<T>(RadToDeg);
    // Parallel or opposite vectors have no usable cross product, so the coordinate axis least
    // aligned with `from` supplies one. From (1, 0, 0) to (−1, 0, 0), e is (0, 0, 1), the axis (0,
    // −1, 0) and the angle 180°.
    if (axis.getSqrLength() < t2) {
        const T ax = std::fabs(from.x), ay = std::fabs(from.y), az = std::fabs(from.z);
        Vector3T<T> e(0, 0, 1);
        if (!(az <= ax && az <= ay)) e = ay <= ax ? Vector3T<T>(0, 1, 0) : Vector3T<T>(1, 0, 0);
        axis = from % e;
        if (axis.getSqrLength() < t2) return Matrix4x4T();
    }
    return makeRotation(axis, DegreeT<T>(angle));
}

template <class T>
Matrix4x4T<T> Matrix4x4T<T>::makeEulerRot(std::int32_t order, DegreeT<T> a0, DegreeT<T> a1, DegreeT<T> a2) {
    auto unit = [](AxisId a) {
        Vector3T<T> v;
        v[a] = 1;
        return v;
    };
    // Grouped from the right and over the 3×3 blocks only: the poses built
    // from it depend on the last bit, and a NaN angle must not reach the
    // translation or the last row.
    return mulRot(makeRotation(unit(getEulerAxis0(order)), a0),
                  mulRot(makeRotation(unit(getEulerAxis1(order)), a1), makeRotation(unit(getEulerAxis2(order)), a2)));
}

template <class T>
Vector3T<T> Matrix4x4T<T>::getEulerAngles(AxisId a0, AxisId a1, AxisId a2) const {
    const T pi = static_cast<T>(Pi);
    auto c = [this](int r, int col) { return m[4 * r + col]; };
    // Tells whether the second axis breaks the cyclic order: X then Y gives i, j, k = 0, 1, 2,
    // while X then Z is odd and gives 0, 2, 1.
    const bool odd = (a0 + 1) % 3 != a1;
    const int i = a0;
    const int j = (a0 + 1 + odd) % 3;
    const int k = (a0 + 2 - odd) % 3;
    // A rotation has two sets of angles; moving the first angle by π selects the set where it ends
    // up in 0 to π after the final sign change. In the order X, Y, Z, a turn of −30° about X comes
    // back as 150° with half turns for the other two.
    auto towardsZero = [pi](T& r) { r = r > 0 ? r - pi : r + pi; };
    Vector3T<T> res;
    if (a0 == a2) {
        res.x = std::atan2(c(j, i), c(k, i));
        const T s2 = std::sqrt(c(j, i) * c(j, i) + c(k, i) * c(k, i));
        if ((odd && res.x < 0) || (!odd && res.x > 0)) {
            towardsZero(res.x);
            res.y = -std::atan2(s2, c(i, i));
        } else {
            res.y = std::atan2(s2, c(i, i));
        }
        const T s = std::sin(res.x), co = std::cos(res.x);
        res.z = std::atan2(co * c(j, k) - s * c(k, k), co * c(j, j) - s * c(k, j));
    } else {
        res.x = std::atan2(c(j, k), c(k, k));
        const T c2 = std::sqrt(c(i, i) * c(i, i) + c(i, j) * c(i, j));
        if ((odd && res.x < 0) || (!odd && res.x > 0)) {
            towardsZero(res.x);
            res.y = std::atan2(-c(i, k), -c2);
        } else {
            res.y = std::atan2(-c(i, k), c2);
        }
        // The last angle is measured with the first one undone, so this must follow the shift by
        // π.
        const T s = std::sin(res.x), co = std::cos(res.x);
        res.z = std::atan2(s * c(k, i) - co * c(j, i), co * c(j, j) - s * c(k, j));
    }
    if (!odd) res = -res;
    return res;
}

template <class T>
bool Matrix4x4T<T>::orthonormalize(Matrix4x4T& scale, T threshold) {
    // Tested first because the last row is overwritten below; the method answers true when the
    // matrix was not affine.
    const bool affine = isAffine(T(1e-6));
    Vector3T<T> c0 = getColumn(0), c1 = getColumn(1), c2 = getColumn(2);
    unsigned degenerate = 0;
    auto unit = [threshold, &degenerate](Vector3T<T>& c, unsigned bit) {
        T l = c.getLength();
        if (l >= -threshold && l <= threshold) {
            degenerate |= bit;
            // With the column set to 0, later projections onto it are 0 instead of following a
            // meaningless direction.
            c = Vector3T<T>();
            l = 0;
        } else {
            c /= l;
        }
        return l;
    };
    // Gram-Schmidt: a column loses its parts along the earlier ones before it is scaled to length
    // 1. The lengths and projections form the upper triangle of `scale`, so that the new block
    // times `scale` gives the old one.
    T l0 = unit(c0, 1);
    T p01 = c1 * c0;
    c1 -= c0 * p01;
    T l1 = unit(c1, 2);
    T p02 = c2 * c0;
    c2 -= c0 * p02;
    T p12 = c2 * c1;
    c2 -= c1 * p12;
    T l2 = unit(c2, 4);

    switch (degenerate) {
        case 0:
            // A mirrored basis is made right-handed by negating both factors, which leaves their
            // product unchanged. Columns (2, 0, 0), (1, 3, 0), (0, 0, −1) give the rotation
            // diag(−1, −1, 1) and l0, l1, l2 = −2, −3, −1 with p01 = −1.
            if ((c0 % c1) * c2 < 0) {
                c0 = -c0;
                c1 = -c1;
                c2 = -c2;
                l0 = -l0;
                l1 = -l1;
                l2 = -l2;
                p01 = -p01;
                p02 = -p02;
                p12 = -p12;
            }
            break;
        // Bits 1, 2 and 4 mark columns without a direction. They are rebuilt from the remaining
        // ones as a right-handed basis, while their length in `scale` stays 0.
        case 1: c0 = c1 % c2; break;
        case 2: c1 = c2 % c0; break;
        case 3:
            c0 = perpendicular(c2);
            c1 = c2 % c0;
            break;
        case 4: c2 = c0 % c1; break;
        case 5:
            c0 = perpendicular(c1);
            c2 = c0 % c1;
            break;
        case 6:
            c1 = perpendicular(c0);
            c2 = c0 % c1;
            break;
        default:
            c0 = {1, 0, 0};
            c1 = {0, 1, 0};
            c2 = {0, 0, 1};
            break;
    }
    setColumn(0, c0);
    setColumn(1, c1);
    setColumn(2, c2);
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
    scale = Matrix4x4T(l0, p01, p02, 0, 0, l1, p12, 0, 0, 0, l2, 0, 0, 0, 0, 1);
    return !affine;
}

// The member bodies above are compiled for these element types; using them with another type would
// fail to link.
template struct QuaternionT<float>;
template struct QuaternionT<double>;
template struct Matrix4x4T<float>;
template struct Matrix4x4T<double>;

} // namespace Ko
