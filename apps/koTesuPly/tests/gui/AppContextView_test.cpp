// View positions and view times in the application context: storing the
// camera and the playback time, the Zoom to View Position menu, going to a
// view time, the markers of the current track, the camera following the
// view times that playback passes, and the editors' New View Position, over
// the trace of three tracks. The camera's moves take no time here: a started
// move is finished by firing the view's animation timer once.
#include "support/ThreeTracks.h"

#include <koKest/Path.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Error.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using Ko::PtrT;
using Ko::RefT;
using Ko::Kest::Path;
using Ko::Tesu::AppContext;
using Ko::Tesu::PlyReadManager;
using PlyTest::App;
namespace TK = Ko::Tesu::Trace::Kest;
using Mat = Ko::Matrix4x4T<double>;
using Vec = Ko::Vector3T<double>;

namespace {

/// The view's animation timer, which is protected: a pointer to the member
/// formed through a derived class may be called on any view.
struct ZoomTimer : Ko::GL::GUI::View3d {
    static QTimer& of(Ko::GL::GUI::View3d& view) { return (view.*(&ZoomTimer::getZoomTimer))(); }
};

/// A camera pose turned about z, standing at `at`.
Mat pose(const Vec& at, double degrees = 30.0) {
    Mat m = Mat::makeRotation(Vec(0, 0, 1), Ko::DegreeT<double>(degrees));
    m.setTranslation(at);
    return m;
}

std::vector<double> values(const Ko::Kest::MFieldReals& field) { return field.get(); }

std::vector<double> markerPositions(const AppContext& ctx) {
    std::vector<double> result;
    for (std::size_t i = 0; i < ctx.timeSlider.getNumMarkers(); ++i) result.push_back(ctx.timeSlider.getMarker(i).pos);
    return result;
}

std::vector<std::string> menuTexts(const AppContext& ctx) {
    std::vector<std::string> texts;
    for (const QAction* entry : ctx.menuZoomToViewPos.actions()) texts.push_back(entry->text().toStdString());
    return texts;
}

class View : public PlyTest::ThreeTracks {
protected:
    View() : ThreeTracks("view.tesu.trace") {}

    void SetUp() override {
        ThreeTracks::SetUp();
        if (HasFatalFailure()) return;
        manager = ctx.simManager.get();
        for (std::uint64_t i = 0; i < 3; ++i) ASSERT_EQ(track(i)->index.get(), std::int64_t(i));
        ctx.view3d.timeZoomTo.set(0.0);
        // The load may have started fitting the view.
        stopZoom();
        ASSERT_TRUE(app.errors.empty());
    }

    RefT<TK::ViewPos> addViewPos(const std::string& name, const Vec& at) {
        RefT<TK::ViewPos> viewPos(new TK::ViewPos(name, pose(at)));
        project->viewPoses.add(RefT<Ko::Kest::Object>(viewPos));
        return viewPos;
    }
    RefT<TK::ViewTime> addTime(TK::Track& to, double time, const RefT<TK::ViewPos>& pos = RefT<TK::ViewPos>()) {
        RefT<TK::ViewTime> viewTime(new TK::ViewTime("", time, "", pos));
        to.viewTimes.add(RefT<Ko::Kest::Object>(viewTime));
        return viewTime;
    }
    /// Value i of one of the project's fields.
    Path pathOf(Ko::Kest::MFieldRefs& field, std::uint64_t i) {
        Path result(*project);
        result.pushValue(field, i);
        return result;
    }

    /// Where the camera goes when a move was started: the move is finished
    /// at once; none when no move runs.
    std::optional<Vec> zoomTarget() {
        QTimer& timer = ZoomTimer::of(ctx.view3d);
        if (!timer.isActive()) return std::nullopt;
        QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
        EXPECT_FALSE(timer.isActive());
        return ctx.view3d.matCam.get().getTranslation();
    }
    void stopZoom() { ZoomTimer::of(ctx.view3d).stop(); }

    RefT<Ko::Tesu::PlySimManager> manager;
};

} // namespace

TEST_F(View, ToolBarActionsFollowZoomToFit) {
    const QList<QAction*> actions = ctx.viewToolbar.toolBar.actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text().toStdString(), "Zoom to Fit");
    EXPECT_EQ(actions[1], &ctx.actNewViewPos);
    EXPECT_EQ(actions[2], &ctx.actZoomToViewPos);
    EXPECT_EQ(actions[3], &ctx.actNewViewTime);
    EXPECT_EQ(ctx.actZoomToViewPos.menu(), &ctx.menuZoomToViewPos);
    EXPECT_EQ(ctx.actNewViewPos.text().toStdString(), "New View Position");
    EXPECT_EQ(ctx.actNewViewPos.toolTip().toStdString(), "stores current view position.");
    EXPECT_EQ(ctx.actZoomToViewPos.toolTip().toStdString(), "shows a menu to recall a view position.");
    EXPECT_EQ(ctx.actNewViewTime.toolTip().toStdString(), "stores current view time.");
    for (QAction* action : {&ctx.actNewViewPos, &ctx.actZoomToViewPos, &ctx.actNewViewTime})
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
}

TEST_F(View, TheSeparatorIsOneActionInFivePlaces) {
    EXPECT_TRUE(ctx.treeToolBar.actions().contains(&ctx.actSeparator));
    struct Row {
        const char* name;
        QMenu& menu;
        QAction* newViewPos;
    };
    const std::vector<Row> rows = {
        {"track panel", ctx.trackEditor.viewPos.menu, &ctx.actNewViewPosTrack},
        {"view-time panel", ctx.viewTimeEditor.viewPos.menu, &ctx.actNewViewPosViewTime},
        {"track dialog", ctx.trackDialog.editor.viewPos.menu, &ctx.actNewViewPosTrackDlg},
        {"view-time dialog", ctx.viewTimeDialog.editor.viewPos.menu, &ctx.actNewViewPosViewTimeDlg},
    };
    for (const Row& row : rows) {
        const QList<QAction*> entries = row.menu.actions();
        ASSERT_EQ(entries.size(), 4) << row.name;
        EXPECT_EQ(entries[0], row.newViewPos) << row.name;
        EXPECT_EQ(entries[1], &ctx.actSeparator) << row.name;
        EXPECT_EQ(row.newViewPos->text().toStdString(), "New View Position") << row.name;
        EXPECT_FALSE(row.newViewPos->icon().isNull()) << row.name;
    }
    EXPECT_EQ(ctx.actSeparator.associatedWidgets().size(), 5);
}

