// View positions and view times in the application context: storing the
// camera and the playback time, the Zoom to View Position menu, going to a
// view time, the time slider's markers of the current track, and the camera
// following the view times that playback passes.
#include <koTesuPly/AppContext.h>

#include "LocText.h"
#include "ShowAnnotationDialog.h"

#include <koGUI/AppHelpers.h>
#include <koKest/Path.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Class.h>

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace Ko::Tesu {

namespace {

namespace VK = Trace::Kest;

const char* const _CmdNewViewPos = "[Ko::Tesu::CmdNewViewPos]New View Position";
const char* const _CmdNewViewPosTooltip = "[Ko::Tesu::CmdNewViewPosTooltip]stores current view position.";
const char* const _CmdZoomToViewPos = "[Ko::Tesu::CmdZoomToViewPos]Zoom to View Position";
const char* const _CmdZoomToViewPosTooltip =
    "[Ko::Tesu::CmdZoomToViewPosTooltip]shows a menu to recall a view position.";
const char* const _CmdNewViewTime = "[Ko::Tesu::CmdNewViewTime]New View Time";
const char* const _CmdNewViewTimeTooltip = "[Ko::Tesu::CmdNewViewTimeTooltip]stores current view time.";

/// The menu entry of one view position, carried by the connection to its
/// "name", which relabels the entry.
class SigViewPosNameData : public Ko::Class {
public:
    explicit SigViewPosNameData(QAction* anEntry) : entry(anEntry) {}
    QPointer<QAction> entry;
};

void setNewViewPosAction(Ko::GUI::Action& action) {
    action.setIcon(Ko::GUI::loadAppIcon("newViewPos.svg"));
    action.setText(Ko::GUI::detail::locText(_CmdNewViewPos));
    action.setToolTip(Ko::GUI::detail::locText(_CmdNewViewPosTooltip));
}

} // namespace

// ---- construction ----

void AppContext::setupViewPositions() {
    setNewViewPosAction(actNewViewPos);
    actZoomToViewPos.setIcon(Ko::GUI::loadAppIcon("go-jump.svg"));
    actZoomToViewPos.setText(Ko::GUI::detail::locText(_CmdZoomToViewPos));
    actZoomToViewPos.setToolTip(Ko::GUI::detail::locText(_CmdZoomToViewPosTooltip));
    actZoomToViewPos.setMenu(&menuZoomToViewPos);
    viewPosIcon = Ko::GUI::loadAppIcon("TesuViewPos.svg");
    actNewViewTime.setIcon(Ko::GUI::loadAppIcon("newViewTime.svg"));
    actNewViewTime.setText(Ko::GUI::detail::locText(_CmdNewViewTime));
    actNewViewTime.setToolTip(Ko::GUI::detail::locText(_CmdNewViewTimeTooltip));
    // Right after Zoom to Fit, the first action of the view tool bar.
    QToolBar& bar = viewToolbar.toolBar;
    const QList<QAction*> barActions = bar.actions();
    QAction* const before = barActions.size() > 1 ? barActions.at(1) : nullptr;
    for (QAction* action : {&actNewViewPos, &actZoomToViewPos, &actNewViewTime}) bar.insertAction(before, action);
    // The menu is the action's only purpose: a click opens it.
    if (auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(&actZoomToViewPos)))
        button->setPopupMode(QToolButton::InstantPopup);

    // Each editor's view-position menu: New View Position, the shared
    // separator, then Copy and Paste.
    const auto insert = [this](Ko::GUI::Action& action, auto& editor) {
        setNewViewPosAction(action);
        editor.insertViewPosAction(&action, 0);
        editor.insertViewPosAction(&actSeparator, 1);
    };
    insert(actNewViewPosTrack, trackEditor);
    insert(actNewViewPosViewTime, viewTimeEditor);
    insert(actNewViewPosTrackDlg, trackDialog.editor);
    insert(actNewViewPosViewTimeDlg, viewTimeDialog.editor);

    const auto onTriggered = [](QAction& action, std::function<void()> handler) {
        QObject::connect(&action, &QAction::triggered, [handler = std::move(handler)] { handler(); });
    };
    onTriggered(actNewViewPos, [this] { onCmdNewViewPos(); });
    onTriggered(actNewViewTime, [this] { onCmdNewViewTime(); });
    onTriggered(actNewViewPosTrack, [this] { runCmd([this] { onCmdNewViewPosTrack(); }); });
    onTriggered(actNewViewPosViewTime, [this] { runCmd([this] { onCmdNewViewPosViewTime(); }); });
    onTriggered(actNewViewPosTrackDlg, [this] { runCmd([this] { onCmdNewViewPosTrackDlg(); }); });
    onTriggered(actNewViewPosViewTimeDlg, [this] { runCmd([this] { onCmdNewViewPosViewTimeDlg(); }); });

    // The slider's gestures and commands report the model's errors too.
    timeSlider.setRunner([this](const std::function<void()>& work) {
        if (!deferWhileWriting([this, work] { runCmd(work); })) runCmd(work);
    });
    timeSlider.sigEditMarker.connect(
        [this](const VK::GUI::TimeSlider::SigMarkerData& data) { runCmd([&] { onTimeSliderSigEditMarker(data); }); });
    timeSlider.sigZoomToViewPos.connect([this](const VK::GUI::TimeSlider::SigMarkerData& data) {
        runCmd([&] { onTimeSliderSigZoomToViewPos(data); });
    });
}

