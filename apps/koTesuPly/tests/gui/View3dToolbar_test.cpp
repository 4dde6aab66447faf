// The view toolbar over a simulation view that is not shown (no GL): its
// tool-bar row and icons, the defaults of a fresh view, draw modes, light
// mode, clear modes, transparency, pages, sliders, "Get Dir.", binding,
// rebinding and the view's deletion, and the choice of the sky-box files.
#include "support/SkyBoxFiles.h"

#include <koTesuPly/toolbar/View3dToolbar.h>

#include <koGUI/AppHelpers.h>
#include <koImage/Object.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKestGUI/View3d.h>

#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <QtTest/QTest>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ko::Tesu::Sim::GUI::View3d;
using Ko::Tesu::Sim::GUI::View3dToolbar;
using DrawModes = View3dToolbar::DrawModes;
using ClearMode = View3dToolbar::ClearMode;
using LightMode = View3dToolbar::LightMode;

/// The application, with the icons the build copies beside the tests.
struct Init {
    // Qt needs the application before the first widget, and the toolbar needs the icon folder when
    // it loads its icons. An Init therefore comes before any view or toolbar in a test.
    Init() {
        KoTest::qtApp();
        Ko::GUI::setAppIconDir(KO_BIN_DIR "/icons");
    }
};

/// Wide enough that no item of the row moves into the tool bar's extension
/// menu (hidden there, the spin box would not be bound).
void showWide(View3dToolbar& toolbar) {
    // Resized before it is shown, so that the first layout already has the full width.
    toolbar.resize(1800, 150);
    toolbar.show();
}

/// A shown toolbar bound to a view that is not shown.
struct Bound {
    // The order of the members matters: the application is set up first, and the toolbar is
    // destroyed before the view it is bound to.
    Init init;
    View3d view;
    View3dToolbar toolbar;
    Bound() {
        toolbar.set(Ko::RefT<Ko::Object>(view));
        showWide(toolbar);
    }
    /// The user's choice of chooser entry i.
    void choosePage(int i) { Q_EMIT toolbar.pageChooser.activated(i); }
};

// The qualified call reads Qt's own enabled flag, whatever the action's class declares under that
// name.
bool enabled(const QAction& action) { return action.QAction::isEnabled(); }

// The order is that of the mask bits 1, 2, 4, 32, 64 and 128, which the tests list beside it, so a
// new toggle has to be added in both places. The bits 8 and 16 between them belong to the
// coordinate-system menu.
std::vector<View3dToolbar::DrawModeToggle*> toggles(View3dToolbar& t) {
    return {&t.tglBodies, &t.tglTracks, &t.tglJoints, &t.tglCSJoints, &t.tglBuffers, &t.tglSensors};
}

/// Every property-bound widget of the pages, with its page.
std::vector<std::pair<int, QWidget*>> boundWidgets(View3dToolbar& t) {
    // The page number lets a test open the page before it looks at the widget, since widgets are
    // connected when they are shown. A control added to a page belongs here as well, to be covered
    // by the tests of the unbound toolbar and of the deleted view.
    return {{1, &t.pageViewCoords},           {2, &t.pageNavSpeed.editSpeed},
            {2, &t.pageNavSpeed.sliderSpeed}, {2, &t.pageNavSpeed.chkAutoSpeed},
            {3, &t.pageOrbit.editCenter},     {3, &t.pageOrbit.chkOnFit},
            {3, &t.pageOrbit.chkOnSelect},    {3, &t.pageOrbit.chkOnRMB},
            {4, &t.pageHUD.editGripSize},     {4, &t.pageHUD.sliderGripSize},
            {4, &t.pageHUD.editLenAxis},      {4, &t.pageHUD.sliderLenAxis},
            {5, &t.pageFrustum.editFoV},      {5, &t.pageFrustum.editNear},
            {5, &t.pageFrustum.editFar},      {6, &t.pageBackground.comboClearMode},
            {6, &t.pageBackground.btnColor0}, {6, &t.pageBackground.btnColor1},
            {7, &t.pageLighting.btnAmbient},  {7, &t.pageLighting.btnDiffuse},
            {7, &t.pageLighting.btnSpecular}, {7, &t.pageLighting.editDir},
            {7, &t.pageLighting.chkShadow}};
}

/// Types `text` into the line edit and presses Return.
void typeInto(QWidget& edit, const char* text) {
    // Selecting everything first makes the typed text replace the old one instead of being added
    // to it.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
}

// A QIcon made from a file name is not null even when the file does not exist. Only asking for a
// pixmap shows whether it could be loaded.
bool hasIcon(const QIcon& icon) { return !icon.pixmap(16, 16).isNull(); }

} // namespace

