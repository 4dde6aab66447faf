// Fixed-size vectors of two, three and four components.
//
// Plain values without heap memory; the components are stored back to back
// in the order x, y, z, w, so an array of vectors is an array of numbers (the
// float forms go to OpenGL as they are). A default vector is zero.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Ko {

namespace detail {
/// Raises Ko::ErrorBadNullVector (<koMath3d/Error.h>). Out of line, so that the
/// vectors need none of the error classes.
[[noreturn]] void throwBadNullVector();

/// Same value and same sign bit; +0 and -0 differ, NaN is never identical.
template <class T>
inline bool isIdentical(T a, T b) {
    return a == b && std::signbit(a) == std::signbit(b);
}
} // namespace detail

// The pattern for all three vector types: operators return new values, compound forms change the
// vector in place, and `*` between two vectors is the dot product, not a product by component.
template <class T>
struct Vector2T {
    T x = 0, y = 0;

    constexpr Vector2T() = default;
    // Not explicit, so that the operators below can return a braced list such as {x + v.x, y +
    // v.y}.
    constexpr Vector2T(T aX, T aY) : x(aX), y(aY) {}
    template <class U>
    constexpr explicit Vector2T(const Vector2T<U>& v) : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)) {}

    T& operator[](unsigned i) { return i == 0 ? x : y; }
    const T& operator[](unsigned i) const { return i == 0 ? x : y; }

    Vector2T operator-() const { return {-x, -y}; }
    Vector2T operator+(const Vector2T& v) const { return {x + v.x, y + v.y}; }
    Vector2T operator-(const Vector2T& v) const { return {x - v.x, y - v.y}; }
    Vector2T operator*(T s) const { return {x * s, y * s}; }
    Vector2T operator/(T s) const { return {x / s, y / s}; }
    Vector2T& operator+=(const Vector2T& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2T& operator-=(const Vector2T& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // `s` is a copy, so v *= v.x scales both components by the old x.
    Vector2T& operator*=(T s) {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2T& operator/=(T s) {
        x /= s;
        y /= s;
        return *this;
    }

    T operator*(const Vector2T& v) const { return x * v.x + y * v.y; } //!< dot product
    T dot(const Vector2T& v) const { return *this * v; }
    // Squares can leave the range of T before the length does: in float arithmetic a component of
    // 1e20 gives infinity and one of 1e-23 gives 0.
    T getSqrLength() const { return x * x + y * y; }
    T getLength() const { return std::sqrt(getSqrLength()); }

    /// Divides by the length; raises ErrorBadNullVector (vector unchanged)
    /// when the length is below `threshold`.
    Vector2T& normalize(T threshold) {
        if (!tryNormalize(threshold)) detail::throwBadNullVector();
        return *this;
    }
    /// As normalize(), but answers false instead of raising.
    bool tryNormalize(T threshold) {
        // With a threshold of 1e-10, (3, 4) has length 5 and becomes (0.6, 0.8). The threshold
        // must be above 0 to keep a zero vector out, since 0 > 0 is false.
        const T l = getLength();
        if (threshold > l) return false;
        x /= l;
        y /= l;
        return true;
    }

    // Exact comparison without a tolerance: +0 equals −0, and a vector holding NaN is unequal even
    // to itself.
    bool operator==(const Vector2T& v) const { return x == v.x && y == v.y; }
    bool isIdentical(const Vector2T& v) const { return detail::isIdentical(x, v.x) && detail::isIdentical(y, v.y); }
};

// Two of these and a Vector2T<float> make up the 32-byte Vertex3N3T2 (12 + 12 + 8), so an added
// member breaks its size assertion as well as the ones below.
template <class T>
struct Vector3T {
    T x = 0, y = 0, z = 0;

    constexpr Vector3T() = default;
    constexpr Vector3T(T aX, T aY, T aZ) : x(aX), y(aY), z(aZ) {}
    template <class U>
    constexpr explicit Vector3T(const Vector3T<U>& v)
        : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)) {}

    // An index above 1 gives z. The Euler code passes an axis number here to set one component of
    // a unit vector.
    T& operator[](unsigned i) { return i == 0 ? x : i == 1 ? y : z; }
    const T& operator[](unsigned i) const { return i == 0 ? x : i == 1 ? y : z; }

    Vector3T operator-() const { return {-x, -y, -z}; }
    Vector3T operator+(const Vector3T& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vector3T operator-(const Vector3T& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vector3T operator*(T s) const { return {x * s, y * s, z * s}; }
    Vector3T operator/(T s) const { return {x / s, y / s, z / s}; }
    Vector3T& operator+=(const Vector3T& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3T& operator-=(const Vector3T& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3T& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3T& operator/=(T s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    /// Dot product, summed as (x·x + y·y) + z·z.
    T operator*(const Vector3T& v) const { return x * v.x + y * v.y + z * v.z; }
    T dot(const Vector3T& v) const { return *this * v; }
    /// Cross product.
    Vector3T operator%(const Vector3T& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
    // `%` binds as tightly as `*`, from left to right: a % b * c means (a % b)·c, while c * a % b
    // does not compile, because c * a is already a number. Swapping the operands changes the sign
    // of the cross product.
    Vector3T cross(const Vector3T& v) const { return *this % v; }
    T getSqrLength() const { return x * x + y * y + z * z; }
    T getLength() const { return std::sqrt(getSqrLength()); }

    /// Divides by the length; raises ErrorBadNullVector (vector unchanged)
    /// when the length is below `threshold` (a length equal to it passes).
    Vector3T& normalize(T threshold) {
        if (!tryNormalize(threshold)) detail::throwBadNullVector();
        return *this;
    }
    /// As normalize(), but answers false instead of raising.
    bool tryNormalize(T threshold) {
        const T l = getLength();
        if (threshold > l) return false;
        x /= l;
        y /= l;
        z /= l;
        return true;
    }

    bool operator==(const Vector3T& v) const { return x == v.x && y == v.y && z == v.z; }
    // Tells v and -(-v) the same but 0 and -0 apart: unary minus turns a zero component into −0,
    // which == accepts and this rejects.
    bool isIdentical(const Vector3T& v) const {
        return detail::isIdentical(x, v.x) && detail::isIdentical(y, v.y) && detail::isIdentical(z, v.z);
    }
};

// w is an ordinary fourth component here: it takes part in the dot product, the length and the
// comparisons, and no method divides by it.
template <class T>
struct Vector4T {
    T x = 0, y = 0, z = 0, w = 0;

    constexpr Vector4T() = default;
    constexpr Vector4T(T aX, T aY, T aZ, T aW) : x(aX), y(aY), z(aZ), w(aW) {}
    constexpr Vector4T(const Vector3T<T>& v, T aW) : x(v.x), y(v.y), z(v.z), w(aW) {}
    template <class U>
    constexpr explicit Vector4T(const Vector4T<U>& v)
        : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)), w(static_cast<T>(v.w)) {}

    T& operator[](unsigned i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    const T& operator[](unsigned i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    Vector4T operator-() const { return {-x, -y, -z, -w}; }
    Vector4T operator+(const Vector4T& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    Vector4T operator-(const Vector4T& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    Vector4T operator*(T s) const { return {x * s, y * s, z * s, w * s}; }
    Vector4T operator/(T s) const { return {x / s, y / s, z / s, w / s}; }
    Vector4T& operator+=(const Vector4T& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    Vector4T& operator-=(const Vector4T& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    Vector4T& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    Vector4T& operator/=(T s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }

    T operator*(const Vector4T& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    T dot(const Vector4T& v) const { return *this * v; }
    T getSqrLength() const { return x * x + y * y + z * z + w * w; }
    T getLength() const { return std::sqrt(getSqrLength()); }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
    Vector3T<T> xyz() const { return {x, y, z}; }

    Vector4T& normalize(T threshold) {
        if (!tryNormalize(threshold)) detail::throwBadNullVector();
        return *this;
    }
    bool tryNormalize(T threshold) {
        // The length includes w, so (0, 3, 0, 4) becomes (0, 0.6, 0, 0.8), and the xyz part need
        // not have length 1 afterwards.
        const T l = getLength();
        if (threshold > l) return false;
        x /= l;
        y /= l;
        z /= l;
        w /= l;
        return true;
    }

    bool operator==(const Vector4T& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool isIdentical(const Vector4T& v) const {
        return detail::isIdentical(x, v.x) && detail::isIdentical(y, v.y) && detail::isIdentical(z, v.z) &&
               detail::isIdentical(w, v.w);
    }
};

// These forms allow the number on the left. T is deduced from both operands, so for a float vector
// 2.0f * v compiles and 2 * v does not; v * 2 works because the member takes T from the vector
// alone.
template <class T>
inline Vector2T<T> operator*(T s, const Vector2T<T>& v) {
    return v * s;
}
template <class T>
inline Vector3T<T> operator*(T s, const Vector3T<T>& v) {
    return v * s;
}
template <class T>
inline Vector4T<T> operator*(T s, const Vector4T<T>& v) {
    return v * s;
}

// Padding would shift the numbers in an array of vectors, so the sizes are pinned: 3 · 4 = 12 and
// 3 · 8 = 24 bytes for Vector3T.
static_assert(sizeof(Vector2T<float>) == 8 && sizeof(Vector2T<double>) == 16);
static_assert(sizeof(Vector3T<float>) == 12 && sizeof(Vector3T<double>) == 24);
static_assert(sizeof(Vector4T<float>) == 16 && sizeof(Vector4T<double>) == 32);
// Allows copying as raw bytes with memcpy; a copy constructor or destructor written by hand would
// break it.
static_assert(std::is_trivially_copyable_v<Vector3T<double>>);

} // namespace Ko
