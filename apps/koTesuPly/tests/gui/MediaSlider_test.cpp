// The media slider: layout and hit test, painting, the mouse state machine
// and its signals, and the slider bound to properties.
#include "support/SliderFixture.h"

#include <koTesuPly/MediaSliderT.h>
#include <koTesuPly/PropSliderT.h>

#include <koUtil/Prop.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QToolTip>

#include <iomanip>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Slider = Ko::GUI::MediaSliderT<double>;
using Fixture = PlyGUITest::SliderFixture<Slider>;

// What a slider's signals reported.
struct Recorder {
    // Values reported by sigChange. A drag on the bar without tracking sends them while the
    // slider's own value stays as it was.
    std::vector<double> changes;
    int confirms = 0;
    std::vector<std::pair<std::size_t, double>> moves;
    std::vector<double> markerAreas;
    std::vector<Ko::Signal::Connection> conns;
    // The slots capture this, so a recorder must stay where it was built. The tests declare it
    // after the fixture, so it disconnects while the slider still exists.
    explicit Recorder(Slider& s) {
        conns.push_back(s.sigChange.connect([this](const Slider::SigChangeData& d) { changes.push_back(d.value); }));
        conns.push_back(s.sigConfirm.connect([this](const Ko::SigVoidData&) { ++confirms; }));
        conns.push_back(s.sigMoveMarker.connect(
            [this](const Slider::SigMoveMarkerData& d) { moves.emplace_back(d.index, d.value); }));
        conns.push_back(s.sigConfirmMarkerArea.connect(
            [this](const Slider::SigConfirmMarkerAreaData& d) { markerAreas.push_back(d.value); }));
    }
    ~Recorder() {
        for (auto& c : conns) c.disconnect();
    }
};

// Expected colours are read from the application's palette, so the pixel checks hold under
// whatever theme the tests run.
QColor paletteColor(QPalette::ColorRole role) { return QGuiApplication::palette().color(QPalette::Active, role); }

} // namespace

TEST(MediaSlider, LayoutFollowsTheFont) {
    Fixture f;
    // Sizes derive from the font's ascent. With an ascent of 12 the bar starts at x = 6, is 188
    // wide and has its top at y = 8; the half marker left free at both ends lets a marker at
    // either limit fit.
    const int a = f.slider.fontMetrics().ascent();
    EXPECT_EQ(f.slider.getMarkerWidth(), a);
    EXPECT_EQ(f.slider.getBarHeight(), a);
    EXPECT_EQ(f.slider.getBarX(), a / 2);
    EXPECT_EQ(f.slider.getBarWidth(), 200 - a);
    EXPECT_EQ(f.slider.getBarY(), 20 - a);
    EXPECT_EQ(f.slider.minimumSizeHint(), QSize(a, 2 * a));
}

TEST(MediaSlider, HitTest) {
    Fixture f;
    EXPECT_EQ(f.slider.insertMarker(5.0, "m", "tip", 7), 0u) << "an index past the end appends";
    const int by = f.slider.getBarY(), bh = f.slider.getBarHeight(), bx = f.slider.getBarX();
    const int right = bx + f.slider.getBarWidth();
    struct Case {
        QPoint p;
        Slider::Hit hit;
    };
    // The bar is half open: its first column and row belong to it, the ones at x + width and y +
    // height do not. With an ascent of 12 the bar covers y 8 to 19, and the marker row starts to
    // count at 21.
    const Case cases[] = {
        {{bx, by}, Slider::HitBar},
        {{right - 1, by + bh - 1}, Slider::HitBar},
        {{bx - 1, by}, Slider::HitNone},
        {{right, by}, Slider::HitNone},
        {{bx, by - 1}, Slider::HitNone},
        {f.markerPoint(0), Slider::HitMarker},
        {{bx + 2, by + bh + 1}, Slider::HitMarkerArea},
        {{bx + 2, by + bh}, Slider::HitNone}, // the row's first line is its border
        {{bx + 2, by + 2 * bh - 1}, Slider::HitNone},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that hitTest writes the index itself, and sets it to 0 where no
        // marker is hit.
        std::size_t index = 99;
        EXPECT_EQ(f.slider.hitTest(c.p, index), c.hit) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(index, 0u);
    }
}

