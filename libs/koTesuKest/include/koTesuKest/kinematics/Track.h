// Track: a body whose shape is a path, an ordered chain of segments laid out
// in the track's own coordinate system.
//
// A point of the path is named by a length from the start of the first
// segment, or by a segment index and a segment parameter in [0, 1]. The
// cumulative lengths of the segments are brought up to date lazily: a change
// of the list or of a segment only lowers the count of segments that are up
// to date, and every query brings the segments it needs up to date first, in
// path order. An empty entry of "segments" counts as a segment of length 0
// that keeps the end of the segment before it.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class TrackExtrude;
class TrackRepeat;
class TrackSegment;

class Track : public Body {
public:
    /// "TesuTrack", below Body.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldNormal;                //!< "normal"
    static const char* const FieldSegments;              //!< "segments"
    static const char* const FieldEpsLen;                //!< "epsLen"
    static const char* const FieldExtrudes;              //!< "extrudes"
    static const char* const FieldRepeats;               //!< "repeats"
    static const char* const FieldMaxPrims;              //!< "maxPrims"
    static const char* const FieldLength;                //!< "length"
    static const char* const FieldSegmentsBackFields[2]; //!< {"track"}
    static const char* const FieldExtrudesBackFields[2]; //!< {"track"}
    static const char* const FieldRepeatsBackFields[2];  //!< {"track"}

    /// The segment index that findSegByLen gives for a length outside the
    /// track.
    static constexpr std::uint64_t NotFound = std::uint64_t(-1);

    struct SigLengthData : SigVoidData {
        std::uint64_t index = 0; //!< the first segment whose cumulative length may have changed
    };

    Track();
    /// "normal", "epsLen", "maxPrims" and the Body's plain values; no
    /// segments or descriptions, "length" 0.
    Track(const Track& src);
    ~Track() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    /// Brings all segments up to date.
    void update();
    /// Brings the first min(n, number of segments) segments up to date.
    void update(std::uint64_t n);

    /// Segment index and parameter at a length; (NotFound, 0) outside
    /// [0, getLength()]. A length on the end of a segment belongs to that
    /// segment, at parameter 1.
    std::pair<std::uint64_t, double> findSegByLen(double len);
    /// Total length.
    double getLength();
    /// Length from the start to parameter t of segment i.
    double getLength(std::uint64_t i, double t);

    // Queries by length raise Ko::ErrorOutOfRange ("Value %1 out of range
    // [%2, %3]!" with the length, 0 and the total length) outside the track;
    // queries by segment raise it (with the index, 0 and the last index) for
    // an index at or beyond the number of segments.

    Vector3T<double> getPos(double len);
    Vector3T<double> getPos(std::uint64_t i, double t);
    Vector3T<double> getUp(double len);
    Vector3T<double> getUp(std::uint64_t i, double t);
    Vector3T<double> getTan(double len);
    Vector3T<double> getTan(std::uint64_t i, double t);
    /// The frame at a point: x along the tangent, z the part of the up
    /// vector across it, the position as translation.
    Matrix4x4T<double> getTransform(double len);
    Matrix4x4T<double> getTransform(std::uint64_t i, double t);

    /// The length of the track point nearest to `p`, given in the
    /// coordinates of the track's parent frame (the space of "mat"). An
    /// earlier segment wins a tie. 0 for a track without segments.
    double findValue(const Vector3T<double>& p);

    /// Replaces the track's generated body prototype by a new one built
    /// from the extrude and repeat descriptions. A track outside a project
    /// reports that to `errors` and stays as it was; so does a track whose
    /// generation reported errors while it has a prototype (a track without
    /// one takes what was generated).
    void updateBodyProto(ErrorManager& errors, Progress& progress);

    Ko::Kest::MFieldReals normal;             //!< up vector at the start of the track
    MFieldRefDblLinkT<TrackSegment> segments; //!< the segments in path order
    Ko::Kest::FieldReal epsLen;               //!< length tolerance of the segments
    MFieldRefDblLinkT<TrackExtrude> extrudes; //!< extrude descriptions
    MFieldRefDblLinkT<TrackRepeat> repeats;   //!< repeat descriptions
    Ko::Kest::FieldInt maxPrims;              //!< primitive limit of the body generation
    Ko::Kest::FieldReal length;               //!< total length, kept by the track (not saved)

    /// The fields of Body and those above.
    static constexpr std::uint32_t NumMemberFields = Body::NumMemberFields + 7;

    /// Emitted when the path's geometry has changed.
    SignalT<SigVoidData> sigGeo;
    /// Emitted when cumulative lengths from a segment on may have changed.
    SignalT<SigLengthData> sigLength;

private:
    void init();
    void onSegmentsSigReplace(const MFieldRefDblLink::SigReplaceData& data);
    void onTrackSegmentSigChange(std::uint64_t index);
    void onSigGeo();

    /// The segment at `i` (null for an empty entry), after checking the
    /// index and bringing segments 0 to i up to date.
    TrackSegment* prepare(std::uint64_t i);
    /// Start position and start up vector of segment i: the end of the last
    /// non-empty entry before it, else the origin and "normal".
    void getStart(std::uint64_t i, Vector3T<double>& startPos, Vector3T<double>& startUp) const;
    /// Raises the out-of-range error of the length queries.
    [[noreturn]] void throwLengthOutOfRange(double len);

    /// What findValue keeps of an up-to-date segment: its start and a box
    /// around it (everything where its kind is not known here).
    struct SegBounds {
        Vector3T<double> start, lo, hi;
    };

    std::uint64_t numUpdated_ = 0;
    std::vector<double> segLengths_;
    std::vector<SegBounds> segBounds_;
    std::vector<double> lowerBounds_;
    std::vector<Ko::Kest::ScopedConnection> segConnections_;
    bool updating_ = false;
    bool geoPending_ = false;
    bool settingLength_ = false;
};

} // namespace Ko::Tesu::Kest
