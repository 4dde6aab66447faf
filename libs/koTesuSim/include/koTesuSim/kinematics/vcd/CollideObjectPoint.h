// The narrow phase of one point against the triangles of a placed body
// prototype: within a distance of its surface, and the nearest surface
// point.
#pragma once

#include <koMath3d/Matrix3x3.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>

#include <cstddef>
#include <vector>

namespace Ko::Tesu::Sim::VCD {

/// Whether a point lies near a triangle of a placed prototype, and the
/// nearest point of that triangle. The point is walked down the prototype's
/// tree; the first leaf within the limit ends the test.
///
/// `Eps` 0 is the exact form: boxes without tolerance, a leaf touches when
/// the squared distance is below 0.001. `Eps` 1 is the distance form: boxes
/// widened by `distance` on each axis, a leaf touches when the squared
/// distance is below `distance`². `Stats` 1 counts the box and leaf tests.
/// An object serves one call of collide; the prototype (which must have a
/// tree) must outlive it.
template <int Eps, int Stats>
class CollideObjectPoint {
public:
    using TreeNode = ProtoView::TreeNode;
    using V3f = Vector3T<float>;
    using V3d = Vector3T<double>;

    /// `point` is given in its own frame (narrowed to float).
    CollideObjectPoint(const Ko::Tesu::Kest::BodyProto& proto, const V3d& point, double distance);

    /// True when the point, placed by (rotB, transB), is within the limit
    /// of a triangle of the prototype placed by (rotA, transA); then, with
    /// `wantPoints`, the nearest surface point is appended to `contacts` in
    /// world coordinates.
    bool collide(const Matrix3x3T<float>& rotA, const V3f& transA, const Matrix3x3T<float>& rotB, const V3f& transB,
                 bool wantPoints, std::vector<V3d>& contacts);

    std::size_t getNumPntOBBTests() const noexcept { return numPntOBBTests_; }
    std::size_t getNumPntTriTests() const noexcept { return numPntTriTests_; }

    /// The point of triangle (a, b, c) nearest to p, in float.
    static V3f closestPoint(const V3f& p, const V3f& a, const V3f& b, const V3f& c) noexcept;

private:
    bool collideRecursive(const TreeNode& node, const V3f& d);
    bool obbPntDisjoint(const float* half, const V3f& d);
    bool triPntContact(const TreeNode& leaf);

    Matrix3x3T<float> rot_; //!< R: the point's frame in the prototype's frame
    V3f trans_;             //!< T: the origin of the point's frame there
    double distance_;
    const Ko::Tesu::Kest::BodyProto* proto_;
    ProtoView view_;
    V3f point_;               //!< the point in its own frame
    V3f pointRot_;            //!< R·point
    std::vector<V3f> points_; //!< nearest surface points in the prototype's frame
    bool wantPoints_ = false;
    std::size_t numPntOBBTests_ = 0;
    std::size_t numPntTriTests_ = 0;
};

extern template class CollideObjectPoint<0, 0>;
extern template class CollideObjectPoint<0, 1>;
extern template class CollideObjectPoint<1, 0>;
extern template class CollideObjectPoint<1, 1>;

} // namespace Ko::Tesu::Sim::VCD