TEST(MediaSlider, OverlappingMarkersGoToTheHigherIndex) {
    Fixture f;
    f.slider.insertMarker(5.0, "low", "low tip", 0);
    f.slider.insertMarker(5.0, "high", "high tip", 1);
    std::size_t index = 0;
    // Both markers have the same position, so the point lies in both triangles and the index
    // decides.
    EXPECT_EQ(f.slider.hitTest(f.markerPoint(0), index), Slider::HitMarker);
    EXPECT_EQ(index, 1u);
    f.move(f.markerPoint(0));
    EXPECT_EQ(f.slider.toolTip(), "high tip");
    // Leaving the marker has to clear the tip, or it would go on showing over the rest of the
    // slider.
    f.move(QPoint(1, 1));
    EXPECT_TRUE(f.slider.toolTip().isEmpty());

    Recorder r(f.slider);
    f.slider.setMarkerPos(0, 2.0); // only the lower one moves away
    f.click(f.markerPoint(1));
    // A click on a marker takes the marker's exact position, not the value under the pointer, so
    // exact equality holds.
    EXPECT_EQ(f.slider.getValue(), 5.0);
    f.click(f.markerPoint(0));
    EXPECT_EQ(f.slider.getValue(), 2.0);
    EXPECT_EQ(r.confirms, 2);
}

TEST(MediaSlider, MarkersOutsideTheRangeAreHitButNotDrawn) {
    Fixture f;
    const int bx = f.slider.getBarX(), bw = f.slider.getBarWidth();
    // One marker width / 4 right of the bar's end: inside the widget.
    const double outside = 10.0 * (bw + f.slider.getMarkerWidth() / 4 + 0.5) / bw;
    f.slider.insertMarker(5.0, "in", "", 0);
    f.slider.insertMarker(outside, "out", "", 1);
    // The two assertions guard the set-up: with another font the point could fall on the bar or
    // outside the widget, and the test would prove nothing.
    ASSERT_GE(f.markerPoint(1).x(), bx + bw);
    ASSERT_LT(f.markerPoint(1).x(), 200);
    std::size_t index = 0;
    EXPECT_EQ(f.slider.hitTest(f.markerPoint(1), index), Slider::HitMarker);
    EXPECT_EQ(index, 1u);
    const QImage image = f.slider.grab().toImage();
    // A drawn triangle is filled with the Base colour, so that colour at a marker's point tells
    // whether it was painted.
    EXPECT_EQ(image.pixelColor(f.markerPoint(0)), paletteColor(QPalette::Base));
    EXPECT_NE(image.pixelColor(f.markerPoint(1)), paletteColor(QPalette::Base));
}

TEST(MediaSlider, PlayedPartOfTheBar) {
    Fixture f;
    struct Case {
        double value;
        double probe; // fraction of the bar
        QPalette::ColorRole role;
    };
    // The range is 0 to 10, so 5 fills half: the probe at 0.25 is played, the one at 0.75 is not.
    // Values of -3 and 13 lie outside and must paint as an empty and a full bar.
    const Case cases[] = {
        {5.0, 0.25, QPalette::Highlight},  {5.0, 0.75, QPalette::Base},       {-3.0, 0.02, QPalette::Base},
        {13.0, 0.98, QPalette::Highlight}, {10.0, 0.98, QPalette::Highlight}, {0.0, 0.02, QPalette::Base},
    };
    for (const Case& c : cases) {
        f.slider.setValue(c.value);
        const QImage image = f.slider.grab().toImage();
        EXPECT_EQ(image.pixelColor(f.barPoint(c.probe)), paletteColor(c.role)) << c.value << " at " << c.probe;
    }
}

TEST(MediaSlider, EmptyRangeDrawsAnEmptyBarAndNoMarkers) {
    Fixture f;
    // Minimum and maximum are now both 0, so a position as a fraction of the range would be 0 / 0.
    f.slider.setValueMax(0.0);
    f.slider.setValue(0.0);
    f.slider.insertMarker(0.0, "m", "", 0);
    const QImage image = f.slider.grab().toImage();
    for (double probe : {0.02, 0.5, 0.98})
        EXPECT_EQ(image.pixelColor(f.barPoint(probe)), paletteColor(QPalette::Base)) << probe;
    std::size_t index = 0;
    // The marker's value equals both limits, yet it cannot be hit at the bar's left end either.
    EXPECT_NE(f.slider.hitTest(QPoint(f.slider.getBarX(), f.markerRowY()), index), Slider::HitMarker);
}