TEST(View3dToolbar, ToolBarRowInOrderWithItsIcons) {
    Init init;
    View3dToolbar t;
    const QList<QAction*> actions = t.toolBar.actions();
    // Fatal on a mismatch, because the loops below index the list: 14 actions and separators, then
    // 5 widgets.
    ASSERT_EQ(actions.size(), 19);
    // A null entry stands for a separator, which has no member of its own to compare with.
    const std::vector<QAction*> expected = {
        &t.actZoomToFit, &t.actHideSelected, &t.actToggleVisibility, nullptr,       &t.tglBodies,  &t.tglTracks,
        &t.tglJoints,    &t.menuCoordSys,    &t.tglCSJoints,         &t.tglBuffers, &t.tglSensors, &t.menuLightMode,
        nullptr,         &t.tglOrbitPan};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i])
            EXPECT_EQ(actions[int(i)], expected[i]) << i;
        else
            EXPECT_TRUE(actions[int(i)]->isSeparator()) << i;
    }
    // Widgets sit in the tool bar behind actions that Qt makes for them, so they are found through
    // widgetForAction(). They follow the 14 entries above, at the indices 14 to 18.
    const std::vector<QWidget*> widgets = {&t.lblTransparency, &t.spinTransparency, &t.spacer, &t.lblPage,
                                           &t.pageChooser};
    for (std::size_t i = 0; i < widgets.size(); ++i)
        EXPECT_EQ(t.toolBar.widgetForAction(actions[int(expected.size() + i)]), widgets[i]) << i;

    // On writes the toggle's own bit and off writes 0 under the same mask, so no toggle can reach
    // a bit of another one.
    const std::vector<unsigned> bits = {1, 2, 4, 32, 64, 128};
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const View3dToolbar::DrawModeToggle& toggle = *toggles(t)[i];
        EXPECT_EQ(unsigned(toggle.getMask()), bits[i]);
        EXPECT_EQ(unsigned(toggle.getValueOn()), bits[i]);
        EXPECT_EQ(unsigned(toggle.getValueOff()), 0u);
    }
    // 24 is 8 + 16, the two bits that none of the toggles has in its mask.
    EXPECT_EQ(unsigned(t.menuCoordSys.getMask()), 24u);
    EXPECT_EQ(t.actZoomToFit.text(), "Zoom to Fit");
    EXPECT_EQ(t.actHideSelected.toolTip(), "hides selected bodies and all children bodies in 3d view.");
    EXPECT_EQ(t.tglTracks.text(), "Show Tracks");
    EXPECT_EQ(t.tglTracks.toolTip(), "enables/disables rendering of tracks.");
    EXPECT_EQ(t.menuCoordSys.toolTip(), "defines rendering of coordinate systems.");
    EXPECT_TRUE(t.tglOrbitPan.toolTip().startsWith("swaps key/mouse button combination for orbit and pan.\n"));
    EXPECT_EQ(t.lblPage.text(), " More Settings: ");
    EXPECT_EQ(t.spacer.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    // Every icon file that the row names is there.
    for (QAction* action : {static_cast<QAction*>(&t.actZoomToFit), static_cast<QAction*>(&t.actHideSelected),
                            static_cast<QAction*>(&t.actToggleVisibility)})
        EXPECT_TRUE(hasIcon(action->icon())) << action->text().toStdString();
    for (View3dToolbar::DrawModeToggle* toggle : toggles(t))
        EXPECT_TRUE(hasIcon(toggle->iconChecked()) && hasIcon(toggle->iconUnchecked())) << toggle->text().toStdString();
    EXPECT_TRUE(hasIcon(t.tglOrbitPan.iconUnchecked()) && hasIcon(t.tglOrbitPan.iconChecked()));
    // Different cache keys prove two different icons, so the button's two states can be told
    // apart.
    EXPECT_NE(t.tglOrbitPan.iconUnchecked().cacheKey(), t.tglOrbitPan.iconChecked().cacheKey());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(hasIcon(t.menuCoordSys.getItem(i)->icon())) << i;
        EXPECT_TRUE(hasIcon(t.menuLightMode.getItem(i)->icon())) << i;
    }

    const char* const pageTexts[8] = {"(Hidden)",        "View Coordinates", "Nav. Speed", "Orbit Center",
                                      "Head-Up Display", "View Frustum",     "Background", "Lighting"};
    // One number serves three lists: entry i of the chooser is pages[i], and that page is item i
    // of the column layout, since the tool bar takes place 0. A page inserted in only one of them
    // would shift the others.
    ASSERT_EQ(t.pageChooser.count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.pageChooser.getLabel(std::size_t(i)), pageTexts[i]);
        EXPECT_EQ(t.pageChooser.getItems()[std::size_t(i)], t.pages[i]) << i;
    }
    // "(Hidden)" has no widget, and its null pointer is what leaves the space below the tool bar
    // empty.
    EXPECT_EQ(t.pages[0], nullptr);
    EXPECT_EQ(t.columnLayout.indexOf(&t.toolBar), 0);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(t.columnLayout.indexOf(t.pages[i]), i);
}