TEST_F(View, NewViewPositionStoresTheCameraExactly) {
    addViewPos("front", Vec(1, 0, 0));
    // Values that a float or a rounding on the way would change.
    Mat camera = pose(Vec(1.0 / 3.0, -2.5e-7, 7.125), 37.3);
    camera.m[1] = std::nextafter(camera.m[1], 1.0);
    ctx.view3d.matCam.set(camera);
    ASSERT_EQ(ctx.view3d.matCam.get().m[1], camera.m[1]);
    const RefT<TK::ViewPos> made = ctx.onCmdNewViewPos();
    ASSERT_TRUE(made);
    ASSERT_EQ(project->viewPoses.getNum(), 2u);
    EXPECT_EQ(viewPos(1).get(), made.get());
    EXPECT_EQ(values(made->mat), std::vector<double>(std::begin(camera.m), std::end(camera.m)));
    EXPECT_EQ(values(made->centerOrbit), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(made->speedPanZoom.get(), 10.0);
    EXPECT_EQ(made->name.get(), "");
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"front", ""}));
    EXPECT_TRUE(ctx.viewPosDialog.isVisible());
    EXPECT_EQ(ctx.viewPosDialog.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{made});

    // The new entry recalls what was stored.
    ctx.view3d.matCam.set(Mat());
    ctx.menuZoomToViewPos.actions()[1]->trigger();
    const std::optional<Vec> target = zoomTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->x, camera.m[3]);
    EXPECT_EQ(target->y, camera.m[7]);
    EXPECT_EQ(target->z, camera.m[11]);
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, NewViewPositionThatTheModelRefusesOpensNothing) {
    Ko::Kest::ScopedConnection veto =
        project->viewPoses.sigCanReplace.connect([](const auto&) { throw Ko::Error("view positions are locked"); });
    ctx.actNewViewPos.trigger();
    EXPECT_EQ(project->viewPoses.getNum(), 0u);
    EXPECT_FALSE(ctx.viewPosDialog.isVisible());
    EXPECT_TRUE(ctx.menuZoomToViewPos.actions().isEmpty());
    EXPECT_TRUE(ctx.errorBox.isVisible());
    EXPECT_EQ(app.errors, std::vector<std::string>{"view positions are locked"});
    EXPECT_FALSE(ctx.onCmdNewViewPos());
}

TEST(ViewWithoutTrace, NewViewPositionAndTimeNeedAProject) {
    App app;
    EXPECT_FALSE(app.ctx->onCmdNewViewPos());
    app.ctx->actNewViewTime.trigger();
    EXPECT_FALSE(app.ctx->viewPosDialog.isVisible());
    EXPECT_FALSE(app.ctx->viewTimeDialog.isVisible());
    EXPECT_TRUE(app.ctx->menuZoomToViewPos.actions().isEmpty());
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, TheMenuFollowsTheViewPositions) {
    for (const char* name : {"a", "b", "c"}) addViewPos(name, Vec(0, 0, 1));
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"a", "b", "c"}));
    viewPos(1)->name.set("middle");
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"a", "middle", "c"}));

    const RefT<TK::ViewPos> removed = viewPos(1);
    project->viewPoses.remove(1);
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"a", "c"}));
    removed->name.set("gone");
    viewPos(0)->name.set("first");
    viewPos(1)->name.set("last");
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"first", "last"}));

    // Inserted in front: every entry still follows its own.
    project->viewPoses.add(RefT<Ko::Kest::Object>(new TK::ViewPos("new")), 0);
    viewPos(2)->name.set("end");
    EXPECT_EQ(menuTexts(ctx), (std::vector<std::string>{"new", "first", "end"}));
    EXPECT_EQ(ctx.viewPosConns.size(), 3u);

    // Another project replaces the entries; the old ones relabel nothing.
    const RefT<TK::ViewPos> old = viewPos(0);
    RefT<TK::Project> next(new TK::Project());
    next->viewPoses.add(RefT<Ko::Kest::Object>(new TK::ViewPos("other")));
    ctx.project.set(next);
    old->name.set("stale");
    EXPECT_EQ(menuTexts(ctx), std::vector<std::string>{"other"});
    ctx.project.set(RefT<TK::Project>());
    EXPECT_TRUE(ctx.menuZoomToViewPos.actions().isEmpty());
    EXPECT_TRUE(ctx.viewPosConns.empty());
}