TEST(MediaSlider, MarkerIndexOutOfRangeThrows) {
    Fixture f;
    f.slider.insertMarker(1.0, "a", "", 0);
    // Caught by hand because the text is checked too. Index 1 with one marker is the first invalid
    // one; insertMarker, by contrast, takes an index past the end as an append.
    try {
        f.slider.removeMarker(1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Out of range access to markers!");
    }
    EXPECT_THROW(f.slider.setMarkerPos(1, 2.0), std::out_of_range);
    EXPECT_THROW(f.slider.setMarkerName(1, "x"), std::out_of_range);
    EXPECT_THROW(f.slider.setMarkerToolTip(1, "x"), std::out_of_range);
    // The failed calls must leave the list as it was.
    EXPECT_EQ(f.slider.getNumMarkers(), 1u);
    f.slider.setMarkerName(0, "b");
    EXPECT_EQ(f.slider.getMarker(0).name, "b");
    f.slider.removeMarker(0);
    EXPECT_EQ(f.slider.getNumMarkers(), 0u);
}

TEST(MediaSlider, MarkerClickWithoutDragSetsTheValue) {
    Fixture f;
    f.slider.insertMarker(7.5, "m", "", 0);
    Recorder r(f.slider);
    f.press(f.markerPoint(0));
    f.move(f.markerPoint(0) + QPoint(1, 0)); // below the drag distance
    f.release(f.markerPoint(0));
    EXPECT_EQ(f.slider.getValue(), 7.5);
    EXPECT_EQ(r.confirms, 1);
    EXPECT_TRUE(r.moves.empty());

    // Released outside the triangle: nothing.
    f.slider.setValue(1.0);
    f.press(f.markerPoint(0));
    // The press settles what the gesture is about: let go over the bar, it does not turn into a
    // click on the bar, and the count of confirms stays at 1.
    f.release(f.barPoint(0.1));
    EXPECT_EQ(f.slider.getValue(), 1.0);
    EXPECT_EQ(r.confirms, 1);
}

TEST(MediaSlider, DraggingAMarkerMovesOnlyTheMarker) {
    Fixture f;
    f.slider.insertMarker(5.0, "m", "", 0);
    f.slider.setValue(1.0);
    Recorder r(f.slider);
    const QPoint start = f.markerPoint(0);
    // The platform's threshold is asked for, not assumed, so that the first move below meets it
    // exactly: for 10 the offset is (5, 5), with a Manhattan length of 10.
    const int d = QApplication::startDragDistance();
    // Manhattan length d: the drag starts, with no move reported yet.
    f.press(start);
    f.move(start + QPoint(d - d / 2, d / 2));
    EXPECT_EQ(f.slider.getDragMode(), Slider::ModeMoveMarker);
    EXPECT_TRUE(r.moves.empty());
    // The first move just switches the mode; this second one is the first to carry the marker
    // along and to be reported.
    const QPoint to(start.x() + 30, f.markerRowY());
    f.move(to);
    ASSERT_EQ(r.moves.size(), 1u);
    EXPECT_EQ(r.moves[0].first, 0u);
    EXPECT_DOUBLE_EQ(r.moves[0].second, f.valueAt(to.x()));
    EXPECT_DOUBLE_EQ(f.slider.getMarker(0).pos, f.valueAt(to.x()));
    f.release(to);
    // A release that ends a drag is not a click on the marker, so the slider's value does not jump
    // to the marker's new position.
    EXPECT_EQ(f.slider.getValue(), 1.0);
    EXPECT_EQ(r.confirms, 0);
    EXPECT_TRUE(r.changes.empty());
}

TEST(MediaSlider, BarPressReleasedOutsideChangesNothing) {
    Fixture f;
    f.slider.setValue(2.0);
    Recorder r(f.slider);
    f.press(f.barPoint(0.5));
    EXPECT_EQ(f.slider.getDragMode(), Slider::ModeBar);
    // One pixel above the bar is enough to cancel the press.
    f.release(QPoint(f.barPoint(0.5).x(), f.slider.getBarY() - 1));
    EXPECT_EQ(f.slider.getValue(), 2.0);
    EXPECT_EQ(r.confirms, 0);
}

TEST(MediaSlider, DraggingOnTheBar) {
    // Without tracking, moves send sigChange and the value waits for the release, which confirms
    // once. With tracking, each move sets the value and confirms, so two moves and the release
    // make three confirms and sigChange stays silent.
    for (bool tracking : {false, true}) {
        Fixture f;
        f.slider.setTracking(tracking);
        Recorder r(f.slider);
        const QPoint a = f.barPoint(0.2), b = f.barPoint(0.4), c = f.barPoint(0.6);
        // Painting finds the pointer through the cursor, which window events
        // do not move here.
        QCursor::setPos(f.slider.mapToGlobal(b));
        QCoreApplication::processEvents();
        f.press(a);
        EXPECT_EQ(f.slider.getValue(), 0.0) << "a press alone sets nothing";
        f.move(b);
        if (!tracking) {
            // The span between the played part and the pointer is drawn lighter.
            const QImage image = f.slider.grab().toImage();
            // The value is still 0 and the pointer is at 0.4, so the probe at 0.3 lies inside the
            // span.
            EXPECT_EQ(image.pixel(f.barPoint(0.3)), paletteColor(QPalette::Highlight).lighter(150).rgb());
        }
        f.move(c);
        if (tracking) {
            EXPECT_TRUE(r.changes.empty());
            EXPECT_EQ(r.confirms, 2);
            EXPECT_DOUBLE_EQ(f.slider.getValue(), f.valueAt(c.x()));
        } else {
            EXPECT_EQ(r.changes, (std::vector<double>{f.valueAt(b.x()), f.valueAt(c.x())}));
            EXPECT_EQ(r.confirms, 0);
            EXPECT_EQ(f.slider.getValue(), 0.0);
        }
        // Released where the pointer last moved: the platform sends no
        // further move.
        f.release(c);
        // Both modes end with the same value; they differ in when it is set and in what is
        // signalled on the way.
        EXPECT_DOUBLE_EQ(f.slider.getValue(), f.valueAt(c.x())) << tracking;
        EXPECT_EQ(r.confirms, tracking ? 3 : 1);
    }
}

TEST(MediaSlider, DoubleClickInTheMarkerRow) {
    Fixture f;
    Recorder r(f.slider);
    const QPoint p(f.barPoint(0.3).x(), f.markerRowY());
    f.click(p);
    EXPECT_TRUE(r.markerAreas.empty()) << "a single click does nothing";
    EXPECT_EQ(r.confirms, 0);

    QTest::mouseDClick(f.window(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_EQ(r.markerAreas.size(), 1u);
    EXPECT_DOUBLE_EQ(r.markerAreas[0], f.valueAt(p.x()));

    // The second release counts even outside the bar.
    const QPoint outside(f.slider.getBarX() + f.slider.getBarWidth() + 2, 2);
    f.doubleClick(p, outside);
    ASSERT_EQ(r.markerAreas.size(), 2u);
    EXPECT_DOUBLE_EQ(r.markerAreas[1], f.valueAt(outside.x()));
    EXPECT_EQ(f.slider.getValue(), 0.0);
    EXPECT_EQ(r.confirms, 0);

    // A double click on the bar is no marker-row request.
    f.doubleClick(f.barPoint(0.5), f.barPoint(0.5));
    EXPECT_EQ(r.markerAreas.size(), 2u);
}

namespace {

// The three start values differ from one another and from the slider's own limits, so a property
// bound to the wrong slot shows up.
struct Playback : Ko::Object {
    Ko::PropT<double> time{*this, 2.0};
    Ko::PropT<double> begin{*this, 1.0};
    Ko::PropT<double> end{*this, 5.0};
};

} // namespace

TEST(PropSliderT, FollowsAndWritesItsProperties) {
    KoTest::qtApp();
    // Held in an optional so that the properties can be destroyed while the slider lives on, which
    // the end of the test needs.
    std::optional<Playback> playback(std::in_place);
    PlyGUITest::SliderFixture<Ko::GUI::PropSliderT<Slider, double>> f;
    f.slider.hide();
    // The slots are value, minimum, maximum and an extra one. The beginning is passed twice on
    // purpose, to try one property in two slots.
    f.slider.setProps(&playback->time, &playback->begin, &playback->end, &playback->begin);
    EXPECT_EQ(f.slider.getValueMin(), 0.0) << "a hidden slider binds when shown";
    f.slider.show();
    EXPECT_EQ(f.slider.getValue(), 2.0);
    EXPECT_EQ(f.slider.getValueMin(), 1.0);
    EXPECT_EQ(f.slider.getValueMax(), 5.0);

    playback->time.set(3.0);
    playback->end.set(9.0);
    EXPECT_EQ(f.slider.getValue(), 3.0);
    EXPECT_EQ(f.slider.getValueMax(), 9.0);
    playback->begin.set(0.0); // both in the minimum and the extra slot
    EXPECT_EQ(f.slider.getValueMin(), 0.0);

    int sets = 0;
    // Counts writes to the property: the click has to set it once, with no second write when the
    // property's change comes back to the slider.
    auto conn = playback->time.sigSet.connect([&](const auto&) { ++sets; });
    f.click(f.barPoint(0.5));
    EXPECT_DOUBLE_EQ(playback->time.get(), f.valueAt(f.barPoint(0.5).x()));
    EXPECT_EQ(sets, 1);
    conn.disconnect();

    f.slider.hide();
    playback->time.set(4.0);
    // The click left the value near 4.5, the middle of 0 to 9, so a hidden slider that still
    // followed would be noticed. Showing it again fetches the current value.
    EXPECT_NE(f.slider.getValue(), 4.0);
    f.slider.show();
    EXPECT_EQ(f.slider.getValue(), 4.0);

    // The slider must notice that its properties are gone: the slots read null, so no dangling
    // pointer is left in them, and it disables itself.
    playback.reset();
    EXPECT_EQ(f.slider.getPropValue(), nullptr);
    EXPECT_EQ(f.slider.getPropMin(), nullptr);
    EXPECT_EQ(f.slider.getPropExtra(), nullptr);
    EXPECT_FALSE(f.slider.isEnabled());
}

TEST(MediaSlider, ValueToolTipUsesTheValueFormat) {
    Fixture f;
    // Manipulators put on this stream stay in force for the tool tip's text. Fixed notation with
    // two decimals is what QString::number gives for 'f' and 2.
    f.slider.valueFormat() << std::fixed << std::setprecision(2);
    const QPoint p = f.barPoint(0.5);
    QCursor::setPos(f.slider.mapToGlobal(p));
    QCoreApplication::processEvents();
    f.press(p);
    EXPECT_EQ(QToolTip::text(), QString::number(f.valueAt(p.x()), 'f', 2));
    f.release(p);
    // The tool tip belongs to the application, not to the slider, and would otherwise still be up
    // for the next test.
    QToolTip::hideText();
}

TEST(MediaSlider, NonFiniteValuesDrawAnEmptyBar) {
    // Times come from trace files: no value may reach an undefined
    // conversion (the sanitizer build checks float-to-int casts).
    Fixture f;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.slider.insertMarker(nan, "nan", "", 0);
    // 1e300 is finite, so a check for NaN and infinity alone lets it through, yet it is far beyond
    // the range of an int.
    f.slider.insertMarker(1e300, "far", "", 1);
    for (double v : {nan, inf, -inf}) {
        f.slider.setValue(v);
        // With value and maximum both infinite, the played fraction is infinity over infinity,
        // which is NaN; with minus infinity the maximum also lies below the minimum.
        f.slider.setValueMax(v);
        const QImage image = f.slider.grab().toImage();
        std::size_t index = 0;
        // The result is of no interest here; the call runs so that its conversions of the odd
        // marker positions are exercised as well.
        f.slider.hitTest(QPoint(f.slider.getBarX(), f.markerRowY()), index);
        f.slider.setValueMax(10.0);
    }
    // Now the range is sound and just the value is NaN: nothing counts as played, so the middle of
    // the bar keeps the Base colour.
    f.slider.setValue(nan);
    const QImage image = f.slider.grab().toImage();
    EXPECT_EQ(image.pixelColor(f.barPoint(0.5)), paletteColor(QPalette::Base));
}
