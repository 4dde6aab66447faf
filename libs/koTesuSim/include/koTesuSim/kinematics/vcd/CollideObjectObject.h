// The narrow phase of two placed body prototypes: their collision trees
// walked together down to a pair of triangles that touch.
#pragma once

#include <koMath3d/Matrix3x3.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>

#include <cstddef>
#include <vector>

namespace Ko::Tesu::Sim::VCD {

/// Whether the triangles of two placed prototypes A and B touch, and where.
///
/// The trees are walked at once in single precision in A's frame, box pairs
/// rejected by a separating-axis test of the two oriented boxes, leaf pairs
/// (one triangle each) decided in double precision. The walk stops at the
/// first leaf pair in contact; its contact points are handed back.
///
/// `Eps` 0 is the exact form: boxes without tolerance, leaves by a
/// separating-axis test of the two triangles within 1e-7, with the end
/// points of their intersection segment, the corners of their overlap or a
/// single hint point as contact points. `Eps` 1 is the distance form: boxes
/// widened by `distance`, leaves in contact when the triangles are closer
/// than `distance`, with the two closest points. `Stats` 1 counts the box
/// and leaf tests; `Stats` 0 counts nothing.
///
/// An object serves one call of collide: both prototypes must outlive it
/// and both must have a tree. Every call appends to the points it collected
/// before.
template <int Eps, int Stats>
class CollideObjectObject {
public:
    using TreeNode = ProtoView::TreeNode;
    using V3f = Vector3T<float>;
    using V3d = Vector3T<double>;

    /// `distance` is read by the distance form only (the exact form is
    /// given 0).
    CollideObjectObject(const Ko::Tesu::Kest::BodyProto& a, const Ko::Tesu::Kest::BodyProto& b, double distance);

    /// True when A placed by (rotA, transA) and B placed by (rotB, transB)
    /// touch (exact form) or come closer than `distance` (distance form);
    /// then the contact points, in world coordinates, are appended to
    /// `contacts`. A point p of a prototype lies at rot·p + trans. With
    /// `wantPoints` clear the exact form computes no points.
    bool collide(const Matrix3x3T<float>& rotA, const V3f& transA, const Matrix3x3T<float>& rotB, const V3f& transB,
                 bool wantPoints, std::vector<V3d>& contacts);

    /// Box-pair tests made (0 unless `Stats`).
    std::size_t getNumOBBOBBTests() const noexcept { return numOBBOBBTests_; }
    /// Leaf-pair tests made (0 unless `Stats`).
    std::size_t getNumTriTriTests() const noexcept { return numTriTriTests_; }

private:
    bool collideRecursive(const TreeNode& a, const TreeNode& b, const V3f& d);
    bool obbDisjoint(const V3f& d, const float* halfA, const float* halfB);
    bool triTriContactExact(const TreeNode& a, const TreeNode& b);
    bool triTriContactEps(const TreeNode& a, const TreeNode& b);
    /// The leaf triangles, both in A's frame, in double.
    void leafTriangles(const TreeNode& a, const TreeNode& b, V3d ta[3], V3d tb[3]) const;

    // The contact points of the exact form.
    static bool project6(const V3d& axis, const V3d& a0, const V3d& a1, const V3d& a2, const V3d& b0, const V3d& b1,
                         const V3d& b2);
    static double det3(const V3d& a, const V3d& b, const V3d& c);
    static void cofactors(double* out, const V3d& a, const V3d& b, const V3d& c);
    static double detDiff3(const double* cof, const V3d& p);
    static double detDiff3(const V3d& a, const V3d& b, const V3d& c, const V3d& p);
    static void permuteCyclic(unsigned* idx, bool forward);
    int sortVertices(const V3d* t, unsigned* idxT, const V3d* o, unsigned* idxO);
    bool triTriContactHintCollinear(const V3d* t, const V3d* o);
    void triTriHintDegenerated(const V3d* t, const V3d* o);
    /// The point where the line through l0 and l1 meets the plane through
    /// a, b, c; false, with `out` unchanged, when the plane's normal is
    /// shorter than 1e-10.
    static bool isecPlaneLine(const V3d& a, const V3d& b, const V3d& c, const V3d& l0, const V3d& l1, V3d& out);

    Matrix3x3T<float> rot_;    //!< R: B's rotation in A's frame
    V3f trans_;                //!< T: B's origin in A's frame
    Matrix3x3T<float> rotAbs_; //!< |R| + 1e-6
    const Ko::Tesu::Kest::BodyProto* protoA_;
    const Ko::Tesu::Kest::BodyProto* protoB_;
    ProtoView viewA_;
    ProtoView viewB_;
    std::vector<V3f> points_; //!< contact points in A's frame
    double distance_;
    bool wantPoints_ = false;
    std::size_t numOBBOBBTests_ = 0;
    std::size_t numTriTriTests_ = 0;
};

extern template class CollideObjectObject<0, 0>;
extern template class CollideObjectObject<0, 1>;
extern template class CollideObjectObject<1, 0>;
extern template class CollideObjectObject<1, 1>;

} // namespace Ko::Tesu::Sim::VCD