TEST_F(View, EveryReplaceOfViewPositionsKeepsTheMenuInTheirOrderWithOneIcon) {
    // Replaces of every shape in the middle and at both ends: the entries
    // that follow the replaced ones stay where they were, and every entry
    // shows the one icon read for all of them.
    struct Case {
        const char* name;
        std::uint64_t index, numOld;
        std::vector<std::string> added;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two in the middle by one", 1, 2, {"x"}, {"a", "x", "d", "e"}},
        {"one in the middle by two", 2, 1, {"x", "y"}, {"a", "b", "x", "y", "d", "e"}},
        {"the last two by none", 3, 2, {}, {"a", "b", "c"}},
        {"none in front by one", 0, 0, {"x"}, {"x", "a", "b", "c", "d", "e"}},
        {"the first by one", 0, 1, {"x"}, {"x", "b", "c", "d", "e"}},
        {"all by two", 0, 5, {"x", "y"}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project->viewPoses.clear();
        for (const char* name : {"a", "b", "c", "d", "e"}) addViewPos(name, Vec(0, 0, 1));
        std::vector<RefT<Ko::Kest::Object>> added;
        for (const std::string& name : c.added) added.emplace_back(new TK::ViewPos(name));
        project->viewPoses.replace(c.index, c.numOld, added);
        EXPECT_EQ(menuTexts(ctx), c.expected);
        EXPECT_EQ(ctx.viewPosConns.size(), c.expected.size());
        const QList<QAction*> entries = ctx.menuZoomToViewPos.actions();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_FALSE(entries[0]->icon().isNull());
        for (const QAction* entry : entries)
            EXPECT_EQ(entry->icon().cacheKey(), entries[0]->icon().cacheKey()) << entry->text().toStdString();
    }
}

TEST_F(View, EachMenuEntryZoomsToItsViewPosition) {
    addViewPos("a", Vec(1, 2, 3));
    addViewPos("b", Vec(4, 5, 6));
    project->viewPoses.remove(0);
    addViewPos("c", Vec(7, 8, 9));
    ctx.menuZoomToViewPos.actions()[0]->trigger();
    EXPECT_EQ(zoomTarget(), Vec(4, 5, 6));
    ctx.menuZoomToViewPos.actions()[1]->trigger();
    EXPECT_EQ(zoomTarget(), Vec(7, 8, 9));
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, AViewPositionWithoutARotationIsShownAsAnError) {
    // As a hand-written annotation file may hold it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RefT<TK::ViewPos> broken(new TK::ViewPos("broken", Mat(nan, 0, 0, 1, 0, nan, 0, 2, 0, 0, nan, 3, 0, 0, 0, 1)));
    project->viewPoses.add(RefT<Ko::Kest::Object>(broken));
    ctx.menuZoomToViewPos.actions()[0]->trigger();
    EXPECT_FALSE(zoomTarget());
    EXPECT_TRUE(ctx.errorBox.isVisible());
    EXPECT_EQ(app.errors.size(), 1u);
}

TEST_F(View, TreeZoomToViewPositionTheLastSelectedWins) {
    addViewPos("a", Vec(1, 0, 0));
    addViewPos("b", Vec(2, 0, 0));
    struct Row {
        std::vector<std::uint64_t> sel;
        std::optional<Vec> target;
    };
    const std::vector<Row> rows = {{{0}, Vec(1, 0, 0)}, {{0, 1}, Vec(2, 0, 0)}, {{1}, Vec(2, 0, 0)}};
    for (const Row& row : rows) {
        std::vector<Path> paths;
        for (std::uint64_t i : row.sel) paths.push_back(pathOf(project->viewPoses, i));
        select(paths);
        ctx.actTreeZoomToViewPos.trigger();
        EXPECT_EQ(zoomTarget(), row.target) << row.sel.size();
    }
}

TEST_F(View, NewViewTimeGoesToTheCurrentTracksAnnotation) {
    manager->simTrack.set(2);
    manager->simTime.set(5.5);
    ctx.actNewViewTime.trigger();
    ASSERT_EQ(track(2)->viewTimes.getNum(), 1u);
    const RefT<TK::ViewTime> made = track(2)->viewTimes.getRef(0);
    EXPECT_EQ(made->time.get(), 5.5);
    EXPECT_EQ(made->name.get(), "");
    EXPECT_EQ(made->comment.get(), "");
    EXPECT_FALSE(made->viewPos.get());
    EXPECT_EQ(track(0)->viewTimes.getNum() + track(1)->viewTimes.getNum(), 0u);
    EXPECT_TRUE(ctx.viewTimeDialog.isVisible());
    EXPECT_EQ(ctx.viewTimeDialog.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{made});
    // Its marker and its place in the sorted list.
    EXPECT_EQ(markerPositions(ctx), std::vector<double>{5.5});
    ASSERT_EQ(ctx.viewTimes.size(), 1u);
    EXPECT_EQ(ctx.viewTimes[0].get(), made.get());

    // Without an annotation of the current track nothing is made.
    ctx.viewTimeDialog.onClose();
    project->tracks.remove(2);
    manager->simTrack.set(2);
    ctx.actNewViewTime.trigger();
    EXPECT_FALSE(ctx.viewTimeDialog.isVisible());
    EXPECT_EQ(track(0)->viewTimes.getNum() + track(1)->viewTimes.getNum(), 0u);
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, GoToViewTimeFindsTheLowestTrackHoldingIt) {
    // Tracks 0 and 1 share the moment 2 s: the trace says so before the
    // player first asks.
    double start = 0, end = 0;
    {
        PlyTest::OpenTrace trace(path);
        trace.reader.readTrackStart(1, start, end);
    }
    PlyTest::rewriteTrackRange(path, 1, 2.0, end);
    ctx.runCmd([&] { ctx.loadFile(path); });
    project = ctx.project.get();
    manager = ctx.simManager.get();
    ASSERT_TRUE(project && manager);
    ASSERT_EQ(manager->trackRanges[1].first, 2.0);
    struct Row {
        double time;
        std::uint32_t from;
        std::uint32_t track; // after
        double simTime;      // after; NaN: unchanged
    };
    const double unchanged = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Row> rows = {
        {3.0, 0, 1, 3.0}, {2.0, 1, 0, 2.0},       {2.0, 0, 0, 2.0},
        {5.5, 2, 2, 5.5}, {7.0, 1, 1, unchanged}, {0.0, 1, 1, unchanged},
    };
    for (const Row& row : rows) {
        project->viewTimes.clear();
        project->viewTimes.add(RefT<Ko::Kest::Object>(new TK::ViewTime("", row.time)));
        manager->simTrack.set(row.from);
        const double before = manager->simTime.get();
        int trackSets = 0;
        Ko::Kest::ScopedConnection count = manager->simTrack.sigSet.connect([&](const auto&) { ++trackSets; });
        select({pathOf(project->viewTimes, 0)});
        ctx.actToViewTime.trigger();
        EXPECT_EQ(manager->simTrack.get(), row.track) << row.time;
        EXPECT_EQ(trackSets, row.track != row.from ? 1 : 0) << row.time;
        EXPECT_EQ(manager->simTime.get(), std::isnan(row.simTime) ? before : row.simTime) << row.time;
    }
    // Nothing selected, or a view position only: nothing happens.
    addViewPos("a", Vec(1, 0, 0));
    manager->simTrack.set(0);
    for (const std::vector<Path>& sel : {std::vector<Path>{}, {pathOf(project->viewPoses, 0)}}) {
        select(sel);
        ctx.actToViewTime.trigger();
        EXPECT_EQ(manager->simTrack.get(), 0u);
    }
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, TheSortedListHoldsEveryTracksViewTimes) {
    const RefT<TK::ViewTime> b1 = addTime(*track(1), 3.0);
    const RefT<TK::ViewTime> a = addTime(*track(0), 1.0);
    const RefT<TK::ViewTime> b2 = addTime(*track(1), 1.0);
    const RefT<TK::ViewTime> c = addTime(*track(0), std::numeric_limits<double>::quiet_NaN());
    const RefT<TK::ViewTime> d = addTime(*track(0), 0.5);
    // Only the tracks' own view times count.
    project->viewTimes.add(RefT<Ko::Kest::Object>(new TK::ViewTime("", 0.1)));
    track(1)->viewTimes.add(RefT<Ko::Kest::Object>());
    const std::vector<const TK::ViewTime*> expected = {d.get(), a.get(), b2.get(), b1.get(), c.get()};
    std::vector<const TK::ViewTime*> listed;
    for (const RefT<TK::ViewTime>& viewTime : ctx.viewTimes) listed.push_back(viewTime.get());
    EXPECT_EQ(listed, expected);

    // A time changed on the slider's track sorts again.
    d->time.set(4.0);
    listed.clear();
    for (const RefT<TK::ViewTime>& viewTime : ctx.viewTimes) listed.push_back(viewTime.get());
    EXPECT_EQ(listed, (std::vector<const TK::ViewTime*>{a.get(), b2.get(), b1.get(), d.get(), c.get()}));

    // Many equal times, more than a sort would leave in place by chance.
    std::vector<const TK::ViewTime*> equal;
    for (int i = 0; i < 40; ++i) equal.push_back(addTime(*track(i % 2 ? 2 : 1), 5.5).get());
    std::stable_partition(equal.begin(), equal.end(), [&](const TK::ViewTime* vt) {
        return track(1)->viewTimes.findIndex(vt) != Ko::Kest::NoIndex;
    });
    listed.clear();
    for (const RefT<TK::ViewTime>& viewTime : ctx.viewTimes)
        if (viewTime->time.get() == 5.5) listed.push_back(viewTime.get());
    EXPECT_EQ(listed, equal);
}

/// What the sorted list must hold: every track's view times in track order,
/// sorted stably by time, NaN last.
std::vector<const TK::ViewTime*> fullStableSort(const TK::Project& project) {
    std::vector<const TK::ViewTime*> all;
    for (std::uint64_t i = 0; i < project.tracks.getNum(); ++i)
        if (const RefT<TK::Track> track = project.tracks.getRef(i))
            for (std::uint64_t j = 0; j < track->viewTimes.getNum(); ++j)
                if (const RefT<TK::ViewTime> viewTime = track->viewTimes.getRef(j)) all.push_back(viewTime.get());
    std::stable_sort(all.begin(), all.end(), [](const TK::ViewTime* a, const TK::ViewTime* b) {
        const double ta = a->time.get(), tb = b->time.get();
        return ta < tb || (!std::isnan(ta) && std::isnan(tb));
    });
    return all;
}

std::vector<const TK::ViewTime*> listedIn(const AppContext& ctx) {
    std::vector<const TK::ViewTime*> listed;
    for (const RefT<TK::ViewTime>& viewTime : ctx.viewTimes) listed.push_back(viewTime.get());
    return listed;
}

TEST_F(View, TheSortedListFollowsEveryKindOfChange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RefT<TK::ViewPos> at = addViewPos("at", Vec(1, 0, 0));
    enum Kind { Add, Insert, Remove, SetTime, SetPos, ClearPos, SwitchTrack, RemoveTrack, InsertTrack, AddNull, Share };
    struct Step {
        Kind kind;
        std::uint64_t track; // the project's track; SwitchTrack: the playback's
        std::uint64_t index; // in its "viewTimes"; Share: the other track
        double time;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    // Every row starts from the same view times: track 0 at 1 and 3 (the
    // current track), track 1 at 2 and 1, track 2 at 1.
    const std::vector<Row> rows = {
        {"appends to every track, equal times among them",
         {{Add, 2, 0, 1.0}, {Add, 0, 0, 1.0}, {Add, 1, 0, 1.0}, {Add, 0, 0, 0.5}}},
        {"inserts before equal times of the same track",
         {{Insert, 1, 0, 1.0}, {Insert, 0, 1, 1.0}, {Insert, 2, 0, 1.0}}},
        {"removals, first and last", {{Remove, 0, 0, 0}, {Remove, 1, 1, 0}, {Remove, 2, 0, 0}}},
        {"a time changed on the current track", {{SetTime, 0, 0, 5.0}, {SetTime, 0, 1, 0.1}}},
        {"a time changed on another track", {{SetTime, 1, 1, 4.0}, {SetTime, 2, 0, 0.2}}},
        {"a time made equal to others", {{SetTime, 1, 0, 1.0}, {SetTime, 0, 1, 1.0}}},
        {"times that are no number", {{SetTime, 1, 0, nan}, {Add, 0, 0, nan}, {SetTime, 0, 0, nan}}},
        {"after a track switch, times of the old and the new current track",
         {{SwitchTrack, 1, 0, 0}, {SetTime, 0, 0, 4.5}, {SetTime, 1, 0, 0.3}, {Add, 1, 0, 0.3}}},
        {"view positions set and cleared", {{SetPos, 1, 1, 0}, {SetPos, 2, 0, 0}, {ClearPos, 1, 1, 0}}},
        {"a track removed, then view times of the tracks after it",
         {{RemoveTrack, 0, 0, 0}, {SetTime, 0, 0, 0.1}, {Add, 0, 0, 1.0}}},
        {"a track inserted before the others", {{InsertTrack, 0, 0, 1.0}, {Add, 1, 0, 1.0}}},
        {"empty entries and a view time listed by two tracks",
         {{AddNull, 0, 0, 0}, {Share, 2, 0, 0}, {SetTime, 2, 0, 0.7}, {Remove, 0, 0, 0}}},
    };
    for (const bool readEachStep : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (readEachStep ? ", read after each step" : ", read at the end"));
            manager->simTrack.set(0);
            for (std::uint64_t i = 0; i < 3; ++i) track(i)->viewTimes.clear();
            for (const double t : {1.0, 3.0}) addTime(*track(0), t);
            for (const double t : {2.0, 1.0}) addTime(*track(1), t);
            addTime(*track(2), 1.0);
            ASSERT_EQ(listedIn(ctx), fullStableSort(*project));
            std::vector<RefT<Ko::Kest::Object>> removedTracks;
            for (std::size_t s = 0; s < row.steps.size(); ++s) {
                const Step& step = row.steps[s];
                const RefT<TK::Track> owner =
                    step.kind == SwitchTrack || step.kind == InsertTrack ? RefT<TK::Track>() : track(step.track);
                auto* const times = owner ? &owner->viewTimes : nullptr;
                const auto viewTime = [&] { return RefT<TK::ViewTime>(times->getRef(step.index)); };
                switch (step.kind) {
                    case Add: addTime(*track(step.track), step.time); break;
                    case Insert: times->add(RefT<Ko::Kest::Object>(new TK::ViewTime("", step.time)), step.index); break;
                    case Remove: times->remove(step.index); break;
                    case SetTime: viewTime()->time.set(step.time); break;
                    case SetPos: viewTime()->viewPos.set(PtrT<Ko::Kest::Object>(at)); break;
                    case ClearPos: viewTime()->viewPos.set(PtrT<Ko::Kest::Object>()); break;
                    case SwitchTrack: manager->simTrack.set(std::uint32_t(step.track)); break;
                    case RemoveTrack:
                        removedTracks.push_back(project->tracks.getRef(step.track));
                        project->tracks.remove(step.track);
                        break;
                    case InsertTrack: {
                        RefT<TK::Track> made(new TK::Track("made", "", 7));
                        made->viewTimes.add(RefT<Ko::Kest::Object>(new TK::ViewTime("", step.time)));
                        project->tracks.add(RefT<Ko::Kest::Object>(made), step.track);
                        break;
                    }
                    case AddNull: times->add(RefT<Ko::Kest::Object>()); break;
                    case Share: track(step.index)->viewTimes.add(times->getRef(0)); break;
                }
                if (!readEachStep && s + 1 < row.steps.size()) continue;
                const std::vector<const TK::ViewTime*> expected = fullStableSort(*project);
                ASSERT_EQ(listedIn(ctx), expected) << "after step " << s;
                // The follow search's keys agree with the list.
                std::vector<double> expectedKeys;
                std::vector<char> hasPos;
                for (const TK::ViewTime* vt : expected) {
                    expectedKeys.push_back(vt->time.get());
                    hasPos.push_back(vt->viewPos.get() ? 1 : 0);
                }
                const std::vector<double>& keys = ctx.viewTimes.keys();
                ASSERT_EQ(keys.size(), expectedKeys.size());
                for (std::size_t k = 0; k < keys.size(); ++k)
                    EXPECT_TRUE(keys[k] == expectedKeys[k] || (std::isnan(keys[k]) && std::isnan(expectedKeys[k])))
                        << k;
                EXPECT_EQ(ctx.viewTimes.hasPos(), hasPos) << "after step " << s;
            }
            // The tracks as the fixture made them.
            for (std::uint64_t i = project->tracks.getNum(); i-- > 0;)
                if (track(i)->name.get() == "made") project->tracks.remove(i);
            for (RefT<Ko::Kest::Object>& removed : removedTracks)
                project->tracks.add(removed, RefT<TK::Track>(removed)->index.get());
            ASSERT_EQ(project->tracks.getNum(), 3u);
            for (std::uint64_t i = 0; i < 3; ++i) ASSERT_EQ(track(i)->index.get(), std::int64_t(i));
        }
    }
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, TheSortedListLetsRemovedViewTimesGo) {
    // Removed from its track and not read since, a view time is released:
    // the list holds only what its tracks hold.
    RefT<TK::ViewTime> made = addTime(*track(1), 1.0);
    ASSERT_EQ(ctx.viewTimes.size(), 1u);
    const PtrT<TK::ViewTime> watched(made);
    made = RefT<TK::ViewTime>();
    track(1)->viewTimes.remove(0);
    EXPECT_FALSE(watched);
    EXPECT_TRUE(ctx.viewTimes.empty());
}

