// The kinds of joints: fixed, attached, axis (prismatic and revolute) and
// track joints.
#pragma once

#include <koTesuSim/kinematics/Joint.h>

#include <set>
#include <string>

namespace Ko::Tesu::Sim {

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
    void updateImg(const Node& source) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    PtrT<Kin::Body> kinBody_;
    Matrix4x4T<double> matKinBody_;
};

/// The joint with which a product is attached: a detachable link that the
/// material flow moves from body to body and that a viewer may snap onto
/// the bodies that accept it.
class JointAttach : public Joint {
public:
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

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    PtrT<Kin::Joint> kinJoint_;
    bool snap_;
    bool snapAll_;
    SnapBodies snapBodies_;
};

/// A joint that moves along or about one axis.
class JointAxis : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateAxis;   //!< "axis"
    static const char* const StateMax;    //!< "max"
    static const char* const StateMin;    //!< "min"
    static const char* const StateSplit;  //!< "split"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

    PtrT<Kin::Joint> getKinJoint() const noexcept { return kinJoint_; }
    void setKinJoint(const PtrT<Kin::Joint>& kinJoint) noexcept { kinJoint_ = kinJoint; }

protected:
    JointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointAxis() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    PtrT<Kin::Joint> kinJoint_;
};

/// A joint that slides along its axis.
class JointPrismatic : public JointAxis {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointPrismatic(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointPrismatic() override;
};

/// A joint that turns about its axis.
class JointRevolute : public JointAxis {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointRevolute(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointRevolute() override;
};

/// The joint that runs a body along a track: "body1" is the track, "value"
/// the position along it.
class JointTrack : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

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

    PtrT<Kin::Joint> getKinJoint() const noexcept { return kinJoint_; }
    void setKinJoint(const PtrT<Kin::Joint>& kinJoint) noexcept { kinJoint_ = kinJoint; }

    /// Whether the joint may snap at all.
    bool canSnap() const noexcept { return snap_; }
    /// Whether it may snap onto every body, or only onto getSnapTracks.
    bool canSnapAll() const noexcept { return snapAll_; }
    const SnapTracks& getSnapTracks() const noexcept { return snapTracks_; }
    SnapTracks& getSnapTracks() noexcept { return snapTracks_; }
    /// Whether the joint may snap onto `body`, a track or any other body.
    bool canSnap(const RefT<Body>& body) const;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    StateT<TypePrimT<TypeIdDouble>> stateValue0_;
    StateT<TypePrimT<TypeIdDouble>> stateValue_;
    StateT<TypePrimT<TypeIdBool>> stateActive_;

    PtrT<Kin::Joint> kinJoint_;
    bool snap_;
    bool snapAll_;
    SnapTracks snapTracks_;
};

} // namespace Ko::Tesu::Sim