TEST(View3dToolbar, UnboundEverythingIsDisabledAndNoPageShows) {
    Init init;
    View3dToolbar t;
    // Shown even without a view, because a widget that was never shown could be disabled merely
    // for not being connected yet.
    showWide(t);
    EXPECT_FALSE(t.view);
    EXPECT_EQ(t.pageChooser.getIndex(), 0u);
    for (int i = 1; i < 8; ++i) EXPECT_FALSE(t.pages[i]->isVisible()) << i;
    EXPECT_FALSE(enabled(t.actZoomToFit));
    for (QAction* action : {static_cast<QAction*>(&t.menuCoordSys), static_cast<QAction*>(&t.menuLightMode),
                            static_cast<QAction*>(&t.tglOrbitPan)})
        EXPECT_FALSE(enabled(*action));
    for (View3dToolbar::DrawModeToggle* toggle : toggles(t)) EXPECT_FALSE(enabled(*toggle));
    EXPECT_FALSE(t.spinTransparency.isEnabled());
    // The pages can be looked through without a view. Only their contents are disabled.
    EXPECT_TRUE(t.pageChooser.isEnabled());
    for (const auto& [page, widget] : boundWidgets(t)) {
        // Opening the page shows its widgets, which is the moment when they would connect to a
        // property if there were one.
        Q_EMIT t.pageChooser.activated(page);
        EXPECT_FALSE(widget->isEnabled()) << page << " " << widget->metaObject()->className();
    }
    // Commands without a view do nothing.
    t.actHideSelected.trigger();
    t.actToggleVisibility.trigger();
    t.pageLighting.btnGetDir.click();
}

TEST(View3dToolbar, FreshViewDefaults) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    EXPECT_EQ(t.view.get(), &b.view);
    EXPECT_TRUE(enabled(t.actZoomToFit));
    EXPECT_TRUE(t.tglBodies.isChecked());
    for (View3dToolbar::DrawModeToggle* toggle : toggles(t)) {
        EXPECT_TRUE(enabled(*toggle));
        if (toggle != &t.tglBodies) {
            EXPECT_FALSE(toggle->isChecked()) << toggle->text().toStdString();
        }
    }
    EXPECT_EQ(t.menuCoordSys.text(), "Hide Coord. Sys.");
    // Copies of a QIcon share their cache key, so equal keys mean that the menu button shows the
    // icon of that very item.
    EXPECT_EQ(t.menuCoordSys.icon().cacheKey(), t.menuCoordSys.getItem(0)->icon().cacheKey());
    EXPECT_EQ(t.menuLightMode.text(), "Head Light");
    EXPECT_FALSE(t.tglOrbitPan.isChecked());
    EXPECT_EQ(t.spinTransparency.value(), 1);
    b.choosePage(6);
    View3dToolbar::BackgroundPage& p = t.pageBackground;
    // A gradient needs both colours and no folder, so both colour rows are enabled and the sky-box
    // row is not.
    EXPECT_EQ(p.comboClearMode.currentText(), "Gradient");
    for (QWidget* w : {static_cast<QWidget*>(&p.lblColor0), static_cast<QWidget*>(&p.btnColor0),
                       static_cast<QWidget*>(&p.lblColor1), static_cast<QWidget*>(&p.btnColor1)})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(p.lblSkyBoxDir.isEnabled());
    EXPECT_FALSE(p.editSkyBoxDir.isEnabled());
}

TEST(View3dToolbar, EachDrawModeToggleEditsItsBitAlone) {
    Bound b;
    const std::vector<unsigned> bits = {1, 2, 4, 32, 64, 128};
    const std::vector<View3dToolbar::DrawModeToggle*> all = toggles(b.toolbar);
    // Bits that no control of the toolbar owns stay as they are.
    const unsigned others = 256 | 512 | 8;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each round starts from a value without any of the toggles' bits, so a bit left by the
        // round before cannot hide a failure. The set from outside must also uncheck the toggle.
        b.view.drawModes.set(DrawModes(others));
        EXPECT_FALSE(all[i]->isChecked()) << bits[i];
        all[i]->trigger();
        EXPECT_EQ(unsigned(b.view.drawModes.get()), others | bits[i]);
        // Exactly the triggered toggle is checked. A mask that overlapped another one would check
        // two of them.
        for (std::size_t j = 0; j < all.size(); ++j) EXPECT_EQ(all[j]->isChecked(), i == j) << bits[i] << " " << j;
        all[i]->trigger();
        EXPECT_EQ(unsigned(b.view.drawModes.get()), others);
    }
}

