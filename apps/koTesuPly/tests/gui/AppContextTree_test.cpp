// The annotation tree of the application context: the editor shown for a
// selection, the context menus, Edit, Delete with what a deleted track or
// view position takes along, the track chooser, and the annotation
// dialogs' stored geometry, over the trace of three tracks.
#include "support/ThreeTracks.h"

#include <koKest/Path.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Error.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using Ko::PtrT;
using Ko::RefT;
using Ko::Kest::Path;
using Ko::Tesu::AppContext;
using PlyTest::App;
namespace TK = Ko::Tesu::Trace::Kest;

namespace {

// Builds a path from the project as its root to element `i` of `tracks`. `i` is the position in
// the project, not the track's own `index`; the two part as soon as a track is inserted or
// removed, so paths are built for the project as it stands.
Path trackPath(TK::Project& project, std::uint64_t i) {
    Path path(project);
    path.pushValue(project.tracks, i);
    return path;
}

Path viewPosPath(TK::Project& project, std::uint64_t i) {
    Path path(project);
    path.pushValue(project.viewPoses, i);
    return path;
}

// Names a view time held by the project itself. Those held by a track have another parent and need
// trackTimePath.
Path viewTimePath(TK::Project& project, std::uint64_t i) {
    Path path(project);
    path.pushValue(project.viewTimes, i);
    return path;
}

/// View time `j` of track `i`, below the track's row.
Path trackTimePath(TK::Project& project, std::uint64_t i, std::uint64_t j) {
    // Track `i` must exist, since its `viewTimes` field is reached through it. Element `j` itself
    // is not read, so the path can also name a position that holds no view time.
    Path path = trackPath(project, i);
    path.pushValue(project.tracks.getRef(i)->viewTimes, j);
    return path;
}

// Times of the project's own view times in their stored order. Elements that give no view time
// pointer are skipped, and view times below a track are not included.
std::vector<double> times(const TK::Project& project) {
    std::vector<double> result;
    for (const auto& element : project.viewTimes.get())
        if (PtrT<TK::ViewTime> viewTime = element) result.push_back(viewTime->time.get());
    return result;
}

// Labels in the order of the entries, so that comparing the whole list also catches an entry that
// is missing, doubled or moved.
std::vector<std::string> comboTexts(const AppContext& ctx) {
    std::vector<std::string> texts;
    for (int i = 0; i < ctx.trackComboBox.count(); ++i) texts.push_back(ctx.trackComboBox.itemText(i).toStdString());
    return texts;
}

// Adds annotations to the loaded trace: two view positions in the project and one view time in
// track 1. The project gets no view time here, so after one call of addTime `viewTimePath(project,
// 0)` names the one just added.
class Tree : public PlyTest::ThreeTracks {
protected:
    Tree() : ThreeTracks("tree.tesu.trace") {}

    void SetUp() override {
        ThreeTracks::SetUp();
        // A failed ASSERT in the base only leaves the base's SetUp. Without this check the lines
        // below would go on with a project that may not have been loaded.
        if (HasFatalFailure()) return;
        // "front" becomes position 0 and "top" position 1; the tests rely on that order.
        for (const char* name : {"front", "top"}) project->viewPoses.add(RefT<Ko::Kest::Object>(new TK::ViewPos(name)));
        track(1)->viewTimes.add(RefT<Ko::Kest::Object>(new TK::ViewTime("own", 3.0)));
        ASSERT_TRUE(app.errors.empty());
    }

    /// The trace loaded again, the changes before dropped: no question.
    void reload() {
        ctx.isTraceModified.set(false);
        ctx.isProjectModified.set(false);
        ctx.runCmd([&] { ctx.loadFile(path); });
        // The member has to be read again, because paths and track() must refer to the project
        // just loaded. What SetUp added by hand is not added again here, so a test that reloads
        // makes its own view times.
        project = ctx.project.get();
    }
    // Appends to the project's list, so the n-th call gives position n - 1 when the list was
    // empty. The returned reference keeps the view time alive after a Delete, which lets a test
    // look at it afterwards.
    RefT<TK::ViewTime> addTime(double time, const RefT<TK::ViewPos>& pos = RefT<TK::ViewPos>()) {
        RefT<TK::ViewTime> viewTime(new TK::ViewTime("", time, "", pos));
        project->viewTimes.add(RefT<Ko::Kest::Object>(viewTime));
        return viewTime;
    }
};

} // namespace

