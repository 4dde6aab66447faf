// The annotation tree in the application context: its settings, the editor
// panels below it and the editor dialogs, the selection, the context menus,
// Edit and Delete, and the track chooser of the main tool bar.
#include <koTesuPly/AppContext.h>

#include "LocText.h"
#include "ShowAnnotationDialog.h"

#include <koGUI/AppHelpers.h>
#include <koKest/Path.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Ko::Tesu {

namespace {

namespace TK = Trace::Kest;

const char* const _Info_1_ItemsSelected = "[Ko::Tesu::Info_1_ItemsSelected]%1 item(s) selected.";

constexpr const char* EntryGeometry = "geometry";

/// A track's label in the track combo box.
std::string trackComboLabel(const TK::Track& track) {
    const std::string& name = track.name.get();
    return name.empty() ? Ko::compose(Ko::getLocText(Trace::_Track_1), track.index.get() + 1) : name;
}

/// A path of a Delete that waited, aimed again at the object that it named
/// at the click: a Delete before it may have moved the object in its list,
/// or removed it, and the path's position would name another one.
Ko::Kest::Path reaimedDeletePath(Ko::Kest::Path path, const RefT<Ko::Kest::Object>& named) {
    if (!named || path.getType() != Ko::Kest::Path::TypeValue || path.getObj().get() == named.get()) return path;
    Ko::Kest::Field* field = path.getLast().field.get();
    if (field && field->getType() == Ko::Kest::Field::TypeRefs) {
        auto& list = static_cast<Ko::Kest::MFieldRefs&>(*field);
        const std::vector<RefT<Ko::Kest::Object>>& values = list.get();
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (values[k].get() != named.get()) continue;
            path.pop();
            path.pushValue(list, k);
            return path;
        }
    }
    // Gone meanwhile: nothing left to delete.
    return Ko::Kest::Path();
}

/// The objects of the tree's selection and how many of each annotation
/// kind they hold. Paths whose object is gone are skipped.
struct Selection {
    explicit Selection(Ko::Kest::GUI::ObjectTreeView& tree) {
        tree.getSel(paths);
        for (const Ko::Kest::Path& path : paths) {
            const PtrT<Ko::Kest::Object> obj = path.getObj();
            if (!obj) continue;
            objs.push_back(obj);
            if (PtrT<TK::Track>(obj))
                ++tracks;
            else if (PtrT<TK::ViewPos>(obj))
                ++viewPoses;
            else if (PtrT<TK::ViewTime>(obj))
                ++viewTimes;
        }
    }
    /// All `n` objects are of the kind counted `count`; an empty list is
    /// of no kind.
    bool all(std::size_t count) const { return !objs.empty() && count == objs.size(); }

    std::vector<Ko::Kest::Path> paths;
    Ko::Kest::GUI::ObjsManager::Objs objs;
    std::size_t tracks = 0;
    std::size_t viewPoses = 0;
    std::size_t viewTimes = 0;
};

} // namespace

// ---- construction ----

void AppContext::setupTree() {
    iconDB.add(TK::Project::classInfo.name, Ko::GUI::loadAppIcon("koTesuPly.svg"));
    iconDB.add(TK::Track::classInfo.name, Ko::GUI::loadAppIcon("TesuTraceTrack.svg"));
    iconDB.add(TK::ViewPos::classInfo.name, Ko::GUI::loadAppIcon("TesuViewPos.svg"));
    iconDB.add(TK::ViewTime::classInfo.name, Ko::GUI::loadAppIcon("TesuViewTime.svg"));

    treeView.setTypeName(false);
    treeView.setNameField(TK::Track::FieldName);
    treeView.setTooltipField(TK::Track::FieldComment);
    treeView.addAcceptedField(TK::Project::classInfo.name, TK::Project::FieldTracks);
    treeView.addAcceptedField(TK::Project::classInfo.name, TK::Project::FieldViewPoses);
    treeView.addAcceptedField(TK::Project::classInfo.name, TK::Project::FieldViewTimes);
    treeView.addAcceptedField(TK::Track::classInfo.name, TK::Track::FieldViewTimes);
    treeView.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(&iconDB));
    treeView.setHideFields(true);
    treeView.setDragEnabled(true, false);
}