TEST(View3dToolbar, DrawModeSequences) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    // The steps of a case build on each other: `modes` is the whole value after this step and all
    // earlier ones, not the change it makes.
    struct Step {
        std::function<void()> act;
        unsigned modes;
    };
    struct Case {
        unsigned start;
        std::vector<Step> steps;
    };
    // In the second case 3 becomes 3 | 24 = 27, then 3 with both bits cleared, then 3 | 8 = 11,
    // and then 27 again. The bodies and tracks bits, 1 and 2, stay throughout.
    const Case cases[] = {
        {1, {{[&] { t.tglTracks.trigger(); }, 3}, {[&] { t.tglBodies.trigger(); }, 2}}},
        {3,
         {{[&] { t.menuCoordSys.getItem(2)->trigger(); }, 27},
          {[&] { t.menuCoordSys.getItem(0)->trigger(); }, 3},
          {[&] { t.menuCoordSys.getItem(1)->trigger(); }, 11},
          {[&] { t.menuCoordSys.getItem(2)->trigger(); }, 27}}},
        // Bit 16 alone is none of the menu's items: choosing one replaces it.
        {16 | 2, {{[&] { t.menuCoordSys.getItem(1)->trigger(); }, 8 | 2}}},
    };
    for (const Case& c : cases) {
        b.view.drawModes.set(DrawModes(c.start));
        for (const Step& step : c.steps) {
            step.act();
            EXPECT_EQ(unsigned(b.view.drawModes.get()), step.modes) << c.start;
        }
    }
}

// Only the value under the mask 24 decides: 0, 8 and 24 are the items 0, 1 and 2. 16 | 1 | 32
// leaves 16, which is no item, while 255 leaves 24 and so selects item 2.
TEST(View3dToolbar, CoordSysMenuShowsTheItemOfBits8And16) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    struct Case {
        unsigned modes;
        int item; // -1: none
    };
    const Case cases[] = {{16, -1}, {16 | 1 | 32, -1}, {0, 0}, {8 | 4, 1}, {24 | 128, 2}, {255, 2}};
    for (const Case& c : cases) {
        b.view.drawModes.set(DrawModes(c.modes));
        if (c.item < 0) {
            EXPECT_TRUE(t.menuCoordSys.text().isEmpty()) << c.modes;
            EXPECT_TRUE(t.menuCoordSys.icon().isNull()) << c.modes;
        } else {
            const QAction* item = t.menuCoordSys.getItem(std::size_t(c.item));
            EXPECT_EQ(t.menuCoordSys.text(), item->text()) << c.modes;
            EXPECT_EQ(t.menuCoordSys.icon().cacheKey(), item->icon().cacheKey()) << c.modes;
        }
        // The menu stays enabled even when no item fits, so that the user can still choose one.
        EXPECT_TRUE(enabled(t.menuCoordSys)) << c.modes;
    }
}

TEST(View3dToolbar, LightModeAndOrbitPan) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    const char* const texts[3] = {"No Lighting", "Global Light (Sun)", "Head Light"};
    // A fresh view starts with mode 2, so in this order every trigger is a real change. The item's
    // index is also the number of the mode.
    for (int i : {1, 0, 2}) {
        t.menuLightMode.getItem(std::size_t(i))->trigger();
        EXPECT_EQ(int(b.view.lightMode.get()), i);
        EXPECT_EQ(t.menuLightMode.text(), texts[i]);
    }
    // The other direction: a mode set on the view has to reach the menu's text as well.
    b.view.lightMode.set(LightMode::Sun);
    EXPECT_EQ(t.menuLightMode.text(), texts[1]);

    t.tglOrbitPan.trigger();
    EXPECT_TRUE(b.view.swapOrbitPan.get());
    // The icon has to follow the state, both when the user toggles it and when the property is set
    // from outside.
    EXPECT_EQ(t.tglOrbitPan.icon().cacheKey(), t.tglOrbitPan.iconChecked().cacheKey());
    b.view.swapOrbitPan.set(false);
    EXPECT_FALSE(t.tglOrbitPan.isChecked());
    EXPECT_EQ(t.tglOrbitPan.icon().cacheKey(), t.tglOrbitPan.iconUnchecked().cacheKey());
}

