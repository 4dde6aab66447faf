// Triangle distance after Lumelsky's segment method: the closest pair is
// either an edge pair or a vertex over the other face; an edge pair whose
// separating direction has both triangles on its two sides proves the result.
#include <koMath3d/TriTri.h>

#include <cmath>

namespace Ko {

namespace {

using V = Vector3T<double>;

/// Closest points X on segment P + t·A and Y on Q + u·B (t, u in [0, 1]),
/// and a direction V that separates the segments' neighbourhoods.
void segPoints(V& vec, V& X, V& Y, const V& P, const V& A, const V& Q, const V& B) {
    const V T = Q - P;
    const double AA = A * A, BB = B * B, AB = A * B, AT = A * T, BT = B * T;
    double t = (AT * BB - BT * AB) / (AA * BB - AB * AB);
    if (t < 0 || std::isnan(t))
        t = 0;
    else if (t > 1)
        t = 1;
    const double u = (t * AB - BT) / BB;
    if (u <= 0 || std::isnan(u)) {
        Y = Q;
        t = AT / AA;
        if (t <= 0 || std::isnan(t)) {
            X = P;
            vec = Q - P;
        } else if (t >= 1) {
            X = P + A;
            vec = Q - X;
        } else {
            X = P + A * t;
            vec = A % (T % A);
        }
    } else if (u >= 1) {
        Y = Q + B;
        t = (AB + AT) / AA;
        if (t <= 0 || std::isnan(t)) {
            X = P;
            vec = Y - P;
        } else if (t >= 1) {
            X = P + A;
            vec = Y - X;
        } else {
            X = P + A * t;
            vec = A % ((Y - P) % A);
        }
    } else {
        Y = Q + B * u;
        if (t <= 0 || std::isnan(t)) {
            X = P;
            vec = B % (T % B);
        } else if (t >= 1) {
            X = P + A;
            vec = B % ((Q - X) % B);
        } else {
            X = P + A * t;
            vec = A % B;
            if (vec * T < 0) vec = -vec;
        }
    }
}

/// Vertex of `t` that lies over the face of `s`, nearest to it, if every
/// vertex of `t` is on the same side; -1 otherwise. `tp` gets the projections.
int vertexOverFace(double tp[3], const V s[3], const V& n, const V t[3]) {
    for (int k = 0; k < 3; ++k) tp[k] = (s[0] - t[k]) * n;
    int point = -1;
    if (tp[0] > 0 && tp[1] > 0 && tp[2] > 0) {
        point = tp[0] < tp[1] ? 0 : 1;
        if (tp[2] < tp[point]) point = 2;
    } else if (tp[0] < 0 && tp[1] < 0 && tp[2] < 0) {
        point = tp[0] > tp[1] ? 0 : 1;
        if (tp[2] > tp[point]) point = 2;
    }
    return point;
}

bool strictlyInside(const V& v, const V s[3], const V se[3], const V& n) {
    for (int e = 0; e < 3; ++e)
        if (!((v - s[e]) * (n % se[e]) > 0)) return false;
    return true;
}

} // namespace

double isectTriTri(V& p, V& q, const V s[3], const V t[3]) {
    const V se[3] = {s[1] - s[0], s[2] - s[1], s[0] - s[2]};
    const V te[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};

    V minP, minQ, vec, P, Q;
    double mindd = (s[0] - t[0]).getSqrLength() + 1;
    bool shownDisjoint = false;

    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            segPoints(vec, P, Q, s[i], se[i], t[j], te[j]);
            const V d = Q - P;
            const double dd = d * d;
            if (dd <= mindd) {
                minP = P;
                minQ = Q;
                mindd = dd;
                double a = (s[(i + 2) % 3] - P) * vec;
                double b = (t[(j + 2) % 3] - Q) * vec;
                if (a <= 0 && b >= 0) {
                    p = P;
                    q = Q;
                    return std::sqrt(dd);
                }
                if (a < 0) a = 0;
                if (b > 0) b = 0;
                if (d * vec - a + b > 0) shownDisjoint = true;
            }
        }
    }

    double proj[3];
    const V sn = se[0] % se[1];
    const double snl = sn * sn;
    if (snl > 1e-15) {
        const int k = vertexOverFace(proj, s, sn, t);
        if (k >= 0) {
            shownDisjoint = true;
            if (strictlyInside(t[k], s, se, sn)) {
                p = t[k] + sn * (proj[k] / snl);
                q = t[k];
                return (p - q).getLength();
            }
        }
    }

    const V tn = te[0] % te[1];
    const double tnl = tn * tn;
    if (tnl > 1e-15) {
        const int k = vertexOverFace(proj, t, tn, s);
        if (k >= 0) {
            shownDisjoint = true;
            if (strictlyInside(s[k], t, te, tn)) {
                p = s[k];
                q = s[k] + tn * (proj[k] / tnl);
                return (p - q).getLength();
            }
        }
    }

    p = minP;
    q = minQ;
    return shownDisjoint ? std::sqrt(mindd) : 0.0;
}

} // namespace Ko
