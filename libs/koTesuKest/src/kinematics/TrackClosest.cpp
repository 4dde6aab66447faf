#include <koTesuKest/kinematics/TrackClosest.h>

#include <koMath3d/Angle.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koUtil/Numeric.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest {

namespace {

using CVec = Vector3T<double>;

CVec bezier3At(const CVec& p0, const CVec& p1, const CVec& p2, const CVec& p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

/// The first and second derivative of the cubic Bézier curve at `t`.
void bezier3Derivs(const CVec& p0, const CVec& p1, const CVec& p2, const CVec& p3, double t, CVec& d1, CVec& d2) {
    const double u = 1 - t;
    d1 = ((p1 - p0) * (u * u) + (p2 - p1) * (2 * u * t) + (p3 - p2) * (t * t)) * 3;
    d2 = ((p2 - p1 * 2 + p0) * u + (p3 - p2 * 2 + p1) * t) * 6;
}

} // namespace

unsigned solvePolynomial(const double (&c)[5], double eps, double (&roots)[3]) {
    if (std::fabs(c[4]) > eps) return 0;
    if (std::fabs(c[3]) <= eps) {
        if (std::fabs(c[2]) <= eps) {
            if (std::fabs(c[1]) <= eps) return 0;
            roots[0] = -c[0] / c[1];
            return 1;
        }
        const double d = c[1] * c[1] - 4 * c[2] * c[0];
        if (d < -eps * eps) return 0;
        if (d < eps * eps) {
            roots[0] = -c[1] / (2 * c[2]);
            return 1;
        }
        const double q = -(c[1] + (c[1] < 0 ? -1.0 : 1.0) * std::sqrt(d)) / 2;
        roots[0] = q / c[2];
        roots[1] = c[0] / q;
        return 2;
    }
    // u³ + a·u² + b·u + k, depressed by u = x − a/3 to x³ + p·x + r.
    const double a = c[2] / c[3], b = c[1] / c[3], k = c[0] / c[3];
    const double shift = a / 3;
    const double p = b - a * a / 3;
    const double r = 2 * a * a * a / 27 - a * b / 3 + k;
    const double disc = (p / 3) * (p / 3) * (p / 3) + (r / 2) * (r / 2);
    if (disc > eps) {
        const double s = std::sqrt(disc);
        roots[0] = std::cbrt(s - r / 2) + std::cbrt(-r / 2 - s) - shift;
        return 1;
    }
    if (disc > -eps) {
        if (std::fabs(p) < eps) {
            roots[0] = -shift;
            return 1;
        }
        roots[0] = 3 * r / p - shift;
        roots[1] = -3 * r / (2 * p) - shift;
        return 2;
    }
    // Rounding can push the cosine just past ±1 when |p| is large; the root
    // would then be no number and a farther candidate would win.
    const double phi = std::acos(std::clamp((3 * r / (2 * p)) * std::sqrt(-3 / p), -1.0, 1.0));
    const double m = 2 * std::sqrt(-p / 3);
    roots[0] = m * std::cos(phi / 3) - shift;
    roots[1] = m * std::cos((phi - 2 * Ko::Pi) / 3) - shift;
    roots[2] = m * std::cos((phi - 4 * Ko::Pi) / 3) - shift;
    return 3;
}

double angleBetween(const Vector3T<double>& v, const Vector3T<double>& w, double eps) {
    return getAngle(v, w, eps) * Ko::RadToDeg;
}

double closestOnLine(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1) {
    const CVec d = p1 - p0;
    const double dd = d.getSqrLength();
    const double t = dd > 1e-20 ? ((q - p0) * d) / dd : 0.0;
    return std::clamp(t, 0.0, 1.0);
}

double closestOnHelix(const Vector3T<double>& q, const Vector3T<double>& start, const Vector3T<double>& center,
                      const Vector3T<double>& axis, double angle, double height, double eps) {
    CVec a = axis;
    a.normalize(eps);
    // The axis point level with the start: rises are measured from there,
    // wherever along the axis `center` lies.
    const CVec foot = center + a * ((start - center) * a);
    const CVec vs = start - foot;
    const double r = vs.getLength();

    if (std::fabs(height) < eps) {
        const CVec vq = q + a * (a * (start - q)) - foot;
        double phi = angleBetween(vq, vs, eps);
        const double sign = angle < 0 ? -1.0 : 1.0;
        if (sign * (a * (vs % vq)) < 0) phi = 360 - phi;
        const double full = std::fabs(angle);
        if (phi > full) return 360 - phi > phi - full ? 1.0 : 0.0;
        // An arc of angle 0 has one point: parameter 0, not 0/0.
        return full > 0 ? phi / full : 0.0;
    }
    if (r < eps) return closestOnLine(q, start, start + a * height);

    const CVec e1 = vs / r, e2 = a % e1;
    const double x = (q - foot) * e1, y = (q - foot) * e2, z = (q - foot) * a;
    auto point = [&](double u) {
        return foot + Matrix4x4T<double>::makeRotation(a, DegreeT<double>(angle * u)).transformAffDir(vs) +
               a * (height * u);
    };
    double best = std::clamp(z / height, 0.0, 1.0);
    double bestDist = (point(best) - q).getLength();
    const double k0 = std::atan2(y, x) * Ko::RadToDeg;
    const double w = (best * angle - k0) / 360.0;
    for (const double turns : {std::floor(w), std::ceil(w)}) {
        const double u = (k0 + 360.0 * turns) / angle;
        if (!(u >= 0 && u <= 1)) continue;
        const double d = (point(u) - q).getLength();
        if (d < bestDist) {
            bestDist = d;
            best = u;
        }
    }
    const double k = angle * Ko::DegToRad;
    // The first and second derivative of the squared distance at u.
    auto derivs = [&](double u, double& f1, double& f2) {
        const double th = k * u, co = std::cos(th), si = std::sin(th);
        const double dx = r * co - x, dy = r * si - y, dz = u * height - z;
        f1 = 2 * (dx * (-r * k * si) + dy * (r * k * co) + dz * height);
        f2 = 2 * ((r * k) * (r * k) + height * height - dy * r * k * k * si - dx * r * k * k * co);
    };
    double u = best;
    bool met = false;
    for (unsigned steps = 0;; ++steps) {
        double f1 = 0, f2 = 0;
        derivs(u, f1, f2);
        if (std::fabs(f1) < eps) {
            met = true;
            break;
        }
        if (steps == 100) break;
        u -= f1 / f2;
        if (!std::isfinite(u)) break;
    }
    u = std::clamp(met ? u : best, 0.0, 1.0);

    // Newton can settle on a farther local minimum, or on a maximum, while
    // the nearest point is an end or lies on another part of the turn. A
    // second search from the nearest of 17 points along the helix replaces
    // the answer only when it finds a point strictly nearer.
    double seed = 0, seedDist = 0;
    for (unsigned j = 0; j <= 16; ++j) {
        const double v = j / 16.0;
        const double dist = (point(v) - q).getLength();
        if (j == 0 || dist < seedDist) seed = v, seedDist = dist;
    }
    for (unsigned steps = 0; steps < 100; ++steps) {
        double f1 = 0, f2 = 0;
        derivs(seed, f1, f2);
        if (std::fabs(f1) < eps || !(f2 > 0)) break;
        const double next = std::clamp(seed - f1 / f2, 0.0, 1.0);
        if (next == seed) break;
        seed = next;
    }
    if ((point(seed) - q).getLength() < (point(u) - q).getLength()) u = seed;
    return u;
}

double closestOnBezier2(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1,
                        const Vector3T<double>& p2, double eps) {
    const CVec a = p1 - p0, b = p2 - p1 * 2 + p0, d = p0 - q;
    const double coeffs[5] = {d * a, 2 * (a * a) + d * b, 3 * (a * b), b * b, 0};
    double roots[3];
    const unsigned n = solvePolynomial(coeffs, eps, roots);
    double candidates[5];
    std::copy(roots, roots + n, candidates);
    candidates[n] = 0;
    candidates[n + 1] = 1;
    double best = 0, bestDist = HUGE_VAL;
    for (unsigned i = 0; i < n + 2; ++i) {
        const double u = candidates[i];
        if (!(u >= 0 && u <= 1)) continue;
        const double s = 1 - u;
        const double dist = (p0 * (s * s) + p1 * (2 * s * u) + p2 * (u * u) - q).getSqrLength();
        if (dist < bestDist) {
            best = u;
            bestDist = dist;
        }
    }
    return best;
}

double closestOnBezier3(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1,
                        const Vector3T<double>& p2, const Vector3T<double>& p3, double eps) {
    auto at = [&](double t) { return bezier3At(p0, p1, p2, p3, t); };
    auto dist2 = [&](double t) { return (at(t) - q).getSqrLength(); };

    // 1. The nearest point of the control polygon, mapped to a curve
    //    parameter by the polygon's length.
    const CVec legs[3][2] = {{p0, p1}, {p1, p2}, {p2, p3}};
    const double l1 = (p1 - p0).getLength(), l2 = (p2 - p1).getLength(), l3 = (p3 - p2).getLength();
    const double total = l1 + l2 + l3;
    const double before[3] = {0, l1, l1 + l2}, lens[3] = {l1, l2, l3};
    double best = 0, bestDist = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const double g = closestOnLine(q, legs[i][0], legs[i][1]);
        // Four coinciding control points leave no polygon to measure by.
        const double t = total > 0 ? (before[i] + lens[i] * g) / total : 0.0;
        const double dist = dist2(t);
        if (i == 0 || dist < bestDist) {
            best = t;
            bestDist = dist;
        }
    }

