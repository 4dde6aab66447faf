// The pair test of the collision pass: a body's geometry or its collision
// spheres against the other's, in a plain and a counting form.
#include <koTesuSim/kinematics/vcd/World.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/CollideObjectBundle.h>
#include <koTesuSim/kinematics/vcd/CollideObjectObject.h>
#include <koTesuSim/kinematics/vcd/CollideObjectPoint.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim::VCD {

namespace {

// The single-precision pose of a world matrix, element by element.
struct FloatPose {
    Matrix3x3T<float> rot;
    // Elements 3, 7 and 11 end the first three rows of four, which is where the matrix keeps its
    // translation.
    Vector3T<float> trans;
    explicit FloatPose(const Matrix4x4T<double>& m) : rot(m), trans(float(m.m[3]), float(m.m[7]), float(m.m[11])) {}
};

bool hasTriangles(const Ko::Tesu::Kest::BodyProto& p) {
    // A missing tree and an empty one both count as no triangles; callers ask this before building
    // a test that starts from the tree's root.
    const auto& tree = p.getAABBBuffer();
    return tree && !tree.get().empty();
}

// The centre of a collision body in the frame of its body.
Vector3T<double> vcdCentre(const Ko::Tesu::Kest::VCDBody& s) { return Ko::Tesu::Kest::getMat(s.matL).getTranslation(); }

const Ko::Tesu::Kest::VCDBodySphere* asSphere(const Ko::Tesu::Kest::VCDBody& s) {
    // The type tag is checked before the cast. Any other kind gives null, which the callers turn
    // into no contact.
    return s.getType() == Ko::Tesu::Kest::VCDBody::Sphere ? static_cast<const Ko::Tesu::Kest::VCDBodySphere*>(&s)
                                                          : nullptr;
}

} // namespace

// Chooses the test by which prototypes have collision bodies: geometry against geometry when
// neither has, geometry against spheres when one has, spheres against spheres when both have. The
// first hit ends the search, so the order of the collision bodies decides which point is reported.
// A body without a prototype touches nothing.
template <int Stats>
bool World::collideBodiesT(const Body& a, const Body& b, std::vector<Vector3T<double>>& points,
                           const Counters* counters) {
    const Ko::Tesu::Kest::BodyProto* pa = a.getProto().get();
    const Ko::Tesu::Kest::BodyProto* pb = b.getProto().get();
    if (!pa || !pb) return false;
    const Matrix4x4T<double>& ma = a.getStateMat().getValue();
    const Matrix4x4T<double>& mb = b.getStateMat().getValue();
    const std::uint64_t na = pa->vcdBodies.getNum(), nb = pb->vcdBodies.getNum();
    if (na == 0 && nb == 0) return collideProtoProtoT<Stats>(*pa, ma, *pb, mb, points, counters);
    // Collision bodies, where a prototype has any, stand for its geometry.
    if (na == 0) {
        for (std::uint64_t i = 0; i < nb; ++i)
            if (const auto s = pb->vcdBodies.get(i); s && collideProtoSphereT<Stats>(*pa, ma, *s, mb, points, counters))
                return true;
        return false;
    }
    // The roles are swapped: b's geometry is tested against a's spheres, so b's prototype and
    // matrix go first.
    if (nb == 0) {
        for (std::uint64_t i = 0; i < na; ++i)
            if (const auto s = pa->vcdBodies.get(i); s && collideProtoSphereT<Stats>(*pb, mb, *s, ma, points, counters))
                return true;
        return false;
    }
    // Every pair may have to be tried: 3 collision bodies against 4 cost up to 12 tests when none
    // touch.
    for (std::uint64_t i = 0; i < na; ++i) {
        const auto sa = pa->vcdBodies.get(i);
        if (!sa) continue;
        for (std::uint64_t j = 0; j < nb; ++j)
            if (const auto sb = pb->vcdBodies.get(j);
                sb && collideSphereSphereT<Stats>(*sa, ma, *sb, mb, points, counters))
                return true;
    }
    return false;
}