TEST_F(View, TheCameraFollowsThePassedViewTimes) {
    const RefT<TK::ViewPos> p1 = addViewPos("p1", Vec(1, 0, 0));
    const RefT<TK::ViewPos> p2 = addViewPos("p2", Vec(2, 0, 0));
    const RefT<TK::ViewPos> p3 = addViewPos("p3", Vec(3, 0, 0));
    addTime(*track(0), 0.01, p3);
    addTime(*track(0), 0.6, p1);
    addTime(*track(0), 1.0, p2);
    addTime(*track(0), 1.2);
    addTime(*track(1), 1.5);
    addTime(*track(0), 1.8, p3);
    ASSERT_EQ(ctx.viewTimes.size(), 6u);
    using State = PlyReadManager::State;
    const double begin = manager->timeBegin.get();
    ASSERT_GT(begin, 0.01);
    struct Row {
        const char* name;
        State state;
        double from, to;
        std::optional<Vec> target;
    };
    const std::vector<Row> rows = {
        {"playing past two with positions: the later", State::Running, 0.5, 1.1, Vec(2, 0, 0)},
        {"playing past one without: the one before", State::Running, 0.5, 1.3, Vec(2, 0, 0)},
        {"playing past only ones without", State::Running, 1.1, 1.6, std::nullopt},
        {"playing onto one: inclusive", State::Running, 1.7, 1.8, Vec(3, 0, 0)},
        {"playing from one: inclusive", State::Running, 1.0, 1.1, Vec(2, 0, 0)},
        {"playing backwards: only the new time", State::Running, 1.9, 1.0, Vec(2, 0, 0)},
        {"idle: only the new time", State::Idle, 0.5, 1.1, std::nullopt},
        {"idle onto one", State::Idle, 0.5, 0.6, Vec(1, 0, 0)},
        {"idle to the track's start passes", State::Idle, 0.0, begin, Vec(3, 0, 0)},
        {"idle at zero", State::Idle, 0.5, 0.0, std::nullopt},
    };
    for (const Row& row : rows) {
        manager->simState.set(row.state);
        manager->simTime.set(row.from);
        stopZoom();
        manager->simTime.set(row.to);
        EXPECT_EQ(zoomTarget(), row.target) << row.name;
    }
    stopZoom();
    ctx.followViewTimes(0.0, 0.5);
    EXPECT_EQ(zoomTarget(), Vec(3, 0, 0));
    ctx.followViewTimes(2.0, 9.0);
    EXPECT_FALSE(zoomTarget());
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, PlayingMovesTheCameraToAPassedViewTime) {
    const RefT<TK::ViewPos> p1 = addViewPos("p1", Vec(1, 2, 3));
    addTime(*track(0), 0.5, p1);
    // Fitting the view at the first frame would replace the move when a
    // loaded machine shows its first frame only after 0.5 s.
    ctx.firstUpdateConn.disconnect();
    ctx.actStart.trigger();
    ASSERT_TRUE(PlyTest::spinUntil([&] { return manager->simTime.get() > 0.6; }));
    ctx.actPause.trigger();
    // The tick that passed 0.5 s started the move; the animation's own
    // timer may have finished it since.
    const std::optional<Vec> target = zoomTarget();
    EXPECT_EQ(target ? *target : ctx.view3d.matCam.get().getTranslation(), Vec(1, 2, 3));
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, TheMarkersShowTheCurrentTrack) {
    const RefT<TK::ViewPos> start = addViewPos("start", Vec(5, 5, 5));
    addTime(*track(0), 1.5);
    const RefT<TK::ViewTime> first = addTime(*track(1), 4.0);
    addTime(*track(1), 2.5);
    track(1)->viewTimes.add(RefT<Ko::Kest::Object>());
    track(1)->viewPos.set(PtrT<Ko::Kest::Object>(start));
    first->name.set("first");
    first->comment.set("look here");
    EXPECT_EQ(ctx.timeSlider.track.get(), track(0).get());
    EXPECT_EQ(markerPositions(ctx), std::vector<double>{1.5});
    stopZoom();

    // The track chooser switches the track.
    ctx.trackComboBox.setCurrentIndex(1);
    Q_EMIT ctx.trackComboBox.activated(1);
    ASSERT_EQ(manager->simTrack.get(), 1u);
    EXPECT_EQ(ctx.timeSlider.track.get(), track(1).get());
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{4.0, 2.5, -1.0}));
    EXPECT_EQ(ctx.timeSlider.getMarker(0).name.toStdString(), "first");
    EXPECT_EQ(ctx.timeSlider.getMarker(0).toolTip.toStdString(), "look here");
    EXPECT_EQ(ctx.timeSlider.getMarker(2).name.toStdString(), "");
    EXPECT_EQ(zoomTarget(), Vec(5, 5, 5)) << "the track's start view";

    // The markers follow their view times.
    first->name.set("renamed");
    first->comment.set("changed");
    first->time.set(3.0);
    EXPECT_EQ(ctx.timeSlider.getMarker(0).name.toStdString(), "renamed");
    EXPECT_EQ(ctx.timeSlider.getMarker(0).toolTip.toStdString(), "changed");
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{3.0, 2.5, -1.0}));
    const QPolygon moved = ctx.timeSlider.getMarker(0).triangle;
    first->time.set(4.5);
    EXPECT_NE(ctx.timeSlider.getMarker(0).triangle, moved);

    // Inserted and removed view times keep marker j view time j.
    const RefT<TK::ViewTime> front = addTime(*track(1), 2.2);
    track(1)->viewTimes.remove(3);
    track(1)->viewTimes.add(RefT<Ko::Kest::Object>(front), 0);
    track(1)->viewTimes.remove(track(1)->viewTimes.getNum() - 1);
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{2.2, 4.5, 2.5}));
    first->name.set("still followed");
    EXPECT_EQ(ctx.timeSlider.getMarker(1).name.toStdString(), "still followed");
    EXPECT_EQ(ctx.markerConns.size(), 3u);

    // A view time that left the track moves no marker.
    const RefT<TK::ViewTime> left = track(1)->viewTimes.getRef(2);
    track(1)->viewTimes.remove(2);
    left->time.set(9.0);
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{2.2, 4.5}));

    // The other track's view times no longer do either.
    const RefT<TK::ViewTime> other = track(0)->viewTimes.getRef(0);
    other->time.set(0.7);
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{2.2, 4.5}));

    // No project: no markers and no track.
    ctx.project.set(RefT<TK::Project>());
    EXPECT_EQ(ctx.timeSlider.getNumMarkers(), 0u);
    EXPECT_FALSE(ctx.timeSlider.track);
    first->time.set(1.0);
    EXPECT_EQ(ctx.timeSlider.getNumMarkers(), 0u);
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, AMarkerThatIsGoneIsShownAsAnError) {
    const RefT<TK::ViewTime> viewTime = addTime(*track(0), 1.0);
    ctx.timeSlider.clearMarkers();
    viewTime->name.set("lost");
    EXPECT_TRUE(ctx.errorBox.isVisible());
    EXPECT_EQ(app.errors, std::vector<std::string>{"Out of range access to markers!"});
}