TEST_F(Tree, PanelsSettingsAndDialogs) {
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
    // merely because a window around it is not shown.
    for (QWidget* frame : {&ctx.trackFrame, &ctx.viewPosFrame, &ctx.viewTimeFrame}) EXPECT_TRUE(frame->isHidden());
    // The three editors come right behind the selection text in the layout, in a fixed order, so
    // whichever is shown appears in the same place.
    const int info = ctx.leftLayout.indexOf(&ctx.lblSelInfo);
    EXPECT_EQ(ctx.leftLayout.indexOf(&ctx.trackFrame), info + 1);
    EXPECT_EQ(ctx.leftLayout.indexOf(&ctx.viewPosFrame), info + 2);
    EXPECT_EQ(ctx.leftLayout.indexOf(&ctx.viewTimeFrame), info + 3);
    // Addresses are compared: the view position trees inside the editors have to share the
    // context's icon database, not have one of their own.
    EXPECT_EQ(ctx.trackEditor.viewPos.view.getObjIconDB().get(), &ctx.iconDB);
    EXPECT_EQ(ctx.viewTimeEditor.viewPos.view.getObjIconDB().get(), &ctx.iconDB);
    EXPECT_EQ(ctx.trackDialog.editor.viewPos.view.getObjIconDB().get(), &ctx.iconDB);
    EXPECT_EQ(ctx.viewTimeDialog.editor.viewPos.view.getObjIconDB().get(), &ctx.iconDB);
    for (QWidget* dialog : {static_cast<QWidget*>(&ctx.trackDialog), static_cast<QWidget*>(&ctx.viewPosDialog),
                            static_cast<QWidget*>(&ctx.viewTimeDialog)}) {
        EXPECT_EQ(dialog->parentWidget(), &ctx.mainWindow);
        EXPECT_FALSE(dialog->isVisible());
    }

    EXPECT_FALSE(ctx.treeView.isTypeName());
    EXPECT_TRUE(ctx.treeView.isHideFields());
    EXPECT_EQ(ctx.treeView.getNameField(), "name");
    EXPECT_EQ(ctx.treeView.getTooltipField(), "comment");
    EXPECT_TRUE(ctx.treeView.dragEnabled());
    EXPECT_FALSE(ctx.treeView.isDragIntern());
    // Every annotation class has an icon file of its own.
    const std::vector<RefT<Ko::Kest::Object>> objs = {RefT<Ko::Kest::Object>(project), track(0), viewPos(0),
                                                      track(1)->viewTimes.getRef(0)};
    for (const RefT<Ko::Kest::Object>& obj : objs)
        EXPECT_FALSE(ctx.iconDB.find(obj).pixmap(16, 16).isNull()) << obj->getClassInfo().name;
    // The hidden field rows put the tracks, view positions and a track's
    // view times right below their object.
    select({trackPath(*project, 2), viewPosPath(*project, 1), trackTimePath(*project, 1, 0)});
}

// Selects one combination after the other without clearing between them, so each row also checks
// that the widget of the row before is hidden again.
TEST_F(Tree, ASelectionShowsItsEditorOrTheCount) {
    const RefT<TK::ViewTime> projectTime = addTime(4.0);
    struct Row {
        const char* name;
        std::vector<Path> sel;
        QWidget* shown; // null: none
        std::string info;
    };
    // The paths are built after addTime, as `viewTimePath(*project, 0)` needs the view time at
    // that position. One annotation gets its editor; two objects, even of one kind, and the
    // project alone get the count.
    const std::vector<Row> rows = {
        {"one track", {trackPath(*project, 1)}, &ctx.trackFrame, ""},
        {"one view position", {viewPosPath(*project, 0)}, &ctx.viewPosFrame, ""},
        {"one view time", {viewTimePath(*project, 0)}, &ctx.viewTimeFrame, ""},
        {"a track's view time", {trackTimePath(*project, 1, 0)}, &ctx.viewTimeFrame, ""},
        {"track and view time",
         {trackPath(*project, 0), viewTimePath(*project, 0)},
         &ctx.lblSelInfo,
         "2 item(s) selected."},
        {"two tracks", {trackPath(*project, 0), trackPath(*project, 2)}, &ctx.lblSelInfo, "2 item(s) selected."},
        {"the project", {Path(*project)}, &ctx.lblSelInfo, "1 item(s) selected."},
        {"nothing", {}, nullptr, ""},
    };
    for (const Row& row : rows) {
        select(row.sel);
        // At most one of the four widgets may show. With `row.shown` null the comparison is false
        // for each of them, so all have to be hidden.
        for (QWidget* widget : {static_cast<QWidget*>(&ctx.lblSelInfo), static_cast<QWidget*>(&ctx.trackFrame),
                                static_cast<QWidget*>(&ctx.viewPosFrame), static_cast<QWidget*>(&ctx.viewTimeFrame)})
            EXPECT_EQ(!widget->isHidden(), widget == row.shown) << row.name;
        // The text is checked only where the label is the widget expected; `info` has no meaning
        // in the other rows.
        if (row.shown == &ctx.lblSelInfo) {
            EXPECT_EQ(ctx.lblSelInfo.text().toStdString(), row.info) << row.name;
        }
    }
    // The last row left nothing selected. Selecting again checks what the editor works on: exactly
    // the selected object, with its name filled in.
    select({trackPath(*project, 1)});
    EXPECT_EQ(ctx.trackEditor.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{track(1)});
    EXPECT_EQ(ctx.trackEditor.name.text().toStdString(), track(1)->name.get());
    // The view time editor gets the object added to the project, not the one of track 1, which has
    // the same kind.
    select({viewTimePath(*project, 0)});
    EXPECT_EQ(ctx.viewTimeEditor.getObjs(), Ko::Kest::GUI::ObjsManager::Objs{projectTime});
}