TEST(View3dToolbar, ClearModesOfferTheirRows) {
    Bound b;
    b.choosePage(6);
    View3dToolbar::BackgroundPage& p = b.toolbar.pageBackground;
    struct Case {
        ClearMode mode;
        bool color0, color1, skyBox;
    };
    // The view starts with Gradient, so already the first entry is a change. The list then passes
    // from Solid through SkyBox to Gradient and back again, so that each row is seen both switched
    // on and switched off.
    const Case cases[] = {{ClearMode::Solid, true, false, false},
                          {ClearMode::SkyBox, false, false, true},
                          {ClearMode::Gradient, true, true, false},
                          {ClearMode::SkyBox, false, false, true},
                          {ClearMode::Solid, true, false, false}};
    const auto check = [&](const Case& c, const char* how) {
        EXPECT_EQ(p.lblColor0.isEnabled(), c.color0) << how << " " << c.mode;
        EXPECT_EQ(p.btnColor0.isEnabled(), c.color0) << how << " " << c.mode;
        EXPECT_EQ(p.btnColor0.isEditable(), c.color0) << how << " " << c.mode;
        EXPECT_EQ(p.lblColor1.isEnabled(), c.color1) << how << " " << c.mode;
        EXPECT_EQ(p.btnColor1.isEnabled(), c.color1) << how << " " << c.mode;
        EXPECT_EQ(p.lblSkyBoxDir.isEnabled(), c.skyBox) << how << " " << c.mode;
        EXPECT_EQ(p.editSkyBoxDir.isEnabled(), c.skyBox) << how << " " << c.mode;
    };
    for (const Case& c : cases) {
        b.view.clearMode.set(c.mode);
        check(c, "set");
        // The index in the combo box is the number of the mode, so the entries must keep the order
        // of the enumeration.
        EXPECT_EQ(p.comboClearMode.getIndex(), std::size_t(c.mode));
    }
    // The user's choice in the combo box writes the mode.
    for (const Case& c : cases) {
        Q_EMIT p.comboClearMode.activated(int(c.mode));
        EXPECT_EQ(b.view.clearMode.get(), c.mode);
        check(c, "chosen");
    }
}

TEST(View3dToolbar, TheSameClearModeAgainChangesNothing) {
    Bound b;
    View3dToolbar::BackgroundPage& p = b.toolbar.pageBackground;
    b.view.clearMode.set(ClearMode::Solid);
    ASSERT_FALSE(p.lblColor1.isEnabled());
    // Left as it is unless the mode really changes.
    p.lblColor1.setEnabled(true);
    p.editSkyBoxDir.setEnabled(true);
    b.view.clearMode.set(ClearMode::Solid);
    EXPECT_TRUE(p.lblColor1.isEnabled());
    EXPECT_TRUE(p.editSkyBoxDir.isEnabled());
    // Now the mode changes. The label would be enabled either way, so it is the folder's edit
    // going back to disabled that shows the rule at work.
    b.view.clearMode.set(ClearMode::Gradient);
    EXPECT_TRUE(p.lblColor1.isEnabled());
    EXPECT_FALSE(p.editSkyBoxDir.isEnabled());
    // Binding applies the rule whatever the mode was before.
    b.toolbar.set(Ko::RefT<View3d>());
    p.lblColor1.setEnabled(false);
    b.toolbar.set(Ko::RefT<Ko::Object>(b.view));
    EXPECT_TRUE(p.lblColor1.isEnabled());
}

// The property is an unsigned char, so a step below 0 that was not stopped would wrap to 255. The
// spin box clamps before it writes: 0 - 1 stays 0, 7 + 3 becomes 8 and 2 + 20 also becomes 8.
TEST(View3dToolbar, TransparencyStaysWithin0To8) {
    Bound b;
    Ko::GUI::SpinBox& spin = b.toolbar.spinTransparency;
    EXPECT_EQ(spin.minimum(), 0);
    EXPECT_EQ(spin.maximum(), 8);
    for (unsigned char v = 0; v <= 8; ++v) {
        // Values set on the view have to show in the spin box over the whole range, both ends
        // included.
        b.view.transparency.set(v);
        EXPECT_EQ(spin.value(), v);
    }
    struct Case {
        unsigned char start;
        int steps;
        unsigned char passes;
    };
    const Case cases[] = {{1, 1, 2}, {7, 3, 8}, {8, 1, 8}, {1, -1, 0}, {0, -1, 0}, {2, 20, 8}};
    for (const Case& c : cases) {
        b.view.transparency.set(c.start);
        spin.stepBy(c.steps);
        EXPECT_EQ(b.view.transparency.get(), c.passes) << int(c.start) << " " << c.steps;
        EXPECT_EQ(spin.value(), c.passes);
    }
}

TEST(View3dToolbar, PagesSwitchOnlyByTheUser) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    // Each choice must hide the page before it. With 0 no page number matches, so all seven have
    // to be hidden.
    for (int i : {3, 0, 1, 2, 3, 4, 5, 6, 7, 0}) {
        b.choosePage(i);
        for (int j = 1; j < 8; ++j) EXPECT_EQ(t.pages[j]->isVisible(), i == j) << i << " " << j;
    }
    b.choosePage(4);
    // Moving the chooser from code is not a choice by the user, so page 4 stays open although the
    // chooser now stands on 2.
    t.pageChooser.setIndex(2);
    EXPECT_TRUE(t.pages[4]->isVisible());
    EXPECT_FALSE(t.pages[2]->isVisible());
    // Rebinding keeps the shown page.
    t.set(Ko::RefT<View3d>());
    t.set(Ko::RefT<Ko::Object>(b.view));
    EXPECT_TRUE(t.pages[4]->isVisible());
}

