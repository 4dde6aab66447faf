// Controllers: actions that drive something while a simulation runs. Here
// they are data only; the simulation's controller nodes start from these
// fields. The track-connecting controllers are in CtrlTrackConnect.h.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/automation/Action.h>

namespace Ko::Tesu::Kest {

class Body;
class JointAxis;
class JointTrack;
class Track;

/// The abstract base of the controllers.
class Ctrl : public Action {
public:
    /// "TesuCtrl".
    static const Ko::Kest::ClassInfo classInfo;

    ~Ctrl() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;

protected:
    Ctrl();
    Ctrl(const Ctrl& src);
};

/// Moves objects along a track.
class CtrlConveyor : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlConveyor"
    static const char* const FieldTrack;        //!< "track"
    static const char* const FieldLoop;         //!< "loop"
    static const char* const FieldVMax;         //!< "vMax"
    static const char* const FieldAMax;         //!< "aMax"
    static const char* const FieldAccumulate;   //!< "accumulate"

    CtrlConveyor();
    CtrlConveyor(const CtrlConveyor& src);
    ~CtrlConveyor() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Track> track;
    Ko::Kest::FieldBool loop;       //!< positions wrap around the track's length
    Ko::Kest::FieldReal vMax;       //!< speed driven to
    Ko::Kest::FieldReal aMax;       //!< acceleration limit; +infinity by default
    Ko::Kest::FieldBool accumulate; //!< objects on the track accumulate
};

/// Works on the attach joints of a body.
class CtrlJointAttach : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlJointAttach"
    static const char* const FieldBody;         //!< "body"

    CtrlJointAttach();
    CtrlJointAttach(const CtrlJointAttach& src);
    ~CtrlJointAttach() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Body> body;
};

/// Drives a prismatic or revolute joint within speed and acceleration
/// limits.
class CtrlJointAxis : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlJointAxis"
    static const char* const FieldJoint;        //!< "joint"
    static const char* const FieldVMax;         //!< "vMax"
    static const char* const FieldAMax;         //!< "aMax"

    CtrlJointAxis();
    CtrlJointAxis(const CtrlJointAxis& src);
    ~CtrlJointAxis() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<JointAxis> joint;
    Ko::Kest::FieldReal vMax;
    Ko::Kest::FieldReal aMax;
};

/// Drives a track joint.
class CtrlJointTrack : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlJointTrack"
    static const char* const FieldJoint;        //!< "joint"
    static const char* const FieldVMax;         //!< "vMax"
    static const char* const FieldAMax;         //!< "aMax"
    static const char* const FieldAccumulate;   //!< "accumulate"

    CtrlJointTrack();
    CtrlJointTrack(const CtrlJointTrack& src);
    ~CtrlJointTrack() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<JointTrack> joint;
    Ko::Kest::FieldReal vMax;
    Ko::Kest::FieldReal aMax;
    Ko::Kest::FieldBool accumulate;
};

/// Holds joints at a value.
class CtrlJointValue : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlJointValue"
    static const char* const FieldJoints;       //!< "joints"
    static const char* const FieldValue;        //!< "value"

    CtrlJointValue();
    CtrlJointValue(const CtrlJointValue& src);
    ~CtrlJointValue() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::MFieldPtrT2<JointAxis, JointTrack> joints;
    Ko::Kest::FieldReal value;
};

/// Sets a state of model objects to a value.
class CtrlSetValue : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlSetValue"
    static const char* const FieldNodes;        //!< "nodes"
    static const char* const FieldState;        //!< "state"
    static const char* const FieldType;         //!< "type"
    static const char* const FieldValue;        //!< "value"
    static const char* const FieldPedantic;     //!< "pedantic"

    CtrlSetValue();
    CtrlSetValue(const CtrlSetValue& src);
    ~CtrlSetValue() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::MFieldPtrT<Class> nodes;
    Ko::Kest::FieldString state;
    Ko::Kest::FieldString type;
    Ko::Kest::FieldString value;
    Ko::Kest::FieldBool pedantic;
};

/// Attaches objects to a track.
class CtrlTrackAttach : public Ctrl {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlTrackAttach"
    static const char* const FieldTrack;        //!< "track"
    static const char* const FieldRevertMode;   //!< "revertMode"
    static const char* const FieldTiltAngle;    //!< "tiltAngle"
    static const char* const FieldResetTilt;    //!< "resetTilt"

    /// Whether an attached object runs reversed.
    enum RevertMode : int { RevertKeep = 0, RevertInvert = 1, RevertNever = 2, RevertAlways = 3 };

    CtrlTrackAttach();
    CtrlTrackAttach(const CtrlTrackAttach& src);
    ~CtrlTrackAttach() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Track> track;
    Ko::Kest::FieldInt revertMode; //!< RevertMode
    Ko::Kest::FieldReal tiltAngle; //!< degrees, 15 by default
    Ko::Kest::FieldBool resetTilt;
};

} // namespace Ko::Tesu::Kest