    // 2. Newton's method on the derivative of the squared distance.
    double t = best;
    bool met = false;
    for (unsigned steps = 0;; ++steps) {
        CVec d1, d2;
        bezier3Derivs(p0, p1, p2, p3, t, d1, d2);
        const CVec diff = at(t) - q;
        const double f = 2 * (d1 * diff);
        if (std::fabs(f) < eps) {
            met = true;
            break;
        }
        if (steps == 100) break;
        t -= f / (2 * (d1.getSqrLength() + d2 * diff));
    }

    // 3. Keep the polygon's answer when Newton did not settle on a nearer
    //    point (a parameter that is no number never counts as nearer).
    if (!met || !std::isfinite(t) || !(dist2(t) <= bestDist)) t = best;
    t = std::clamp(t, 0.0, 1.0);

    // 4. The polygon can lead Newton into a local minimum, far from the
    //    nearest point where the curve bends back towards q. A second search
    //    from the nearest of 17 points along the curve, kept in [0, 1],
    //    replaces the answer only when it finds a point strictly nearer.
    double seed = 0, seedDist = 0;
    for (unsigned k = 0; k <= 16; ++k) {
        const double u = k / 16.0;
        const double dist = dist2(u);
        if (k == 0 || dist < seedDist) seed = u, seedDist = dist;
    }
    for (unsigned steps = 0; steps < 100; ++steps) {
        CVec d1, d2;
        bezier3Derivs(p0, p1, p2, p3, seed, d1, d2);
        const CVec diff = at(seed) - q;
        const double f = 2 * (d1 * diff), df = 2 * (d1.getSqrLength() + d2 * diff);
        if (std::fabs(f) < eps || !(df > 0)) break;
        const double next = std::clamp(seed - f / df, 0.0, 1.0);
        if (next == seed) break;
        seed = next;
    }
    if (dist2(seed) < dist2(t)) t = seed;
    return t;
}

} // namespace Ko::Tesu::Kest
