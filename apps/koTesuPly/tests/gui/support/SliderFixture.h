// A media slider shown as a window of its own, with the pointer positions of
// its bar and markers, for the slider tests.
#pragma once

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstddef>

namespace PlyGUITest {

/// Makes the application before any widget of a fixture.
struct AppFirst {
    AppFirst() { KoTest::qtApp(); }
};

/// S is a Ko::GUI::MediaSliderT<double> or a class derived from it, range
/// 0 to 10 on a 200 x 40 window.
template <class S>
struct SliderFixture : AppFirst {
    S slider;

    SliderFixture() {
        slider.setValueMin(0.0);
        slider.setValueMax(10.0);
        slider.resize(200, 40);
        slider.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&slider));
        slider.updateLayout();
    }

    QWindow* window() { return slider.windowHandle(); }

    /// The middle row of the bar and of the marker row.
    int barY() const { return slider.getBarY() + slider.getBarHeight() / 2; }
    int markerRowY() const { return slider.getBarY() + slider.getBarHeight() + slider.getBarHeight() / 2; }
    /// A point of the bar at a fraction of its width.
    QPoint barPoint(double fraction) const {
        return QPoint(slider.getBarX() + int(fraction * slider.getBarWidth()), barY());
    }
    /// The value the slider computes for column x.
    double valueAt(int x) const {
        const double f = double(x - slider.getBarX()) / double(slider.getBarWidth());
        return (1 - f) * slider.getValueMin() + f * slider.getValueMax();
    }
    /// A point inside marker i's triangle, on its axis.
    QPoint markerPoint(std::size_t i) const { return QPoint(slider.getMarker(i).triangle.point(0).x(), markerRowY()); }

    void press(const QPoint& p) { QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, p); }
    void move(const QPoint& p) { QTest::mouseMove(window(), p); }
    void release(const QPoint& p) { QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, p); }
    void click(const QPoint& p) {
        press(p);
        release(p);
    }
    /// A double click as the platform delivers it: press, release, press,
    /// double click, release; the second release at `releaseAt`.
    void doubleClick(const QPoint& p, const QPoint& releaseAt) {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, p, Qt::NoButton);
        send(QEvent::MouseButtonPress, p, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, releaseAt, Qt::NoButton);
    }
    void send(QEvent::Type type, const QPoint& p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, slider.mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &e);
    }
};

} // namespace PlyGUITest
