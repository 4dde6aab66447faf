// The controllers of conveyors, joints, set values and track attachment.
#pragma once

#include <koMath3d/Degree.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/flow/Ctrl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

class JointAxis;
class JointTrack;
class Track;

/// Drives the bodies on a track as a conveyor: in every walk of the
/// controller pass it takes a speed step and moves the active track joints
/// on the track by its distance. A joint that runs past an end of an open
/// track stops there and waits in the track's set of that end; on a loop
/// the joints wrap around.
class CtrlConveyor : public Ctrl {
public:
    static const char* const StateAccumulate; //!< "accumulate"
    static const char* const StateAMax;       //!< "aMax"
    static const char* const StateTrack;      //!< "track"
    static const char* const StateV;          //!< "v"
    static const char* const StateVMax;       //!< "vMax"

    /// The compiler's conveyor of `track`; with `loop` it marks the track's
    /// group as a loop.
    CtrlConveyor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Track& track,
                 bool loop, double vMax, double aMax, bool accumulate);
    /// The trace decoder's conveyor.
    CtrlConveyor(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlConveyor(const CtrlConveyor& source, ProjectImg& image, unsigned index);

    bool isLoop() const noexcept { return loop_; }
    StateT<TypePrimT<TypeIdBody>>& getStateTrack() noexcept { return stateTrack_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateV() noexcept { return stateV_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateVMax() noexcept { return stateVMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateAMax() noexcept { return stateAMax_; }
    StateT<TypePrimT<TypeIdBool>>& getStateAccumulate() noexcept { return stateAccumulate_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// True when a joint newly ran past an end of the track. A loop whose
    /// length is 0 or not finite moves nothing.
    bool exec() override;
    /// Its states, the track and the first joints and carried bodies.
    void prefetchExec(unsigned stage) const noexcept override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlConveyor() override;

private:
    bool loop_;
    StateT<TypePrimT<TypeIdBody>> stateTrack_;
    StateT<TypePrimT<TypeIdDouble>> stateV_;
    StateT<TypePrimT<TypeIdDouble>> stateVMax_;
    StateT<TypePrimT<TypeIdDouble>> stateAMax_;
    StateT<TypePrimT<TypeIdBool>> stateAccumulate_;
};

/// Hangs the attach and track joints of its list on one body, in every
/// walk of the controller pass, so that their products follow that body.
class CtrlJointAttach : public Ctrl {
public:
    static const char* const StateBody;   //!< "body"
    static const char* const StateJoints; //!< "joints"

    /// The compiler's controller; "joints" starts empty.
    CtrlJointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                    const PtrT<Body>& body);
    /// The trace decoder's controller.
    CtrlJointAttach(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlJointAttach(const CtrlJointAttach& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBody>>& getStateBody() noexcept { return stateBody_; }
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() noexcept { return stateJoints_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// Always false. A track joint goes back to its "value0" before it
    /// changes its parent.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlJointAttach() override;

private:
    StateT<TypePrimT<TypeIdBody>> stateBody_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateJoints_;
};

/// Drives an axis joint with limited speed and acceleration, once per
/// step, keeping its value within the joint's limits.
class CtrlJointAxis : public Ctrl {
public:
    static const char* const StateA;     //!< "a"
    static const char* const StateAMax;  //!< "aMax"
    static const char* const StateJoint; //!< "joint"
    static const char* const StateV;     //!< "v"
    static const char* const StateVMax;  //!< "vMax"

    /// The compiler's drive of `joint`.
    CtrlJointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                  JointAxis& joint, double vMax, double aMax);
    /// The trace decoder's drive.
    CtrlJointAxis(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlJointAxis(const CtrlJointAxis& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdJoint>>& getStateJoint() noexcept { return stateJoint_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateVMax() noexcept { return stateVMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateAMax() noexcept { return stateAMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateV() noexcept { return stateV_; }
    /// Registered and recorded, never written.
    StateT<TypePrimT<TypeIdDouble>>& getStateA() noexcept { return stateA_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// Always false. The speed is kept while the joint stands at a limit.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlJointAxis() override;

private:
    StateT<TypePrimT<TypeIdJoint>> stateJoint_;
    StateT<TypePrimT<TypeIdDouble>> stateVMax_;
    StateT<TypePrimT<TypeIdDouble>> stateAMax_;
    StateT<TypePrimT<TypeIdDouble>> stateV_;
    StateT<TypePrimT<TypeIdDouble>> stateA_;
    std::uint32_t execStep_ = 0;
};

/// Drives a track joint along its track with limited speed and
/// acceleration, in every walk of the controller pass; past an end the
/// joint stops there and waits in the track's set of that end.
class CtrlJointTrack : public Ctrl {
public:
    static const char* const StateA;          //!< "a"
    static const char* const StateAccumulate; //!< "accumulate"
    static const char* const StateAMax;       //!< "aMax"
    static const char* const StateJoint;      //!< "joint"
    static const char* const StateV;          //!< "v"
    static const char* const StateVMax;       //!< "vMax"

    /// The compiler's drive of `joint`.
    CtrlJointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   JointTrack& joint, double vMax, double aMax, bool accumulate);
    /// The trace decoder's drive.
    CtrlJointTrack(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlJointTrack(const CtrlJointTrack& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdJoint>>& getStateJoint() noexcept { return stateJoint_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateVMax() noexcept { return stateVMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateAMax() noexcept { return stateAMax_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateV() noexcept { return stateV_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateA() noexcept { return stateA_; }
    StateT<TypePrimT<TypeIdBool>>& getStateAccumulate() noexcept { return stateAccumulate_; }
    /// The fraction of the step's distance that the joint still has to
    /// move in the current step.
    double getRemaining() const noexcept { return remaining_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// True when the joint newly ran past an end of its track.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlJointTrack() override;

private:
    StateT<TypePrimT<TypeIdJoint>> stateJoint_;
    StateT<TypePrimT<TypeIdDouble>> stateVMax_;
    StateT<TypePrimT<TypeIdDouble>> stateAMax_;
    StateT<TypePrimT<TypeIdDouble>> stateV_;
    StateT<TypePrimT<TypeIdDouble>> stateA_;
    StateT<TypePrimT<TypeIdBool>> stateAccumulate_;
    std::uint32_t execStep_ = 0;
    double remaining_ = 0;
};

/// Writes one value into the axis and track joints of its list, within
/// each joint's range, once per step.
class CtrlJointValue : public Ctrl {
public:
    static const char* const StateJoints; //!< "joints"
    static const char* const StateValue;  //!< "value"

    /// The compiler's controller.
    CtrlJointValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const std::vector<PtrT<Joint>>& joints, double value);
    /// The trace decoder's controller.
    CtrlJointValue(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlJointValue(const CtrlJointValue& source, ProjectImg& image, unsigned index);

    StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() noexcept { return stateJoints_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateValue() noexcept { return stateValue_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// Always false. Inactive joints and joints of other kinds are left
    /// alone.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlJointValue() override;

private:
    StateArrayT<TypePrimT<TypeIdJoint>> stateJoints_;
    StateT<TypePrimT<TypeIdDouble>> stateValue_;
    std::uint32_t execStep_ = 0;
};

/// Copies, once per step, its state "value" into the state named by
/// "state" of every node of "nodes". The compiler creates "value"
/// (newState) with the type of the model's value expression and binds it to
/// that expression.
class CtrlSetValue : public Ctrl {
public:
    static const char* const StateNodes;    //!< "nodes"
    static const char* const StatePedantic; //!< "pedantic"
    static const char* const StateState;    //!< "state"
    static const char* const StateValue;    //!< "value"

    /// The compiler's controller; "value" will be of type `valueType` (its
    /// element type when `array` is set).
    CtrlSetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                 const std::vector<PtrT<Node>>& nodes, const std::string& state, TypeId valueType, bool pedantic,
                 bool array);
    /// The trace decoder's controller.
    CtrlSetValue(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlSetValue(const CtrlSetValue& source, ProjectImg& image, unsigned index);

    StateArrayT<TypePrimT<TypeIdNode>>& getStateNodes() noexcept { return stateNodes_; }
    StateT<TypePrimT<TypeIdString>>& getStateState() noexcept { return stateState_; }
    StateT<TypePrimT<TypeIdBool>>& getStatePedantic() noexcept { return statePedantic_; }
    /// The type id of "value", of its elements when isArray.
    TypeId getValueType() const noexcept { return valueType_; }
    bool isArray() const noexcept { return array_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// Always false. A target that is missing or of another type is skipped,
    /// or with "pedantic" raises Error (_ErrorNoState_1) or
    /// ErrorTypeMismatch; the nodes before it stay written.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlSetValue() override;

private:
    StateArrayT<TypePrimT<TypeIdNode>> stateNodes_;
    StateT<TypePrimT<TypeIdString>> stateState_;
    StateT<TypePrimT<TypeIdBool>> statePedantic_;
    std::uint32_t execStep_ = 0;
    TypeId valueType_;
    bool array_;
};

/// Puts the track joints of its list onto its track, each at the track value
/// nearest to where it is now; used to load products onto a track.
class CtrlTrackAttach : public Ctrl {
public:
    static const char* const StateJoints;     //!< "joints"
    static const char* const StateResetTilt;  //!< "resetTilt"
    static const char* const StateRevertMode; //!< "revertMode"
    static const char* const StateTiltAngle;  //!< "tiltAngle"
    static const char* const StateTrack;      //!< "track"

    /// The compiler's controller of `track`; "joints" starts empty.
    CtrlTrackAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                    Track& track, Ko::Tesu::Kest::CtrlTrackAttach::RevertMode revertMode, DegreeT<double> tiltAngle,
                    bool resetTilt);
    /// The trace decoder's controller.
    CtrlTrackAttach(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlTrackAttach(const CtrlTrackAttach& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBody>>& getStateTrack() noexcept { return stateTrack_; }
    StateT<TypePrimT<TypeIdInt8>>& getStateRevertMode() noexcept { return stateRevertMode_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateTiltAngle() noexcept { return stateTiltAngle_; }
    StateT<TypePrimT<TypeIdBool>>& getStateResetTilt() noexcept { return stateResetTilt_; }
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() noexcept { return stateJoints_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// Always false. Joints that already hang on the track are left alone,
    /// so later walks change nothing.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlTrackAttach() override;

private:
    /// The direction flag of an attached joint that had `reversed`.
    bool adjustReverse(bool reversed) const;

    StateT<TypePrimT<TypeIdBody>> stateTrack_;
    StateT<TypePrimT<TypeIdInt8>> stateRevertMode_;
    StateT<TypePrimT<TypeIdDouble>> stateTiltAngle_;
    StateT<TypePrimT<TypeIdBool>> stateResetTilt_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateJoints_;
};

} // namespace Ko::Tesu::Sim
