// What a user annotated, as plain values: the tracks with their view
// positions and view times, and the project's view positions. The notes of
// two annotation projects compare field by field, also once the objects of
// one are gone, and a failure prints them.
#pragma once

#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace PlyTest {

struct ViewPosNotes {
    std::string name;
    std::vector<double> mat, centerOrbit;
    double speedPanZoom = 0;
    bool operator==(const ViewPosNotes&) const = default;
};

/// A view position that a track or a view time points to: its values and
/// where the project lists it (-1 when it does not, -2 for none at all).
struct ViewPosRef {
    std::int64_t at = -2;
    ViewPosNotes values;
    bool operator==(const ViewPosRef&) const = default;
};

struct ViewTimeNotes {
    std::string name;
    double time = 0;
    std::string comment;
    ViewPosRef viewPos;
    bool operator==(const ViewTimeNotes&) const = default;
};

struct TrackNotes {
    std::string name, comment;
    std::int32_t index = -1;
    ViewPosRef viewPos;
    std::vector<ViewTimeNotes> viewTimes;
    bool operator==(const TrackNotes&) const = default;
};

struct Notes {
    std::vector<TrackNotes> tracks;
    std::vector<ViewPosNotes> viewPoses;
    bool operator==(const Notes&) const = default;
};

inline ViewPosNotes notesOf(const Ko::Tesu::Trace::Kest::ViewPos& pos) {
    return {pos.name.get(), pos.mat.get(), pos.centerOrbit.get(), pos.speedPanZoom.get()};
}

inline ViewPosRef refOf(const Ko::Tesu::Trace::Kest::Project& project, const Ko::Tesu::Trace::Kest::ViewPos* pos) {
    if (!pos) return {};
    ViewPosRef ref{-1, notesOf(*pos)};
    for (std::uint64_t i = 0; i < project.viewPoses.getNum(); ++i)
        if (project.viewPoses.get(i).get() == pos) ref.at = std::int64_t(i);
    return ref;
}

/// The notes of every track of `project` (entries that are no track are
/// left out) and of its view positions, in list order.
inline Notes notesOf(const Ko::Tesu::Trace::Kest::Project& project) {
    namespace TK = Ko::Tesu::Trace::Kest;
    Notes notes;
    for (std::uint64_t i = 0; i < project.tracks.getNum(); ++i) {
        const Ko::RefT<TK::Track> track = project.tracks.getRef(i);
        if (!track) continue;
        TrackNotes t{track->name.get(),
                     track->comment.get(),
                     track->index.get(),
                     refOf(project, track->viewPos.get().get()),
                     {}};
        for (std::uint64_t k = 0; k < track->viewTimes.getNum(); ++k)
            if (const Ko::RefT<TK::ViewTime> vt = track->viewTimes.getRef(k))
                t.viewTimes.push_back(
                    {vt->name.get(), vt->time.get(), vt->comment.get(), refOf(project, vt->viewPos.get().get())});
        notes.tracks.push_back(std::move(t));
    }
    for (std::uint64_t i = 0; i < project.viewPoses.getNum(); ++i)
        if (const Ko::RefT<TK::ViewPos> pos = project.viewPoses.getRef(i)) notes.viewPoses.push_back(notesOf(*pos));
    return notes;
}

inline std::ostream& operator<<(std::ostream& os, const ViewPosNotes& v) {
    os << "{'" << v.name << "' mat";
    for (double d : v.mat) os << ' ' << d;
    os << " orbit";
    for (double d : v.centerOrbit) os << ' ' << d;
    return os << " speed " << v.speedPanZoom << '}';
}

inline std::ostream& operator<<(std::ostream& os, const ViewPosRef& r) {
    if (r.at == -2) return os << "none";
    return os << '#' << r.at << r.values;
}

inline std::ostream& operator<<(std::ostream& os, const Notes& n) {
    for (const TrackNotes& t : n.tracks) {
        os << "\n  track '" << t.name << "' '" << t.comment << "' index " << t.index << " view " << t.viewPos;
        for (const ViewTimeNotes& vt : t.viewTimes)
            os << "\n    at " << vt.time << " '" << vt.name << "' '" << vt.comment << "' view " << vt.viewPos;
    }
    for (const ViewPosNotes& v : n.viewPoses) os << "\n  view " << v;
    return os;
}

} // namespace PlyTest
