// Fitting annotations to a trace's tracks, and the first track's view
// position.
#include <koTesuPly/FitProject.h>

#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Ko::Tesu {
namespace {

namespace TK = Ko::Tesu::Trace::Kest;
using Obj = RefT<Ko::Kest::Object>;

// i is the position in the project's list, not the track's index: with tracks made from {1, 0},
// position 0 holds the track of index 1.
RefT<TK::Track> trackOf(const TK::Project& p, std::uint64_t i) { return p.tracks.getRef(i); }

/// A project with tracks of the given indices, none of them with a view
/// position, and the view positions `a` and `b` it owns.
struct Notes {
    explicit Notes(const std::vector<int>& indices) {
        for (int i : indices) {
            // The name carries the given number, so the tests can tell which tracks survived. An
            // index of -1 wraps to 4294967295 in the unsigned type, which matches no track of a
            // trace.
            RefT<TK::Track> t(new TK::Track("t" + std::to_string(i), "", std::uint32_t(i)));
            project->tracks.add(Obj(t));
        }
        // a and b are declared further down but already exist here, since member initialisers run
        // before the constructor's body.
        project->viewPoses.add(Obj(a));
        project->viewPoses.add(Obj(b));
    }
    // Without a second argument the view time has no view position. The returned reference lets a
    // test follow the same object after fitting has moved it and perhaps changed its time.
    RefT<TK::ViewTime> addTime(double time, const RefT<TK::ViewPos>& viewPos = RefT<TK::ViewPos>()) {
        RefT<TK::ViewTime> vt(new TK::ViewTime("", time, "", viewPos));
        project->viewTimes.add(Obj(vt));
        return vt;
    }
    RefT<TK::Project> project{new TK::Project()};
    RefT<TK::ViewPos> a{new TK::ViewPos("a")};
    RefT<TK::ViewPos> b{new TK::ViewPos("b")};
};

// Two ranges, 1 to 2 and 3 to 4 seconds, with a gap of one second that belongs to neither.
const TrackRanges TwoTracks{{1.0, 2.0}, {3.0, 4.0}};

TEST(FitProject, TracksAreMadeOrRemovedToMatchTheTrace) {
    struct Case {
        const char* what;
        bool noProject;
        std::vector<int> indices;
        std::vector<std::string> names; // afterwards
        bool changed;
    };
    // Tracks are matched by index, and the survivors keep their order: of {0, 2, 1, 5} with two
    // ranges, 2 and 5 go and t0, t1 remain, while {1, 0} stays as it is and counts as unchanged.
    const Case cases[] = {
        {"no project: one is made", true, {}, {"Track 1", "Track 2"}, true},
        {"an empty track list is filled", false, {}, {"Track 1", "Track 2"}, true},
        {"matching tracks stay", false, {1, 0}, {"t1", "t0"}, false},
        {"more tracks than the trace", false, {0, 2, 1, 5}, {"t0", "t1"}, true},
        {"a track of no recorded track", false, {-1, 0}, {"t0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<TK::Project> project;
        // The temporary Notes dies at the end of this statement; the project lives on through the
        // reference taken here.
        if (!c.noProject) project = Notes(c.indices).project;
        EXPECT_EQ(fitProjectToTrace(project, &TwoTracks), c.changed);
        ASSERT_TRUE(project);
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < project->tracks.getNum(); ++i) names.push_back(trackOf(*project, i)->name.get());
        EXPECT_EQ(names, c.names);
        // Only tracks made by the fitting carry such names. Names count from 1 and indices from 0,
        // so the second one is "Track 2" with index 1.
        if (c.names.front() == "Track 1") {
            EXPECT_EQ(trackOf(*project, 1)->index.get(), 1);
            EXPECT_EQ(trackOf(*project, 1)->comment.get(), "");
        }
    }
}

TEST(FitProject, WithoutATraceNothingHappens) {
    RefT<TK::Project> none;
    EXPECT_FALSE(fitProjectToTrace(none, nullptr));
    EXPECT_FALSE(none);
    // Index 7 would be removed if there were a trace with two tracks; with a null one, both the
    // track and the view time must stay.
    Notes notes({0, 7});
    notes.addTime(1.5);
    EXPECT_FALSE(fitProjectToTrace(notes.project, nullptr));
    EXPECT_EQ(notes.project->tracks.getNum(), 2u);
    EXPECT_EQ(notes.project->viewTimes.getNum(), 1u);
}

TEST(FitProject, ViewTimesMoveIntoTheTracksThatHoldThem) {
    Notes notes({0, 1});
    // Added out of order: fitting sorts them by time.
    const RefT<TK::ViewTime> afterEnd = notes.addTime(2.0 + 0.0005);
    const RefT<TK::ViewTime> beforeAll = notes.addTime(1.0 - 0.0005);
    const RefT<TK::ViewTime> atStart = notes.addTime(1.0, notes.a);
    const RefT<TK::ViewTime> inside = notes.addTime(1.5, notes.b);
    const RefT<TK::ViewTime> between = notes.addTime(2.001);
    const RefT<TK::ViewTime> nearSecond = notes.addTime(2.9996);
    const RefT<TK::ViewTime> atSecondStart = notes.addTime(3.0, notes.b);
    const RefT<TK::ViewTime> inSecond = notes.addTime(3.5);
    const RefT<TK::ViewTime> afterAll = notes.addTime(9.0);
    EXPECT_TRUE(fitProjectToTrace(notes.project, &TwoTracks));

    // Of the nine view times, three end up in the tracks' lists, two are used up as view positions
    // (those at 1.0 and 3.0), and the other four vanish, among them 0.9995 and 2.9996 just before
    // a start.
    const RefT<TK::Track> first = trackOf(*notes.project, 0), second = trackOf(*notes.project, 1);
    // The view time at the start gives the first track its view position.
    EXPECT_EQ(first->viewPos.get().get(), notes.a.get());
    ASSERT_EQ(first->viewTimes.getNum(), 2u);
    // References are compared, not times: fitting has to move the objects themselves rather than
    // make copies.
    EXPECT_EQ(first->viewTimes.getRef(0), inside);
    EXPECT_EQ(first->viewTimes.getRef(1), afterEnd);
    EXPECT_EQ(afterEnd->time.get(), 2.0); // clamped
    // At the second track's start a view time without view position gives
    // none, and the next one at the start is asked.
    EXPECT_EQ(second->viewPos.get().get(), notes.b.get());
    ASSERT_EQ(second->viewTimes.getNum(), 1u);
    EXPECT_EQ(second->viewTimes.getRef(0), inSecond);
    EXPECT_EQ(notes.project->viewTimes.getNum(), 0u);
    (void)beforeAll, (void)between, (void)nearSecond, (void)atSecondStart, (void)afterAll;
}

TEST(FitProject, AViewTimeAtTheStartOfATrackWithAViewPositionIsKeptAsAViewTime) {
    Notes notes({0});
    // With b already set, the view time at 1.0 cannot hand over its own position a; it goes into
    // the track's list instead, so that a is not lost.
    trackOf(*notes.project, 0)->viewPos.set(PtrT<Ko::Kest::Object>(notes.b));
    const RefT<TK::ViewTime> atStart = notes.addTime(1.0, notes.a);
    const TrackRanges one{{1.0, 2.0}};
    EXPECT_TRUE(fitProjectToTrace(notes.project, &one));
    const RefT<TK::Track> track = trackOf(*notes.project, 0);
    EXPECT_EQ(track->viewPos.get().get(), notes.b.get());
    ASSERT_EQ(track->viewTimes.getNum(), 1u);
    EXPECT_EQ(track->viewTimes.getRef(0), atStart);
}

TEST(FitProject, ViewTimesOutsideEveryTrackAreDropped) {
    struct Case {
        double time;
        bool changed; // those after the last track are dropped quietly
    };
    const TrackRanges one{{1.0, 2.0}};
    // The return value does not mirror every removal: 2.001 and NaN disappear from the project,
    // yet the result is false. NaN compares false with every bound, so no range can hold it.
    for (const Case c : {Case{1.0 - 0.0005, true}, Case{2.0 + 0.001, false}, Case{std::nan(""), false}}) {
        SCOPED_TRACE(c.time);
        Notes notes({0});
        notes.addTime(c.time);
        EXPECT_EQ(fitProjectToTrace(notes.project, &one), c.changed);
        EXPECT_EQ(notes.project->viewTimes.getNum(), 0u);
        EXPECT_EQ(trackOf(*notes.project, 0)->viewTimes.getNum(), 0u);
    }
}

TEST(FitProject, AReversedTrackRangeOfATraceIsNoFault) {
    Notes notes({0});
    // The position is set beforehand so that a view time this close to the start is kept in the
    // list and not used up as the track's position.
    trackOf(*notes.project, 0)->viewPos.set(PtrT<Ko::Kest::Object>(notes.a));
    const RefT<TK::ViewTime> vt = notes.addTime(0.9998);
    // The end lies before the start. The view time at 0.9998 is 0.0003 past that end, so it is
    // still accepted and clamped to 0.9995, although this is below the start.
    const TrackRanges reversed{{1.0, 0.9995}};
    EXPECT_TRUE(fitProjectToTrace(notes.project, &reversed));
    ASSERT_EQ(trackOf(*notes.project, 0)->viewTimes.getNum(), 1u);
    EXPECT_EQ(vt->time.get(), 0.9995);
}

TEST(FitProject, FirstTrackViewPos) {
    EXPECT_FALSE(hasFirstTrackViewPos(RefT<TK::Project>()));
    Notes none({});
    EXPECT_FALSE(hasFirstTrackViewPos(none.project));
    Notes notes({0, 1});
    EXPECT_FALSE(hasFirstTrackViewPos(notes.project));
    // A position on the second track does not count; only the first track's decides.
    trackOf(*notes.project, 1)->viewPos.set(PtrT<Ko::Kest::Object>(notes.a));
    EXPECT_FALSE(hasFirstTrackViewPos(notes.project));
    trackOf(*notes.project, 0)->viewPos.set(PtrT<Ko::Kest::Object>(notes.a));
    EXPECT_TRUE(hasFirstTrackViewPos(notes.project));
    // The view position is weak: once it is gone, the track has none.
    notes.project->viewPoses.clear();
    // Both strong references have to go, the one in the project's list and this one; either alone
    // would keep the object alive and the weak pointer valid.
    notes.a = RefT<TK::ViewPos>();
    EXPECT_FALSE(hasFirstTrackViewPos(notes.project));
}

} // namespace
} // namespace Ko::Tesu