// ---- commands ----

void AppContext::zoomToViewPos(const VK::ViewPos& viewPos) { view3d.zoomTo(Ko::Tesu::Kest::getMat(viewPos.mat)); }

RefT<VK::ViewPos> AppContext::onCmdNewViewPos() {
    // The camera of the click, also when the command waits for a save.
    const Ko::Matrix4x4T<double> camera = view3d.matCam.get();
    if (deferWhileWriting([this, camera] { newViewPosAt(camera); })) return RefT<VK::ViewPos>();
    return newViewPosAt(camera);
}

RefT<VK::ViewPos> AppContext::newViewPosAt(const Ko::Matrix4x4T<double>& camera) {
    const RefT<VK::Project> p = project.get();
    if (!p) return RefT<VK::ViewPos>();
    RefT<VK::ViewPos> made;
    runCmd([&] {
        RefT<VK::ViewPos> viewPos(new VK::ViewPos(std::string(), camera, Ko::Vector3T<double>(0.0, 0.0, 0.0), 10.0));
        // The menu entry follows through the replace signal.
        p->viewPoses.add(RefT<Ko::Kest::Object>(viewPos));
        made = viewPos;
        detail::showAnnotationDialog(viewPosDialog, {viewPos});
    });
    return made;
}

void AppContext::onCmdNewViewTime() {
    const RefT<VK::Project> p = project.get();
    const RefT<PlySimManager> manager = simManager.get();
    if (!p || !manager) return;
    const RefT<VK::Track> track = findTrack(manager->simTrack.get());
    if (!track) return;
    // The track and the time of the click, also when the command waits for
    // a save while the playback goes on.
    const double time = manager->simTime.get();
    const auto add = [this, track, time] {
        runCmd([&] {
            RefT<VK::ViewTime> viewTime(new VK::ViewTime(std::string(), time));
            // The marker follows through the replace signal.
            track->viewTimes.add(RefT<Ko::Kest::Object>(viewTime));
            detail::showAnnotationDialog(viewTimeDialog, {viewTime});
        });
    };
    if (!deferWhileWriting(add)) add();
}

