// The controllers of conveyors, joints, set values and track attachment.
#pragma once

#include <koTesuSim/flow/Ctrl.h>

#include <string>

namespace Ko::Tesu::Sim {

/// Drives the bodies on a track as a conveyor.
class CtrlConveyor : public Ctrl {
public:
    static const char* const StateAccumulate; //!< "accumulate"
    static const char* const StateAMax;       //!< "aMax"
    static const char* const StateTrack;      //!< "track"
    static const char* const StateV;          //!< "v"
    static const char* const StateVMax;       //!< "vMax"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlConveyor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlConveyor() override;
};

/// Attaches and detaches products at a body.
class CtrlJointAttach : public Ctrl {
public:
    static const char* const StateBody;   //!< "body"
    static const char* const StateJoints; //!< "joints"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlJointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlJointAttach() override;
};

/// Drives an axis joint with limited speed and acceleration.
class CtrlJointAxis : public Ctrl {
public:
    static const char* const StateA;     //!< "a"
    static const char* const StateAMax;  //!< "aMax"
    static const char* const StateJoint; //!< "joint"
    static const char* const StateV;     //!< "v"
    static const char* const StateVMax;  //!< "vMax"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlJointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlJointAxis() override;
};

/// Drives a track joint with limited speed and acceleration.
class CtrlJointTrack : public Ctrl {
public:
    static const char* const StateA;          //!< "a"
    static const char* const StateAccumulate; //!< "accumulate"
    static const char* const StateAMax;       //!< "aMax"
    static const char* const StateJoint;      //!< "joint"
    static const char* const StateV;          //!< "v"
    static const char* const StateVMax;       //!< "vMax"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlJointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlJointTrack() override;
};

/// Sets the values of joints.
class CtrlJointValue : public Ctrl {
public:
    static const char* const StateJoints; //!< "joints"
    static const char* const StateValue;  //!< "value"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlJointValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlJointValue() override;
};

/// Writes a state of nodes.
class CtrlSetValue : public Ctrl {
public:
    static const char* const StateNodes;    //!< "nodes"
    static const char* const StatePedantic; //!< "pedantic"
    static const char* const StateState;    //!< "state"
    static const char* const StateValue;    //!< "value"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlSetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlSetValue() override;
};

/// Attaches the bodies that reach a track.
class CtrlTrackAttach : public Ctrl {
public:
    static const char* const StateJoints;     //!< "joints"
    static const char* const StateResetTilt;  //!< "resetTilt"
    static const char* const StateRevertMode; //!< "revertMode"
    static const char* const StateTiltAngle;  //!< "tiltAngle"
    static const char* const StateTrack;      //!< "track"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlTrackAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlTrackAttach() override;
};

} // namespace Ko::Tesu::Sim
