// The narrow phase of a bundle of line segments against the triangles of a
// placed body prototype.
#pragma once

#include <koMath3d/Matrix3x3.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/geometry/Segment.h>
#include <koTesuSim/kinematics/vcd/ProtoView.h>

#include <cstddef>
#include <vector>

namespace Ko::Tesu::Sim::VCD {

/// Whether a segment of a bundle meets a triangle of a placed prototype, and
/// where. The segments (o + t·d, t from 0 to 1) are tried in order, each
/// walked down the prototype's tree with a slab test and tested against the
/// leaf triangles in single precision; the first hit ends the test.
/// `Stats` 1 counts the box and triangle tests. An object serves one call
/// of collide; the prototype (which must have a tree) and the segments must
/// outlive it.
template <int Stats>
class CollideObjectBundle {
public:
    using TreeNode = ProtoView::TreeNode;
    using Segment = Ko::Tesu::Kest::VCD::Segment;
    using V3f = Vector3T<float>;
    using V3d = Vector3T<double>;

    /// A bundle of the one segment `segment`.
    CollideObjectBundle(const Ko::Tesu::Kest::BodyProto& proto, const Segment& segment);
    /// A bundle of the elements of `segments` (referred to, not copied).
    CollideObjectBundle(const Ko::Tesu::Kest::BodyProto& proto, const std::vector<Segment>& segments);

    /// True when a segment of the bundle placed by (rotB, transB) meets a
    /// triangle of the prototype placed by (rotA, transA); then, with
    /// `wantPoints`, the point of the hit on the segment is appended to
    /// `contacts` in world coordinates. Segments lying in a triangle's plane
    /// never hit it.
    bool collide(const Matrix3x3T<float>& rotA, const V3f& transA, const Matrix3x3T<float>& rotB, const V3f& transB,
                 bool wantPoints, std::vector<V3d>& contacts);

    std::size_t getNumSegOBBTests() const noexcept { return numSegOBBTests_; }
    std::size_t getNumSegTriTests() const noexcept { return numSegTriTests_; }

private:
    bool collideRecursive(const TreeNode& node, const Segment& segment, const V3f& d);
    bool obbSegDisjoint(const float* half, const V3f& d);
    bool triSegContact(const TreeNode& leaf, const Segment& segment);

    Matrix3x3T<float> rot_; //!< R: the segments' rotation in the prototype's frame
    V3f trans_;             //!< T: the segments' origin in the prototype's frame
    const Ko::Tesu::Kest::BodyProto* proto_;
    ProtoView view_;
    const Segment* segments_;
    std::size_t numSegments_;
    V3f segOrigin_;           //!< R·o of the segment under test
    V3f segDir_;              //!< R·d of the segment under test
    std::vector<V3f> points_; //!< hit points in the segments' frame
    bool wantPoints_ = false;
    std::size_t numSegOBBTests_ = 0;
    std::size_t numSegTriTests_ = 0;
};

extern template class CollideObjectBundle<0>;
extern template class CollideObjectBundle<1>;

} // namespace Ko::Tesu::Sim::VCD