void AppContext::onCmdZoomToViewPos() {
    std::vector<Ko::Kest::Path> sel;
    treeView.getSel(sel);
    // Each zoom replaces the one before: the last selected wins.
    for (const Ko::Kest::Path& path : sel)
        if (const RefT<VK::ViewPos> viewPos = PtrT<VK::ViewPos>(path.getObj())) zoomToViewPos(*viewPos);
}

void AppContext::onCmdToViewTime() {
    std::vector<Ko::Kest::Path> sel;
    treeView.getSel(sel);
    RefT<VK::ViewTime> viewTime;
    for (const Ko::Kest::Path& path : sel)
        if ((viewTime = PtrT<VK::ViewTime>(path.getObj()))) break;
    const RefT<PlySimManager> manager = simManager.get();
    if (!viewTime || !manager) return;
    const double x = viewTime->time.get();
    const std::size_t numTracks = std::min<std::size_t>(manager->numTracks, manager->trackRanges.size());
    for (std::size_t b = 0; b < numTracks; ++b) {
        const auto [first, last] = manager->trackRanges[b];
        if (!(first <= x && x <= last)) continue;
        if (manager->simTrack.get() != std::uint32_t(b)) manager->simTrack.set(std::uint32_t(b));
        manager->simTime.set(x);
        return;
    }
}

void AppContext::onTimeSliderSigEditMarker(const VK::GUI::TimeSlider::SigMarkerData& data) {
    if (data.viewTime) detail::showAnnotationDialog(viewTimeDialog, {data.viewTime});
}

void AppContext::onTimeSliderSigZoomToViewPos(const VK::GUI::TimeSlider::SigMarkerData& data) {
    if (!data.viewTime) return;
    if (const RefT<VK::ViewPos> viewPos = data.viewTime->viewPos.get()) zoomToViewPos(*viewPos);
}

template <class T>
void AppContext::newViewPosFor(const Ko::Kest::GUI::ObjsManager::Objs& shown) {
    // The editor's list as it stood when the command was given.
    const Ko::Kest::GUI::ObjsManager::Objs objs = shown;
    const Ko::Matrix4x4T<double> camera = view3d.matCam.get();
    const auto link = [this, objs, camera] {
        const RefT<VK::ViewPos> viewPos = newViewPosAt(camera);
        for (const PtrT<Ko::Kest::Object>& obj : objs)
            if (const RefT<T> target = PtrT<T>(obj)) target->viewPos.set(PtrT<Ko::Kest::Object>(viewPos));
    };
    if (!deferWhileWriting(link)) link();
}

void AppContext::onCmdNewViewPosTrack() { newViewPosFor<VK::Track>(trackEditor.getObjs()); }

void AppContext::onCmdNewViewPosTrackDlg() { newViewPosFor<VK::Track>(trackDialog.editor.getObjs()); }

void AppContext::onCmdNewViewPosViewTime() { newViewPosFor<VK::ViewTime>(viewTimeEditor.getObjs()); }

void AppContext::onCmdNewViewPosViewTimeDlg() { newViewPosFor<VK::ViewTime>(viewTimeDialog.editor.getObjs()); }

// ---- the Zoom to View Position menu ----

void AppContext::clearZoomToViewPosMenu() {
    viewPosConns.clear();
    menuZoomToViewPos.clearEntries();
}