void AppContext::arrangeEditorPanels() {
    const RefT<Ko::Kest::GUI::ObjectIconDB> icons(&iconDB);
    const auto panel = [this](QFrame& frame, QLayout& editor) {
        frame.setContentsMargins(0, 0, 0, 0);
        frame.hide();
        frame.setLayout(&editor);
        leftLayout.addWidget(&frame);
    };
    trackEditor.viewPos.view.setObjIconDB(icons);
    panel(trackFrame, trackEditor);
    panel(viewPosFrame, viewPosEditor);
    viewTimeEditor.viewPos.view.setObjIconDB(icons);
    panel(viewTimeFrame, viewTimeEditor);
}

void AppContext::setupAnnotationDialogs() {
    const RefT<Ko::Kest::GUI::ObjectIconDB> icons(&iconDB);
    trackDialog.editor.viewPos.view.setObjIconDB(icons);
    viewTimeDialog.editor.viewPos.view.setObjIconDB(icons);
}

void AppContext::connectTree() {
    project.sigSet.connect([this](const auto&) { onProjectSigSet(); });
    // Errors of the model's fields end in the error box, as a command's do.
    const auto guarded = [this](void (AppContext::*handler)()) {
        return [this, handler](const auto&) { runCmd([this, handler] { (this->*handler)(); }); };
    };
    treeSelConn = treeView.sigSel.connect(guarded(&AppContext::onTreeSigSel));
    treeConfirmConn = treeView.sigConfirm.connect(guarded(&AppContext::onCmdEdit));
    treeMenuConn = treeView.sigRowMenu.connect([this](const Ko::Kest::GUI::ObjectTreeView::SigRowMenuData& data) {
        const QPoint pos = data.pos;
        runCmd([this, pos] { onTreeSigContextMenu(pos); });
    });
    for (Ko::GUI::Action* action : {&actEdit, &actEditTrack, &actEditViewPos, &actEditViewTime})
        action->sigConfirm.connect(guarded(&AppContext::onCmdEdit));
    for (Ko::GUI::Action* action : {&actDelete, &actDeleteViewPos, &actDeleteViewTime, &actCommonDelete})
        action->sigConfirm.connect(guarded(&AppContext::onCmdDelete));
    actTreeZoomToViewPos.sigConfirm.connect(guarded(&AppContext::onCmdZoomToViewPos));
    actToViewTime.sigConfirm.connect(guarded(&AppContext::onCmdToViewTime));
}

void AppContext::loadAnnotationDialogsIni() {
    trackDialog.loadIni(config, "track-dlg", EntryGeometry);
    viewPosDialog.loadIni(config, "view-pos-dlg", EntryGeometry);
    viewTimeDialog.loadIni(config, "view-time-dlg", EntryGeometry);
}

void AppContext::storeAnnotationDialogsIni() {
    // Also a dialog never opened: it gives back what it was restored with.
    trackDialog.storeIniAlways(config, "track-dlg", EntryGeometry);
    viewPosDialog.storeIniAlways(config, "view-pos-dlg", EntryGeometry);
    viewTimeDialog.storeIniAlways(config, "view-time-dlg", EntryGeometry);
}

// ---- the tree ----

void AppContext::fillTree() {
    // The tree drops its old rows only when it next lays out; until then
    // they would still count as the selection.
    treeView.clearSel();
    treeView.clear();
    if (const RefT<TK::Project> p = project.get()) treeView.addRow(RefT<Ko::Kest::Object>(p), std::size_t(-1));
}