TEST_F(View, TheSlidersRequestsOpenTheEditorAndZoom) {
    const RefT<TK::ViewPos> p1 = addViewPos("p1", Vec(1, 1, 1));
    const RefT<TK::ViewTime> with = addTime(*track(0), 1.0, p1);
    const RefT<TK::ViewTime> without = addTime(*track(0), 1.5);
    using Data = TK::GUI::TimeSlider::SigMarkerData;
    ctx.timeSlider.sigEditMarker.emit(Data(1, without));
    EXPECT_TRUE(ctx.viewTimeDialog.isVisible());
    EXPECT_EQ(ctx.viewTimeDialog.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{without});
    ctx.timeSlider.sigZoomToViewPos.emit(Data(0, with));
    EXPECT_EQ(zoomTarget(), Vec(1, 1, 1));
    ctx.timeSlider.sigZoomToViewPos.emit(Data(1, without));
    EXPECT_FALSE(zoomTarget());
}

namespace {

/// Mouse events straight to the time slider, with the buttons they carry.
void sendMouse(QWidget& slider, QEvent::Type type, const QPoint& p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, slider.mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(&slider, &e);
}

double valueAt(const AppContext& ctx, int x) {
    const auto& s = ctx.timeSlider;
    const double f = double(x - s.getBarX()) / double(s.getBarWidth());
    return (1 - f) * s.getValueMin() + f * s.getValueMax();
}

} // namespace