TEST(View3dToolbar, SlidersAndLineEditsOfOneProperty) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    // The edit and the slider share one property and know nothing of each other here. What is
    // typed reaches the slider through the property, and a move of the slider reaches the edit the
    // same way.
    struct Case {
        int page;
        Ko::PropT<float>* prop;
        View3dToolbar::FloatEdit* edit;
        View3dToolbar::FloatSlider* slider;
        int position; // of the view's default
        const char* typed;
        float value;
        int moved; // the slider's position for `value`
    };
    const Case cases[] = {
        {2, &b.view.speedPanZoom, &t.pageNavSpeed.editSpeed, &t.pageNavSpeed.sliderSpeed, 66, "50", 50, 78},
        {4, &b.view.gripSize, &t.pageHUD.editGripSize, &t.pageHUD.sliderGripSize, 6, "100", 100, 99},
        {4, &b.view.lenAxis, &t.pageHUD.editLenAxis, &t.pageHUD.sliderLenAxis, 2, "505", 505, 50},
    };
    for (const Case& c : cases) {
        // Hidden, the slider still takes the property's value when bound.
        EXPECT_EQ(c.slider->QSlider::value(), c.position) << c.typed;
        b.choosePage(c.page);
        EXPECT_EQ(c.slider->QSlider::value(), c.position) << c.typed;
        typeInto(*c.edit, c.typed);
        // Compared exactly: the typed number must be stored as it is and not be rounded to the
        // nearest position of the slider.
        EXPECT_EQ(c.prop->get(), c.value);
        EXPECT_EQ(c.slider->QSlider::value(), c.moved) << c.typed;
        // Position 0 is the slider's minimum, also on the logarithmic scale. The edit must show it
        // too, compared as floats because the number passes through text.
        c.slider->QSlider::setValue(0);
        EXPECT_FLOAT_EQ(c.prop->get(), c.slider->getValueMin()) << c.typed;
        EXPECT_FLOAT_EQ(c.edit->text().toFloat(), c.slider->getValueMin()) << c.typed;
    }
    EXPECT_TRUE(t.pageNavSpeed.sliderSpeed.isLogarithmic());
    EXPECT_FALSE(t.pageHUD.sliderGripSize.isLogarithmic());
    EXPECT_EQ(t.pageNavSpeed.sliderSpeed.orientation(), Qt::Horizontal);
}

TEST(View3dToolbar, GetDirWritesTheLineOfSightAsIs) {
    Bound b;
    b.choosePage(7);
    using M = Ko::Matrix4x4T<double>;
    struct Case {
        M view;
        Ko::Vector3T<float> dir;
    };
    // The arguments fill the matrix row by row, and the direction is its third column. In the
    // second matrix that is 0, -1, 0, and the translation 5, 6, 7 has no part in it. The last
    // matrix also shows the step from double to float.
    const Case cases[] = {
        {M(), {0, 0, 1}},
        {M(1, 0, 0, 5, 0, 0, -1, 6, 0, 1, 0, 7, 0, 0, 0, 1), {0, -1, 0}},
        // Not normalised: a scaled view gives a longer direction.
        {M(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), {0, 0, 2}},
        {M(1, 0, 0.1, 0, 0, 1, 0.2, 0, 0, 0, 0.3, 0, 0, 0, 0, 1), {0.1f, 0.2f, 0.3f}},
    };
    for (const Case& c : cases) {
        b.view.matView.set(c.view);
        int vetoChecks = 0;
        // sigCanSet is raised before the value is stored, so the handler sees what is about to be
        // written. A count of exactly 1 shows that the button sets the property once, in its
        // regular way, and does not write past the check.
        Ko::Signal::Connection conn =
            b.view.dirLight.sigCanSet.connect([&](const Ko::PropT<Ko::Vector3T<float>>::SigCanSetData& d) {
                ++vetoChecks;
                EXPECT_EQ(d.value, c.dir);
            });
        b.toolbar.pageLighting.btnGetDir.click();
        // The handler refers to the counter of this round, so it has to be disconnected before the
        // round ends.
        conn.disconnect();
        EXPECT_EQ(vetoChecks, 1);
        EXPECT_EQ(b.view.dirLight.get(), c.dir);
    }
    // The direction editor follows: (0, 0, 1) is elevation 0.
    b.view.matView.set(M());
    b.toolbar.pageLighting.btnGetDir.click();
    // The elevation is counted from +z, so the identity's direction needs no tilt at all.
    EXPECT_EQ(b.toolbar.pageLighting.editDir.getElevationEdit().guiLEdit.text(), "0");
}