void AppContext::onTreeSigSel() {
    const Selection sel(treeView);
    lblSelInfo.hide();
    trackFrame.hide();
    viewPosFrame.hide();
    viewTimeFrame.hide();
    if (!sel.paths.empty()) {
        if (sel.objs.size() == 1 && sel.tracks == 1) {
            trackEditor.setObjs(sel.objs);
            trackFrame.show();
        } else if (sel.objs.size() == 1 && sel.viewPoses == 1) {
            viewPosEditor.setObjs(sel.objs);
            viewPosFrame.show();
        } else if (sel.objs.size() == 1 && sel.viewTimes == 1) {
            viewTimeEditor.setObjs(sel.objs);
            viewTimeFrame.show();
        } else {
            lblSelInfo.setText(
                QString::fromStdString(Ko::compose(Ko::getLocText(_Info_1_ItemsSelected), sel.objs.size())));
            lblSelInfo.show();
        }
    }
    updateActions();
}

void AppContext::onTreeSigContextMenu(const QPoint& pos) {
    const Selection sel(treeView);
    isMultiSel = sel.paths.size() > 1;
    updateActions();
    QMenu* menu = nullptr;
    if (sel.all(sel.tracks))
        menu = &menuTrack;
    else if (sel.all(sel.viewPoses))
        menu = &menuViewPos;
    else if (sel.all(sel.viewTimes))
        menu = &menuViewTime;
    else if (sel.all(sel.viewPoses + sel.viewTimes))
        menu = &menuCommon;
    for (QMenu* other : {&menuTrack, &menuViewPos, &menuViewTime, &menuCommon})
        if (other != menu) other->hide();
    if (menu) menu->popup(treeView.viewport()->mapToGlobal(pos));
}

void AppContext::onCmdEdit() {
    const Selection sel(treeView);
    if (sel.all(sel.tracks))
        detail::showAnnotationDialog(trackDialog, sel.objs);
    else if (sel.all(sel.viewPoses))
        detail::showAnnotationDialog(viewPosDialog, sel.objs);
    else if (sel.all(sel.viewTimes))
        detail::showAnnotationDialog(viewTimeDialog, sel.objs);
}

void AppContext::onCmdDelete() {
    std::vector<Ko::Kest::Path> paths;
    treeView.getSel(paths);
    // The items selected at the click, also when the command waits for a
    // save while the selection changes.
    if (annotationWrites_ != 0) {
        std::vector<RefT<Ko::Kest::Object>> named;
        named.reserve(paths.size());
        for (const Ko::Kest::Path& path : paths) named.emplace_back(path.getObj());
        deferWhileWriting([this, paths, named] {
            std::vector<Ko::Kest::Path> now;
            now.reserve(paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i) now.push_back(reaimedDeletePath(paths[i], named[i]));
            deletePaths(std::move(now));
        });
        return;
    }
    deletePaths(std::move(paths));
}

