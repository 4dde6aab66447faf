// The controllers that pass bodies on from track to track.
#pragma once

#include <koTesuSim/flow/Ctrl.h>

#include <string>

namespace Ko::Tesu::Sim {

/// Passes the bodies on from one track to another.
class CtrlTrackConnect : public Ctrl {
public:
    static const char* const StateCondition;  //!< "condition"
    static const char* const StateResetTilt;  //!< "resetTilt"
    static const char* const StateRevertMode; //!< "revertMode"
    static const char* const StateSeparate;   //!< "separate"
    static const char* const StateTiltAngle;  //!< "tiltAngle"

protected:
    CtrlTrackConnect(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlTrackConnect() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();
};

/// Passes bodies on where two track ends meet.
class CtrlTrackMatch : public CtrlTrackConnect {
public:
    static const char* const StateTanAngleThreshold; //!< "tanAngleThreshold"
    static const char* const StateThreshold;         //!< "threshold"
    static const char* const StateUpAngleThreshold;  //!< "upAngleThreshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlTrackMatch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlTrackMatch() override;
};

/// Passes bodies on between two chosen track ends.
class CtrlTrackSwitch : public CtrlTrackConnect {
public:
    static const char* const StateI1; //!< "i1"
    static const char* const StateI2; //!< "i2"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    CtrlTrackSwitch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CtrlTrackSwitch() override;
};

} // namespace Ko::Tesu::Sim