// Objects of one kind get the menu of that kind, a view position with a view time gets the common
// one, and a mix with a track or the project gets none.
TEST_F(Tree, TheContextMenuFollowsTheKinds) {
    addTime(4.0);
    QMenu* const none = nullptr;
    struct Row {
        const char* name;
        std::vector<Path> sel;
        QMenu* menu;
    };
    const std::vector<Row> rows = {
        {"tracks", {trackPath(*project, 0), trackPath(*project, 1)}, &ctx.menuTrack},
        {"view positions", {viewPosPath(*project, 0), viewPosPath(*project, 1)}, &ctx.menuViewPos},
        {"view times", {viewTimePath(*project, 0), trackTimePath(*project, 1, 0)}, &ctx.menuViewTime},
        {"view position and view time", {viewPosPath(*project, 0), viewTimePath(*project, 0)}, &ctx.menuCommon},
        {"track and view position", {trackPath(*project, 0), viewPosPath(*project, 0)}, none},
        {"project and view time", {Path(*project), viewTimePath(*project, 0)}, none},
        {"one track", {trackPath(*project, 2)}, &ctx.menuTrack},
        {"nothing", {}, none},
    };
    for (const Row& row : rows) {
        select(row.sel);
        // The signal is emitted by hand with the same data in each row, so only the tree's
        // selection can make the difference. The menu is looked at after the call returns, which
        // works only if opening it does not block.
        ctx.treeView.sigRowMenu.emit(Ko::Kest::GUI::ObjectTreeView::SigRowMenuData({}, QPoint(5, 5)));
        for (QMenu* menu : {&ctx.menuTrack, &ctx.menuViewPos, &ctx.menuViewTime, &ctx.menuCommon})
            EXPECT_EQ(menu->isVisible(), menu == row.menu) << row.name;
        // Strictly more than one: the empty selection counts as not multiple, although Edit is
        // disabled for it below.
        EXPECT_EQ(ctx.isMultiSel, row.sel.size() > 1) << row.name;
        // Edit of the tool bar follows the last menu request.
        EXPECT_EQ(ctx.actEdit.isEnabled(), row.sel.size() == 1) << row.name;
        // A menu left open would count as shown in the next row, where another one or none is
        // expected.
        for (QMenu* menu : {&ctx.menuTrack, &ctx.menuViewPos, &ctx.menuViewTime, &ctx.menuCommon}) menu->hide();
    }
    // Has to stop the test on failure, since the next line reads the first action.
    ASSERT_EQ(ctx.menuCommon.actions().size(), 1);
    EXPECT_EQ(ctx.menuCommon.actions()[0], &ctx.actCommonDelete);
}

TEST_F(Tree, EditOpensTheDialogOfAUniformSelection) {
    const RefT<TK::ViewTime> projectTime = addTime(4.0);
    using Objs = Ko::Kest::GUI::ObjsManager::Objs;
    struct Row {
        const char* name;
        std::vector<Path> sel;
        Ko::Tesu::Trace::Kest::GUI::AnnotationDialog* dialog; // null: none
        Objs objs;
    };
    // `objs` is what the dialog has to edit. A selection of mixed kinds, or the project, opens no
    // dialog, and its `objs` stays unused.
    const std::vector<Row> rows = {
        {"tracks", {trackPath(*project, 0), trackPath(*project, 2)}, &ctx.trackDialog, {track(0), track(2)}},
        {"view positions",
         {viewPosPath(*project, 0), viewPosPath(*project, 1)},
         &ctx.viewPosDialog,
         {viewPos(0), viewPos(1)}},
        // In the tree's order: the tracks' rows come first.
        {"view times",
         {viewTimePath(*project, 0), trackTimePath(*project, 1, 0)},
         &ctx.viewTimeDialog,
         {track(1)->viewTimes.getRef(0), projectTime}},
        {"track and view time", {trackPath(*project, 0), viewTimePath(*project, 0)}, nullptr, {}},
        {"the project", {Path(*project)}, nullptr, {}},
    };
    using Dialog = Ko::Tesu::Trace::Kest::GUI::AnnotationDialog;
    const std::vector<Dialog*> dialogs = {&ctx.trackDialog, &ctx.viewPosDialog, &ctx.viewTimeDialog};
    // Both ways of asking for the dialog run through the same table, so the action and the
    // confirmed row have to agree.
    for (const bool byConfirm : {false, true}) {
        for (const Row& row : rows) {
            // Closes what the row before opened. Otherwise a dialog still visible from there could
            // pass for one opened by this selection, or fail a row that expects none.
            for (Dialog* dialog : dialogs) dialog->onClose();
            select(row.sel);
            // A double click on a row confirms.
            if (byConfirm)
                ctx.treeView.confirm();
            else
                ctx.actEdit.trigger();
            for (Dialog* dialog : dialogs)
                EXPECT_EQ(dialog->isVisible(), dialog == row.dialog) << row.name << byConfirm;
            if (row.dialog) {
                EXPECT_EQ(row.dialog->getObjs(), row.objs) << row.name << byConfirm;
            }
        }
    }
}

