// The time slider: its context menu and its edits of a track's view times.
#include "support/SliderFixture.h"

#include <koTesuPly/PropSliderT.h>
#include <koTesuPly/TimeSlider.h>

#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Prop.h>

#include <QtWidgets/QMenu>

#include <vector>

namespace {

using Ko::RefT;
using Ko::Tesu::Trace::Kest::Track;
using Ko::Tesu::Trace::Kest::ViewPos;
using Ko::Tesu::Trace::Kest::ViewTime;
using Ko::Tesu::Trace::Kest::GUI::TimeSlider;

// A time slider over a track with view times at 2 s (no view position) and
// 6 s (view position "front"), one marker each, as the application keeps
// them.
struct TimeFixture : PlyGUITest::SliderFixture<TimeSlider> {
    RefT<ViewPos> front{new ViewPos("front")};
    // The slider does not get this track here. A test assigns it to slider.track itself, so the
    // behaviour without a track can be checked first.
    RefT<Track> track{new Track("Track 1", "", 0)};
    // Each request is kept as its index and the plain address of its view time. The addresses are
    // for comparison with the track's own entries and hold nothing alive.
    std::vector<std::pair<std::size_t, const ViewTime*>> edits, zooms;
    Ko::Signal::Connection connEdit, connZoom;

    // Marker i stands for viewTimes entry i, so both are added in the same order. The slider only
    // passes on indices, and a marker out of step would edit the wrong view time.
    TimeFixture() {
        track->viewTimes.add(RefT<ViewTime>(new ViewTime("start", 2.0)));
        track->viewTimes.add(RefT<ViewTime>(new ViewTime("look", 6.0, "", front)));
        slider.insertMarker(2.0, "start", "", 0);
        slider.insertMarker(6.0, "look", "", 1);
        connEdit = slider.sigEditMarker.connect(
            [this](const TimeSlider::SigMarkerData& d) { edits.emplace_back(d.index, d.viewTime.get()); });
        connZoom = slider.sigZoomToViewPos.connect(
            [this](const TimeSlider::SigMarkerData& d) { zooms.emplace_back(d.index, d.viewTime.get()); });
    }
    // The handlers capture this and append to the two vectors. The slider belongs to the base
    // class and is destroyed after them, so the connections must end here.
    ~TimeFixture() {
        connEdit.disconnect();
        connZoom.disconnect();
    }

    /// Opens the context menu at p, as Qt requests it; true when it shows.
    bool openMenu(const QPoint& p) {
        slider.customContextMenuRequested(p);
        const bool shown = slider.getMenu().isVisible();
        // Hidden again at once, or the next call would still find the menu of this one visible and
        // return true for a place that opens none.
        slider.getMenu().hide();
        return shown;
    }
    /// Enabled states of New, Edit, Delete and Zoom.
    std::vector<bool> enabled() {
        return {slider.getActNewMarker().QAction::isEnabled(), slider.getActEditMarker().QAction::isEnabled(),
                slider.getActDeleteMarker().QAction::isEnabled(), slider.getActZoomToViewPos().QAction::isEnabled()};
    }
    QString zoomText() { return slider.getActZoomToViewPos().text(); }
    // i must be below viewTimes.getNum(), as the entry is dereferenced unchecked.
    double viewTimeAt(std::size_t i) { return track->viewTimes.getRef(i)->time.get(); }
};

} // namespace

