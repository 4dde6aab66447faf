// The select-and-place tool offscreen: its keys, the grab-frame count that
// only the tool may write, and what it sets up when made.
#include "support/TestView.h"

#include <koTesuKestGUI/SelectAndPlace.h>
#include <koUtil/Error.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <string>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct SelectAndPlaceAccess {
    static int& state(SelectAndPlace& t) { return t.state; }
    static Matrix4x4T<double>& baseMat(SelectAndPlace& t) { return t.baseMat; }
    static Matrix4x4T<double>& placeMat(SelectAndPlace& t) { return t.placeMat; }
    static void setCount(SelectAndPlace& t, int n) {
        LockBool lock(t.refCSLock);
        t.nRefCSDrag.set(n);
    }
    static const QTimer& scrollTimer(const SelectAndPlace& t) { return t.pickMenuScroll; }
    static const Ko::Tesu::Kest::Frame& touchPoint(const SelectAndPlace& t) { return t.touchPoint; }
    static const HUDLineBuffer& footprint(const SelectAndPlace& t) { return t.footprintGeom; }
    static const HUDLineBuffer& ring(const SelectAndPlace& t) { return t.ringGeom; }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::SelectAndPlaceAccess;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

struct SelectAndPlaceTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    KoTesuKestGUITest::TestView view;
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    RefT<KGUI::SelectAndPlace> tool{new KGUI::SelectAndPlace()};

    SelectAndPlaceTest() { manager->focus(*tool); }

    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, modifiers);
        return manager->emitKeyPress(view, e);
    }
};

TEST_F(SelectAndPlaceTest, StartsWithItsDefaults) {
    EXPECT_TRUE(tool->place.get());
    EXPECT_TRUE(tool->rotate.get());
    EXPECT_FALSE(tool->match.get());
    EXPECT_FALSE(tool->matchMutual.get());
    EXPECT_FALSE(tool->alignGrid.get());
    EXPECT_FALSE(tool->orient.get());
    EXPECT_EQ(tool->iRefCSDrag.get(), 0);
    EXPECT_EQ(tool->nRefCSDrag.get(), 0);
    EXPECT_EQ(tool->frameMode.get(), KGUI::SelectAndPlace::Frames);
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(Access::scrollTimer(*tool).interval(), 50);
    EXPECT_EQ(Access::touchPoint(*tool).name.get(), "Touch Point");

    const auto& square = Access::footprint(*tool).getVertices();
    ASSERT_EQ(square.size(), 5u);
    EXPECT_EQ(square.front(), square.back()) << "closed";
    const auto& ring = Access::ring(*tool).getVertices();
    ASSERT_EQ(ring.size(), 74u);
    for (std::size_t i = 0; i < 73; ++i) EXPECT_NEAR(std::hypot(ring[i].x, ring[i].y), 1.0, 1e-6) << i;
    EXPECT_NEAR(ring[18].y, 1.0, 1e-6) << "5 degree steps";
    EXPECT_EQ(ring.back(), (Ko::Vector3T<float>(0, 0, 0))) << "the radius line ends at the centre";
}

TEST_F(SelectAndPlaceTest, CountIsReadOnlyFromOutside) {
    Access::setCount(*tool, 4);
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
    EXPECT_THROW(tool->nRefCSDrag.set(7), Ko::ErrorPropLocked);
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
}

TEST_F(SelectAndPlaceTest, DigitsAndSpacePickTheGrabFrame) {
    struct Case {
        int n, index, key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    const Case cases[] = {
        {12, 1, Qt::Key_0, Qt::NoModifier, 10},      {12, 1, Qt::Key_5, Qt::NoModifier, 5},
        {12, 1, Qt::Key_1, Qt::NoModifier, 11},      {12, 2, Qt::Key_3, Qt::NoModifier, 3},
        {3, 1, Qt::Key_7, Qt::NoModifier, 1},        {3, 0, Qt::Key_2, Qt::NoModifier, 2},
        {0, 0, Qt::Key_Space, Qt::NoModifier, 0},    {0, 0, Qt::Key_Space, Qt::ShiftModifier, 0},
        {3, 2, Qt::Key_Space, Qt::NoModifier, 0},    {3, 0, Qt::Key_Space, Qt::ShiftModifier, 2},
        {3, 1, Qt::Key_Space, Qt::ShiftModifier, 0}, {1, 0, Qt::Key_Space, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        Access::setCount(*tool, c.n);
        tool->iRefCSDrag.set(c.index);
        EXPECT_TRUE(press(c.key, c.modifiers));
        EXPECT_EQ(tool->iRefCSDrag.get(), c.expected) << "n " << c.n << " index " << c.index << " key " << c.key;
    }
}

TEST_F(SelectAndPlaceTest, LettersToggleThroughTheSetters) {
    struct Case {
        int key;
        Ko::PropT<bool>* prop;
    };
    const Case cases[] = {{Qt::Key_M, &tool->match},
                          {Qt::Key_F, &tool->alignGrid},
                          {Qt::Key_O, &tool->orient},
                          {Qt::Key_P, &tool->place},
                          {Qt::Key_R, &tool->rotate}};
    for (const Case& c : cases) {
        int sets = 0;
        auto connection = c.prop->sigSet.connect([&sets](const auto&) { ++sets; });
        const bool before = c.prop->get();
        EXPECT_TRUE(press(c.key));
        EXPECT_EQ(c.prop->get(), !before);
        EXPECT_TRUE(press(c.key, Qt::ShiftModifier)) << "letters regardless of Shift";
        EXPECT_EQ(c.prop->get(), before);
        EXPECT_EQ(sets, 2);
        connection.disconnect();
    }
    EXPECT_FALSE(press(Qt::Key_X));
    EXPECT_FALSE(press(Qt::Key_Return));
}

TEST_F(SelectAndPlaceTest, EscapeDropsThePreviewOnly) {
    M base;
    base.setTranslation(Ko::Vector3T<double>(1, 2, 3));
    M moved;
    moved.setTranslation(Ko::Vector3T<double>(4, 5, 6));
    Access::baseMat(*tool) = base;
    Access::placeMat(*tool) = moved;
    Access::state(*tool) = 6;
    view.matHL2.set(moved);
    int updates = 0;
    auto connection = tool->sigUpdate.connect([&updates](const auto&) { ++updates; });

    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(Access::placeMat(*tool), base);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(updates, 1);
    connection.disconnect();
}

} // namespace