TEST(View3dToolbar, BindsOnlyASimulationViewAndFollowsTheLastOne) {
    Bound b;
    View3dToolbar& t = b.toolbar;
    // The editor view, a base of the simulation view, is not enough.
    Ko::Tesu::Kest::GUI::View3d editorView{Ko::RefT<Ko::Kest::Exporter>(), Ko::RefT<Ko::Kest::Xml::Importer>()};
    // An object of the wrong type does not leave the former view bound: the toolbar ends up
    // without any view.
    t.set(Ko::RefT<Ko::Object>(editorView));
    EXPECT_FALSE(t.view);
    EXPECT_FALSE(enabled(t.actZoomToFit));
    EXPECT_FALSE(enabled(t.tglBodies));
    // The editor view has draw modes of its own. Changing them must not reach the simulation view,
    // which keeps its default of 1.
    editorView.drawModes.set(DrawModes(0));
    EXPECT_EQ(unsigned(b.view.drawModes.get()), 1u);

    // Declared after the fixture, so it is destroyed while the toolbar is still bound to it. The
    // end of this test therefore depends on the toolbar letting go of a view that is deleted.
    View3d other;
    other.drawModes.set(DrawModes(2));
    t.set(Ko::RefT<Ko::Object>(b.view));
    t.set(Ko::RefT<Ko::Object>(other));
    EXPECT_EQ(t.view.get(), &other);
    EXPECT_FALSE(t.tglBodies.isChecked());
    EXPECT_TRUE(t.tglTracks.isChecked());
    b.view.drawModes.set(DrawModes(1));
    EXPECT_TRUE(t.tglTracks.isChecked()) << "the former view is not watched";
    t.tglJoints.trigger();
    // 2 | 4 is 6: the toggle worked on the modes of the new view, and the former one keeps its 1.
    EXPECT_EQ(unsigned(other.drawModes.get()), 6u);
    EXPECT_EQ(unsigned(b.view.drawModes.get()), 1u);
    b.view.clearMode.set(ClearMode::SkyBox);
    // The bound view is on Gradient, which enables this label. SkyBox on the former view would
    // have disabled it.
    EXPECT_TRUE(t.pageBackground.lblColor1.isEnabled()) << "the former view's clear mode is not watched";
}

TEST(View3dToolbar, DeletingTheViewLeavesItUnbound) {
    Init init;
    View3dToolbar t;
    showWide(t);
    // A widget first and a Ko::Class second: resident, deleted as a widget.
    auto* view = new View3d();
    t.set(Ko::RefT<Ko::Object>(*view));
    // One page shown (its widgets connected), the others bound while hidden.
    Q_EMIT t.pageChooser.activated(2);
    ASSERT_TRUE(t.pageNavSpeed.editSpeed.isEnabled());
    // Nothing unbinds the toolbar beforehand. It has to notice the deletion and clear its
    // reference and its controls by itself.
    delete view;
    EXPECT_FALSE(t.view);
    EXPECT_FALSE(enabled(t.actZoomToFit));
    for (View3dToolbar::DrawModeToggle* toggle : toggles(t)) EXPECT_FALSE(enabled(*toggle));
    EXPECT_FALSE(enabled(t.menuCoordSys));
    EXPECT_TRUE(t.menuCoordSys.text().isEmpty());
    EXPECT_FALSE(enabled(t.menuLightMode));
    EXPECT_FALSE(enabled(t.tglOrbitPan));
    EXPECT_FALSE(t.spinTransparency.isEnabled());
    // Nothing reaches the deleted view.
    t.actZoomToFit.trigger();
    // Each command is called once more after the deletion. One that still held the old pointer
    // would now use freed memory.
    t.actHideSelected.trigger();
    t.actToggleVisibility.trigger();
    for (View3dToolbar::DrawModeToggle* toggle : toggles(t)) toggle->trigger();
    t.pageLighting.btnGetDir.click();
    // confirm() is called directly, so the edit's handler runs even though its row is disabled.
    t.pageBackground.editSkyBoxDir.confirm();
    for (const auto& [page, widget] : boundWidgets(t)) {
        // A widget that is shown only now must not connect to the property it was given while
        // hidden, because that property went with the view.
        Q_EMIT t.pageChooser.activated(page);
        EXPECT_FALSE(widget->isEnabled()) << page << " " << widget->metaObject()->className();
    }
    EXPECT_TRUE(t.pageNavSpeed.editSpeed.text().isEmpty());
    EXPECT_TRUE(t.pageLighting.editDir.getAzimuthEdit().guiLEdit.text().isEmpty());

    // A new view binds again.
    View3d next;
    t.set(Ko::RefT<Ko::Object>(next));
    for (const auto& [page, widget] : boundWidgets(t)) {
        Q_EMIT t.pageChooser.activated(page);
        // btnColor1 is the exception because it depends on the clear mode as well: being bound
        // enables it only for Gradient.
        if (widget != &t.pageBackground.btnColor1 || next.clearMode.get() == ClearMode::Gradient) {
            EXPECT_TRUE(widget->isEnabled()) << page << " " << widget->metaObject()->className();
        }
    }
}

