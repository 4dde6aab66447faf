// The kinds of joints: fixed, attached, axis (prismatic and revolute) and
// track joints.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuSim/kinematics/Joint.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace Ko::Tesu::Sim {

class TrackGroup;

namespace Kin {
class Body;
}

/// A joint that holds its two bodies fixed to each other for good: the
/// kinematic graph merges them into one kinematic body.
class JointFix : public Joint {
public:
    /// The compiler's joint.
    JointFix(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
             const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false);
    /// The trace decoder's joint.
    JointFix(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    JointFix(const JointFix& source, ProjectImg& image, unsigned index);
    ~JointFix() override;

    /// The kinematic body that the joint's bodies were merged into.
    PtrT<Kin::Body> getKinBody() const noexcept { return kinBody_; }
    void setKinBody(const PtrT<Kin::Body>& kinBody) noexcept { kinBody_ = kinBody; }
    /// The joint's matrix relative to that kinematic body.
    Matrix4x4T<double>& getMatKinBody() noexcept { return matKinBody_; }
    void setMatKinBody(const Matrix4x4T<double>& mat) noexcept { matKinBody_ = mat; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    RefT<Joint> clone() override;
    /// Always true.
    bool isActive() const override;
    /// The identity, whatever the states hold.
    const Matrix4x4T<double>& getJntMat() override;
    const Matrix4x4T<double>& getInvJntMat() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy that clone makes; in no kinematic body.
    explicit JointFix(JointFix& source);

private:
    PtrT<Kin::Body> kinBody_;
    Matrix4x4T<double> matKinBody_;
};

/// The joint with which a product is attached: a detachable link that the
/// material flow moves from body to body and that a viewer may snap onto
/// the bodies that accept it.
class JointAttach : public Joint {
public:
    /// Ordered by address: only ever searched.
    using SnapBodies = std::set<PtrT<Body>>;

    /// The compiler's joint.
    JointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
                const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false, bool snap = false,
                bool snapAll = false);
    /// The trace decoder's joint: it snaps nowhere.
    JointAttach(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, with its snap flags;
    /// the snap bodies come with updateImg.
    JointAttach(const JointAttach& source, ProjectImg& image, unsigned index);
    ~JointAttach() override;

    PtrT<Kin::Joint> getKinJoint() const noexcept { return kinJoint_; }
    /// The pointer to the kinematic joint itself, not a copy of it.
    const PtrT<Kin::Joint>& getKinJointPtr() const noexcept { return kinJoint_; }
    void setKinJoint(const PtrT<Kin::Joint>& kinJoint) noexcept { kinJoint_ = kinJoint; }

    /// Whether the joint may snap at all.
    bool canSnap() const noexcept { return snap_; }
    /// Whether it may snap onto every body, or only onto getSnapBodies.
    bool canSnapAll() const noexcept { return snapAll_; }
    const SnapBodies& getSnapBodies() const noexcept { return snapBodies_; }
    SnapBodies& getSnapBodies() noexcept { return snapBodies_; }
    /// Whether the joint may snap onto `body`; the body's own flags are not
    /// asked.
    bool canSnap(const RefT<Body>& body) const;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    RefT<Joint> clone() override;
    /// Always true.
    bool isActive() const override;
    /// The identity, whatever the states hold.
    const Matrix4x4T<double>& getJntMat() override;
    const Matrix4x4T<double>& getInvJntMat() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy that clone makes, with the snap flags and bodies of
    /// `source`; no kinematic joint.
    explicit JointAttach(JointAttach& source);

private:
    PtrT<Kin::Joint> kinJoint_;
    bool snap_;
    bool snapAll_;
    SnapBodies snapBodies_;
};

/// A joint that moves along or about one axis. Its joint matrix follows
/// "value" − "value0" and is cached until "axis", "value0" or "value"
/// changes.
class JointAxis : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateAxis;   //!< "axis"
    static const char* const StateMax;    //!< "max"
    static const char* const StateMin;    //!< "min"
    static const char* const StateSplit;  //!< "split"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

    /// The joint matrix is out of date.
    static constexpr std::uint8_t DirtyJntMat = 1u << 0;
    /// Its inverse is out of date.
    static constexpr std::uint8_t DirtyInvJntMat = 1u << 1;

    StateT<TypePrimT<TypeIdVec3>>& getStateAxis() noexcept { return stateAxis_; }
    const StateT<TypePrimT<TypeIdVec3>>& getStateAxis() const noexcept { return stateAxis_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateMin() noexcept { return stateMin_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateMin() const noexcept { return stateMin_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateMax() noexcept { return stateMax_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateMax() const noexcept { return stateMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue0() noexcept { return stateValue0_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateValue0() const noexcept { return stateValue0_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue() noexcept { return stateValue_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateValue() const noexcept { return stateValue_; }
    StateT<TypePrimT<TypeIdBool>>& getStateActive() noexcept { return stateActive_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateActive() const noexcept { return stateActive_; }
    StateT<TypePrimT<TypeIdBool>>& getStateSplit() noexcept { return stateSplit_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateSplit() const noexcept { return stateSplit_; }

    PtrT<Kin::Joint> getKinJoint() const noexcept { return kinJoint_; }
    /// The pointer to the kinematic joint itself, not a copy of it.
    const PtrT<Kin::Joint>& getKinJointPtr() const noexcept { return kinJoint_; }
    void setKinJoint(const PtrT<Kin::Joint>& kinJoint) noexcept { kinJoint_ = kinJoint; }
    /// "axis" normalised; "axis" itself when it is shorter than 1e-10.
    const Vector3T<double>& getAxisUnit() const noexcept { return axisUnit_; }
    /// Whether "axis" was long enough to normalise.
    bool isAxisValid() const noexcept { return axisValid_; }
    /// Which cached matrices are out of date (Dirty bits).
    std::uint8_t getDirty() const noexcept { return dirty_; }
    /// Where the run-time members start: the dirty bits and a conveyor's
    /// move on one line, the links and the group members, then the
    /// matrices from getPlacement's line on.
    const void* getRunTimeMembers() const noexcept { return &dirty_; }
    /// The joint matrix as last made, for fetches ahead.
    const Matrix4x4T<double>& getJntMatCache() const noexcept { return jntMat_; }

    /// Tells the kinematic joint that its matrices between the bodies are out
    /// of date.
    void setJntDirty();

    /// The value of "active".
    bool isActive() const override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The compiler's joint; "value" starts at `value0`.
    JointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
              const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
              bool lockMat2, const Vector3T<double>& axis, double min, double max, double value0, bool active,
              bool split);
    /// The trace decoder's joint, of kind `type`.
    JointAxis(Project& project, const SrcRef& srcRef, JointType type);
    /// The copy that clone makes; no kinematic joint.
    explicit JointAxis(JointAxis& source);
    /// The image of `source` in `image` at `index`.
    JointAxis(const JointAxis& source, ProjectImg& image, unsigned index);
    ~JointAxis() override;

    /// Sets the kind and connects the handlers that mark the matrices out
    /// of date; the last step of every constructor but the decoder's.
    void initKind(JointType type);
    /// Marks both cached matrices and the kinematic joint's out of date.
    void setMatsDirty();

    std::uint8_t dirty_ = DirtyJntMat | DirtyInvJntMat;
    Matrix4x4T<double> jntMat_;
    Matrix4x4T<double> invJntMat_;

private:
    void init();
    void onAxisSigSet(const StateT<TypePrimT<TypeIdVec3>>::SigSetData& data);
    void onKindAxisSigSet(const StateT<TypePrimT<TypeIdVec3>>::SigSetData& data);
    void onValue0SigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data);
    void onValueSigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data);
    void updateAxisUnit();

    StateT<TypePrimT<TypeIdVec3>> stateAxis_;
    StateT<TypePrimT<TypeIdDouble>> stateMin_;
    StateT<TypePrimT<TypeIdDouble>> stateMax_;
    StateT<TypePrimT<TypeIdDouble>> stateValue0_;
    StateT<TypePrimT<TypeIdDouble>> stateValue_;
    StateT<TypePrimT<TypeIdBool>> stateActive_;
    StateT<TypePrimT<TypeIdBool>> stateSplit_;

    PtrT<Kin::Joint> kinJoint_;
    Vector3T<double> axisUnit_{0, 0, 0};
    bool axisValid_ = false;
};

/// A joint that slides along its axis by "value" − "value0".
class JointPrismatic : public JointAxis {
public:
    /// The compiler's joint; "value" starts at `value0`.
    JointPrismatic(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
                   const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false,
                   const Vector3T<double>& axis = Vector3T<double>(0, 0, 1), double min = 0, double max = 0,
                   double value0 = 0, bool active = false, bool split = false);
    /// The trace decoder's joint.
    JointPrismatic(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    JointPrismatic(const JointPrismatic& source, ProjectImg& image, unsigned index);
    ~JointPrismatic() override;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    RefT<Joint> clone() override;
    /// The translation along the axis; an axis too short to normalise is
    /// used as it is.
    const Matrix4x4T<double>& getJntMat() override;
    const Matrix4x4T<double>& getInvJntMat() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    explicit JointPrismatic(JointPrismatic& source);
};

/// A joint that turns about its axis by "value" − "value0" degrees.
class JointRevolute : public JointAxis {
public:
    /// The compiler's joint; "value" starts at `value0`.
    JointRevolute(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                  const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
                  const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false,
                  const Vector3T<double>& axis = Vector3T<double>(0, 0, 1), double min = 0, double max = 0,
                  double value0 = 0, bool active = false, bool split = false);
    /// The trace decoder's joint.
    JointRevolute(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    JointRevolute(const JointRevolute& source, ProjectImg& image, unsigned index);
    ~JointRevolute() override;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    RefT<Joint> clone() override;
    /// The right-handed turn about the axis; the identity for an axis too
    /// short to normalise.
    const Matrix4x4T<double>& getJntMat() override;
    const Matrix4x4T<double>& getInvJntMat() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    explicit JointRevolute(JointRevolute& source);
};

/// The joint that runs a body along a track: "body1" is the track, "value"
/// the position along it. A joint that is not driven and stands in a track
/// group follows the group's value instead.
class JointTrack : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

    /// The joint matrix is out of date.
    static constexpr std::uint8_t DirtyJntMat = 1u << 0;
    /// Its inverse is out of date.
    static constexpr std::uint8_t DirtyInvJntMat = 1u << 1;
    /// The element index of a joint in no group element.
    static constexpr std::size_t NoIndex = std::size_t(-1);

    /// Ordered by address: only ever searched.
    using SnapTracks = std::set<PtrT<Body>>;

    /// The compiler's joint; "value" starts at `value0`.
    JointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
               const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
               const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false, double value0 = 0,
               bool active = false, bool snap = false, bool snapAll = false);
    /// The trace decoder's joint: it snaps nowhere.
    JointTrack(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, with its snap flags;
    /// the snap tracks come with updateImg.
    JointTrack(const JointTrack& source, ProjectImg& image, unsigned index);
    ~JointTrack() override;

    StateT<TypePrimT<TypeIdDouble>>& getStateValue0() noexcept { return stateValue0_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateValue0() const noexcept { return stateValue0_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue() noexcept { return stateValue_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateValue() const noexcept { return stateValue_; }
    StateT<TypePrimT<TypeIdBool>>& getStateActive() noexcept { return stateActive_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateActive() const noexcept { return stateActive_; }

    PtrT<Kin::Joint> getKinJoint() const noexcept { return kinJoint_; }
    /// The pointer to the kinematic joint itself, not a copy of it.
    const PtrT<Kin::Joint>& getKinJointPtr() const noexcept { return kinJoint_; }
    void setKinJoint(const PtrT<Kin::Joint>& kinJoint) noexcept { kinJoint_ = kinJoint; }

    /// Whether the joint may snap at all.
    bool canSnap() const noexcept { return snap_; }
    /// Whether it may snap onto every body, or only onto getSnapTracks.
    bool canSnapAll() const noexcept { return snapAll_; }
    const SnapTracks& getSnapTracks() const noexcept { return snapTracks_; }
    SnapTracks& getSnapTracks() noexcept { return snapTracks_; }
    /// Whether the joint may snap onto `body`, a track or any other body.
    bool canSnap(const RefT<Body>& body) const;

    // The run-time members, written by the kinematics, the conveyor and the
    // track-connection controllers. A writer that changes what the joint
    // matrix depends on calls setJntDirty.

    /// Which cached matrices are out of date (Dirty bits).
    std::uint8_t getDirty() const noexcept { return dirty_; }
    /// Where the run-time members start: the dirty bits and a conveyor's
    /// move on one line, the links and the group members, then the
    /// matrices from getPlacement's line on.
    const void* getRunTimeMembers() const noexcept { return &dirty_; }
    /// The joint matrix as last made, for fetches ahead.
    const Matrix4x4T<double>& getJntMatCache() const noexcept { return jntMat_; }
    /// Marks both cached matrices out of date, and the kinematic joint's.
    void setJntDirty();
    /// A frame of body 1 seen from the joint frame, and its inverse.
    const Matrix4x4T<double>& getPlacement() const noexcept { return placement_; }
    const Matrix4x4T<double>& getInvPlacement() const noexcept { return invPlacement_; }
    /// Sets the placement and its rigid inverse.
    void setPlacement(const Matrix4x4T<double>& placement);
    /// The correction that makes the joint matrix the identity at "value0".
    const Matrix4x4T<double>& getTrackOffset() const noexcept { return trackOffset_; }
    void setTrackOffset(const Matrix4x4T<double>& offset) noexcept { trackOffset_ = offset; }
    /// The step in which a conveyor last started moving the joint, and the
    /// fraction of its step distance still to move then.
    std::uint32_t getMoveStep() const noexcept { return moveStep_; }
    void setMoveStep(std::uint32_t step) noexcept { moveStep_ = step; }
    double getMoveRemaining() const noexcept { return moveRemaining_; }
    void setMoveRemaining(double remaining) noexcept { moveRemaining_ = remaining; }
    /// The step in which a connection controller last handed the joint over.
    std::uint32_t getConnectStep() const noexcept { return connectStep_; }
    void setConnectStep(std::uint32_t step) noexcept { connectStep_ = step; }
    /// The distance moved along tracks since the last hand-over.
    double getTravel() const noexcept { return travel_; }
    void setTravel(double travel) noexcept { travel_ = travel; }
    /// Whether the joint runs against its track's direction.
    bool isReversed() const noexcept { return reversed_; }
    void setReversed(bool reversed) noexcept { reversed_ = reversed; }
    /// The orientation kept for the carried body across track changes (its
    /// rotation part is used).
    const Matrix4x4T<double>& getTilt() const noexcept { return tilt_; }
    void setTilt(const Matrix4x4T<double>& tilt) noexcept { tilt_ = tilt; }
    /// The track group that the joint belongs to.
    const PtrT<TrackGroup>& getGroup() const noexcept { return group_; }
    void setGroup(const PtrT<TrackGroup>& group) noexcept { group_ = group; }
    /// The position along the whole group; NaN outside a group.
    double getTrackGroupValue() const noexcept { return groupValue_; }
    void setTrackGroupValue(double value) noexcept { groupValue_ = value; }
    /// The group element that the group frame was taken on, and the
    /// element the joint stands on now; NoIndex for none.
    std::size_t getGroupIndex() const noexcept { return groupIndex_; }
    void setGroupIndex(std::size_t index) noexcept { groupIndex_ = index; }
    std::size_t getElementIndex() const noexcept { return elementIndex_; }
    void setElementIndex(std::size_t index) noexcept { elementIndex_ = index; }
    /// The joint frame relative to the group's world frame, and its inverse.
    const Matrix4x4T<double>& getGroupFrame() const noexcept { return groupFrame_; }
    const Matrix4x4T<double>& getInvGroupFrame() const noexcept { return invGroupFrame_; }
    /// Sets the group frame and its rigid inverse.
    void setGroupFrame(const Matrix4x4T<double>& frame);
    /// Whether the group element is run against the group's direction.
    bool isDirectionFlipped() const noexcept { return directionFlipped_; }
    void setDirectionFlipped(bool flipped) noexcept { directionFlipped_ = flipped; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    RefT<Joint> clone() override;
    /// The value of "active".
    bool isActive() const override;
    /// The carried body's motion along body 1's track at "value", or along
    /// the group at the group value for a joint that is not driven and
    /// stands on a group element; the identity on a plain body. Throws
    /// Ko::ErrorSingularMatrix, leaving the matrix out of date, when the
    /// frame that turns the tilt is singular.
    const Matrix4x4T<double>& getJntMat() override;
    const Matrix4x4T<double>& getInvJntMat() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy that clone makes, with the snap flags and tracks of
    /// `source`; the run-time members start afresh.
    explicit JointTrack(JointTrack& source);

private:
    /// Sets the kind, places body 1's track and connects the handler.
    void init();
    void onValueSigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data);

    StateT<TypePrimT<TypeIdDouble>> stateValue0_;
    StateT<TypePrimT<TypeIdDouble>> stateValue_;
    StateT<TypePrimT<TypeIdBool>> stateActive_;

    // What every step reads or writes of a carried joint comes first and
    // together, so that a step over thousands of products fetches as few
    // lines of each as it can: the conveyor's move and what the handler of
    // "value" writes on one line, then what a joint in a group reads
    // besides, then the matrices that the joint matrix of a driven joint
    // reads and writes, on lines of their own as the states before leave
    // them in the pool's block. The conveyor and the kinematics pass fetch
    // these lines ahead, a driven joint's without those of the group.
    std::uint8_t dirty_ = DirtyJntMat | DirtyInvJntMat;
    bool reversed_ = false;
    std::uint32_t moveStep_ = 0;
    double moveRemaining_ = 0;
    double travel_ = 0;
    PtrT<Kin::Joint> kinJoint_;
    PtrT<TrackGroup> group_;
    std::uint32_t connectStep_ = 0;
    double groupValue_ = std::numeric_limits<double>::quiet_NaN();
    std::size_t elementIndex_ = NoIndex;
    Matrix4x4T<double> jntMat_;
    Matrix4x4T<double> placement_;
    Matrix4x4T<double> tilt_;
    Matrix4x4T<double> trackOffset_;
    bool snap_;
    bool snapAll_;
    SnapTracks snapTracks_;
    Matrix4x4T<double> invJntMat_;
    Matrix4x4T<double> invPlacement_;
    std::size_t groupIndex_ = NoIndex;
    Matrix4x4T<double> groupFrame_;
    Matrix4x4T<double> invGroupFrame_;
    bool directionFlipped_ = false;
};

} // namespace Ko::Tesu::Sim
