// The root of a trace's annotations: its tracks, view positions and view
// times, all owned here.
#pragma once

#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

namespace Ko::Tesu::Trace::Kest {

class Project : public Ko::Kest::Object {
public:
    /// Element name "TesuTraceProject".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldTracks;    //!< "tracks"
    static const char* const FieldViewPoses; //!< "viewPoses"
    static const char* const FieldViewTimes; //!< "viewTimes"

    Project();
    /// A project is never copied: it stands for the annotations of one trace.
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// Always empty, for the reason above.
    Ko::RefT<Ko::Kest::Object> clone() const override;

    Ko::Kest::MFieldRefT<Track> tracks;
    Ko::Kest::MFieldRefT<ViewPos> viewPoses;
    Ko::Kest::MFieldRefT<ViewTime> viewTimes;
};

} // namespace Ko::Tesu::Trace::Kest
