// The controllers that pass bodies on from track to track.
#pragma once

#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

class Track;

/// One end of a track: its last vertex (track value = length) or its first
/// (track value 0).
struct TrackEnd {
    PtrT<Track> track;
    bool end = false; //!< true: the last vertex
};

/// Passes the bodies on from one track to another: the track joints that
/// wait at one end of a connected pair (in the track's begin or end set) go
/// over to the other track. With "separate" one joint passes per rising
/// "condition", without it every waiting joint passes while "condition" is
/// true.
class CtrlTrackConnect : public Ctrl {
public:
    static const char* const StateCondition;  //!< "condition"
    static const char* const StateResetTilt;  //!< "resetTilt"
    static const char* const StateRevertMode; //!< "revertMode"
    static const char* const StateSeparate;   //!< "separate"
    static const char* const StateTiltAngle;  //!< "tiltAngle"

    using TrackEnds = std::vector<TrackEnd>;

    const TrackEnds& getTrackEnds() const noexcept { return trackEnds_; }
    StateT<TypePrimT<TypeIdBool>>& getStateSeparate() noexcept { return stateSeparate_; }
    StateT<TypePrimT<TypeIdInt8>>& getStateRevertMode() noexcept { return stateRevertMode_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateTiltAngle() noexcept { return stateTiltAngle_; }
    StateT<TypePrimT<TypeIdBool>>& getStateResetTilt() noexcept { return stateResetTilt_; }
    StateT<TypePrimT<TypeIdBool>>& getStateCondition() noexcept { return stateCondition_; }
    /// Whether a joint may pass with "separate": set while "condition" is
    /// false, cleared by the joint that passes.
    bool isArmed() const noexcept { return armed_; }

protected:
    /// The compiler's controller of `trackEnds`.
    CtrlTrackConnect(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                     const TrackEnds& trackEnds, Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode,
                     DegreeT<double> tiltAngle, bool resetTilt, bool separate);
    /// The trace decoder's controller: no track ends.
    CtrlTrackConnect(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`: no track ends.
    CtrlTrackConnect(const CtrlTrackConnect& source, ProjectImg& image, unsigned index);
    ~CtrlTrackConnect() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// The direction flag of a joint with `reversed` that leaves a track at
    /// its end (`fromEnd`) or begin and enters the next at its end (`toEnd`)
    /// or begin.
    bool adjustReverse(bool reversed, bool fromEnd, bool toEnd) const;
    /// The rotation that turns the direction in which a joint leaves `from`
    /// into the one in which it enters `to`; the identity for a turn smaller
    /// than "tiltAngle".
    Matrix4x4T<double> getTiltMatrix(const Track& from, bool fromEnd, const Track& to, bool toEnd) const;

    /// What a hand-over did.
    enum class Passed {
        None, //!< no joint passed
        Some, //!< joints passed; more may follow
        Stop, //!< with "separate", the one joint of the rising "condition" passed
    };
    /// Hands the joints waiting at `from` over to `to` at the current step;
    /// with `value0`, their "value0" is set to the entry value too. A joint
    /// handed over in this step that has not moved since stays where it is.
    Passed handOver(const TrackEnd& from, const TrackEnd& to, bool value0);
    /// Both ways between `a` and `b`; Stop as soon as one joint passed with
    /// "separate".
    Passed handOverBoth(const TrackEnd& a, const TrackEnd& b, bool value0);
    /// Whether hand-overs may run in this call: false while "condition" is
    /// false and, with "separate", until it has been false since the last
    /// joint passed.
    bool gate();

    /// The world position of a track end.
    static Vector3T<double> trackEndPos(const TrackEnd& end);

    TrackEnds trackEnds_;
    bool armed_;

private:
    StateT<TypePrimT<TypeIdBool>> stateSeparate_;
    StateT<TypePrimT<TypeIdInt8>> stateRevertMode_;
    StateT<TypePrimT<TypeIdDouble>> stateTiltAngle_;
    StateT<TypePrimT<TypeIdBool>> stateResetTilt_;
    StateT<TypePrimT<TypeIdBool>> stateCondition_;
};

/// Passes bodies on where two track ends meet: once per step it pairs every
/// end with the nearest other end that lies within "threshold", points the
/// opposite way and has a matching up vector, joins the track groups of new
/// pairs, moves the gaps of pairs whose ends moved and splits pairs that no
/// longer match.
class CtrlTrackMatch : public CtrlTrackConnect {
public:
    static const char* const StateTanAngleThreshold; //!< "tanAngleThreshold"
    static const char* const StateThreshold;         //!< "threshold"
    static const char* const StateUpAngleThreshold;  //!< "upAngleThreshold"

    /// The pairing of one track end.
    struct TrackEndMatch {
        std::int64_t partner = -1;        //!< the index of the matched end; −1 for none
        Vector3T<double> offset{0, 0, 0}; //!< the partner's world position minus this end's
        bool onesided = false;            //!< the join made from this end was one-sided
    };
    using TrackEndMatches = std::vector<TrackEndMatch>;

    /// The position, outward tangent and up vector of a track end, in the
    /// world.
    struct Frame {
        Vector3T<double> pos{0, 0, 0};
        Vector3T<double> tan{0, 0, 0};
        Vector3T<double> up{0, 0, 0};
    };

    /// The compiler's controller.
    CtrlTrackMatch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const TrackEnds& trackEnds, Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode,
                   DegreeT<double> tiltAngle, bool resetTilt, bool separate, double threshold,
                   DegreeT<double> tanAngleThreshold, DegreeT<double> upAngleThreshold);
    /// The trace decoder's controller.
    CtrlTrackMatch(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlTrackMatch(const CtrlTrackMatch& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdDouble>>& getStateThreshold() noexcept { return stateThreshold_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateTanAngleThreshold() noexcept { return stateTanAngleThreshold_; }
    StateT<TypePrimT<TypeIdDouble>>& getStateUpAngleThreshold() noexcept { return stateUpAngleThreshold_; }
    const TrackEndMatches& getMatches() const noexcept { return matches_; }

    /// The frame of `end`; a track without segments gives zero vectors.
    static Frame trackEndFrame(const TrackEnd& end);

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// True at the first call of every step (the matching) and when joints
    /// were handed over. A refused join clears the pair (of the ends that
    /// name each other) and every pair not yet joined in this call, so that
    /// the next step tries them again.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlTrackMatch() override;

private:
    /// Pairs the ends anew and splits the pairs that no longer match; true
    /// when a split was made.
    bool matchAndSplit();
    /// The joins of new pairs and the gap moves of pairs whose ends moved.
    void connect();

    StateT<TypePrimT<TypeIdDouble>> stateThreshold_;
    StateT<TypePrimT<TypeIdDouble>> stateTanAngleThreshold_;
    StateT<TypePrimT<TypeIdDouble>> stateUpAngleThreshold_;
    TrackEndMatches matches_;
    TrackEndMatches prevMatches_;
    std::uint32_t execStep_ = 0;
};

/// Passes bodies on between the two track ends that "i1" and "i2" choose,
/// while "condition" is true: a points switch.
class CtrlTrackSwitch : public CtrlTrackConnect {
public:
    static const char* const StateI1; //!< "i1"
    static const char* const StateI2; //!< "i2"

    /// No pair.
    static constexpr std::uint32_t NoEnd = std::uint32_t(-1);

    /// The compiler's controller.
    CtrlTrackSwitch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                    const TrackEnds& trackEnds, Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode,
                    DegreeT<double> tiltAngle, bool resetTilt, bool separate, unsigned i1, unsigned i2);
    /// The trace decoder's controller.
    CtrlTrackSwitch(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    CtrlTrackSwitch(const CtrlTrackSwitch& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdUInt32>>& getStateI1() noexcept { return stateI1_; }
    StateT<TypePrimT<TypeIdUInt32>>& getStateI2() noexcept { return stateI2_; }
    /// The pair connected in the current step; NoEnd for none.
    std::uint32_t getCurI1() const noexcept { return curI1_; }
    std::uint32_t getCurI2() const noexcept { return curI2_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    void updateImg(const Node& source) override;
    /// True when joints were handed over. The pair is chosen at the first
    /// call of a step; a refused join leaves no pair chosen, so the next
    /// step tries it again.
    bool exec() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~CtrlTrackSwitch() override;

private:
    StateT<TypePrimT<TypeIdUInt32>> stateI1_;
    StateT<TypePrimT<TypeIdUInt32>> stateI2_;
    std::uint32_t curI1_ = NoEnd;
    std::uint32_t curI2_ = NoEnd;
    Vector3T<double> offset_{0, 0, 0};
    std::uint32_t execStep_ = 0;
};

} // namespace Ko::Tesu::Sim
