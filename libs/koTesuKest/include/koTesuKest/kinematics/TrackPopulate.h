// Populate descriptions of a track: extrudes sweep the cross-section of a
// prototype along a stretch of the track, repeats place copies of it along a
// stretch. The track owns them in its "extrudes" and "repeats".
//
// Only their link to the track is here yet.
#pragma once

#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Track;

class TrackPopulate : public DataClass {
public:
    /// "TesuTrackPopulate", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldTrack; //!< "track"

    ~TrackPopulate() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the track.
    RefT<DataClass> getProject() const override;

    /// The owning track, set by its "extrudes" or "repeats" (not saved).
    FieldPtrDblLinkT<Track> track;

protected:
    TrackPopulate();
    TrackPopulate(const TrackPopulate& src);
};

class TrackExtrude : public TrackPopulate {
public:
    /// "TesuTrackExtrude", below TrackPopulate.
    static const Ko::Kest::ClassInfo classInfo;

    TrackExtrude();
    TrackExtrude(const TrackExtrude& src);
    ~TrackExtrude() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

class TrackRepeat : public TrackPopulate {
public:
    /// "TesuTrackRepeat", below TrackPopulate.
    static const Ko::Kest::ClassInfo classInfo;

    TrackRepeat();
    TrackRepeat(const TrackRepeat& src);
    ~TrackRepeat() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

} // namespace Ko::Tesu::Kest
