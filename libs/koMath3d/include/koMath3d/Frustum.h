// Pick frusta of the 3-D views.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>

#include <cstdint>

namespace Ko {

/// Perspective frustum: the extent left..right, bottom..top at the near
/// distance, near and far distances along −z of its frame, and the matrix
/// that places that frame in the world. Its six planes (left, right, bottom,
/// top, near, far; unit normals pointing out) are computed when first needed
/// and cached; `stale` has one bit per plane still to compute.
template <class T>
struct FrustumT {
    enum Plane { Left, Right, Bottom, Top, Near, Far };
    enum ClipResult { Outside = 0, Clipped = 1, Inside = 2 };

    T left = -1, right = 1, bottom = -1, top = 1, znear = 1, zfar = 2;
    Matrix4x4T<T> mat;

    FrustumT() = default;
    FrustumT(T aLeft, T aRight, T aBottom, T aTop, T aZnear, T aZfar, const Matrix4x4T<T>& aMat)
        : left(aLeft), right(aRight), bottom(aBottom), top(aTop), znear(aZnear), zfar(aZfar), mat(aMat) {}
    /// The part of `f` between the fractions x0..x1, y0..y1, z0..z1 of its
    /// extents (0, 1, 0, 1, 0, 1 is the whole of it).
    FrustumT(const FrustumT& f, T x0, T x1, T y0, T y1, T z0, T z1)
        : left(lerp(f.left, f.right, x0)),
          right(lerp(f.left, f.right, x1)),
          bottom(lerp(f.bottom, f.top, y0)),
          top(lerp(f.bottom, f.top, y1)),
          znear(lerp(f.znear, f.zfar, z0)),
          zfar(lerp(f.znear, f.zfar, z1)),
          mat(f.mat) {}
    FrustumT(const FrustumT& f) : FrustumT(f, 0, 1, 0, 1, 0, 1) {}
    FrustumT& operator=(const FrustumT& f) {
        left = f.left;
        right = f.right;
        bottom = f.bottom;
        top = f.top;
        znear = f.znear;
        zfar = f.zfar;
        mat = f.mat;
        stale_ = 63;
        return *this;
    }

    /// Places the frustum by `m` after its own matrix (mat = m·mat).
    void transform(const Matrix4x4T<T>& m) {
        mat = m * mat;
        stale_ = 63;
    }
    void setFar(T f) {
        zfar = f;
        stale_ = 63;
    }
    std::uint32_t getStaleMask() const { return stale_; }

    /// The plane, computed first when stale; raises ErrorBadMatrix or
    /// ErrorBadNullVector for a degenerate frustum.
    const PlaneT<T>& getPlane(Plane i) {
        if (stale_ & (1u << i)) computePlane(i);
        return planes_[i];
    }

    /// Inside or on all six planes.
    bool isInside(const Vector3T<T>& p) {
        for (int i = 0; i < 6; ++i)
            if (getPlane(Plane(i)).getDistance(p) > 0) return false;
        return true;
    }

    /// Cuts the segment to the part inside the frustum; tells whether it was
    /// outside (left unchanged), clipped or wholly inside.
    ClipResult clip(Segment3T<T>& seg, T tolerance = T(1e-10)) {
        Segment3T<T> s = seg;
        bool clipped = false;
        for (int i = 0; i < 6; ++i) {
            const PlaneT<T>& pl = getPlane(Plane(i));
            const T d0 = pl.getDistance(s.p0), d1 = pl.getDistance(s.p1);
            if (d0 > 0 && d1 > 0) return Outside;
            if (d0 <= 0 && d1 <= 0) continue;
            T t;
            if (!s.isectPlane(pl, t, tolerance)) {
                if (d0 > 0 || d1 > 0) return Outside;
                continue;
            }
            if (t < -tolerance || t > T(1) + tolerance) continue;
            t = t < 0 ? T(0) : t > 1 ? T(1) : t;
            const Vector3T<T> x = s.getPoint(t);
            if (d0 > 0)
                s.p0 = x;
            else
                s.p1 = x;
            clipped = true;
        }
        seg = s;
        return clipped ? Clipped : Inside;
    }

private:
    static T lerp(T a, T b, T f) { return (T(1) - f) * a + f * b; }

    /// Corner (sx, sy) ∈ {0, 1}² at the near (far = false) or far distance,
    /// in world coordinates.
    Vector3T<T> corner(int sx, int sy, bool far) const {
        const T k = far ? zfar / znear : T(1);
        const Vector3T<T> c((sx ? right : left) * k, (sy ? top : bottom) * k, far ? -zfar : -znear);
        return mat.transformPos(c, T(1e-10));
    }

    void computePlane(Plane i) {
        Vector3T<T> a, b, c;
        switch (i) {
            case Left:
                a = corner(0, 0, false);
                b = corner(0, 1, false);
                c = corner(0, 0, true);
                break;
            case Right:
                a = corner(1, 0, false);
                b = corner(1, 1, false);
                c = corner(1, 0, true);
                break;
            case Bottom:
                a = corner(0, 0, false);
                b = corner(1, 0, false);
                c = corner(0, 0, true);
                break;
            case Top:
                a = corner(0, 1, false);
                b = corner(1, 1, false);
                c = corner(0, 1, true);
                break;
            case Near:
                a = corner(0, 0, false);
                b = corner(1, 0, false);
                c = corner(0, 1, false);
                break;
            case Far:
                a = corner(0, 0, true);
                b = corner(1, 0, true);
                c = corner(0, 1, true);
                break;
        }
        Vector3T<T> n = (b - a) % (c - a);
        n.normalize(T(1e-10));
        // Orient the normal away from a point inside the frustum.
        const T s = (znear + zfar) / (T(2) * znear);
        const Vector3T<T> inside =
            mat.transformPos({(left + right) / T(2) * s, (bottom + top) / T(2) * s, -(znear + zfar) / T(2)}, T(1e-10));
        if (n * (inside - a) > 0) n = -n;
        planes_[i] = {n, n * a};
        stale_ &= ~(1u << i);
    }

    PlaneT<T> planes_[6];
    std::uint32_t stale_ = 63;
};

/// Pulls the far distance of the frustum in to the depth of `point`, its
/// distance along the viewing direction (−z of the frustum's frame) from the
/// frame's origin, unless the point lies farther; the planes are computed
/// anew.
template <class T>
void clip(FrustumT<T>& frustum, const Vector3T<T>& point) {
    const Vector3T<T> eye = frustum.mat.getTranslation();
    const T depth = -((point - eye) * frustum.mat.getColumn(2));
    if (depth > frustum.zfar) return;
    frustum.setFar(depth);
}

/// As above, then ends the segment where it crosses the far plane, when it
/// does within [−1e-10, 1 + 1e-10] of its parameter (clamped to [0, 1]).
template <class T>
void clip(Segment3T<T>& seg, FrustumT<T>& frustum, const Vector3T<T>& point) {
    clip(frustum, point);
    const T tolerance = T(1e-10);
    T t;
    if (!seg.isectPlane(frustum.getPlane(FrustumT<T>::Far), t, tolerance)) return;
    if (!(t >= -tolerance && t <= T(1) + tolerance)) return;
    seg.p1 = seg.getPoint(t < 0 ? T(0) : t > 1 ? T(1) : t);
}

} // namespace Ko
