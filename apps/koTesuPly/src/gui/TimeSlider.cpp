// The time slider's context menu and its edits of the track's view times.
#include "koTesuPly/TimeSlider.h"

#include "LocText.h"

#include <koGUI/AppHelpers.h>
#include <koTesuTrace/ViewPos.h>

namespace Ko::Tesu::Trace::Kest::GUI {

// Turns gestures on the slider and its context menu into edits of the track's view times. The
// handlers wired in init() capture what they act on and hand the work to run(), which passes it to
// the runner if one is set. openMenu() stores the marker it hit in selMarker_, and the edit,
// delete and zoom commands read that index when they are confirmed. Markers are added, moved and
// deleted here, while the editing dialog and the camera move are left to the listeners of
// sigEditMarker and sigZoomToViewPos.
const char* const _TimeSliderCmdNewMarkerLabel = "[Ko::Tesu::TimeSliderCmdNewMarkerLabel]New";
const char* const _TimeSliderCmdNewMarkerTooltip = "[Ko::Tesu::TimeSliderCmdNewMarkerTooltip]stores current view time.";
const char* const _TimeSliderCmdEditMarkerLabel = "[Ko::Tesu::TimeSliderCmdEditMarkerLabel]Edit";
const char* const _TimeSliderCmdEditMarkerTooltip =
    "[Ko::Tesu::TimeSliderCmdEditMarkerTooltip]opens the dialog for editing a selected marker.";
const char* const _TimeSliderCmdDeleteMarkerLabel = "[Ko::Tesu::TimeSliderCmdDeleteMarkerLabel]Delete";
const char* const _TimeSliderCmdDeleteMarkerTooltip =
    "[Ko::Tesu::TimeSliderCmdDeleteMarkerTooltip]deletes selected marker.";
const char* const _TimeSliderCmdZoomToViewPosLabel = "[Ko::Tesu::TimeSliderCmdZoomToViewPosLabel]Zoom to View Position";
const char* const _TimeSliderCmdZoomToViewPosTooltip =
    "[Ko::Tesu::TimeSliderCmdZoomToViewPosTooltip]moves camera to view position.";

TimeSlider::TimeSlider(QWidget* parent)
    : Ko::GUI::MediaSliderT<double>(parent),
      actNewMarker_(Ko::GUI::loadAppIcon("newViewTime.svg"), Ko::GUI::detail::locText(_TimeSliderCmdNewMarkerLabel),
                    Ko::GUI::detail::locText(_TimeSliderCmdNewMarkerTooltip), nullptr),
      actEditMarker_(Ko::GUI::loadAppIcon("document-properties.svg"),
                     Ko::GUI::detail::locText(_TimeSliderCmdEditMarkerLabel),
                     Ko::GUI::detail::locText(_TimeSliderCmdEditMarkerTooltip), nullptr),
      actDeleteMarker_(Ko::GUI::loadAppIcon("edit-delete.svg"),
                       Ko::GUI::detail::locText(_TimeSliderCmdDeleteMarkerLabel),
                       Ko::GUI::detail::locText(_TimeSliderCmdDeleteMarkerTooltip), nullptr),
      actZoomToViewPos_(Ko::GUI::loadAppIcon("TesuViewPos.svg"),
                        Ko::GUI::detail::locText(_TimeSliderCmdZoomToViewPosLabel),
                        Ko::GUI::detail::locText(_TimeSliderCmdZoomToViewPosTooltip), nullptr) {
    init();
}

TimeSlider::~TimeSlider() = default;

void TimeSlider::init() {
    menu_.addAction(&actNewMarker_);
    menu_.addAction(&actEditMarker_);
    menu_.addAction(&actDeleteMarker_);
    menu_.addSeparator();
    menu_.addAction(&actZoomToViewPos_);
    // Each command carries the track, the view time and the time it was
    // given for: the runner may keep it for later, when the slider shows
    // another track or time.
    sigMoveMarker.connect([this](const SigMoveMarkerData& d) {
        // The view time is looked up now, so the new time reaches this marker even if indexes
        // shift before the work runs.
        run([viewTime = getViewTime(d.index), time = d.value] {
            if (viewTime) viewTime->time.set(time);
        });
    });
    sigConfirmMarkerArea.connect([this](const SigConfirmMarkerAreaData& d) {
        run([this, target = track, time = d.value] { newMarker(target, time); });
    });
    actNewMarker_.sigConfirm.connect([this](const Ko::SigVoidData&) {
        // From the menu the marker gets the slider's current value; a confirmed marker area brings
        // its own time instead.
        run([this, target = track, time = getValue()] { newMarker(target, time); });
    });
    actEditMarker_.sigConfirm.connect([this](const Ko::SigVoidData&) {
        run([this, index = selMarker_, viewTime = getViewTime(selMarker_)] {
            if (viewTime) sigEditMarker.emit(SigMarkerData(index, viewTime));
        });
    });
    actDeleteMarker_.sigConfirm.connect([this](const Ko::SigVoidData&) {
        run([target = track, viewTime = getViewTime(selMarker_)] { deleteMarker(target, viewTime); });
    });
    actZoomToViewPos_.sigConfirm.connect([this](const Ko::SigVoidData&) {
        run([this, index = selMarker_, viewTime = getViewTime(selMarker_)] {
            // The view position is checked again here, as it may have been cleared since the menu
            // enabled the command.
            if (viewTime && viewTime->viewPos.get()) sigZoomToViewPos.emit(SigMarkerData(index, viewTime));
        });
    });
}

void TimeSlider::run(const std::function<void()>& work) {
    if (runner_)
        runner_(work);
    else
        work();
}

void TimeSlider::openMenu(const QPoint& pos) {
    std::size_t index = 0;
    switch (hitTest(pos, index)) {
        case HitBar:
        case HitMarkerArea:
            // The last marker hit may have left its view position's name on the zoom action, so
            // the general text is put back.
            actZoomToViewPos_.setText(Ko::GUI::detail::locText(_TimeSliderCmdZoomToViewPosLabel));
            actNewMarker_.setEnabled(bool(track));
            actEditMarker_.setEnabled(false);
            actDeleteMarker_.setEnabled(false);
            actZoomToViewPos_.setEnabled(false);
            break;
        case HitMarker: {
            // Must be set before prepareZoom(), which looks the marker up through selMarker_.
            selMarker_ = index;
            const bool canZoom = prepareZoom();
            actNewMarker_.setEnabled(false);
            actEditMarker_.setEnabled(true);
            actDeleteMarker_.setEnabled(true);
            actZoomToViewPos_.setEnabled(canZoom);
            break;
        }
        case HitNone: return;
    }
    menu_.popup(mapToGlobal(pos));
}

Ko::RefT<Kest::ViewTime> TimeSlider::getViewTime(std::size_t index) const {
    // A stored index such as selMarker_ can outlive its marker, so it is checked on each call:
    // with three view times, 0 to 2 pass and 3 gives a null reference.
    if (!track || index >= track->viewTimes.getNum()) return Ko::RefT<Kest::ViewTime>();
    return track->viewTimes.getRef(index);
}

bool TimeSlider::prepareZoom() {
    if (Ko::RefT<Kest::ViewTime> viewTime = getViewTime(selMarker_)) {
        if (Ko::PtrT<Kest::ViewPos> viewPos = viewTime->viewPos.get()) {
            actZoomToViewPos_.setText(QString::fromStdString(viewPos->name.get()));
            return true;
        }
    }
    actZoomToViewPos_.setText(Ko::GUI::detail::locText(_TimeSliderCmdZoomToViewPosLabel));
    return false;
}

void TimeSlider::newMarker(const Ko::RefT<Kest::Track>& target, double time) {
    if (!target) return;
    Ko::RefT<Kest::ViewTime> viewTime(new Kest::ViewTime());
    // Taken before the add, the count is the index the appended marker will have: 3 when there are
    // three view times.
    const auto index = std::size_t(target->viewTimes.getNum());
    // If the work ran late and the slider now shows another track, that track's selection stays as
    // it is.
    if (target == track) selMarker_ = index;
    viewTime->time.set(time);
    target->viewTimes.add(viewTime);
    sigEditMarker.emit(SigMarkerData(index, viewTime));
}

// Finds the marker by identity, not by index, so that markers added or removed meanwhile cannot
// make it delete a different one. If the marker is already gone, nothing happens.
void TimeSlider::deleteMarker(const Ko::RefT<Kest::Track>& target, const Ko::RefT<Kest::ViewTime>& viewTime) {
    if (!target || !viewTime) return;
    const auto& viewTimes = target->viewTimes.get();
    for (std::size_t i = 0; i < viewTimes.size(); ++i)
        if (viewTimes[i].get() == viewTime.get()) return target->viewTimes.remove(i);
}

} // namespace Ko::Tesu::Trace::Kest::GUI