void AppContext::deletePaths(std::vector<Ko::Kest::Path> paths) {
    const RefT<TK::Project> proj = project.get();
    const RefT<PlySimManager> manager = simManager.get();
    bool currentDeleted = false;
    // The positions in the project's view times that the list names: a
    // track's many view times are each looked up at once, not in the list.
    std::unordered_set<std::uint64_t> listedTimes;
    if (proj)
        for (const Ko::Kest::Path& path : paths)
            if (path.getType() == Ko::Kest::Path::TypeValue && path.getNum() == 1 &&
                path.getRootObj().getClass() == proj.get() && path.get(0).field.getClass() == &proj->viewTimes)
                listedTimes.insert(path.get(0).index);
    // The list grows while it is walked: the view times a track takes
    // with it are walked too.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const PtrT<Ko::Kest::Object> obj = paths[i].getObj();
        if (!obj) continue;
        if (const PtrT<TK::Track> track = obj) {
            const std::int64_t t = track->index.get();
            if (manager && t == std::int64_t(manager->simTrack.get())) currentDeleted = true;
            if (proj && manager && t >= 0 && std::uint64_t(t) < manager->trackRanges.size()) {
                const auto [start, end] = manager->trackRanges[std::size_t(t)];
                for (std::uint64_t k = 0; k < proj->viewTimes.getNum(); ++k) {
                    const RefT<TK::ViewTime> viewTime = proj->viewTimes.getRef(k);
                    if (!viewTime) continue;
                    const double time = viewTime->time.get();
                    if (!(start <= time && time <= end)) continue;
                    if (!listedTimes.insert(k).second) continue;
                    Ko::Kest::Path path(*proj);
                    path.pushValue(proj->viewTimes, k);
                    paths.push_back(std::move(path));
                }
            }
            isTraceModified.set(true);
        } else if (const PtrT<TK::ViewPos> viewPos = obj) {
            if (!proj) continue;
            for (std::uint64_t k = 0; k < proj->viewTimes.getNum(); ++k) {
                const RefT<TK::ViewTime> viewTime = proj->viewTimes.getRef(k);
                if (viewTime && viewTime->viewPos.get().get() == viewPos.get())
                    viewTime->viewPos.set(PtrT<Ko::Kest::Object>());
            }
        }
    }
    treeView.clearSel();
    {
        // One marker refill for the whole selection, not one per view time.
        const MarkerHold hold(*this);
        Ko::Kest::removeObjs(std::move(paths));
    }
    dropGoneFromDialogs();
    if (currentDeleted && manager) manager->simTrack.set(firstTrackIndex());
}

void AppContext::dropGoneFromDialogs() {
    // A removed object can outlive its removal (a list or a marker still
    // holds it): its dialog would go on showing it, and edits in there
    // would reach nothing that is saved.
    using Dialog = Trace::Kest::GUI::AnnotationDialog;
    const std::initializer_list<Dialog*> dialogs{&trackDialog, &viewPosDialog, &viewTimeDialog};
    // Most Deletes run with no dialog open: no walk over the project then.
    if (std::all_of(dialogs.begin(), dialogs.end(), [](const Dialog* d) { return d->getObjs().empty(); })) return;
    std::unordered_set<const Ko::Kest::Object*> held;
    if (const RefT<TK::Project> p = project.get()) {
        const auto add = [&held](const auto& field) {
            for (std::uint64_t i = 0; i < field.getNum(); ++i)
                if (const RefT<Ko::Kest::Object> obj = field.getRef(i)) held.insert(obj.get());
        };
        add(p->tracks);
        add(p->viewPoses);
        add(p->viewTimes);
        for (std::uint64_t i = 0; i < p->tracks.getNum(); ++i)
            if (const RefT<TK::Track> track = p->tracks.getRef(i)) add(track->viewTimes);
    }
    for (Dialog* dialog : dialogs) {
        const Ko::Kest::GUI::ObjsManager::Objs& objs = dialog->getObjs();
        Ko::Kest::GUI::ObjsManager::Objs kept;
        for (const PtrT<Ko::Kest::Object>& obj : objs)
            if (obj && held.count(obj.get())) kept.push_back(obj);
        if (kept.size() == objs.size()) continue;
        if (kept.empty())
            dialog->onClose();
        else
            dialog->setObjs(kept);
    }
}

// ---- the project and its tracks ----

std::uint32_t AppContext::firstTrackIndex() const {
    if (const RefT<TK::Project> p = project.get())
        for (std::uint64_t i = 0; i < p->tracks.getNum(); ++i)
            if (const RefT<TK::Track> track = p->tracks.getRef(i)) return std::uint32_t(track->index.get());
    return 0;
}

RefT<TK::Track> AppContext::findTrack(std::uint32_t index) const {
    if (const RefT<TK::Project> p = project.get())
        for (std::uint64_t i = 0; i < p->tracks.getNum(); ++i) {
            RefT<TK::Track> track = p->tracks.getRef(i);
            if (track && track->index.get() == std::int64_t(index)) return track;
        }
    return RefT<TK::Track>();
}

