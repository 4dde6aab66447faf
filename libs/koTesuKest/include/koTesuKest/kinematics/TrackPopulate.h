// Populate descriptions of a track: extrudes sweep the cross-section of a
// prototype along a stretch of the track, repeats place copies of it along a
// stretch. The track owns them in its "extrudes" and "repeats" and generates
// its body prototype from them (see TrackBodyGen.h).
//
// A stretch is given by "offsetBegin" and "offsetEnd" as track lengths; a
// value with the sign bit set (negative, or negative zero) counts back from
// the end of the track, so the default "offsetEnd" of -0 means the end.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class BodyProto;
class Track;

class TrackPopulate : public DataClass {
public:
    /// "TesuTrackPopulate", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldTrack;                  //!< "track"
    static const char* const FieldMat;                    //!< "mat"
    static const char* const FieldBodyProto;              //!< "bodyProto"
    static const char* const FieldOffsetBegin;            //!< "offsetBegin"
    static const char* const FieldOffsetEnd;              //!< "offsetEnd"
    static const char* const FieldBodyProtoBackFields[2]; //!< {"usages"}

    ~TrackPopulate() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the track.
    RefT<DataClass> getProject() const override;

    /// The owning track, set by its "extrudes" or "repeats" (not saved).
    FieldPtrDblLinkT<Track> track;
    /// Applied to the prototype's vertices before they are placed.
    Ko::Kest::MFieldReals mat;
    /// The prototype swept or copied; lists the description in its "usages".
    FieldPtrDblLinkT<BodyProto> bodyProto;
    Ko::Kest::FieldReal offsetBegin; //!< start of the stretch
    Ko::Kest::FieldReal offsetEnd;   //!< end of the stretch

protected:
    TrackPopulate();
    /// The plain values; no track, no prototype.
    TrackPopulate(const TrackPopulate& src);
};

class TrackExtrude : public TrackPopulate {
public:
    /// "TesuTrackExtrude", below TrackPopulate.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldTexMode; //!< "texMode"

    TrackExtrude();
    TrackExtrude(const TrackExtrude& src);
    ~TrackExtrude() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    /// Kept for the editors; the generated geometry does not depend on it.
    Ko::Kest::FieldInt texMode;
};

class TrackRepeat : public TrackPopulate {
public:
    /// "TesuTrackRepeat", below TrackPopulate.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldDistance; //!< "distance"
    static const char* const FieldAlign;    //!< "align"

    /// How the copies sit in the stretch ("align"; other values act as
    /// AlignBegin).
    enum Align : std::int32_t {
        AlignBegin = 0,      //!< from the beginning, "distance" apart
        AlignCenter = 1,     //!< "distance" apart, centred
        AlignEnd = 2,        //!< "distance" apart, the last at the end
        AlignSpread = 3,     //!< evenly from beginning to end, about "distance" apart (rounded)
        AlignSpreadLess = 4, //!< evenly, at most "distance" apart
        AlignSpreadMore = 5, //!< evenly, one copy more than AlignSpreadLess
    };

    TrackRepeat();
    TrackRepeat(const TrackRepeat& src);
    ~TrackRepeat() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldReal distance; //!< spacing of the copies
    Ko::Kest::FieldInt align;     //!< an Align
};

/// Names one end of a track, for the controllers that connect tracks.
class TrackEnd : public DataClass {
public:
    /// "TesuTrackEnd", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldParent; //!< "parent"
    static const char* const FieldTrack;  //!< "track"
    static const char* const FieldEnd;    //!< "end"

    TrackEnd();
    /// "track" and "end"; no parent.
    TrackEnd(const TrackEnd& src);
    ~TrackEnd() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the parent.
    RefT<DataClass> getProject() const override;

    /// The owner, kept in step by its list of ends (not saved).
    FieldPtrDblLink parent;
    Ko::Kest::FieldPtrT<Track> track; //!< the track whose end is meant
    Ko::Kest::FieldBool end;          //!< true: its end; false: its start
};

} // namespace Ko::Tesu::Kest
