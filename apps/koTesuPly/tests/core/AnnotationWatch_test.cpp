// The watch table over an annotation project: every field kind reports its
// changes, equal values included; owning references are followed as they
// change; fields come and go; clearing disconnects everything.
#include <koTesuPly/AnnotationWatch.h>

#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Ko::Tesu {
namespace {

using namespace Ko::Kest;
using Trace::Kest::Project;
using Trace::Kest::Track;
using Trace::Kest::ViewPos;
using Trace::Kest::ViewTime;

/// A project with one view position, one track owning one view time, which
/// the project lists too, and watched from the start.
struct Watched {
    Watched() {
        project.viewPoses.add(viewPos);
        track->viewPos.set(PtrT<Object>(viewPos));
        track->viewTimes.add(viewTime);
        project.tracks.add(track);
        project.viewTimes.add(viewTime);
        watch.watchObject(PtrT<Object>(&project));
        changes = 0;
    }

    Project project;
    RefT<ViewPos> viewPos{new ViewPos("v")};
    RefT<Track> track{new Track("t", "", 0)};
    RefT<ViewTime> viewTime{new ViewTime()};
    unsigned changes = 0;
    AnnotationWatch watch{[this] { ++changes; }};
};

/// The dynamic field `name` of `o`, made on first use (owned by `o`).
template <class F>
F& fieldOf(Object& o, const char* name) {
    if (const PtrT<Field> found = o.findField(name)) return static_cast<F&>(*found.get());
    return *new F(o, name);
}

TEST(AnnotationWatch, WatchesTheWholeGraphOnce) {
    Watched w;
    EXPECT_EQ(w.watch.size(), 4u); // project, view position, track, view time
    EXPECT_TRUE(w.watch.isWatched(*w.viewTime));
    EXPECT_EQ(w.changes, 0u);
}

TEST(AnnotationWatch, EveryFieldKindReportsAChangeEqualValueIncluded) {
    struct Row {
        int type;
        std::function<void(Watched&, Object&)> change;
    };
    // Dynamic fields on a view time stand for the kinds the model lacks.
    const Row rows[] = {
        {1, [](Watched&, Object& o) { fieldOf<FieldBool>(o, "b").set(Bool(false)); }},
        {2, [](Watched& w, Object&) { w.track->index.set(w.track->index.get()); }},
        {3, [](Watched& w, Object&) { w.viewTime->time.set(w.viewTime->time.get()); }},
        {4, [](Watched& w, Object&) { w.track->name.set("t"); }},
        {5, [](Watched& w, Object&) { w.track->viewPos.set(PtrT<Object>(w.viewPos)); }},
        {6, [](Watched&, Object& o) { fieldOf<FieldRef>(o, "r").set(RefT<Object>()); }},
        {7, [](Watched&, Object& o) { fieldOf<MFieldBools>(o, "bs").set(std::vector<Bool>()); }},
        {8, [](Watched&, Object& o) { fieldOf<MFieldInts>(o, "is").set(std::vector<std::int32_t>{1}); }},
        {9, [](Watched&, Object& o) { fieldOf<MFieldReals>(o, "rs").set(std::vector<double>()); }},
        {10, [](Watched&, Object& o) { fieldOf<MFieldStrings>(o, "ss").set(std::vector<std::string>()); }},
        {11, [](Watched&, Object& o) { fieldOf<MFieldPtrs>(o, "ps").set(std::vector<PtrT<Object>>()); }},
        {12, [](Watched& w, Object&) { w.project.viewTimes.add(RefT<ViewTime>(new ViewTime())); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Watched w;
        // A new field reports once; its own change once more.
        row.change(w, *w.viewTime);
        EXPECT_GE(w.changes, 1u);
        const unsigned before = w.changes;
        row.change(w, *w.viewTime);
        EXPECT_GT(w.changes, before);
    }
}

TEST(AnnotationWatch, EachReportNamesTheFieldThatChangedCameOrWent) {
    struct Row {
        const char* what;
        /// Makes the change; returns the field it must name.
        std::function<const Field*(Watched&)> change;
    };
    const Row rows[] = {
        {"a track's name", [](Watched& w) { return w.track->name.set("t"), &w.track->name; }},
        {"a track's view times", [](Watched& w) { return w.track->viewTimes.set({}), &w.track->viewTimes; }},
        {"a view time's time", [](Watched& w) { return w.viewTime->time.set(2.0), &w.viewTime->time; }},
        {"the project's tracks",
         [](Watched& w) { return w.project.tracks.add(RefT<Track>(new Track())), &w.project.tracks; }},
        {"a reference's target", [](Watched& w) { return w.track->viewPos.set(PtrT<Object>()), &w.track->viewPos; }},
        {"a field added", [](Watched& w) -> const Field* { return new FieldInt(*w.viewPos, "n"); }},
        {"a field removed",
         [](Watched& w) {
             Field* field = new FieldInt(*w.viewPos, "n");
             // Named while the removal signal holds it; gone afterwards.
             w.viewPos->removeField(*field);
             return static_cast<const Field*>(field);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Watched w;
        std::vector<const Field*> named;
        AnnotationWatch watch([&](const Field& field) { named.push_back(&field); });
        watch.watchObject(PtrT<Object>(&w.project));
        const Field* expected = row.change(w);
        ASSERT_FALSE(named.empty());
        EXPECT_EQ(named.back(), expected);
        EXPECT_EQ(named.size(), w.changes);
    }
}

TEST(AnnotationWatch, AReplacedReferenceTargetIsNoLongerWatched) {
    Watched w;
    FieldRef& ref = *new FieldRef(*w.viewTime, "r");
    RefT<ViewPos> first(new ViewPos("1")), second(new ViewPos("2"));
    ref.set(RefT<Object>(first));
    EXPECT_TRUE(w.watch.isWatched(*first));
    ref.set(RefT<Object>(second));
    EXPECT_FALSE(w.watch.isWatched(*first));
    EXPECT_TRUE(w.watch.isWatched(*second));
    w.changes = 0;
    first->name.set("moved");
    EXPECT_EQ(w.changes, 0u);
    second->name.set("moved");
    EXPECT_EQ(w.changes, 1u);
}

TEST(AnnotationWatch, AReplacedViewPositionIsNoLongerWatched) {
    Watched w;
    RefT<ViewPos> old = w.viewPos;
    RefT<ViewPos> replacement(new ViewPos("n"));
    w.project.viewPoses.set(0, replacement);
    EXPECT_EQ(w.changes, 1u);
    EXPECT_FALSE(w.watch.isWatched(*old));
    old->name.set("x");
    EXPECT_EQ(w.changes, 1u);
    replacement->name.set("y");
    EXPECT_EQ(w.changes, 2u);
}

TEST(AnnotationWatch, AViewTimeStaysWatchedWhileOneListHoldsIt) {
    Watched w;
    w.track->viewTimes.remove(0);
    EXPECT_EQ(w.changes, 1u);
    ASSERT_TRUE(w.watch.isWatched(*w.viewTime));
    w.viewTime->comment.set("still annotated");
    EXPECT_EQ(w.changes, 2u);
    w.project.viewTimes.remove(0);
    EXPECT_FALSE(w.watch.isWatched(*w.viewTime));
    w.viewTime->comment.set("gone");
    EXPECT_EQ(w.changes, 3u);
}

TEST(AnnotationWatch, FieldsAddedAndRemovedAreFollowed) {
    Watched w;
    FieldString& added = *new FieldString(*w.track, "extra");
    EXPECT_EQ(w.changes, 1u);
    added.set("a");
    EXPECT_EQ(w.changes, 2u);
    // A transient field is no change and is not watched.
    FieldString& transient = *new FieldString(*w.track, "state", Field::FlagTransient);
    transient.set("b");
    EXPECT_EQ(w.changes, 2u);
    // A field taken out reports once and then no more; the ones after it
    // keep their connections.
    RefT<Field> keep(&added);
    w.track->removeField(added);
    EXPECT_EQ(w.changes, 3u);
    added.set("c");
    EXPECT_EQ(w.changes, 3u);
    w.track->comment.set("d");
    EXPECT_EQ(w.changes, 4u);
    // Removing a reference field unwatches its target.
    FieldRef& ref = *new FieldRef(*w.track, "r");
    RefT<ViewPos> target(new ViewPos("t"));
    ref.set(RefT<Object>(target));
    EXPECT_TRUE(w.watch.isWatched(*target));
    w.track->removeField(ref);
    EXPECT_FALSE(w.watch.isWatched(*target));
}

TEST(AnnotationWatch, FieldsAfterATransientOneKeepTheirPlaces) {
    // A transient field takes a place in the object's list like any other:
    // the fields after it, and their removal, must still meet their own
    // connections.
    Watched w;
    new FieldString(*w.track, "state", Field::FlagTransient);
    FieldString& added = *new FieldString(*w.track, "extra");
    EXPECT_EQ(w.changes, 1u);
    RefT<Field> keep(&added);
    w.track->removeField(added);
    EXPECT_EQ(w.changes, 2u);
    added.set("gone");
    EXPECT_EQ(w.changes, 2u);
    // Taking the transient field out moves nothing that is watched.
    w.track->removeField(*w.track->findField("state").get());
    EXPECT_EQ(w.changes, 2u);
    FieldInt& last = *new FieldInt(*w.track, "last");
    EXPECT_EQ(w.changes, 3u);
    w.track->removeField(w.track->comment);
    EXPECT_EQ(w.changes, 4u);
    w.track->index.set(4);
    last.set(1);
    EXPECT_EQ(w.changes, 6u);
}

TEST(AnnotationWatch, ClearingDisconnectsEverything) {
    Watched w;
    w.watch.clear();
    EXPECT_EQ(w.watch.size(), 0u);
    w.track->name.set("x");
    w.viewTime->time.set(1);
    w.project.viewTimes.clear();
    new FieldBool(*w.viewPos, "b");
    EXPECT_EQ(w.changes, 0u);
}

TEST(AnnotationWatch, ClearingAfterObjectsCameAndWentDisconnectsEverything) {
    // Records made after the first watch, and records taken out between
    // others, must neither escape the clear nor be met by it.
    Watched w;
    RefT<ViewPos> replacement(new ViewPos("n"));
    w.project.viewPoses.set(0, replacement);
    FieldRef& ref = *new FieldRef(*w.track, "r");
    RefT<ViewPos> target(new ViewPos("t"));
    ref.set(RefT<Object>(target));
    RefT<ViewTime> later(new ViewTime());
    w.project.viewTimes.add(later);
    w.track->viewTimes.remove(0);
    w.project.viewTimes.remove(0);
    ASSERT_FALSE(w.watch.isWatched(*w.viewTime));
    ASSERT_EQ(w.watch.size(), 5u); // project, track, replacement, target, later
    w.watch.clear();
    EXPECT_EQ(w.watch.size(), 0u);
    w.changes = 0;
    replacement->name.set("x");
    target->name.set("x");
    later->time.set(2);
    w.track->name.set("x");
    w.viewTime->comment.set("x");
    EXPECT_EQ(w.changes, 0u);
    // The table watches afresh after a clear, and clears again.
    w.watch.watchObject(PtrT<Object>(&w.project));
    EXPECT_TRUE(w.watch.isWatched(*later));
    later->time.set(3);
    EXPECT_EQ(w.changes, 1u);
    w.watch.clear();
    later->time.set(4);
    EXPECT_EQ(w.changes, 1u);
}

TEST(AnnotationWatch, OnlyTheWatchedGraphsFieldsReport) {
    // The tracks' and view times' fields report through one list for the
    // thread: the table must tell its own objects from all others.
    struct Row {
        const char* what;
        std::function<void(Watched&)> change;
        unsigned changes;
    };
    const Row rows[] = {
        {"a track of no project", [](Watched&) { Track("x").name.set("y"); }, 0},
        {"a view time of no project", [](Watched&) { ViewTime("x").time.set(1.0); }, 0},
        {"a track of another project",
         [](Watched&) {
             Project other;
             RefT<Track> track(new Track("x"));
             other.tracks.add(track);
             track->comment.set("y");
         },
         0},
        {"a track taken out of the project",
         [](Watched& w) {
             RefT<Track> track = w.track;
             w.project.tracks.remove(0);
             track->name.set("gone");
         },
         1},
        {"a field added to and taken out of a track taken out of the project",
         [](Watched& w) {
             RefT<Track> track = w.track;
             w.project.tracks.remove(0);
             RefT<Field> added(new FieldInt(*track, "n"));
             track->removeField(*added);
             track->removeField(track->comment);
         },
         1},
        {"a field added to a clone of a watched track",
         [](Watched& w) {
             const RefT<Object> clone = w.track->clone();
             new FieldInt(*clone, "n");
             clone->removeField(0);
         },
         0},
        {"a field added to a view time of another watch",
         [](Watched&) {
             Project other;
             RefT<ViewTime> viewTime(new ViewTime());
             other.viewTimes.add(viewTime);
             AnnotationWatch otherWatch([] {});
             otherWatch.watchObject(PtrT<Object>(&other));
             new FieldInt(*viewTime, "n");
         },
         0},
        {"a track's member field taken out of it",
         [](Watched& w) {
             w.track->removeField(w.track->comment);
             w.track->comment.set("gone");
         },
         1},
        {"a view time's member field taken out of it",
         [](Watched& w) {
             w.viewTime->removeField(w.viewTime->time);
             w.viewTime->time.set(3.0);
             w.viewTime->name.set("still here");
         },
         2},
        {"a clone of a watched track",
         [](Watched& w) {
             const RefT<Object> clone = w.track->clone();
             static_cast<Track&>(*clone).name.set("copy");
         },
         0},
        {"the clone once listed",
         [](Watched& w) {
             const RefT<Track> clone(w.track->clone());
             w.project.tracks.add(clone);
             clone->name.set("copy");
             clone->viewTimes.clear();
         },
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Watched w;
        row.change(w);
        EXPECT_EQ(w.changes, row.changes);
    }
}

/// A track with a member field of its own, which reports through no list.
class NotedTrack : public Track {
public:
    NotedTrack() : note(*this, "note") {}
    FieldString note;
};

TEST(AnnotationWatch, ADerivedTracksFieldsReportOnceEach) {
    Watched w;
    RefT<NotedTrack> track(new NotedTrack);
    w.project.tracks.add(track);
    ASSERT_EQ(w.changes, 1u);
    track->name.set("n");
    EXPECT_EQ(w.changes, 2u);
    track->note.set("n");
    EXPECT_EQ(w.changes, 3u);
    track->viewTimes.add(RefT<ViewTime>(new ViewTime(1.0)));
    EXPECT_EQ(w.changes, 4u);
    // The view time it took is watched through it.
    track->viewTimes.getRef(0)->name.set("t");
    EXPECT_EQ(w.changes, 5u);
}

TEST(AnnotationWatch, AWatchThatClearsWithinAReportLeavesTheOthersHearing) {
    Watched w;
    unsigned firstChanges = 0, secondChanges = 0;
    std::unique_ptr<AnnotationWatch> first;
    first = std::make_unique<AnnotationWatch>([&] {
        ++firstChanges;
        first->clear();
    });
    AnnotationWatch second([&] { ++secondChanges; });
    first->watchObject(PtrT<Object>(&w.project));
    second.watchObject(PtrT<Object>(&w.project));
    w.track->name.set("a");
    w.track->name.set("b");
    EXPECT_EQ(firstChanges, 1u);
    EXPECT_EQ(secondChanges, 2u);
    EXPECT_EQ(w.changes, 2u);
    // One that starts watching within a report hears the next change.
    unsigned lateChanges = 0;
    AnnotationWatch late([&] { ++lateChanges; });
    AnnotationWatch starter([&] { late.watchObject(PtrT<Object>(&w.project)); });
    starter.watchObject(PtrT<Object>(&w.project));
    w.viewTime->time.set(1.0);
    EXPECT_EQ(lateChanges, 0u);
    w.viewTime->time.set(2.0);
    EXPECT_EQ(lateChanges, 1u);
}

TEST(AnnotationWatch, AnnotationsMadeAndChangedOnAnotherThreadReachNoWatch) {
    // An export builds annotations of its own on its threads while the
    // player watches its project.
    Watched w;
    std::thread other([] {
        Project project;
        for (int i = 0; i < 100; ++i) {
            RefT<Track> track(new Track("t", "", std::uint32_t(i)));
            project.tracks.add(track);
            track->name.set("u");
            track->viewTimes.add(RefT<ViewTime>(new ViewTime(1.0)));
        }
    });
    other.join();
    EXPECT_EQ(w.changes, 0u);
    w.track->name.set("here");
    EXPECT_EQ(w.changes, 1u);
}

} // namespace
} // namespace Ko::Tesu
