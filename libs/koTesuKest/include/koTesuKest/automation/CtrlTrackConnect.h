// Track-connecting controllers: they own a list of track ends and hand
// objects over between them (CtrlTrackMatch by matching the ends' poses,
// CtrlTrackSwitch by switching between two of them).
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest {

class TrackEnd;

/// The abstract base. A listed track end leaves the list as soon as it no
/// longer leads to a track of a project: when its track is emptied or
/// destroyed, or when that track's project is emptied or destroyed.
class CtrlTrackConnect : public Ctrl {
public:
    /// "TesuCtrlTrackConnect".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldTrackEnds;              //!< "trackEnds"
    static const char* const FieldTrackEndsBackFields[2]; //!< {"parent"}
    static const char* const FieldRevertMode;             //!< "revertMode"
    static const char* const FieldTiltAngle;              //!< "tiltAngle"
    static const char* const FieldResetTilt;              //!< "resetTilt"
    static const char* const FieldSeparate;               //!< "separate"

    /// Combined by the simulation with the directions of the ends: 1 is the
    /// opposite of 0, 3 of 2.
    enum RevertMode : int { Revert0 = 0, Revert1 = 1, Revert2 = 2, Revert3 = 3 };

    ~CtrlTrackConnect() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;

    MFieldRefDblLinkT<TrackEnd> trackEnds; //!< owned track ends
    Ko::Kest::FieldInt revertMode;         //!< RevertMode
    Ko::Kest::FieldReal tiltAngle;         //!< degrees, 15 by default
    Ko::Kest::FieldBool resetTilt;
    Ko::Kest::FieldBool separate;

protected:
    CtrlTrackConnect();
    /// The plain fields; no track ends.
    CtrlTrackConnect(const CtrlTrackConnect& src);

private:
    /// Per position: the track end's "track" set and lost signals, and the
    /// track's "project" set and lost signals.
    using Conns = std::array<Ko::Kest::ScopedConnection, 4>;

    void init();
    void onTrackEndsSigReplace(std::uint64_t p, std::uint64_t r, std::uint64_t n);
    void connectTrackEnd(std::uint64_t i);
    void connectTrack(std::uint64_t i);
    void onTrackEndTrackSigSet(std::uint64_t i, const Ko::Kest::FieldPtr::SigSetData& data);
    void onTrackEndTrackProjectSigSet(std::uint64_t i, const Ko::Kest::FieldPtr::SigSetData& data);
    /// Takes position i out of the list. The track end stays alive until a
    /// later change, since the signal that asked for it may be its own.
    void drop(std::uint64_t i);

    /// Marks a handler running for its scope.
    class Busy {
    public:
        explicit Busy(CtrlTrackConnect& ctrl);
        ~Busy() { --ctrl_.busy_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        CtrlTrackConnect& ctrl_;
    };

    std::vector<Conns> trackEndConns_;
    std::vector<RefT<TrackEnd>> dropped_;
    int replaceDepth_ = 0;
    int busy_ = 0;
};

/// Connects track ends whose poses match within thresholds.
class CtrlTrackMatch : public CtrlTrackConnect {
public:
    static const Ko::Kest::ClassInfo classInfo;      //!< "TesuCtrlTrackMatch"
    static const char* const FieldThreshold;         //!< "threshold"
    static const char* const FieldTanAngleThreshold; //!< "tanAngleThreshold"
    static const char* const FieldUpAngleThreshold;  //!< "upAngleThreshold"

    CtrlTrackMatch();
    CtrlTrackMatch(const CtrlTrackMatch& src);
    ~CtrlTrackMatch() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldReal threshold;         //!< distance, 0.01
    Ko::Kest::FieldReal tanAngleThreshold; //!< degrees, 0.1
    Ko::Kest::FieldReal upAngleThreshold;  //!< degrees, 0.1
};

/// Switches between two of its track ends.
class CtrlTrackSwitch : public CtrlTrackConnect {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuCtrlTrackSwitch"
    static const char* const FieldI1;           //!< "i1"
    static const char* const FieldI2;           //!< "i2"

    CtrlTrackSwitch();
    CtrlTrackSwitch(const CtrlTrackSwitch& src);
    ~CtrlTrackSwitch() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldInt i1; //!< read as unsigned by the simulation
    Ko::Kest::FieldInt i2;
};

} // namespace Ko::Tesu::Kest
