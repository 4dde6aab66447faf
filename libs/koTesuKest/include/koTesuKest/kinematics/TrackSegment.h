// TrackSegment: one piece of a track's path (abstract base of the segment
// kinds).
//
// A segment stores only its end: the end position "pos", the up vector
// "normal" there and the shape fields of its kind. Its start is the end of
// the segment before it, which the track passes in. From that start it
// answers its length, the mapping between lengths and its own parameter t
// in [0, 1], positions, tangents and up vectors, and the parameter of its
// point nearest to a given position.
#pragma once

#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/kinematics/BezierTable.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace Ko::Tesu::Kest {

class Track;

class TrackSegment : public DataClass {
public:
    /// "TesuTrackSegment", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldTrack;              //!< "track"
    static const char* const FieldPos;                //!< "pos"
    static const char* const FieldNormal;             //!< "normal"
    static const char* const FieldTrackBackFields[2]; //!< {"segments"}

    /// The index of a segment that no track has numbered.
    static constexpr std::uint64_t NoIndex = std::numeric_limits<std::uint64_t>::max();
    /// The tolerance of the length tables when the track gives no usable
    /// one (no track, or an "epsLen" that is not a positive number).
    static constexpr double DefaultEpsLen = DefaultBezierEpsLen;

    /// What changed: the end position, the end up vector or a shape field.
    enum ChangeKind : std::int32_t { ChangePos = 0, ChangeNormal = 1, ChangeShape = 2 };

    struct SigChangeData : SigVoidData {
        std::uint64_t index = 0; //!< the segment's index in its track
        std::int32_t kind = 0;   //!< a ChangeKind
    };

    ~TrackSegment() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the track in "track"; empty without one.
    RefT<DataClass> getProject() const override;

    /// Length from the start to parameter t.
    virtual double getLength(double t) const = 0;
    /// Whole length, as of the last update.
    virtual double getLength() const = 0;
    /// Parameter at a length from the start.
    virtual double getParam(double len) const = 0;
    virtual Vector3T<double> getPos(const Vector3T<double>& start, double t) const = 0;
    /// The tangent, normalised when long enough.
    virtual Vector3T<double> getTan(const Vector3T<double>& start, double t) const = 0;
    /// Turns linearly from the start up vector to "normal", normalised when
    /// long enough. The start position is not used.
    virtual Vector3T<double> getUp(const Vector3T<double>& start, const Vector3T<double>& startUp, double t) const;
    /// Parameter of the point nearest to `p`.
    virtual double getClosestPoint(const Vector3T<double>& start, const Vector3T<double>& p) const = 0;
    /// Moves the stored geometry rigidly: positions as points, "normal" by
    /// the rotation part.
    virtual void transform(const Matrix4x4T<double>& m) = 0;

    FieldPtrDblLinkT<Track> track; //!< the track that holds the segment (not saved)
    Ko::Kest::MFieldReals pos;     //!< end position in track coordinates
    Ko::Kest::MFieldReals normal;  //!< up vector at the end

    /// Emitted after "pos", "normal" or a shape field was written.
    SignalT<SigChangeData> sigChange;

protected:
    friend class Track;

    TrackSegment(const Vector3T<double>& pos, const Vector3T<double>& normal);
    /// "pos" and "normal" from the source; no track, no index.
    TrackSegment(const TrackSegment& src);

    /// Recomputes the derived data for this start.
    virtual void update(const Vector3T<double>& start, const Vector3T<double>& startUp) = 0;
    /// Called when "pos" was replaced, before the change is signalled.
    virtual void onPosSet(std::uint64_t pos, std::uint64_t len, const double* values);
    /// Called when "normal" was replaced, before the change is signalled.
    virtual void onNormalSet(std::uint64_t pos, std::uint64_t len, const double* values);

    /// The index in the track, written by the track.
    std::uint64_t getI() const { return i_; }
    /// The track's "epsLen" when it is a positive number, else DefaultEpsLen.
    double getEpsLen() const;
    /// Emits sigChange with the segment's index and `kind`.
    void emitChange(ChangeKind kind);
    /// Connects a shape field so that writing it emits a ChangeShape.
    void watchShape(Ko::Kest::MFieldReals& field);

    /// Length at parameter t from a table of cumulative lengths sampled at
    /// equal parameter steps.
    static double getLength(const std::vector<double>& table, double t);
    /// Parameter at a length from such a table.
    static double getParam(const std::vector<double>& table, double len);

private:
    void init();

    std::uint64_t i_ = NoIndex;
};

} // namespace Ko::Tesu::Kest