void AppContext::updateTrackComboBox() {
    trackComboBox.setProp(nullptr);
    trackComboBox.clearItems();
    trackComboDense_ = false;
    const RefT<PlySimManager> manager = simManager.get();
    const RefT<TK::Project> p = project.get();
    if (!manager || !p) return;
    // Through the list's own references: a counted one per track would
    // take and give back each track's lock.
    const auto& tracks = p->tracks.get();
    std::vector<std::pair<std::string, std::uint32_t>> items;
    items.reserve(tracks.size());
    for (const RefT<Ko::Kest::Object>& listed : tracks) {
        // The list holds tracks alone.
        const auto* track = static_cast<const TK::Track*>(listed.get());
        if (!track) continue;
        items.emplace_back(trackComboLabel(*track), std::uint32_t(track->index.get()));
    }
    trackComboDense_ = items.size() == tracks.size();
    trackComboBox.appendItems(std::move(items));
    trackComboBox.setProp(&manager->simTrack);
}

void AppContext::renameInTrackComboBox(const TK::Track& track) {
    // The box lists the project's tracks in order: a rename relabels one
    // item instead of listing every track again, so the current entry never
    // passes through none, and the box measures only the relabelled entry
    // for its width.
    const RefT<TK::Project> p = project.get();
    if (!p || !simManager.get()) return updateTrackComboBox();
    const auto& tracks = p->tracks.get();
    const std::vector<std::uint32_t>& items = trackComboBox.getItems();
    // A track whose index is its place in a list of no empty entries is
    // found there at once; any other by a walk of the list, through the
    // list's own references (a counted one per track would cost a rename of
    // the last of 100 000 tracks 100 000 of them).
    if (const std::int64_t at = track.index.get();
        trackComboDense_ && at >= 0 && std::uint64_t(at) < tracks.size() && std::size_t(at) < items.size() &&
        tracks[std::size_t(at)].get() == &track && items[std::size_t(at)] == std::uint32_t(at)) {
        trackComboBox.setItemText(int(at), QString::fromStdString(trackComboLabel(track)));
        return;
    }
    std::size_t item = 0;
    for (const auto& listed : tracks) {
        if (!listed) continue;
        if (listed.get() == &track) {
            if (item >= items.size()) break;
            trackComboBox.setItemText(int(item), QString::fromStdString(trackComboLabel(track)));
            return;
        }
        ++item;
    }
    updateTrackComboBox();
}

void AppContext::onProjectSigSet() {
    tracksConn.disconnect();
    viewPosesConn.disconnect();
    stopWatchingProject();
    // The markers of no track, and an empty view-position menu.
    onCurrentTrackSigSet();
    clearZoomToViewPosMenu();
    dropGoneFromDialogs();
    fillTree();
    updateActions();
    const RefT<TK::Project> p = project.get();
    // With a project, the tracks' handler below fills the combo box from
    // the same list: filling it here too would list every track twice over.
    if (!p) updateTrackComboBox();
    updateViewTimes();
    if (!p) return;
    Ko::Kest::MFieldRefs::SigReplaceData all;
    all.numNew = p->tracks.getNum();
    onTracksSigReplace(all);
    all.numNew = p->viewPoses.getNum();
    onViewPosesSigReplace(all);
    tracksConn = p->tracks.sigReplace.connect(
        [this](const Ko::Kest::MFieldRefs::SigReplaceData& data) { onTracksSigReplace(data); });
    viewPosesConn = p->viewPoses.sigReplace.connect(
        [this](const Ko::Kest::MFieldRefs::SigReplaceData& data) { onViewPosesSigReplace(data); });
    startWatchingProject();
}

void AppContext::onTracksSigReplace(const Ko::Kest::MFieldRefs::SigReplaceData&) {
    // A track's name and view times reach the combo box and the view times
    // through the annotation watch (onAnnotationChanged).
    updateViewTimes();
    updateTrackComboBox();
    onCurrentTrackSigSet();
}

} // namespace Ko::Tesu