TEST_F(View, ADoubleClickInTheMarkerRowMakesAViewTimeThere) {
    QWidget& slider = ctx.timeSlider;
    ASSERT_GT(ctx.timeSlider.getBarWidth(), 100);
    const int rowY = ctx.timeSlider.getBarY() + ctx.timeSlider.getBarHeight() * 3 / 2;
    const QPoint at(ctx.timeSlider.getBarX() + ctx.timeSlider.getBarWidth() / 3, rowY);
    sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
    ASSERT_EQ(track(0)->viewTimes.getNum(), 1u);
    const RefT<TK::ViewTime> made = track(0)->viewTimes.getRef(0);
    EXPECT_DOUBLE_EQ(made->time.get(), valueAt(ctx, at.x()));
    EXPECT_EQ(markerPositions(ctx), std::vector<double>{made->time.get()});
    ASSERT_EQ(ctx.viewTimes.size(), 1u);
    EXPECT_TRUE(ctx.viewTimeDialog.isVisible());
    EXPECT_EQ(ctx.viewTimeDialog.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{made});
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, DraggingAMarkerWritesItsViewTime) {
    const RefT<TK::ViewTime> early = addTime(*track(0), 0.5);
    const RefT<TK::ViewTime> late = addTime(*track(0), 1.5);
    QWidget& slider = ctx.timeSlider;
    const int rowY = ctx.timeSlider.getBarY() + ctx.timeSlider.getBarHeight() * 3 / 2;
    const QPoint start(ctx.timeSlider.getMarker(0).triangle.point(0).x(), rowY);
    const QPoint to(ctx.timeSlider.getBarX() + ctx.timeSlider.getBarWidth() * 9 / 10, rowY);
    sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance(), 0), Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_DOUBLE_EQ(early->time.get(), valueAt(ctx, to.x()));
    EXPECT_EQ(late->time.get(), 1.5);
    EXPECT_EQ(markerPositions(ctx), (std::vector<double>{early->time.get(), 1.5}));
    // Its triangle stands where it was dropped, and the list is sorted anew.
    EXPECT_EQ(ctx.timeSlider.getMarker(0).triangle.point(0).x(), to.x());
    ASSERT_EQ(ctx.viewTimes.size(), 2u);
    EXPECT_EQ(ctx.viewTimes[0].get(), late.get());
    EXPECT_TRUE(ctx.isProjectModified.get());
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, AViewTimeOfAnotherTrackMovedElsewhereIsStillFollowed) {
    // Track 1 is not the current track: no marker shows its view times, so
    // only the annotations' watch sees one of them move.
    ASSERT_EQ(manager->simTrack.get(), 0u);
    RefT<TK::ViewPos> p1 = addViewPos("p1", Vec(1, 0, 0));
    RefT<TK::ViewPos> p2 = addViewPos("p2", Vec(2, 0, 0));
    addTime(*track(0), 1.0, p1);
    const RefT<TK::ViewTime> moved = addTime(*track(1), 0.5, p2);
    moved->time.set(3.0);
    stopZoom();
    ctx.followViewTimes(2.0, 4.0);
    EXPECT_EQ(zoomTarget(), Vec(2, 0, 0));
    ctx.followViewTimes(0.2, 0.8);
    EXPECT_FALSE(zoomTarget());
    ctx.followViewTimes(0.2, 4.0);
    EXPECT_EQ(zoomTarget(), Vec(2, 0, 0));

    // A view position given later counts; one deleted since leaves the one
    // passed before it.
    const RefT<TK::ViewTime> later = addTime(*track(1), 3.5);
    ctx.followViewTimes(0.2, 4.0);
    EXPECT_EQ(zoomTarget(), Vec(2, 0, 0));
    later->viewPos.set(PtrT<Ko::Kest::Object>(p1));
    ctx.followViewTimes(0.2, 4.0);
    EXPECT_EQ(zoomTarget(), Vec(1, 0, 0));
    later->viewPos.set(PtrT<Ko::Kest::Object>(p2));
    Ko::Kest::removeObjs({pathOf(project->viewPoses, 1)});
    p2 = RefT<TK::ViewPos>();
    ctx.followViewTimes(0.2, 4.0);
    EXPECT_EQ(zoomTarget(), Vec(1, 0, 0));
    Ko::Kest::removeObjs({pathOf(project->viewPoses, 0)});
    p1 = RefT<TK::ViewPos>();
    ctx.followViewTimes(0.2, 4.0);
    EXPECT_FALSE(zoomTarget());
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(View, ASliderEditThatTheModelRefusesIsShownAsAnError) {
    const RefT<TK::ViewTime> locked = addTime(*track(0), 0.5);
    Ko::Kest::ScopedConnection veto =
        locked->time.sigCanSet.connect([](const auto&) { throw Ko::Error("time is locked"); });
    QWidget& slider = ctx.timeSlider;
    const int rowY = ctx.timeSlider.getBarY() + ctx.timeSlider.getBarHeight() * 3 / 2;
    const QPoint start(ctx.timeSlider.getMarker(0).triangle.point(0).x(), rowY);
    const QPoint to(start.x() + 30, rowY);
    sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance(), 0), Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(locked->time.get(), 0.5);
    EXPECT_TRUE(ctx.errorBox.isVisible());
    EXPECT_FALSE(app.errors.empty());
    EXPECT_EQ(app.errors.back(), "time is locked");
}

