// The nodes of the kinematic graph: rigid clusters of simulation bodies.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
class Body;
class JointFix;
class Track;
class TrackGroup;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Kin {

class Joint;

/// "[Ko::Tesu::Sim::ErrorIncompatibleTargets]Targets of Body '%1' and Body
/// '%2' are incompatible!", %1 the first member with a target, %2 the one
/// whose target disagrees.
extern const char* const _ErrorIncompatibleTargets;

/// A rigid cluster of simulation bodies in the kinematic graph: a body and
/// every body joined to it, directly or through others, by fix joints. The
/// project owns it in its list of kinematic bodies; its member bodies point
/// back to it weakly. The kinematics pass places it every step and writes
/// the "mat" of its members from its matrix.
class Body : public Ko::Class {
public:
    /// A cell's kinematic bodies are walked by the thousand in every step:
    /// their blocks are packed in the order in which they were made.
    static void* operator new(std::size_t size) { return newPooled(size); }
    static void operator delete(void* block, std::size_t size) noexcept { deletePooled(block, size); }

    /// What a target asks of the cluster.
    enum TargetType : std::uint32_t {
        TargetNone = 0,   //!< no target
        TargetPos = 1,    //!< the position
        TargetRot = 2,    //!< the orientation
        TargetPosRot = 3, //!< both
    };

    /// The kinematic joints whose body 1 (index 0) or body 2 (index 1) the
    /// cluster is, in the order in which they were inserted.
    using KinJoints = std::vector<RefT<Kin::Joint>>;
    /// Track joints standing on a gap of their track group that hang from
    /// the cluster.
    using UnconnectedJoints = std::vector<PtrT<Kin::Joint>>;
    /// For every track group with a member track in the cluster, that track.
    using MapTrackGroups = CreationMapT<TrackGroup, PtrT<Track>>;

    /// An empty cluster placed at `mat` in the world; members are added by
    /// hand (tests).
    explicit Body(const Matrix4x4T<double>& mat = Matrix4x4T<double>());
    /// The cluster of `body`: `body` and every body reached from it through
    /// fix joints, breadth first, each placed relative to `body`'s world
    /// matrix. Creates the kinematic joint of every other joint it meets
    /// that has none yet and links it to the clusters of both sides. The
    /// caller appends the cluster to the project's list.
    explicit Body(Sim::Body& body);
    /// A copy of every member: list links, joint lists (the joints are
    /// shared), members and target.
    Body(const Body& other);
    ~Body() override;

    /// The next kinematic body of the project's list.
    const RefT<Body>& getNext() const noexcept { return next_; }
    /// The creation number of the first member; 0 for a cluster built empty.
    std::uint64_t getCreationNumber() const noexcept { return creationNumber_; }
    /// The names of the members in member order, joined by " / ".
    std::string getName() const;

    /// The world matrix of the cluster.
    const Matrix4x4T<double>& getMat() const noexcept { return mat_; }
    void setMat(const Matrix4x4T<double>& mat) noexcept {
        if (!matMoved_) matPrev_ = mat_;
        matMoved_ = true;
        mat_ = mat;
    }
    /// The matrix that forward kinematics last wrote into the members.
    const Matrix4x4T<double>& getMatPrev() const noexcept { return matMoved_ ? matPrev_ : mat_; }
    /// Forward kinematics places the cluster at `mat`: whether that differs
    /// from the matrix it last wrote into the members, which then are to be
    /// written again.
    bool placeForwKin(const Matrix4x4T<double>& mat) noexcept {
        const bool moved = !(mat == getMatPrev());
        mat_ = mat;
        matMoved_ = false;
        return moved;
    }