// Tries triangles against triangles, then A's triangles against B's segments, then A's segments
// against B's triangles, and stops at the first hit. Segments are not tested against segments, so
// two prototypes without triangles never touch here.
template <int Stats>
bool World::collideProtoProtoT(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                               const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                               std::vector<Vector3T<double>>& points, const Counters* counters) {
    const FloatPose poseA(ma), poseB(mb);
    const bool trisA = hasTriangles(pa), trisB = hasTriangles(pb);
    auto count = [counters](std::size_t bv, std::size_t prim) {
        // In the plain form counters is null, so the increments must be compiled out and not
        // merely skipped by their values. In the counting form they go through a pointer to const,
        // so the counts have to be writable in a const Counters.
        if constexpr (Stats != 0) {
            counters->numBVTests += bv;
            counters->numPrimTests += prim;
        } else {
            (void)counters, (void)bv, (void)prim;
        }
    };
    if (trisA) {
        if (trisB) {
            // Mode 0 tests with no distance and mode 1 with eps_. Any other mode leaves out
            // triangles against triangles but still tests the segments below.
            if (mode_ == 0) {
                CollideObjectObject<0, Stats> test(pa, pb, 0.0);
                const bool hit = test.collide(poseA.rot, poseA.trans, poseB.rot, poseB.trans, true, points);
                count(test.getNumOBBOBBTests(), test.getNumTriTriTests());
                if (hit) return true;
            } else if (mode_ == 1) {
                CollideObjectObject<1, Stats> test(pa, pb, eps_);
                const bool hit = test.collide(poseA.rot, poseA.trans, poseB.rot, poseB.trans, true, points);
                count(test.getNumOBBOBBTests(), test.getNumTriTriTests());
                if (hit) return true;
            }
        }
        if (!pb.getSegments().empty()) {
            CollideObjectBundle<Stats> test(pa, pb.getSegments());
            const bool hit = test.collide(poseA.rot, poseA.trans, poseB.rot, poseB.trans, true, points);
            count(test.getNumSegOBBTests(), test.getNumSegTriTests());
            if (hit) return true;
        }
    }
    if (!pa.getSegments().empty() && trisB) {
        // The prototype with the tree has to come first, so both the prototypes and their poses
        // are swapped.
        CollideObjectBundle<Stats> test(pb, pa.getSegments());
        const bool hit = test.collide(poseB.rot, poseB.trans, poseA.rot, poseA.trans, true, points);
        count(test.getNumSegOBBTests(), test.getNumSegTriTests());
        return hit;
    }
    return false;
}

// The sphere is reduced to its centre, and its radius becomes the distance within which the
// prototype's triangles, and after them its segments, must come.
template <int Stats>
bool World::collideProtoSphereT(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                                const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                                std::vector<Vector3T<double>>& points, const Counters* counters) {
    const FloatPose poseP(mp), poseS(ms);
    // This centre is in the frame of the sphere's own body; ms still has to place it.
    const Vector3T<double> c = vcdCentre(s);
    const Ko::Tesu::Kest::VCDBodySphere* sphere = asSphere(s);
    if (!sphere) return false;
    // Mode 1 widens the radius by the tolerance: 0.5 with an eps_ of 0.01 reaches 0.51.
    const double r = sphere->r.get() + (mode_ == 1 ? eps_ : 0.0);
    if (hasTriangles(p)) {
        // Eps is 1 in either mode, because the form with Eps 0 ignores the distance and would lose
        // the radius.
        CollideObjectPoint<1, Stats> test(p, c, r);
        const bool hit = test.collide(poseP.rot, poseP.trans, poseS.rot, poseS.trans, true, points);
        if constexpr (Stats != 0) {
            counters->numBVTests += test.getNumPntOBBTests();
            counters->numPrimTests += test.getNumPntTriTests();
        }
        if (hit) return true;
    }
    const std::vector<Ko::Tesu::Kest::VCD::Segment>& segments = p.getSegments();
    if (segments.empty()) return false;
    // The centre in the frame of p.
    const Vector3T<float> q(Matrix4x4T<double>::mulAff(mp.invertTR(), ms).transformAffPos(c));
    // From here on all is in the frame of p: the centre was brought there in double precision and
    // only then narrowed, and the segments are stored in it.
    for (const Ko::Tesu::Kest::VCD::Segment& seg : segments) {
        const Vector3T<float> o(seg.origin[0], seg.origin[1], seg.origin[2]);
        const Vector3T<float> d(seg.delta[0], seg.delta[1], seg.delta[2]);
        const float l2 = d * d;
        float t = 0;
        // A segment of practically no length keeps t = 0 and is treated as its origin, which
        // avoids dividing by a zero length.
        if (!(l2 >= -1e-20 && l2 <= 1e-20)) {
            const float l = std::sqrt(l2);
            // The projection onto the unit direction, divided by the length again, is the fraction
            // along the segment. With o = (0,0,0), d = (4,0,0) and q = (5,1,0), t is 1.25.
            t = ((q - o) * (d / l)) / l;
        }
        // Limits the nearest point to the segment: a t of 1.25 becomes 1, so x is (4,0,0) in that
        // example, the squared distance is 2, and only a radius above about 1.414 touches.
        t = std::clamp(t, 0.0f, 1.0f);
        const Vector3T<float> x = o + d * t;
        const Vector3T<float> v = q - x;
        // Strictly less, so a sphere that just reaches the segment is no contact. Squares are
        // compared, which saves a root.
        if (double(v * v) < r * r) {
            // x is in the frame of p, so mp takes it to world coordinates.
            points.push_back(mp.transformAffPos(Vector3T<double>(x)));
            return true;
        }
    }
    return false;
}