void AppContext::onViewPosesSigReplace(const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    const std::size_t pos = std::min<std::size_t>(data.index, viewPosConns.size());
    const std::size_t numOld = std::min<std::size_t>(data.numOld, viewPosConns.size() - pos);
    for (std::size_t i = pos; i < pos + numOld; ++i) viewPosConns[i].disconnect();
    // The entries removed are those at the same places of the menu.
    const std::size_t numEntries = menuZoomToViewPos.numEntries();
    const std::size_t entriesPos = std::min(pos, numEntries);
    const std::size_t numOldEntries = std::min(pos + numOld, numEntries) - entriesPos;
    viewPosConns.erase(viewPosConns.begin() + std::ptrdiff_t(pos), viewPosConns.begin() + std::ptrdiff_t(pos + numOld));
    std::vector<Ko::Kest::ScopedConnection> fresh(data.numNew);
    viewPosConns.insert(viewPosConns.begin() + std::ptrdiff_t(pos), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
    const RefT<VK::Project> p = project.get();
    const std::size_t numViewPoses = p ? std::size_t(p->viewPoses.getNum()) : 0;
    // Entry i stays view position i should the list ever miss a replace.
    viewPosConns.resize(numViewPoses);
    ListMenu::Actions entries;
    for (std::size_t i = pos; i < std::min<std::size_t>(pos + data.numNew, numViewPoses); ++i) {
        const RefT<VK::ViewPos> viewPos = p->viewPoses.getRef(i);
        entries.push_back(
            std::make_unique<QAction>(viewPosIcon, viewPos ? QString::fromStdString(viewPos->name.get()) : QString()));
        QAction* const entry = entries.back().get();
        if (!viewPos) continue;
        viewPosConns[i] = viewPos->name.sigSet.connect(
            [](const Ko::Kest::FieldString::SigSetData& d) {
                const auto* nameData = static_cast<const SigViewPosNameData*>(d.ref.get());
                const PtrT<VK::ViewPos> named(d.ptr);
                if (nameData && nameData->entry && named)
                    nameData->entry->setText(QString::fromStdString(named->name.get()));
            },
            PtrT<Ko::Class>(viewPos), RefT<Ko::Class>(new SigViewPosNameData(entry)));
        QObject::connect(entry, &QAction::triggered, entry,
                         [this, viewPos] { runCmd([&] { zoomToViewPos(*viewPos); }); });
    }
    menuZoomToViewPos.replaceEntries(entriesPos, numOldEntries, std::move(entries));
}

// ---- the sorted view times and the camera following them ----

void AppContext::updateViewTimes() { viewTimes.markStale(); }

void AppContext::onSimTimeSigSet(const Ko::PropT<double>::SigSetData& data) {
    const RefT<PlySimManager> manager = simManager.get();
    if (!manager) return;
    const double now = manager->simTime.get();
    const double old = data.oldValue;
    runCmd([&] {
        if ((manager->simState.get() == PlyReadManager::State::Running || manager->timeBegin.get() == now) && now > old)
            followViewTimes(old, now);
        else if (now > 0)
            followViewTimes(now, now);
    });
}

void AppContext::followViewTimes(double from, double to) {
    // Nothing lies in an empty or a NaN interval.
    if (!(from <= to)) return;
    // The keys as the list was sorted: searching them touches no view time,
    // which at every time step of a long trace would cost more than the
    // search itself. Reading them sorts the list when something changed
    // since. A view position set since marked the list stale; one deleted
    // since reads empty below.
    const std::vector<double>& sortedKeys = viewTimes.keys();
    const std::size_t num = std::min(sortedKeys.size(), viewTimes.hasPos().size());
    const double* const keys = sortedKeys.data();
    const char* const hasPos = viewTimes.hasPos().data();
    const std::size_t begin = std::size_t(std::lower_bound(keys, keys + num, from, SortedViewTimes::timeBefore) - keys);
    // The last view time passed that has a view position wins.
    std::size_t last = num;
    for (std::size_t k = begin; k < num && keys[k] <= to; ++k)
        if (hasPos[k]) last = k;
    if (last == num) return;
    for (std::size_t k = last + 1; k-- > begin;)
        if (hasPos[k])
            if (const VK::ViewPos* viewPos = viewTimes.viewPosAt(k)) {
                zoomToViewPos(*viewPos);
                return;
            }
}

// ---- the markers of the current track ----

void AppContext::onCurrentTrackSigSet() {
    markerTrackConn.disconnect();
    markerConns.clear();
    timeSlider.clearMarkers();
    timeSlider.track = RefT<VK::Track>();
    const RefT<PlySimManager> manager = simManager.get();
    if (!project.get() || !manager) return;
    const RefT<VK::Track> track = findTrack(manager->simTrack.get());
    if (!track) return;
    timeSlider.track = track;
    // The track's start view; a view that cannot be zoomed to still
    // leaves the markers.
    if (const RefT<VK::ViewPos> start = track->viewPos.get()) runCmd([&] { zoomToViewPos(*start); });
    Ko::Kest::MFieldRefs::SigReplaceData all;
    all.numNew = track->viewTimes.getNum();
    onTrackViewTimesSigReplace(*track, all);
    VK::Track* const shown = track.get();
    markerTrackConn = track->viewTimes.sigReplace.connect([this, shown](const Ko::Kest::MFieldRefs::SigReplaceData& d) {
        runCmd([&] { onTrackViewTimesSigReplace(*shown, d); });
    });
}

void AppContext::onTrackViewTimesSigReplace(VK::Track& track, const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    if (markersHeld_) {
        // The markers before the lowest change stay those of the same view
        // times; from there on the refill redoes them all.
        const std::size_t index = std::size_t(data.index);
        heldMarkersPos_ = heldMarkersChanged_ ? std::min(heldMarkersPos_, index) : index;
        heldMarkersChanged_ = true;
        return;
    }
    const std::size_t pos = std::min<std::size_t>(data.index, markerConns.size());
    for (std::size_t j = pos; j < markerConns.size(); ++j) {
        markerConns[j].name.disconnect();
        markerConns[j].time.disconnect();
        markerConns[j].comment.disconnect();
    }
    for (std::size_t k = timeSlider.getNumMarkers(); k-- > pos;) timeSlider.removeMarker(k);
    // Entry j stays view time j should the list ever miss a replace.
    const std::size_t num = std::size_t(track.viewTimes.getNum());
    markerConns.resize(num);
    for (std::size_t j = pos; j < num; ++j) {
        const RefT<VK::ViewTime> viewTime = track.viewTimes.getRef(j);
        if (!viewTime) {
            // A marker all the same, so that marker j stays view time j.
            timeSlider.insertMarker(-1.0, QString(), QString(), j);
            continue;
        }
        timeSlider.insertMarker(viewTime->time.get(), QString::fromStdString(viewTime->name.get()),
                                QString::fromStdString(viewTime->comment.get()), j);
        // The connections live on the view time's own signals, so it lives
        // while they are called.
        VK::ViewTime* const vt = viewTime.get();
        MarkerConns& conns = markerConns[j];
        conns.name = vt->name.sigSet.connect([this, vt, j](const Ko::Kest::FieldString::SigSetData&) {
            runCmd([&] { timeSlider.setMarkerName(j, QString::fromStdString(vt->name.get())); });
        });
        conns.time = vt->time.sigSet.connect([this, vt, j](const Ko::Kest::FieldReal::SigSetData&) {
            runCmd([&] {
                timeSlider.setMarkerPos(j, vt->time.get());
                updateViewTimes();
            });
        });
        conns.comment = vt->comment.sigSet.connect([this, vt, j](const Ko::Kest::FieldString::SigSetData&) {
            runCmd([&] { timeSlider.setMarkerToolTip(j, QString::fromStdString(vt->comment.get())); });
        });
    }
}

void AppContext::refillHeldMarkers() {
    if (!heldMarkersChanged_) return;
    heldMarkersChanged_ = false;
    // The changes went only to the track shown: another one taking its
    // place cleared the markers and asked for a refill from the start.
    const RefT<VK::Track> track = timeSlider.track;
    if (!track) return;
    Ko::Kest::MFieldRefs::SigReplaceData from;
    from.index = heldMarkersPos_;
    const bool held = markersHeld_;
    markersHeld_ = false;
    runCmd([&] { onTrackViewTimesSigReplace(*track, from); });
    markersHeld_ = held;
}

} // namespace Ko::Tesu