TEST(TimeSlider, ContextMenu) {
    TimeFixture f;
    const std::vector<bool> none{false, false, false, false};
    EXPECT_TRUE(f.openMenu(f.barPoint(0.5)));
    EXPECT_EQ(f.enabled(), none) << "no track: nothing to do";
    EXPECT_FALSE(f.openMenu(QPoint(f.slider.getBarX(), 1))) << "above the bar: no menu";

    f.slider.track = f.track;
    EXPECT_TRUE(f.openMenu(QPoint(f.barPoint(0.9).x(), f.markerRowY())));
    EXPECT_EQ(f.enabled(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(f.zoomText(), "Zoom to View Position");

    // Opening the menu on a marker also selects it, and the menu's commands then act on that
    // selection. The zoom entry takes the name of the marker's view position.
    EXPECT_TRUE(f.openMenu(f.markerPoint(1)));
    EXPECT_EQ(f.slider.getSelMarker(), 1u);
    EXPECT_EQ(f.enabled(), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(f.zoomText(), "front");

    // "start" has no view position, so Zoom is disabled and its text must go back from "front" to
    // the general one.
    EXPECT_TRUE(f.openMenu(f.markerPoint(0)));
    EXPECT_EQ(f.slider.getSelMarker(), 0u);
    EXPECT_EQ(f.enabled(), (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(f.zoomText(), "Zoom to View Position");

    // The higher of two overlapping markers.
    f.slider.setMarkerPos(0, 6.0);
    EXPECT_TRUE(f.openMenu(f.markerPoint(1)));
    EXPECT_EQ(f.slider.getSelMarker(), 1u);
}

// openMenu() hides the menu again, but the marker it selected stays selected, so the actions
// triggered afterwards still know their view time.
TEST(TimeSlider, MenuCommandsAskTheApplication) {
    TimeFixture f;
    f.slider.track = f.track;
    ASSERT_TRUE(f.openMenu(f.markerPoint(1)));
    f.slider.getActEditMarker().trigger();
    f.slider.getActZoomToViewPos().trigger();
    ASSERT_EQ(f.edits.size(), 1u);
    EXPECT_EQ(f.edits[0].first, 1u);
    EXPECT_EQ(f.edits[0].second, f.track->viewTimes.getRef(1).get());
    ASSERT_EQ(f.zooms.size(), 1u);
    EXPECT_EQ(f.zooms[0].first, 1u);

    // No view position: no zoom request, even when triggered.
    ASSERT_TRUE(f.openMenu(f.markerPoint(0)));
    // QAction::trigger() does nothing on a disabled action. confirm() is called directly so that
    // the slider's own check for a view position is reached.
    f.slider.getActZoomToViewPos().confirm();
    EXPECT_EQ(f.zooms.size(), 1u);

    // Marker 0 is still selected, so the view time at 2 s goes and the one at 6 s moves from index
    // 1 to 0. The two markers stay, so their indices no longer match the track until they are
    // rebuilt.
    f.slider.getActDeleteMarker().trigger();
    ASSERT_EQ(f.track->viewTimes.getNum(), 1u);
    EXPECT_EQ(f.viewTimeAt(0), 6.0);
    EXPECT_EQ(f.slider.getNumMarkers(), 2u) << "the application rebuilds the markers";
}

TEST(TimeSlider, NewViewTimes) {
    TimeFixture f;
    // Without a track nothing is made.
    QTest::mouseDClick(f.window(), Qt::LeftButton, Qt::NoModifier, QPoint(f.barPoint(0.5).x(), f.markerRowY()));
    f.slider.getActNewMarker().confirm();
    EXPECT_TRUE(f.edits.empty());

    f.slider.track = f.track;
    const QPoint p(f.barPoint(0.75).x(), f.markerRowY());
    QTest::mouseDClick(f.window(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_EQ(f.track->viewTimes.getNum(), 3u);
    // The expected time is computed from the pixel that was clicked, not from 0.75, because the
    // point is rounded to whole pixels.
    EXPECT_DOUBLE_EQ(f.viewTimeAt(2), f.valueAt(p.x()));
    // The new view time is appended, so its index is the former count, 2. The same index is
    // selected and handed to the edit request.
    EXPECT_EQ(f.slider.getSelMarker(), 2u);
    ASSERT_EQ(f.edits.size(), 1u);
    EXPECT_EQ(f.edits[0].first, 2u);
    EXPECT_EQ(f.edits[0].second, f.track->viewTimes.getRef(2).get());
    const ViewTime& made = *f.track->viewTimes.getRef(2);
    EXPECT_TRUE(made.name.get().empty());
    EXPECT_FALSE(made.viewPos.get());

    // New from the menu takes the slider's value instead of a mouse position. 4.5 lies between 2
    // and 6 but still lands at index 3: view times are kept in the order of their making, not
    // sorted by time.
    f.slider.setValue(4.5);
    f.slider.getActNewMarker().trigger();
    ASSERT_EQ(f.track->viewTimes.getNum(), 4u);
    EXPECT_EQ(f.viewTimeAt(3), 4.5);
    EXPECT_EQ(f.edits.size(), 2u);
}

TEST(TimeSlider, DraggingAMarkerSetsItsViewTime) {
    TimeFixture f;
    f.slider.track = f.track;
    double seen = -1;
    // The handler reads the time back from the track, so `seen` is right only if the value is
    // already stored when sigSet is raised.
    auto conn = f.track->viewTimes.getRef(0)->time.sigSet.connect([&](const auto&) { seen = f.viewTimeAt(0); });
    const QPoint start = f.markerPoint(0);
    const QPoint to(start.x() + 40, f.markerRowY());
    f.press(start);
    // The first move covers just Qt's drag distance, so that the press counts as a drag before the
    // pointer goes on to its target.
    f.move(start + QPoint(QApplication::startDragDistance(), 0));
    f.move(to);
    f.release(to);
    EXPECT_DOUBLE_EQ(f.viewTimeAt(0), f.valueAt(to.x()));
    EXPECT_DOUBLE_EQ(seen, f.valueAt(to.x())) << "set through the field's set sequence";
    EXPECT_EQ(f.viewTimeAt(1), 6.0);
    // The handler refers to the local `seen`, which is destroyed before the fixture and its track.
    conn.disconnect();
}

TEST(TimeSlider, BoundToThePlaybackTime) {
    // Declared before the fixture, so the properties outlive the slider that is bound to them.
    struct Playback : Ko::Object {
        Ko::PropT<double> time{*this, 0.0};
        Ko::PropT<double> begin{*this, 2.0};
        Ko::PropT<double> end{*this, 12.0};
    } playback;
    PlyGUITest::SliderFixture<Ko::GUI::PropSliderT<TimeSlider, double>> f;
    f.slider.setProps(&playback.time, &playback.begin, &playback.end, &playback.begin);
    EXPECT_EQ(f.slider.getValueMin(), 2.0);
    EXPECT_EQ(f.slider.getValueMax(), 12.0);
    // The main window's slider: the drag previews, the release seeks.
    const QPoint a = f.barPoint(0.25), b = f.barPoint(0.75);
    // The time starts at 0, outside the range of 2 to 12, so a write during the drag would show.
    // It must still be 0 after the move and change only with the release.
    f.press(a);
    f.move(b);
    EXPECT_EQ(playback.time.get(), 0.0);
    f.release(b);
    EXPECT_DOUBLE_EQ(playback.time.get(), f.valueAt(b.x()));
    EXPECT_DOUBLE_EQ(f.slider.getValue(), playback.time.get());
}