TEST_F(View, TheEditorsNewViewPositionGoesToTheirOwnObjects) {
    const RefT<TK::ViewTime> t0 = addTime(*track(0), 0.5);
    const RefT<TK::ViewTime> t1 = addTime(*track(1), 2.5);
    const RefT<TK::ViewTime> t2 = addTime(*track(1), 3.5);
    using Objs = Ko::Kest::GUI::ObjsManager::Objs;
    ctx.view3d.matCam.set(pose(Vec(0, 1, 2)));
    struct Row {
        const char* name;
        QAction& action;
        std::vector<Ko::Kest::Object*> changed;
    };
    // The panels show track 0 and view time 0, the dialogs the others (and
    // an object of the other kind, which is skipped).
    ctx.trackEditor.setObjs(Objs{track(0)});
    ctx.viewTimeEditor.setObjs(Objs{t0});
    ctx.trackDialog.setObjs(Objs{track(1), track(2), t1});
    ctx.viewTimeDialog.setObjs(Objs{t1, t2, track(0)});
    const std::vector<Row> rows = {
        {"track dialog", ctx.actNewViewPosTrackDlg, {track(1).get(), track(2).get()}},
        {"track panel", ctx.actNewViewPosTrack, {track(0).get()}},
        {"view-time dialog", ctx.actNewViewPosViewTimeDlg, {t1.get(), t2.get()}},
        {"view-time panel", ctx.actNewViewPosViewTime, {t0.get()}},
    };
    const std::vector<Ko::Kest::Object*> all = {track(0).get(), track(1).get(), track(2).get(),
                                                t0.get(),       t1.get(),       t2.get()};
    const auto pointee = [](Ko::Kest::Object* obj) -> Ko::Kest::Object* {
        if (auto* t = dynamic_cast<TK::Track*>(obj)) return t->viewPos.get().get();
        return static_cast<TK::ViewTime*>(obj)->viewPos.get().get();
    };
    for (const Row& row : rows) {
        std::vector<Ko::Kest::Object*> before;
        for (Ko::Kest::Object* obj : all) before.push_back(pointee(obj));
        const std::uint64_t num = project->viewPoses.getNum();
        row.action.trigger();
        ASSERT_EQ(project->viewPoses.getNum(), num + 1) << row.name;
        const RefT<TK::ViewPos> made = viewPos(num);
        EXPECT_EQ(values(made->mat), values(viewPos(0)->mat)) << row.name;
        EXPECT_TRUE(ctx.viewPosDialog.isVisible()) << row.name;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool changed = std::find(row.changed.begin(), row.changed.end(), all[i]) != row.changed.end();
            EXPECT_EQ(pointee(all[i]), changed ? made.get() : before[i]) << row.name << " object " << i;
        }
    }
    EXPECT_TRUE(app.errors.empty());
}