TEST_F(Tree, DeletingATrackTakesTheProjectViewTimesOfItsSpan) {
    // Copies the two bounds before the Delete, so they stay usable below whatever happens to the
    // manager's ranges when the track goes.
    const auto [start, end] = ctx.simManager.get()->trackRanges[1];
    // One time just outside each end, one on each end and one inside. Only the outer two are
    // expected to stay, so both ends belong to the span.
    for (double time : {start - 0.01, start, 3.5, end, end + 0.01}) addTime(time);
    // Weak pointers on purpose: they read empty once the object is destroyed. A RefT here would
    // keep the track and its view time alive and the checks below could not succeed.
    const PtrT<TK::Track> deleted = track(1);
    const PtrT<TK::ViewTime> own = deleted->viewTimes.getRef(0);
    // Adding view times has not set the flag, so the true found after the Delete comes from
    // removing the track.
    EXPECT_FALSE(ctx.isTraceModified.get());
    select({trackPath(*project, 1)});
    ctx.actDelete.trigger();
    EXPECT_EQ(times(*project), (std::vector<double>{start - 0.01, end + 0.01}));
    EXPECT_EQ(project->tracks.getNum(), 2u);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(own);
    EXPECT_TRUE(ctx.isTraceModified.get());
    // Track 0 stays the playback's track when another one is deleted.
    EXPECT_EQ(ctx.simManager.get()->simTrack.get(), 0u);
    std::vector<Path> sel;
    ctx.treeView.getSel(sel);
    EXPECT_TRUE(sel.empty());
    EXPECT_TRUE(app.errors.empty());
}

// The flag is set once for each deleted track, however many view times go with it, and not at all
// when only view times are deleted.
TEST_F(Tree, EveryDeletedTrackMarksTheTraceModifiedOnce) {
    struct Row {
        const char* name;
        // A function and not a list of paths, because each row loads the trace again and its paths
        // must start at the new project.
        std::function<std::vector<Path>(TK::Project&)> sel;
        int sets;
        std::vector<double> left;
    };
    // With the times 1.0, 2.0, 5.0 and 5.5, the span of track 1 holds 5.0 and that of track 2
    // holds 5.5. Deleting both tracks leaves 1.0 and 2.0; deleting track 1 alone leaves 5.5 too.
    const std::vector<Row> rows = {
        {"two tracks",
         [](TK::Project& p) {
             return std::vector<Path>{trackPath(p, 1), trackPath(p, 2)};
         },
         2,
         {1.0, 2.0}},
        // A view time that the track's span holds and the selection names
        // already goes once.
        {"a track and a time of its span",
         [](TK::Project& p) {
             return std::vector<Path>{viewTimePath(p, 2), trackPath(p, 1)};
         },
         1,
         {1.0, 2.0, 5.5}},
        {"view times only", [](TK::Project& p) { return std::vector<Path>{viewTimePath(p, 0)}; }, 0, {2.0, 5.0, 5.5}},
    };
    for (const Row& row : rows) {
        reload();
        ASSERT_TRUE(project);
        for (double time : {1.0, 2.0, 5.0, 5.5}) addTime(time);
        int sets = 0;
        // Connected after reload(), which sets the flag itself, so that only the sets made by the
        // Delete are counted. Setting true over true counts as well, hence 2 for two tracks.
        Ko::Kest::ScopedConnection count =
            ctx.isTraceModified.sigSet.connect([&](const Ko::PropT<bool>::SigSetData&) { ++sets; });
        select(row.sel(*project));
        ctx.actDelete.trigger();
        EXPECT_EQ(sets, row.sets) << row.name;
        EXPECT_EQ(ctx.isTraceModified.get(), row.sets > 0) << row.name;
        EXPECT_EQ(times(*project), row.left) << row.name;
    }
}

TEST_F(Tree, DeletingTheCurrentTrackMakesTheFirstRemainingCurrent) {
    struct Row {
        // `current` and `after` are track indices as the playback holds them, while `deleted` is a
        // position in the project. Right after a load both run alike.
        std::uint32_t current;
        std::uint64_t deleted; // position in the project
        std::uint32_t after;
    };
    // {0, 0, 1}: track 0 plays and goes, so track 1 is the first left. {2, 0, 2}: track 2 moves to
    // position 1, yet the value stays 2, because the playback names a track by its index and not
    // by its position.
    const std::vector<Row> rows = {{0, 0, 1}, {1, 1, 0}, {1, 2, 1}, {2, 0, 2}};
    for (const Row& row : rows) {
        reload();
        ASSERT_TRUE(project);
        const RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
        manager->simTrack.set(row.current);
        select({trackPath(*project, row.deleted)});
        ctx.actDelete.trigger();
        EXPECT_EQ(manager->simTrack.get(), row.after) << row.current << " " << row.deleted;
        EXPECT_EQ(ctx.trackComboBox.count(), 2) << row.current << " " << row.deleted;
    }
}

// Three pointers lead to "front" and one to "top": from view times of the project, from a view
// time of a track and from a track. Only those to the deleted view position may become empty.
TEST_F(Tree, DeletingAViewPositionEmptiesThePointersToIt) {
    const RefT<TK::ViewTime> atFront = addTime(1.0, viewPos(0));
    const RefT<TK::ViewTime> atTop = addTime(2.0, viewPos(1));
    const RefT<TK::ViewTime> own = track(1)->viewTimes.getRef(0);
    own->viewPos.set(PtrT<Ko::Kest::Object>(viewPos(0)));
    track(0)->viewPos.set(PtrT<Ko::Kest::Object>(viewPos(0)));
    select({viewPosPath(*project, 0)});
    ctx.actDelete.trigger();
    // Stops on failure because viewPos(0) is read next. After the removal position 0 is "top",
    // which was at position 1 before.
    ASSERT_EQ(project->viewPoses.getNum(), 1u);
    EXPECT_EQ(viewPos(0)->name.get(), "top");
    // The view times themselves stay; losing their view position does not delete them.
    EXPECT_EQ(project->viewTimes.getNum(), 2u);
    EXPECT_FALSE(atFront->viewPos.get());
    EXPECT_EQ(atTop->viewPos.get().get(), viewPos(0).get());
    // Weak pointers held elsewhere read empty once the view position went.
    EXPECT_FALSE(own->viewPos.get());
    EXPECT_FALSE(track(0)->viewPos.get());
    // Deleting a view position changes annotations only, so the flag of the trace stays false.
    EXPECT_FALSE(ctx.isTraceModified.get());
}