template <int Stats>
bool World::collideSphereSphereT(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                 const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                 std::vector<Vector3T<double>>& points, const Counters* counters) {
    // Counted before the types are looked at, so a pair with a collision body that is not a sphere
    // counts too.
    if constexpr (Stats != 0)
        ++counters->numSphereTests;
    else
        (void)counters;
    const Ko::Tesu::Kest::VCDBodySphere* a = asSphere(sa);
    const Ko::Tesu::Kest::VCDBodySphere* b = asSphere(sb);
    if (!a || !b) return false;
    // Both centres go straight to world coordinates in double, without the single-precision pose
    // of the tree tests.
    const Vector3T<double> ca = ma.transformAffPos(vcdCentre(sa));
    const Vector3T<double> cb = mb.transformAffPos(vcdCentre(sb));
    const double reach = a->r.get() + b->r.get() + (mode_ == 1 ? eps_ : 0.0);
    Vector3T<double> v = cb - ca;
    // Touching exactly at the reach is no contact, and the negated form also rejects a distance
    // that is not a number.
    if (!(v * v < reach * reach)) return false;
    v.tryNormalize(1e-10);
    // The point lies on a's surface towards b, without the tolerance. With ca = (0,0,0), cb =
    // (1.5,0,0) and both radii 1, 2.25 is below 4 and the point is (1,0,0).
    points.push_back(ca + v * a->r.get());
    return true;
}

// detectT() calls these from another source file, so both forms must be instantiated here, where
// the definition is visible.
template bool World::collideBodiesT<0>(const Body&, const Body&, std::vector<Vector3T<double>>&, const Counters*);
template bool World::collideBodiesT<1>(const Body&, const Body&, std::vector<Vector3T<double>>&, const Counters*);

// The form without counters has to go with Stats 0: the counting form dereferences the pointer
// without a check, so null may be passed only here and in the plain overloads below.
bool World::collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points) {
    return collideBodiesT<0>(a, b, points, nullptr);
}
bool World::collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points,
                          const Counters& counters) {
    return collideBodiesT<1>(a, b, points, &counters);
}
bool World::collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                              const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                              std::vector<Vector3T<double>>& points) {
    return collideProtoProtoT<0>(pa, ma, pb, mb, points, nullptr);
}
bool World::collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                              const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                              std::vector<Vector3T<double>>& points, const Counters& counters) {
    return collideProtoProtoT<1>(pa, ma, pb, mb, points, &counters);
}
bool World::collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                               const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                               std::vector<Vector3T<double>>& points) {
    return collideProtoSphereT<0>(p, mp, s, ms, points, nullptr);
}
// Adds the box and triangle tests of the tree search to the counters; the segment loop adds
// nothing.
bool World::collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                               const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                               std::vector<Vector3T<double>>& points, const Counters& counters) {
    return collideProtoSphereT<1>(p, mp, s, ms, points, &counters);
}
bool World::collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                std::vector<Vector3T<double>>& points) {
    return collideSphereSphereT<0>(sa, ma, sb, mb, points, nullptr);
}
// Raises only numSphereTests, by one per call, whether or not the spheres touch.
bool World::collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                std::vector<Vector3T<double>>& points, const Counters& counters) {
    return collideSphereSphereT<1>(sa, ma, sb, mb, points, &counters);
}

} // namespace Ko::Tesu::Sim::VCD
