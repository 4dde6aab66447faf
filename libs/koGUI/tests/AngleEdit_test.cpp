// The angle dial and the angle line edit.
#include <koGUI/AngleEdit.h>

#include <koTest/QtApp.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <cmath>
#include <string>

namespace {

// Drives the angle dial with mouse events and the line edit with simulated typing, then checks the
// angle, the number of change and confirm signals, and whether the hand is painted. The hand is
// found by its colour in a grabbed picture, because getAngle() returns 0 both for a dial without
// an angle and for one set to 0. In the combined edit, typed text reaches the dial when editing
// finishes, while a drag moves the dial at once and reaches the text on release. Setting the angle
// from code emits no change.
struct SignalCount {
    int change = 0, confirm = 0;
};

// A shown dial of 20 x 20 as its own window, so that clicks go through the
// QWindow and set QGuiApplication's modifiers.
struct DialFixture {
    // The first member, because members are initialised in this order and a QWidget such as the
    // dial needs an existing application.
    QApplication& app = KoTest::qtApp();
    Ko::GUI::AngleClock dial;
    SignalCount count;
    DialFixture() {
        dial.resize(20, 20);
        dial.show();
        // The handlers capture this, so a fixture must stay where it was constructed and must not
        // be copied.
        dial.sigChange.connect([this](const Ko::SigVoidData&) { ++count.change; });
        dial.sigConfirm.connect([this](const Ko::SigVoidData&) { ++count.confirm; });
    }
    void click(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // windowHandle() is non-null because the constructor has shown the dial as a top-level
        // window.
        QTest::mouseClick(dial.windowHandle(), Qt::LeftButton, modifiers, pos);
    }
};

bool hasHandPixel(QWidget& w) {
    const QImage image = w.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(192, 0, 0)) return true;
    return false;
}

} // namespace

TEST(AngleClock, ClickTable) {
    DialFixture f;
    EXPECT_EQ(f.dial.sizeHint(), QSize(20, 20));
    // Angles run clockwise from the top around the centre (10, 10). A click at (13, 1) has the
    // offset (3, -9), which is 18.43 degrees and snaps to 15; with Control it stays exact. (5, 19)
    // gives 209.05, which is -150.95 and snaps to -150.
    const struct {
        QPoint pos;
        Qt::KeyboardModifiers modifiers;
        double angle;
    } cases[] = {
        {{10, 1}, Qt::NoModifier, 0},
        {{19, 10}, Qt::NoModifier, 90},
        {{10, 19}, Qt::NoModifier, 180},
        {{1, 10}, Qt::NoModifier, -90},
        {{13, 1}, Qt::NoModifier, 15},
        {{5, 19}, Qt::NoModifier, -150},
        {{13, 1}, Qt::ControlModifier, std::atan2(-9.0, 3.0) * Ko::RadToDeg + 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos.x() << ", " << c.pos.y());
        // The fixture is shared by all cases, so the counts restart for each click.
        f.count = {};
        f.click(c.pos, c.modifiers);
        EXPECT_DOUBLE_EQ(f.dial.getAngle().value, c.angle);
        // Press and release each change; the release confirms.
        EXPECT_EQ(f.count.change, 2);
        EXPECT_EQ(f.count.confirm, 1);
    }
    // Still the angle of the last case, which the Control key kept from snapping.
    EXPECT_NEAR(f.dial.getAngle().value, 18.43, 0.01);
}

TEST(AngleClock, OriginAndOtherButtonsChangeNothing) {
    DialFixture f;
    f.dial.setAngle(Ko::DegreeT<double>(30));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&f.dial, &press);
    EXPECT_EQ(f.dial.getAngle().value, 30);
    // The press reports a change although the angle stays at 30. No release is sent, so nothing is
    // confirmed.
    EXPECT_EQ(f.count.change, 1);
    // With the left button this position would give 90, so an angle of 30 shows that the button
    // was ignored.
    QTest::mouseClick(f.dial.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(19, 10));
    EXPECT_EQ(f.dial.getAngle().value, 30);
    EXPECT_EQ(f.count.change, 1);
    EXPECT_EQ(f.count.confirm, 0);
}

TEST(AngleClock, ReadOnlyIgnoresTheMouse) {
    DialFixture f;
    f.dial.setReadOnly(true);
    EXPECT_TRUE(f.dial.isReadOnly());
    f.click({19, 10});
    EXPECT_EQ(f.dial.getAngle().value, 0);
    EXPECT_EQ(f.count.change, 0);
    EXPECT_EQ(f.count.confirm, 0);
    EXPECT_FALSE(hasHandPixel(f.dial));
    // Read-only blocks the mouse but not the program.
    f.dial.setAngle(Ko::DegreeT<double>(90));
    EXPECT_EQ(f.dial.getAngle().value, 90);
    EXPECT_EQ(f.count.change, 0);
}