TEST_F(Tree, TheProjectRowIsNeverDeleted) {
    addTime(1.0);
    addTime(1.5);
    // The project is skipped and the rest of the selection is still deleted: position 1 is 1.5,
    // which leaves 1.0.
    select({Path(*project), viewTimePath(*project, 1)});
    ctx.actDelete.trigger();
    EXPECT_EQ(ctx.project.get(), project);
    EXPECT_EQ(times(*project), std::vector<double>{1.0});
    EXPECT_EQ(project->tracks.getNum(), 3u);

    // With the project alone there is nothing to delete, yet the selection is expected to be empty
    // afterwards.
    select({Path(*project)});
    ctx.actDelete.trigger();
    EXPECT_EQ(ctx.project.get(), project);
    EXPECT_EQ(times(*project), std::vector<double>{1.0});
    EXPECT_EQ(project->viewPoses.getNum(), 2u);
    std::vector<Path> sel;
    ctx.treeView.getSel(sel);
    EXPECT_TRUE(sel.empty());
    // Still the one row of the tree.
    select({Path(*project)});
}

// At least one track has to remain. Adding a view time to a selection of every track does not make
// Delete available, even though the view time alone could be deleted.
TEST_F(Tree, DeleteIsNeverOfferedForEveryTrack) {
    addTime(1.0);
    struct Row {
        const char* name;
        std::vector<Path> sel;
        bool saving;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"every track", {trackPath(*project, 0), trackPath(*project, 1), trackPath(*project, 2)}, false, false},
        {"every track and a view time",
         {trackPath(*project, 0), trackPath(*project, 1), trackPath(*project, 2), viewTimePath(*project, 0)},
         false,
         false},
        {"one track fewer", {trackPath(*project, 0), trackPath(*project, 2)}, false, true},
        {"a view time", {viewTimePath(*project, 0)}, false, true},
        {"a view time while saving", {viewTimePath(*project, 0)}, true, false},
        {"nothing", {}, false, false},
    };
    for (const Row& row : rows) {
        // Set in each row, so the true of the saving row does not reach the last one. There Delete
        // is disabled because of the empty selection and not because of a save.
        ctx.isSaving.set(row.saving);
        select(row.sel);
        EXPECT_EQ(ctx.actDelete.isEnabled(), row.enabled) << row.name;
    }
}

TEST_F(Tree, AFieldErrorOfDeleteIsShownWithoutBlocking) {
    const RefT<TK::ViewTime> locked = addTime(1.0, viewPos(0));
    // Refuses any change of this view time's pointer. Deleting the view position has to empty that
    // pointer, so the refusal reaches the command from within.
    locked->viewPos.sigCanSet.connect([](const auto&) { throw Ko::Error("view time is locked"); });
    select({viewPosPath(*project, 0)});
    ctx.actDeleteViewPos.trigger();
    // The box is still visible when trigger() has returned, so it was shown without waiting for an
    // answer.
    EXPECT_TRUE(ctx.errorBox.isVisible());
    EXPECT_EQ(ctx.errorBox.text().toStdString(), "view time is locked");
    EXPECT_EQ(app.errors, std::vector<std::string>{"view time is locked"});
    // The command stopped before removing anything.
    EXPECT_EQ(project->viewPoses.getNum(), 2u);
    EXPECT_EQ(locked->viewPos.get().get(), viewPos(0).get());
}

/// Each marker of the slider: position, name and tool tip.
using MarkerText = std::tuple<double, std::string, std::string>;

// Reads what the slider really holds. Compared with markersOf, it checks number, order, position
// and texts in one step.
std::vector<MarkerText> markerTexts(const AppContext& ctx) {
    std::vector<MarkerText> result;
    for (std::size_t j = 0; j < ctx.timeSlider.getNumMarkers(); ++j) {
        const auto& marker = ctx.timeSlider.getMarker(j);
        result.emplace_back(marker.pos, marker.name.toStdString(), marker.toolTip.toStdString());
    }
    return result;
}

/// What the markers of `track` show: one per view time, a missing one at
/// -1 without texts.
std::vector<MarkerText> markersOf(const TK::Track& track) {
    // A missing view time still takes up an entry, so marker `j` and view time `j` of the track
    // keep the same position.
    std::vector<MarkerText> result;
    for (std::uint64_t j = 0; j < track.viewTimes.getNum(); ++j) {
        if (const RefT<TK::ViewTime> viewTime = track.viewTimes.getRef(j))
            result.emplace_back(viewTime->time.get(), viewTime->name.get(), viewTime->comment.get());
        else
            result.emplace_back(-1.0, "", "");
    }
    return result;
}