TEST(View3dToolbar, SkyBoxFaceIsTheFirstLoadableFileOfItsName) {
    Init init;
    // The importers have to be registered before the first load, or no file would be recognised as
    // an image.
    PlyTest::initImageImporters();
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), cyan(0, 255, 255);
    // A file without colour holds `bytes`.
    struct File {
        std::string name;
        std::optional<QColor> color;
        const char* bytes = "";
    };
    // The start is a proper PNG signature, so the content is taken for a PNG, but its data ends at
    // once. Such a file counts as an error, unlike one whose content no importer knows.
    const char* const broken = "\x89PNG\r\n\x1a\n truncated";
    struct Case {
        std::vector<File> files;
        const char* face;
        std::optional<QColor> expected;
        std::size_t errors;
    };
    // A file fits when its name begins with the face's, in the same case: "background.png" serves
    // "back", but "Top.png", "to.png" and "xtop.png" do not serve "top". Of several, "top.png"
    // comes before "topaz.jpg". A file that cannot be loaded is passed over, so "front2.png" is
    // used after the broken "front.png", which leaves one error.
    const Case cases[] = {
        {{{"top.png", red}, {"topaz.jpg", green}}, "top", red, 0},
        {{{"topaz.jpg", green}}, "top", green, 0},
        {{{"background.png", blue}}, "back", blue, 0},
        {{{"Top.png", red}, {"to.png", red}, {"xtop.png", red}}, "top", std::nullopt, 0},
        {{{"front.png", std::nullopt, broken}, {"front2.png", cyan}}, "front", cyan, 1},
        {{{"right.png", std::nullopt, broken}}, "right", std::nullopt, 1},
        // The importers go by the content, not the name.
        {{{"left.png", std::nullopt, "no image"}, {"leftz.png", blue}}, "left", blue, 0},
        {{{"bottom.dat", red}, {"bottomz.png", blue}}, "bottom", red, 0},
        {{}, "bottom", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that a file of an earlier case cannot be picked up by a
        // later one.
        ScratchDir dir;
        for (const File& f : c.files)
            ASSERT_TRUE(f.color ? PlyTest::writeFace(dir / f.name, *f.color) : KoTest::writeFile(dir / f.name, f.bytes))
                << f.name;
        KoTest::Sink sink;
        const Ko::RefT<Ko::Image::Object> image =
            View3dToolbar::loadSkyBoxFace(dir.path(), c.face, sink.errors, sink.progress);
        // Checked before the result, since a face can be found and still leave an error behind, as
        // "front" does.
        EXPECT_EQ(sink.reported.size(), c.errors) << c.face;
        if (!c.expected) {
            EXPECT_FALSE(image) << c.face;
            // No image is the expected result here, and nothing is left to inspect.
            continue;
        }
        ASSERT_TRUE(image) << c.face;
        EXPECT_EQ(image->getWidth(), 4u);
        EXPECT_EQ(image->getHeight(), 4u);
        EXPECT_EQ(image->getScanlineOrder(), Ko::Image::ScanlineOrder::TopDown);
        EXPECT_EQ(image->getRowAlignment(), 4u);
        // Fatal, because three bytes of the first pixel are read below.
        ASSERT_GE(int(image->getType()), 3);
        const std::uint8_t* pixel = image->getData();
        // The tolerance leaves room for JPEG, which does not keep colours exactly.
        EXPECT_NEAR(pixel[0], c.expected->red(), 8) << c.face;
        EXPECT_NEAR(pixel[1], c.expected->green(), 8) << c.face;
        EXPECT_NEAR(pixel[2], c.expected->blue(), 8) << c.face;
    }
}

TEST(View3dToolbar, SkyBoxWithoutFolderListsNothing) {
    Init init;
    PlyTest::initImageImporters();
    ScratchDir dir;
    ASSERT_TRUE(PlyTest::writeFace(dir / "top.png", Qt::red));
    const std::filesystem::path before = std::filesystem::current_path();
    // The current directory is made the one that holds top.png. An empty folder name taken for the
    // current directory would then find the file.
    std::filesystem::current_path(dir.path());
    KoTest::Sink sink;
    // An empty folder is not the current directory.
    const bool found = bool(View3dToolbar::loadSkyBoxFace("", "top", sink.errors, sink.progress));
    // The same file asked for through "." must be found. Without this check the empty folder could
    // give nothing merely because the file does not load.
    const bool inHere = bool(View3dToolbar::loadSkyBoxFace(".", "top", sink.errors, sink.progress));
    // Restored before the results are checked and before the scratch folder is removed, so that
    // later tests do not run in a directory that is gone.
    std::filesystem::current_path(before);
    EXPECT_FALSE(found);
    EXPECT_TRUE(inHere);
}
