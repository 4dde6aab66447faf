// TrackEnd: one end of a track, as a track-connecting controller lists it.
#pragma once

#include <koKest/FieldT.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Track;

class TrackEnd : public DataClass {
public:
    /// "TesuTrackEnd", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldParent; //!< "parent"
    static const char* const FieldTrack;  //!< "track"
    static const char* const FieldEnd;    //!< "end"

    TrackEnd();
    /// "track" and "end"; "parent" starts empty.
    TrackEnd(const TrackEnd& src);
    ~TrackEnd() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the owner in "parent".
    RefT<DataClass> getProject() const override;

    /// The owning controller, set by its "trackEnds" (not saved).
    FieldPtrDblLink parent;
    Ko::Kest::FieldPtrT<Track> track; //!< the track whose end is meant
    Ko::Kest::FieldBool end;          //!< true: the track's end; false: its start
};

} // namespace Ko::Tesu::Kest