    /// The steps of the last visits of forward kinematics and of the
    /// inverse-kinematics tree search.
    std::uint32_t getStampForwKin() const noexcept { return stampForwKin_; }
    void setStampForwKin(std::uint32_t stamp) noexcept { stampForwKin_ = stamp; }
    std::uint32_t getStampInvKin() const noexcept { return stampInvKin_; }
    void setStampInvKin(std::uint32_t stamp) noexcept { stampInvKin_ = stamp; }
    /// The joint through which the cluster hangs in the current spanning
    /// tree; null for a root, for a cluster not reached and for the far end
    /// of a chain that ends on a static cluster.
    Kin::Joint* getParent() const noexcept { return parent_; }
    void setParent(Kin::Joint* parent) noexcept { parent_ = parent; }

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

    const UnconnectedJoints& getUnconnectedJoints() const noexcept { return unconnectedJoints_; }
    void addUnconnectedJoint(const PtrT<Kin::Joint>& joint);
    /// Removes the first occurrence of `joint`; nothing when it is not there.
    void removeUnconnectedJoint(const Kin::Joint* joint);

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

    /// Whether a member body is held in place: the cluster is static.
    bool isFix() const noexcept { return nFixBodies_ != 0; }
    std::int32_t getNFixBodies() const noexcept { return nFixBodies_; }
    void incNFixBodies() noexcept { ++nFixBodies_; }
    void decNFixBodies() noexcept { --nFixBodies_; }

    /// Whether the target must be computed again from the members.
    bool isTargetDirty() const noexcept { return targetDirty_; }
    void setTargetDirty() noexcept { targetDirty_ = true; }
    /// The pose the cluster must take for its first member with a target to
    /// reach it; the identity without a target. Recomputed first when out of
    /// date, which throws Sim::Error (ErrorIncompatibleTargets, at the
    /// disagreeing member) when two members ask for different poses.
    const Matrix4x4T<double>& getTarget();
    TargetType getTargetFlags();
    /// The number of rows of the target error: 3 for a position or an
    /// orientation, 6 for both, 0 otherwise.
    std::size_t getTargetDim();
    /// Writes the getTargetDim() rows of the error that inverse kinematics
    /// drives to zero: the target's translation minus the cluster's, then
    /// the rotation vector (radians) of target · mat⁻¹. Throws
    /// Ko::ErrorSingularMatrix when the cluster's rotation is singular.
    void getTargetError(double* out);

    const MapTrackGroups& getMapTrackGroups() const noexcept { return mapTrackGroups_; }
    /// Forgets `oldGroup` when it is not null, then maps `group` to `track`.
    void setTrackGroup(const PtrT<Track>& track, const PtrT<TrackGroup>& group, const PtrT<TrackGroup>& oldGroup);
    /// Places the track groups whose kinematic parent the cluster is in this
    /// step: their matrix relative to the cluster and their "mat".
    void updateTrackGroupsMat();

private:
    template <class, class>
    friend class Sim::NodeListT;

    void updateTarget();

    // The pass's walk over the list of bodies reads, of each, its link to
    // the next and what it resets and tests: one line. Then what the
    // searches of every step read and write, the matrices last.
    Kin::Joint* parent_ = nullptr;
    std::int32_t nFixBodies_ = 0;
    std::uint32_t stampForwKin_ = 0;
    RefT<Body> next_;
    PtrT<Body> prev_;
    std::uint32_t stampInvKin_ = 0;
    TargetType targetFlags_ = TargetNone;
    bool targetDirty_ = false;
    // Forward kinematics places most moving clusters anew in every step:
    // what it last wrote is mat_ itself until something else moves the
    // cluster, and only then kept in matPrev_, so that the step reads the
    // lines of one matrix of each cluster, not of two.
    bool matMoved_ = false;
    std::vector<PtrT<Sim::Body>> simBodies_;
    CreationSetT<JointFix> simFixJoints_;
    KinJoints joints_[2];
    UnconnectedJoints unconnectedJoints_;
    MapTrackGroups mapTrackGroups_;
    Matrix4x4T<double> mat_;
    Matrix4x4T<double> matPrev_;
    Matrix4x4T<double> target_;
    std::uint64_t creationNumber_ = 0;
};

} // namespace Ko::Tesu::Sim::Kin