// A dialog whose objects left the project closes, one that keeps some shows
// those: its fields went on showing the values of the objects that were
// gone, and edits typed there reached nothing that is saved.
TEST_F(View, TheDialogsLetGoOfRemovedObjects) {
    struct Case {
        const char* what;
        std::function<void()> remove;
        std::size_t viewPosesKept; //!< 1: b alone
        bool viewTimeShown;
    };
    RefT<TK::ViewPos> a, b;
    RefT<TK::ViewTime> time;
    const auto trackRow = [this](std::uint64_t i) { return pathOf(project->tracks, i); };
    const Case cases[] = {
        {"the trace closed",
         [&] {
             ctx.isProjectModified.set(false);
             ctx.isTraceModified.set(false);
             ctx.actCloseFile.trigger();
         },
         0, false},
        {"one of the two view positions deleted in the tree",
         [&] {
             select({pathOf(project->viewPoses, 0)});
             ctx.onCmdDelete();
         },
         1, true},
        {"the track of the view time deleted in the tree",
         [&] {
             select({trackRow(1)});
             ctx.onCmdDelete();
         },
         2, false},
        {"both view positions deleted in the tree",
         [&] {
             select({pathOf(project->viewPoses, 0), pathOf(project->viewPoses, 1)});
             ctx.onCmdDelete();
         },
         0, true},
    };
    for (const Case& c : cases) {
        if (!ctx.project.get()) {
            ctx.runCmd([&] { ctx.loadFile(path); });
            project = ctx.project.get();
            ASSERT_TRUE(project);
        }
        while (project->viewPoses.getNum() > 0) project->viewPoses.remove(0);
        a = addViewPos("a", Vec(1, 2, 3));
        b = addViewPos("b", Vec(4, 5, 6));
        time = addTime(*track(1), 3.0);
        time->name.set("t");
        ctx.viewPosDialog.setObjs({PtrT<Ko::Kest::Object>(a), PtrT<Ko::Kest::Object>(b)});
        ctx.viewPosDialog.show();
        ctx.viewTimeDialog.setObjs({PtrT<Ko::Kest::Object>(time)});
        ctx.viewTimeDialog.show();
        ASSERT_EQ(ctx.viewTimeDialog.editor.name.text().toStdString(), "t") << c.what;
        const RefT<TK::ViewPos> kept = b;
        c.remove();
        project = ctx.project.get();
        EXPECT_EQ(ctx.viewPosDialog.isVisible(), c.viewPosesKept > 0) << c.what;
        EXPECT_EQ(ctx.viewTimeDialog.isVisible(), c.viewTimeShown) << c.what;
        EXPECT_EQ(ctx.viewPosDialog.getObjs().size(), c.viewPosesKept) << c.what;
        if (c.viewPosesKept == 1) {
            EXPECT_EQ(ctx.viewPosDialog.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{PtrT<Ko::Kest::Object>(kept)})
                << c.what;
            EXPECT_EQ(ctx.viewPosDialog.editor.name.text().toStdString(), "b") << c.what;
        }
        if (c.viewPosesKept == 0) {
            EXPECT_EQ(ctx.viewPosDialog.editor.name.text().toStdString(), "") << c.what;
        }
        if (!c.viewTimeShown) {
            EXPECT_TRUE(ctx.viewTimeDialog.getObjs().empty()) << c.what;
            EXPECT_EQ(ctx.viewTimeDialog.editor.name.text().toStdString(), "") << c.what;
        }
        ctx.viewPosDialog.onClose();
        ctx.viewTimeDialog.onClose();
    }
    EXPECT_TRUE(app.errors.empty());
}