// Each row deletes a selection and then checks the markers three times: right after the Delete,
// after changing all view times made, and after a complete refill.
TEST_F(Tree, DeletingViewTimesLeavesTheMarkersOfTheTrackShown) {
    constexpr std::uint64_t NumTimes = 12;
    constexpr std::uint64_t Null1 = 3, Null2 = 7; // view times missing in track 0
    // The largest value of the type, which no position among twelve view times can reach.
    constexpr std::uint64_t NoRefusal = ~std::uint64_t(0);
    struct Row {
        const char* name;
        std::uint32_t current; // the playback's track before the Delete
        std::function<std::vector<Path>(TK::Project&)> sel;
        std::uint64_t refused = NoRefusal; // track 0's view time that a slot keeps
        bool unmodified = false;           // the annotations unchanged before
        bool appended = false;             // a slot appends to track 0 after its removals
    };
    // Gives a function that builds the paths later, once the row's project is loaded. `t` and `js`
    // are captured by value, because the function outlives this call.
    const auto timesOf = [](std::uint64_t t, std::vector<std::uint64_t> js) {
        return [t, js](TK::Project& p) {
            std::vector<Path> paths;
            for (const std::uint64_t j : js) paths.push_back(trackTimePath(p, t, j));
            return paths;
        };
    };
    // Puts the paths of `b` behind those of `a`, both built for the same project, so that one
    // selection can span several tracks.
    const auto join = [](std::function<std::vector<Path>(TK::Project&)> a,
                         std::function<std::vector<Path>(TK::Project&)> b) {
        return [a, b](TK::Project& p) {
            std::vector<Path> paths = a(p);
            for (Path& more : b(p)) paths.push_back(std::move(more));
            return paths;
        };
    };
    const auto whole = [](std::uint64_t t) {
        return [t](TK::Project& p) { return std::vector<Path>{trackPath(p, t)}; };
    };
    const std::vector<Row> rows = {
        {"an adjacent run with missing ones", 0, timesOf(0, {3, 4, 5, 6, 7})},
        {"scattered", 0, timesOf(0, {1, 4, 6, 9, 11})},
        {"the first half", 0, timesOf(0, {0, 1, 2, 3, 4, 5})},
        {"all", 0, timesOf(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {"the last one", 0, timesOf(0, {11})},
        {"across the current track and another", 0, join(timesOf(0, {2, 5, 8}), timesOf(1, {0, 1}))},
        {"of a track not shown", 1, timesOf(0, {0, 2, 4})},
        // The other track goes first and the current one is refilled
        // whole; its later changes lie higher.
        {"another track whole with the current one's", 0, join(timesOf(0, {1, 10}), whole(2))},
        {"the current track itself", 0, join(whole(0), timesOf(1, {1}))},
        {"the current track itself while another is shown", 1, join(whole(0), timesOf(1, {0, 2}))},
        {"a refusing slot mid-way", 0, timesOf(0, {2, 5, 8, 10}), 5},
        {"into unchanged annotations", 0, timesOf(0, {0, 6, 9}), NoRefusal, true},
        // A change behind the ones before it: the lowest position counts,
        // not the last one.
        {"with a view time appended meanwhile", 0, timesOf(0, {2, 6, 9}), NoRefusal, false, true},
    };
    for (const Row& row : rows) {
        reload();
        ASSERT_TRUE(project);
        // Every view time stays alive, so that one deleted could still
        // move a marker it was connected to.
        std::vector<RefT<TK::ViewTime>> made;
        // Both tracks get twelve entries, those at Null1 and Null2 in track 0 being empty. For `t`
        // = 0 and `j` = 4 the view time is "vt 0.4" with the comment "at 0.4" at time 0.5, so a
        // marker at the wrong place shows in each of its parts.
        for (std::uint64_t t = 0; t < 2; ++t)
            for (std::uint64_t j = 0; j < NumTimes; ++j) {
                if (t == 0 && (j == Null1 || j == Null2)) {
                    track(t)->viewTimes.add(RefT<Ko::Kest::Object>());
                    continue;
                }
                const std::string n = std::to_string(t) + "." + std::to_string(j);
                made.emplace_back(new TK::ViewTime("vt " + n, 0.1 * double(j + 1), "at " + n));
                track(t)->viewTimes.add(RefT<Ko::Kest::Object>(made.back()));
            }
        // Decides which track's markers the slider shows before the Delete. In some rows the
        // deleted view times belong to the other track.
        ctx.simManager.get()->simTrack.set(row.current);
        Ko::Kest::ScopedConnection veto;
        if (row.refused != NoRefusal) {
            TK::Track& owner = *track(0);
            const RefT<TK::ViewTime> kept = owner.viewTimes.getRef(row.refused);
            // Asked before a change takes place. `numOld` above 0 means a removal, so additions
            // pass. For the selection 2, 5, 8, 10, taken from the highest down, 10 and 8 are gone
            // when 5 is refused, and 2 is never reached.
            veto = owner.viewTimes.sigCanReplace.connect([&owner, kept](const auto& d) {
                if (d.numOld > 0 && owner.viewTimes.getRef(d.index) == kept) throw Ko::Error("view time is kept");
            });
        }
        // The view times added above changed the annotations. Clearing the flag makes the Delete
        // start from annotations that count as unchanged.
        if (row.unmodified) ctx.isProjectModified.set(false);
        Ko::Kest::ScopedConnection append;
        if (row.appended) {
            TK::Track& owner = *track(0);
            // For the selection 2, 6, 9 the removal at 2 is the last. By then nine entries are
            // left and the new view time lands at position 9, behind the lowest change. Markers
            // renewed only from 9 on would be wrong from 2 to 8.
            append = owner.viewTimes.sigReplace.connect([&](const Ko::Kest::MFieldRefs::SigReplaceData& d) {
                // The removals run from the highest position down.
                if (d.numOld == 0 || d.index != 2) return;
                // Disconnected before the add, which changes the same field and would otherwise
                // call this slot again.
                append.disconnect();
                made.emplace_back(new TK::ViewTime("appended", 0.05, "late"));
                owner.viewTimes.add(RefT<Ko::Kest::Object>(made.back()));
            });
        }
        // The markers have to be right before the Delete; otherwise a mismatch afterwards would
        // say nothing about it.
        ASSERT_EQ(markerTexts(ctx), markersOf(*ctx.timeSlider.track)) << row.name;
        select(row.sel(*project));
        ctx.actDelete.trigger();
        veto.disconnect();
        append.disconnect();

        // Read after the Delete, as the slider shows another track when its own was deleted. The
        // reference also keeps that track alive for the checks below.
        const RefT<TK::Track> shown = ctx.timeSlider.track;
        ASSERT_TRUE(shown) << row.name;
        EXPECT_EQ(shown->index.get(), std::int64_t(ctx.simManager.get()->simTrack.get())) << row.name;
        EXPECT_EQ(markerTexts(ctx), markersOf(*shown)) << row.name;
        // One connection entry for each position, the empty ones included. A leftover would let a
        // deleted view time change a marker that now belongs to another.
        EXPECT_EQ(ctx.markerConns.size(), shown->viewTimes.getNum()) << row.name;
        // Deleted view times move no marker; kept ones move their own.
        for (const RefT<TK::ViewTime>& viewTime : made) viewTime->name.set(viewTime->name.get() + " renamed");
        for (const RefT<TK::ViewTime>& viewTime : made) viewTime->comment.set(viewTime->comment.get() + " changed");
        for (const RefT<TK::ViewTime>& viewTime : made) viewTime->time.set(viewTime->time.get() + 0.01);
        EXPECT_EQ(markerTexts(ctx), markersOf(*shown)) << row.name;
        // A fresh refill shows the same.
        const std::vector<MarkerText> before = markerTexts(ctx);
        // Calls the slot directly to fill the slider from scratch. What the Delete left has to
        // equal that result.
        ctx.onCurrentTrackSigSet();
        EXPECT_EQ(markerTexts(ctx), before) << row.name;
        EXPECT_EQ(app.errors.empty(), row.refused == NoRefusal) << row.name;
        // Clears what the refusing row reported, so that the next row's check sees only its own
        // errors.
        app.errors.clear();
        ctx.errorBox.hide();
    }
}

TEST_F(Tree, DeletingManyViewTimesRefillsTheMarkersOnce) {
    constexpr std::uint64_t NumTimes = 40;
    for (std::uint64_t j = 0; j < NumTimes; ++j)
        track(0)->viewTimes.add(RefT<Ko::Kest::Object>(new TK::ViewTime("", 0.01 * double(j + 1))));
    ASSERT_EQ(ctx.timeSlider.getNumMarkers(), NumTimes);
    // What the slider holds after each removal: refilled after each one,
    // the markers would cost the square of the view times deleted.
    std::vector<std::size_t> seen;
    // Looks at the slider from within each removal, so it sees the states in between and not just
    // the final one.
    Ko::Kest::ScopedConnection watch = track(0)->viewTimes.sigReplace.connect(
        [&](const Ko::Kest::MFieldRefs::SigReplaceData&) { seen.push_back(ctx.timeSlider.getNumMarkers()); });
    std::vector<Path> firstHalf;
    for (std::uint64_t j = 0; j < NumTimes / 2; ++j) firstHalf.push_back(trackTimePath(*project, 0, j));
    select(firstHalf);
    ctx.actDelete.trigger();
    // Twenty removals, and at each the slider still has its 40 old markers: the refill comes after
    // the last one. Refilling each time would make 39 + 38 + ... + 20 = 590 markers instead of 20.
    EXPECT_EQ(seen, std::vector<std::size_t>(NumTimes / 2, NumTimes));
    EXPECT_EQ(markerTexts(ctx), markersOf(*track(0)));
    EXPECT_TRUE(app.errors.empty());
}

TEST_F(Tree, TheTrackChooserFollowsTheTracks) {
    track(0)->name.set("Alpha");
    track(2)->name.set("");
    // A track without a name is labelled by its index plus one, so index 2 gives "Track 3".
    EXPECT_EQ(comboTexts(ctx), (std::vector<std::string>{"Alpha", "Track 2", "Track 3"}));
    EXPECT_EQ(ctx.trackComboBox.getItems(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(ctx.trackComboBox.getProp(), &ctx.simManager.get()->simTrack);

    // A rename relabels its own entry only; the current entry stays through
    // it, never passing through none.
    int emptied = 0;
    // An index below 0 means no current entry. Replacing an entry by removing and inserting it
    // could pass through that state even if the final index is right.
    QObject::connect(&ctx.trackComboBox, qOverload<int>(&QComboBox::currentIndexChanged), [&](int index) {
        if (index < 0) ++emptied;
    });
    // Returns all labels, so each check shows the renamed entry as well as the others that must
    // not change.
    const auto renamed = [&](TK::Track& track, const std::string& name) {
        track.name.set(name);
        return comboTexts(ctx);
    };

    // A track inserted at the front, then one removed behind it: every
    // track left still renames its entry, the removed one no longer does.
    const RefT<TK::Track> first = track(0), removed = track(1), last = track(2);
    project->tracks.add(RefT<Ko::Kest::Object>(new TK::Track("Extra", "", 1)), 0);
    EXPECT_EQ(comboTexts(ctx), (std::vector<std::string>{"Extra", "Alpha", "Track 2", "Track 3"}));
    // Position 2 is the former position 1, moved up by the track inserted at the front.
    project->tracks.remove(2);
    EXPECT_EQ(renamed(*removed, "Gone"), (std::vector<std::string>{"Extra", "Alpha", "Track 3"}));
    const int current = ctx.trackComboBox.currentIndex();
    // Counting starts here: only the renames below have to keep the current entry, not the
    // insertion and removal above.
    emptied = 0;
    EXPECT_EQ(renamed(*first, "First"), (std::vector<std::string>{"Extra", "First", "Track 3"}));
    EXPECT_EQ(renamed(*last, "Last"), (std::vector<std::string>{"Extra", "First", "Last"}));
    EXPECT_EQ(renamed(*track(0), "Front"), (std::vector<std::string>{"Front", "First", "Last"}));
    EXPECT_EQ(renamed(*last, ""), (std::vector<std::string>{"Front", "First", "Track 3"}));
    EXPECT_EQ(renamed(*last, "Last"), (std::vector<std::string>{"Front", "First", "Last"}));
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(ctx.trackComboBox.currentIndex(), current);
    // The entries carry track indices in project order: "Extra" was made with index 1 and stands
    // before the track with index 0.
    EXPECT_EQ(ctx.trackComboBox.getItems(), (std::vector<std::uint32_t>{1, 0, 2}));

    // Choosing an entry sets the playback's track.
    ctx.trackComboBox.setCurrentIndex(2);
    Q_EMIT ctx.trackComboBox.activated(2);
    EXPECT_EQ(ctx.simManager.get()->simTrack.get(), 2u);

    // Another project: its tracks only, and the old ones are let go.
    RefT<TK::Project> next(new TK::Project());
    // Its index is 1, so it reads "Track 2" although it is the project's only track.
    next->tracks.add(RefT<Ko::Kest::Object>(new TK::Track("", "", 1)));
    ctx.project.set(next);
    EXPECT_EQ(comboTexts(ctx), std::vector<std::string>{"Track 2"});
    // `first` is still alive but no longer part of the shown project, so its new name must not
    // reach the chooser.
    EXPECT_EQ(renamed(*first, "Old"), std::vector<std::string>{"Track 2"});
    project = next;
    select({Path(*next), trackPath(*next, 0)});
    // Without a project the chooser has no entries and the tree no selection, even though two rows
    // were selected just before.
    ctx.project.set(RefT<TK::Project>());
    EXPECT_EQ(ctx.trackComboBox.count(), 0);
    std::vector<Path> sel;
    ctx.treeView.getSel(sel);
    EXPECT_TRUE(sel.empty());
}

TEST(TreeDialogs, QuittingStoresEveryAnnotationDialogsGeometry) {
    const std::vector<const char*> sections = {"track-dlg", "view-pos-dlg", "view-time-dlg"};
    // Lives outside the block below, so the values outlast the first application, which is
    // destroyed before the second is made.
    std::vector<std::vector<std::string>> stored;
    QRect shown;
    {
        App first;
        first.ctx->viewTimeDialog.show();
        first.ctx->viewTimeDialog.move(60, 70);
        // Taken after the move and before closing, as the geometry the second run has to bring
        // back.
        shown = first.ctx->viewTimeDialog.geometry();
        first.close();
        // Also the two dialogs never opened.
        for (const char* section : sections) {
            stored.push_back(first.config.getStrings(section, "geometry"));
            EXPECT_EQ(stored.back().size(), 5u) << section;
        }
    }
    // The function puts the stored values into the configuration handed to it, from which the
    // second run's dialogs take their geometry.
    App second(std::string(), false, KO_BIN_DIR, [&](Ko::Config& config) {
        for (std::size_t i = 0; i < sections.size(); ++i) config.set(sections[i], "geometry", stored[i]);
    });
    // The geometry is already restored while the dialog is still closed; restoring it must not
    // open the dialog.
    EXPECT_EQ(second.ctx->viewTimeDialog.geometry(), shown);
    EXPECT_FALSE(second.ctx->viewTimeDialog.isVisible());
    second.close();
    // Never opened in this run: what it was restored with goes back.
    for (std::size_t i = 0; i < sections.size(); ++i)
        EXPECT_EQ(second.config.getStrings(sections[i], "geometry"), stored[i]) << sections[i];
}
