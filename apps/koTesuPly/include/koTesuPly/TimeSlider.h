// The player's time slider: a media slider whose markers stand for the view
// times of one annotation track, with gestures and a context menu that
// create, move, edit and delete view times.
#pragma once

#include <koTesuPly/MediaSliderT.h>

#include <koGUI/Action.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Ptr.h>

#include <QtWidgets/QMenu>

#include <cstddef>
#include <functional>
#include <utility>

namespace Ko::Tesu::Trace::Kest::GUI {

extern const char* const _TimeSliderCmdNewMarkerLabel;       //!< "New"
extern const char* const _TimeSliderCmdNewMarkerTooltip;     //!< "stores current view time."
extern const char* const _TimeSliderCmdEditMarkerLabel;      //!< "Edit"
extern const char* const _TimeSliderCmdEditMarkerTooltip;    //!< "opens the dialog for editing a selected marker."
extern const char* const _TimeSliderCmdDeleteMarkerLabel;    //!< "Delete"
extern const char* const _TimeSliderCmdDeleteMarkerTooltip;  //!< "deletes selected marker."
extern const char* const _TimeSliderCmdZoomToViewPosLabel;   //!< "Zoom to View Position"
extern const char* const _TimeSliderCmdZoomToViewPosTooltip; //!< "moves camera to view position."

/// Marker i stands for element i of the track's "viewTimes"; the application
/// keeps the markers in step with that field. The slider changes the view
/// times (moving a marker sets its "time", a double click in the marker row
/// or New appends one, Delete removes one) and asks the application to edit
/// a view time or to zoom to its view position. Everything that needs a
/// track does nothing while `track` is null.
class TimeSlider : public Ko::GUI::MediaSliderT<double> {
public:
    struct SigMarkerData : Ko::SigVoidData {
        SigMarkerData(std::size_t i, const Ko::RefT<Kest::ViewTime>& vt) : index(i), viewTime(vt) {}
        std::size_t index;                        //!< marker and view-time index
        const Ko::RefT<Kest::ViewTime>& viewTime; //!< the view time
    };

    /// Runs the work of a gesture or a menu command on the view times.
    using Runner = std::function<void(const std::function<void()>& work)>;

    explicit TimeSlider(QWidget* parent = nullptr);
    ~TimeSlider() override;

    /// The gestures and menu commands run their work through `runner`, which
    /// reports what the model raises; by default the work runs directly and
    /// its errors leave the handler.
    void setRunner(Runner runner) { runner_ = std::move(runner); }

    /// The marker the context menu was last opened on, or the view time last
    /// created from the slider.
    std::size_t getSelMarker() const { return selMarker_; }

    QMenu& getMenu() { return menu_; }
    Ko::GUI::Action& getActNewMarker() { return actNewMarker_; }
    Ko::GUI::Action& getActEditMarker() { return actEditMarker_; }
    Ko::GUI::Action& getActDeleteMarker() { return actDeleteMarker_; }
    Ko::GUI::Action& getActZoomToViewPos() { return actZoomToViewPos_; }

    /// The track whose view times the markers show; set by the application.
    Ko::RefT<Track> track;

    Ko::SignalT<SigMarkerData> sigEditMarker;    //!< open the editor of a view time
    Ko::SignalT<SigMarkerData> sigZoomToViewPos; //!< move the camera to a view time's view position

protected:
    /// New on the bar and in the marker row; Edit, Delete and Zoom on a
    /// marker; no menu elsewhere.
    void openMenu(const QPoint& pos) override;

private:
    void init();
    void run(const std::function<void()>& work);
    /// Labels the Zoom action with the view position of view time selMarker
    /// and returns true when there is one; else the default label and false.
    bool prepareZoom();
    /// View time `index` of the track, or null.
    Ko::RefT<Kest::ViewTime> getViewTime(std::size_t index) const;
    /// Appends a view time at `time` to `target` and asks to edit it.
    void newMarker(const Ko::RefT<Kest::Track>& target, double time);
    /// Removes `viewTime` from `target`, where it still is.
    static void deleteMarker(const Ko::RefT<Kest::Track>& target, const Ko::RefT<Kest::ViewTime>& viewTime);

    // The menu first: the actions leave it as they die.
    QMenu menu_;
    Ko::GUI::Action actNewMarker_;
    Ko::GUI::Action actEditMarker_;
    Ko::GUI::Action actDeleteMarker_;
    Ko::GUI::Action actZoomToViewPos_;
    std::size_t selMarker_ = 0;
    Runner runner_;
};

} // namespace Ko::Tesu::Trace::Kest::GUI
