// The nodes of the kinematic graph: rigid clusters of simulation bodies.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {
class Body;
class JointFix;
class Track;
class TrackGroup;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Kin {

class Joint;

/// A rigid cluster of simulation bodies in the kinematic graph. The project
/// owns it in its list of kinematic bodies; its member bodies point back to
/// it weakly.
class Body : public Ko::Class {
public:
    /// The kinematic joints whose body 1 (index 0) or body 2 (index 1) the
    /// cluster is, in the order in which they were inserted.
    using KinJoints = std::vector<RefT<Kin::Joint>>;
    /// For every track group with a member track in the cluster, that track.
    using MapTrackGroups = CreationMapT<TrackGroup, PtrT<Track>>;

    /// A cluster placed at `mat` in the world.
    explicit Body(const Matrix4x4T<double>& mat = Matrix4x4T<double>());
    ~Body() override;

    /// The next kinematic body of the project's list.
    const RefT<Body>& getNext() const noexcept { return next_; }

    /// The world matrix of the cluster.
    const Matrix4x4T<double>& getMat() const noexcept { return mat_; }
    void setMat(const Matrix4x4T<double>& mat) noexcept { mat_ = mat; }

    /// The out-joints and the in-joints.
    const KinJoints (&getJoints() const noexcept)[2] { return joints_; }
    const KinJoints& getJoints(std::size_t index) const noexcept { return joints_[index]; }
    const KinJoints& getOutJoints() const noexcept { return joints_[0]; }
    const KinJoints& getInJoints() const noexcept { return joints_[1]; }
    /// Appends `joint` to the out-joints (index 0) or in-joints (index 1).
    void insertKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index);
    /// Removes the first occurrence of `joint` from that list; nothing when
    /// it is not there.
    void removeKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index);

    /// The member simulation bodies, the first the one the cluster was built
    /// from.
    const std::vector<PtrT<Sim::Body>>& getSimBodies() const noexcept { return simBodies_; }
    /// Makes `body` a member at `matKinBody` relative to the cluster: it is
    /// appended and points back to this cluster.
    void addSimBody(Sim::Body& body, const Matrix4x4T<double>& matKinBody);
    /// Removes the first occurrence of `body`; nothing when it is not there.
    /// Compares addresses, so a body may leave while it is destroyed.
    void removeSimBody(const Sim::Body* body);

    /// The fix joints inside the cluster, in the order of their creation.
    const CreationSetT<JointFix>& getSimFixJoints() const noexcept { return simFixJoints_; }
    /// Makes the fix joint `joint` a member: it is entered and points back to
    /// this cluster.
    void addSimFixJoint(JointFix& joint);
    /// Takes `joint` out of the fix joints; nothing when it is not there.
    void removeSimFixJoint(const JointFix& joint);

    /// Whether a member body is held in place.
    bool isFix() const noexcept { return nFixBodies_ != 0; }
    std::int32_t getNFixBodies() const noexcept { return nFixBodies_; }
    void incNFixBodies() noexcept { ++nFixBodies_; }
    void decNFixBodies() noexcept { --nFixBodies_; }

    /// Whether the target must be computed again from the members.
    bool isTargetDirty() const noexcept { return targetDirty_; }
    void setTargetDirty() noexcept { targetDirty_ = true; }

    const MapTrackGroups& getMapTrackGroups() const noexcept { return mapTrackGroups_; }
    /// Forgets `oldGroup` when it is not null, then maps `group` to `track`.
    void setTrackGroup(const PtrT<Track>& track, const PtrT<TrackGroup>& group, const PtrT<TrackGroup>& oldGroup);

private:
    template <class, class>
    friend class Sim::NodeListT;

    RefT<Body> next_;
    PtrT<Body> prev_;
    Matrix4x4T<double> mat_;
    std::vector<PtrT<Sim::Body>> simBodies_;
    CreationSetT<JointFix> simFixJoints_;
    KinJoints joints_[2];
    std::int32_t nFixBodies_ = 0;
    bool targetDirty_ = false;
    MapTrackGroups mapTrackGroups_;
};

} // namespace Ko::Tesu::Sim::Kin