TEST(AngleClock, HandOnlyWhenEnabledWithAnAngle) {
    DialFixture f;
    EXPECT_FALSE(hasHandPixel(f.dial));
    f.dial.setAngle(Ko::DegreeT<double>(0));
    EXPECT_TRUE(hasHandPixel(f.dial));
    f.dial.setEnabled(false);
    EXPECT_FALSE(hasHandPixel(f.dial));
    f.dial.setEnabled(true);
    f.dial.clear();
    EXPECT_FALSE(hasHandPixel(f.dial));
    EXPECT_EQ(f.dial.getAngle().value, 0);
    // A NaN angle paints without a hand position of its own.
    f.dial.setAngle(Ko::DegreeT<double>(std::nan("")));
    // Without an expectation on the picture: the check is that painting gets through.
    f.dial.grab();
}

TEST(AngleLineEdit, TypedAngles) {
    KoTest::qtApp();
    Ko::GUI::AngleLineEdit edit;
    int confirms = 0;
    edit.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    edit.guiClock.setAngle(Ko::DegreeT<double>(30));
    // Text and dial start at the same angle, which is what the first case falls back to.
    Ko::GUI::setLineEditValue(edit.guiLEdit, 30.0);
    const struct {
        const char* typed;
        const char* shown;
        double angle;
    } cases[] = {
        {"abc", "30", 30},
        {"400", "400", 400},
        {"12.5xyz", "12.5", 12.5},
        {"-720", "-720", -720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        confirms = 0;
        edit.guiLEdit.setText(QString::fromLatin1(c.typed));
        // Must follow setText(), which resets the modified flag of a QLineEdit.
        edit.guiLEdit.setModified(true);
        Q_EMIT edit.guiLEdit.editingFinished();
        EXPECT_EQ(edit.guiLEdit.text(), c.shown);
        EXPECT_EQ(edit.guiClock.getAngle().value, c.angle);
        EXPECT_EQ(confirms, 1);
    }
    // The number format is set on the edit itself.
    edit.outStream.precision(2);
    edit.outStream.setf(std::ios::fixed, std::ios::floatfield);
    edit.guiLEdit.setText(QStringLiteral("1"));
    edit.guiLEdit.setModified(true);
    Q_EMIT edit.guiLEdit.editingFinished();
    EXPECT_EQ(edit.guiLEdit.text(), "1.00");
}

TEST(AngleLineEdit, ClearThenNonNumberRestoresTheKeptAngle) {
    KoTest::qtApp();
    Ko::GUI::AngleLineEdit edit;
    edit.resize(120, 24);
    edit.guiClock.setAngle(Ko::DegreeT<double>(45));
    edit.clear();
    EXPECT_EQ(edit.guiLEdit.text(), "");
    // clear() removes text and hand but keeps the 45, which the input without a number brings back
    // below.
    EXPECT_FALSE(hasHandPixel(edit.guiClock));
    edit.guiLEdit.setText(QStringLiteral("x"));
    edit.guiLEdit.setModified(true);
    Q_EMIT edit.guiLEdit.editingFinished();
    EXPECT_EQ(edit.guiLEdit.text(), "45");
    // The edit is not shown in this test, so the dial gets a known size before its picture is
    // searched.
    edit.guiClock.resize(20, 20);
    EXPECT_TRUE(hasHandPixel(edit.guiClock));
    edit.setReadOnly(true);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_TRUE(edit.guiClock.isReadOnly());
}

TEST(AngleLineEdit, DraggingTheHandChangesTheTextOnRelease) {
    KoTest::qtApp();
    Ko::GUI::AngleLineEdit edit;
    edit.resize(140, 30);
    edit.show();
    QWindow* window = edit.windowHandle();
    // Stops the test here, because the mouse calls below need a window.
    ASSERT_NE(window, nullptr);
    SignalCount count;
    int confirms = 0;
    edit.guiClock.sigChange.connect([&](const Ko::SigVoidData&) { ++count.change; });
    edit.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    const int side = std::min(edit.guiClock.width(), edit.guiClock.height());
    // The events go to the window of the whole edit, so dial positions are converted to its
    // coordinates.
    const auto at = [&](int x, int y) { return edit.guiClock.mapTo(&edit, QPoint(x, y)); };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(side / 2, 1));
    EXPECT_EQ(count.change, 1);
    QTest::mouseMove(window, at(side - 1, side / 2));
    QTest::mouseMove(window, at(side / 2, side - 1));
    // One change for the press and one for each of the two moves; the release adds the fourth.
    EXPECT_EQ(count.change, 3);
    EXPECT_EQ(edit.guiLEdit.text(), "");
    EXPECT_EQ(confirms, 0);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(side / 2, side - 1));
    EXPECT_EQ(count.change, 4);
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(edit.guiLEdit.text(), "180");
}
