// The select-and-place tool on a shown editor view: what it does to the
// view's grid, and what it draws.
#include "support/FrameModel.h"
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koKestGUI/ObjectMimeData.h>
#include <koTest/DragSteps.h>
#include <koTest/QtApp.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/SelectAndPlace.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct SelectAndPlaceAccess {
    // A null view unbinds the tool; the fixture's destructor does this while its view still
    // exists.
    static void bind(SelectAndPlace& t, View3d* v) { t.setView3d(v); }
    // A writable reference, so a test can force a state without playing the events that lead to
    // it. As the tests see it: 0 idle, 1 pressed off the grips or own drag not over the view, 2
    // own drag over the view, 3 drag from elsewhere, 4 centre grip pressed, 5 centre grip dragged,
    // 6 ring grip held.
    static int& state(SelectAndPlace& t) { return t.state; }
    // A live reference: the box changes with each selection and each drag of entries. A test that
    // compares before and after must store a copy.
    static const BBoxT<double>& box(const SelectAndPlace& t) { return t.box; }
    static const Vector3T<double>& rotGripPos(const SelectAndPlace& t) { return t.rotGripPos; }
    static const Matrix4x4T<double>& baseMat(const SelectAndPlace& t) { return t.baseMat; }
    static const Matrix4x4T<double>& placeMat(const SelectAndPlace& t) { return t.placeMat; }
    static void updateGridType(SelectAndPlace& t) { t.updateGridType(); }
    static void initPlace(SelectAndPlace& t, const Matrix4x4T<double>& grab) { t.initPlace(grab); }
    static bool isectGrid(SelectAndPlace& t, MouseContext& ctx, Matrix4x4T<double>& place, Matrix4x4T<double>& local) {
        return t.isectGrid(ctx, place, local);
    }
    static void updateGrid(SelectAndPlace& t, MouseContext& ctx) { t.updateGrid(ctx); }
    static bool press(SelectAndPlace& t, View3d& v, QMouseEvent& e, MouseContext& ctx) {
        return t.onMouseButtonPress(v, e, ctx);
    }
    static bool move(SelectAndPlace& t, View3d& v, QMouseEvent& e, MouseContext& ctx) {
        return t.onMouseMove(v, e, ctx);
    }
    static bool release(SelectAndPlace& t, View3d& v, QMouseEvent& e, MouseContext& ctx) {
        return t.onMouseButtonRelease(v, e, ctx);
    }
    // Holds null while no menu is open, so tests use it both as a check and to reach the open
    // menu.
    static RefT<PickMenu>& pickMenu(SelectAndPlace& t) { return t.pickMenu; }
    // Opens the menu for one object without a press, so the selection and the picking under the
    // cursor play no part. The view has to be stored along with the menu, as the tool keeps the
    // two as separate members.
    static void openMenu(SelectAndPlace& t, View3d& v, const RefT<Kest::DataClass>& o, const QPoint& p) {
        t.pickMenu = t.makePickMenu(v, o, p);
        t.pickMenuView = &v;
    }
    static Matrix4x4T<double>& rotCenter(SelectAndPlace& t) { return t.rotCenter; }
    static QTimer& scrollTimer(SelectAndPlace& t) { return t.pickMenuScroll; }
    static bool dragEnter(SelectAndPlace& t, View3d& v, QDragEnterEvent& e, MouseContext& ctx) {
        return t.onDragEnter(v, e, ctx);
    }
    static bool dragMove(SelectAndPlace& t, View3d& v, QDragMoveEvent& e, MouseContext& ctx) {
        return t.onDragMove(v, e, ctx);
    }
    static bool dragLeave(SelectAndPlace& t, View3d& v, QDragLeaveEvent& e) { return t.onDragLeave(v, e); }
    static bool drop(SelectAndPlace& t, View3d& v, QDropEvent& e, MouseContext& ctx) { return t.onDrop(v, e, ctx); }
    static bool previewEmpty(const SelectAndPlace& t) { return t.dragPreview.isEmpty(); }
    static const SelectAndPlace::CSSet& previewCSes(const SelectAndPlace& t) { return t.dragPreview.coordSystems; }
    // Objects that are moved and objects that are copied sit in separate lists; zero here means
    // that neither list holds anything after a drag.
    static std::size_t dragged(const SelectAndPlace& t) { return t.dragObjs.size() + t.dragCopies.size(); }
    // The first of the pair tells whether the ray hit something to place on, the second is the
    // class that was hit, null when the hit is on the plain grid. On a miss the placement passed
    // in stays as it was.
    static std::pair<bool, RefT<Kest::Class>> pickPlace(SelectAndPlace& t, MouseContext& ctx, Matrix4x4T<double>& place,
                                                        Matrix4x4T<double>& local) {
        return t.pickPlace(ctx, place, local, false);
    }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::SelectAndPlaceAccess;
using Ko::RefT;
using KoTesuKestGUITest::addFrame;
using KoTesuKestGUITest::makeBody;
using KoTesuKestGUITest::makeSquareProto;
using KoTesuKestGUITest::ptr;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

/// The test view with a clock the test moves.
class ClockView : public KoTesuKestGUITest::TestView {
public:
    // Time stands still until a test adds to it, which makes time-driven behaviour such as the
    // menu scroll exact and repeatable.
    Ko::Time now{100.0};

protected:
    Ko::Time getNow() const override { return now; }
};

// The common stage: a shown 200 x 100 view with one body in its scene and the tool focused in the
// view's input manager. Mouse handlers are called directly through the access struct, so a test
// sees their return values and exceptions before the view can deal with them.
struct PlaceTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    RefT<Kest::BodyProto> proto = makeSquareProto();
    // The offset puts the middle of the square on the world origin, which the camera looks
    // straight at. Pixel (100, 50) is therefore over the body's middle. The reference held here
    // keeps the body alive, since the scene stores PtrT, which does not.
    RefT<Kest::Body> body = makeBody(*proto, M::makeTranslation({-0.5, -0.5, 0}));
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    RefT<KGUI::SelectAndPlace> tool{new KGUI::SelectAndPlace()};
    ClockView view; // goes first, releasing the tool's GL objects

    PlaceTest() {
        view.resize(200, 100);
        view.matCam.set(M::makeTranslation({0, 0, 10})); // looking down at the plane z = 0
        view.lockGridNormal.set(true);
        view.setInputManager(manager);
        view.scene.set({Ko::PtrT<Kest::DataClass>(body)});
        // Without the focus the key presses that some tests send through the manager would not
        // reach the tool.
        manager->focus(*tool);
        view.show();
        // Painting and grabbing need a window that is really on the screen, so the tests wait for
        // it here, before the tool is bound.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        Access::bind(*tool, &view);
    }
    // Runs before any member is destroyed, so the tool lets go of the view while both are still
    // whole.
    ~PlaceTest() override { Access::bind(*tool, nullptr); }

    // Setting the same selection again still counts as a change: the tool works out its box and
    // grips anew, which the first test relies on.
    void select() { view.setSelection(RefT<Kest::DataClass>(body)); }

    // Builds the event and a pick context for the same pixel, then calls the matching handler of
    // the tool. The modifiers given here travel in the event only; tests of grid picking set
    // `view.modifiers` instead.
    bool mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Follows Qt's rule for button states: a release no longer lists the button that went up,
        // while press and move list it as held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // A move has no causing button, so `button()` is NoButton there; the held button shows in
        // `buttons()` alone.
        QMouseEvent e(type, pos, type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        KGUI::MouseContext ctx = view.makeMouseContext(pos);
        switch (type) {
            case QEvent::MouseButtonPress: return Access::press(*tool, view, e, ctx);
            case QEvent::MouseMove: return Access::move(*tool, view, e, ctx);
            default: return Access::release(*tool, view, e, ctx);
        }
    }
    bool press(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
    }
    bool moveTo(const QPoint& pos) { return mouse(QEvent::MouseMove, pos); }
    bool release(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, modifiers);
    }
    // Keeps the order of the view's selection, so a comparison with a vector also checks that a
    // new object was appended at the end.
    std::vector<const Ko::Tesu::Kest::DataClass*> selection() {
        std::vector<const Ko::Tesu::Kest::DataClass*> out;
        for (const auto& entry : view.getSelection()) out.push_back(entry.first.get());
        return out;
    }
    /// The open menu laid out by one paint of the overlay.
    QRect layOutMenuItem() {
        // The items get their rectangles while the overlay is painted, so a rectangle read before
        // this grab would be out of date.
        view.grabFramebuffer();
        const RefT<KGUI::PickMenu>& menu = Access::pickMenu(*tool);
        // Gives a null rectangle when no menu is open or it has no items; callers check this with
        // `isValid()`.
        return menu && !menu->getItems().empty() ? menu->getItems().front()->getRect() : QRect();
    }
    /// A context whose pick segment runs straight down through (x, y).
    KGUI::MouseContext down(double x, double y) {
        KGUI::MouseContext ctx = view.makeMouseContext(QPoint(0, 0));
        // Replaces the ray of pixel (0, 0), so a test can name exact grid coordinates and needs no
        // camera arithmetic. The segment crosses z = 0 at its middle and meets nothing parallel to
        // it.
        ctx.seg = Ko::Segment3T<double>({x, y, 1}, {x, y, -1});
        return ctx;
    }
};

TEST_F(PlaceTest, ASelectionChangeResetsTheGridAndPlacesTheRingGrip) {
    ASSERT_TRUE(view.getGrid());
    // Values away from the defaults, so that the checks below can tell a reset from a grid that
    // was never touched. The normal is set too, but it survives the selection change and decides
    // where the grip goes.
    view.setGridOrig(M::makeTranslation({1, 2, 3}));
    view.setGridPivot(V(1, 1, 1));
    view.getGrid()->setNormal(Ko::AxisX);
    select();
    EXPECT_EQ(view.getGridOrig(), M());
    EXPECT_EQ(view.getGridPivot(), V());
    // This reference stays tied to the tool's box, so the second half reads the box of the second
    // selection through it.
    const Ko::BBoxT<double>& box = Access::box(*tool);
    ASSERT_TRUE(box.valid);
    const V size = box.getSize();
    // The grip sits half the largest extent from the box centre. For a square of side 1 that is
    // 0.5, whichever axis it is moved along.
    const double s = std::max({size.x, size.y, size.z});
    const V grip = Access::rotGripPos(*tool) - box.getCenter();
    EXPECT_NEAR(grip.y, s / 2, 1e-6) << "grid normal x: along y";
    EXPECT_NEAR(grip.x, 0, 1e-12);

    view.getGrid()->setNormal(Ko::AxisY);
    // Changing the normal alone does not move the grip; the position is worked out when the
    // selection is set.
    select(); // the same box: only the new grid axes move the grip
    const V along = Access::rotGripPos(*tool) - box.getCenter();
    EXPECT_NEAR(along.x, s / 2, 1e-6) << "grid normal y: along x";
    EXPECT_NEAR(along.y, 0, 1e-12);
}

TEST_F(PlaceTest, GridTypeFollowsStateAndModes) {
    using G = KGL::Grid::Type;
    struct Case {
        int state;
        bool place, rotate;
        G type;
    };
    // Each row forces a state and the two switches. States 2 and 3 get the Cartesian grid only
    // with place on, state 4 has it with rotate on, state 6 needs rotate for the polar grid, and
    // 0, 1 and 5 show no grid even though their switches are on.
    const Case cases[] = {
        {0, true, true, G::TypeNone},  {1, true, true, G::TypeNone},  {2, true, false, G::TypeCart},
        {3, false, true, G::TypeNone}, {4, false, true, G::TypeCart}, {5, true, false, G::TypeNone},
        {6, true, true, G::TypePolar}, {6, true, false, G::TypeNone},
    };
    for (const Case& c : cases) {
        Access::state(*tool) = c.state;
        tool->place.set(c.place);
        tool->rotate.set(c.rotate);
        // Writing the state variable triggers nothing by itself, so the update has to be called
        // after all three values are in place.
        Access::updateGridType(*tool);
        EXPECT_EQ(view.getGridType(), c.type) << "state " << c.state << " place " << c.place << " rotate " << c.rotate;
    }
}

TEST_F(PlaceTest, APlacementStartsTheGridAtTheGrabFrame) {
    select();
    const M grab = M::makeTranslation({0.25, 0.5, 0});
    // The grab frame becomes both the base of the later movement and the origin of the grid, so
    // grid coordinates start at zero there and the pivot is reset.
    Access::initPlace(*tool, grab);
    EXPECT_EQ(Access::baseMat(*tool), grab);
    EXPECT_EQ(view.getGridOrig(), grab);
    EXPECT_EQ(view.getGridPivot(), V());
    const Ko::BBoxT<double>& box = Access::box(*tool);
    // The grid's box is the tool's box moved by the inverse of the grab frame. A box from -0.5 to
    // 0.5 in x becomes -0.75 to 0.25 for a grab at x = 0.25.
    EXPECT_EQ(view.getGridBox().min, box.min - V(0.25, 0.5, 0)) << "the box in grid coordinates";
    EXPECT_EQ(view.getGridBox().max, box.max - V(0.25, 0.5, 0));
}

TEST_F(PlaceTest, ShiftKeepsTheDominantAxisAndCtrlInvertsSnapping) {
    // With a step of 0.1, 0.33 and 0.27 both round to 0.3, and 0.52 rounds to 0.5.
    view.dGrid.set(0.1F);
    view.snapGrid.set(true);
    struct Case {
        double x, y;
        Qt::KeyboardModifiers modifiers;
        V expected;
    };
    // The third row fixes the order of the two steps. Snapping comes first and gives (0.3, 0.3), a
    // tie that y wins; choosing the axis from the raw (0.33, 0.27) would have kept x. In the last
    // row Ctrl turns snapping off, so 0.41 passes through unrounded while Shift still clears the
    // smaller x.
    const Case cases[] = {
        {0.33, 0.27, Qt::NoModifier, {0.3, 0.3, 0}},
        {0.33, 0.27, Qt::ControlModifier, {0.33, 0.27, 0}},
        {0.33, 0.27, Qt::ShiftModifier, {0, 0.3, 0}}, // |x| = |y|: the later axis
        {0.52, -0.21, Qt::ShiftModifier, {0.5, 0, 0}},
        {-0.12, 0.41, Qt::ShiftModifier | Qt::ControlModifier, {0, 0.41, 0}},
    };
    for (const Case& c : cases) {
        // The grid picking takes the modifiers from the view, so they must be set before the
        // context is made.
        view.modifiers = c.modifiers;
        M place, local;
        KGUI::MouseContext ctx = down(c.x, c.y);
        ASSERT_TRUE(Access::isectGrid(*tool, ctx, place, local));
        const V p = local.getTranslation();
        // Multiples of the single-precision step.
        EXPECT_NEAR(p.x, c.expected.x, 1e-7) << c.x << " " << c.y << " " << c.modifiers;
        EXPECT_NEAR(p.y, c.expected.y, 1e-7) << c.x << " " << c.y << " " << c.modifiers;
        EXPECT_NEAR(p.z, c.expected.z, 1e-7);
        // `local` is in grid coordinates and `place` in the world; this relation has to hold after
        // snapping and the axis lock as well.
        EXPECT_EQ(place, view.getGridOrig() * local);
    }
}

// For results that went through a pick ray or a chain of matrices, where the last digits are
// rounding. Values that are merely handed on are compared exactly in these tests.
void expectNear(const V& a, const V& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
}

TEST_F(PlaceTest, ThePlacementOnTheGridMovesThePivot) {
    select();
    Access::initPlace(*tool, M::makeTranslation({1, 1, 0}));
    // Stands in for a drag from elsewhere that is over the view. With place on, this state
    // switches on the Cartesian grid that `pickPlace` then falls back to.
    Access::state(*tool) = 3;
    Access::updateGridType(*tool);
    ASSERT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    M place, local;
    KGUI::MouseContext ctx = down(2.0, 3.0);
    // The ray comes down at (2, 3) and the grid starts at (1, 1), so the grid coordinates are (1,
    // 2) and the world position is (2, 3) again.
    const auto hit = Access::pickPlace(*tool, ctx, place, local);
    EXPECT_TRUE(hit.first);
    EXPECT_FALSE(hit.second);
    expectNear(local.getTranslation(), V(1, 2, 0));
    expectNear(place.getTranslation(), V(2, 3, 0));
    // The pivot is kept in grid coordinates, so it equals `local` and not `place`.
    EXPECT_EQ(view.getGridPivot(), local.getTranslation());

    ctx = down(2.0, 3.0);
    ctx.seg = Ko::Segment3T<double>({2, 3, 1}, {3, 3, 1}); // parallel to the plane
    // Reset to a known value, so that the check below can see any write made on the miss.
    place = M();
    EXPECT_FALSE(Access::pickPlace(*tool, ctx, place, local).first);
    EXPECT_EQ(place, M()) << "a miss leaves the placement";
}

TEST_F(PlaceTest, TheGridFollowsTheBodyUnderTheCursorWhenAligned) {
    // Lifted and turned, so that the body's frame differs from the default grid in both position
    // and orientation.
    const M turned = M::makeTranslation({0, 0, 0.5}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(30));
    body->mat.set(16, turned.m);
    // The body's coordinate system is drawn along with the body itself, so there is a frame under
    // the cursor for the grid to take over.
    view.drawModes.set(KGUI::View3d::DrawModes(KGUI::View3d::DrawModeBodies | KGUI::View3d::DrawModeCSAllBodies));
    view.grabFramebuffer();
    const QPoint centre(100, 50); // over the body's origin
    KGUI::MouseContext ctx = view.makeMouseContext(centre);
    Access::updateGrid(*tool, ctx);
    EXPECT_EQ(view.getGridOrig(), M()) << "alignGrid off, no Shift: the grid stays";
    tool->alignGrid.set(true);
    ctx = view.makeMouseContext(centre);
    Access::updateGrid(*tool, ctx);
    EXPECT_EQ(view.getGridOrig(), turned);
    EXPECT_EQ(view.getGridPivot(), V());
    // Back to the default, so the next check cannot pass on the alignment left by the previous
    // one.
    view.setGridOrig(M());
    tool->alignGrid.set(false);
    view.modifiers = Qt::ShiftModifier;
    ctx = view.makeMouseContext(centre);
    Access::updateGrid(*tool, ctx);
    EXPECT_EQ(view.getGridOrig(), turned) << "Shift aligns as well";
    view.setGridOrig(M());
    ctx = view.makeMouseContext(QPoint(5, 5));
    Access::updateGrid(*tool, ctx);
    EXPECT_EQ(view.getGridOrig(), M()) << "nothing under the cursor";
}

// Counts pixels close to pure yellow. The loose limits let blended edge pixels count while white,
// with its high blue, and grey stay out.
int countYellow(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() < 60) ++n;
        }
    return n;
}

TEST_F(PlaceTest, TheFootprintAndRingAreDrawnOnlyWhenSwitchedOn) {
    select();
    // The tests compare only against zero, since the exact number of pixels depends on the
    // renderer.
    const int both = countYellow(view.grabFramebuffer());
    EXPECT_GT(both, 0);
    tool->place.set(false);
    tool->rotate.set(false);
    view.update();
    EXPECT_EQ(countYellow(view.grabFramebuffer()), 0) << "no square, ring or ring grip";
    tool->place.set(true);
    view.update();
    EXPECT_GT(countYellow(view.grabFramebuffer()), 0) << "the square alone";
}

// ---- mouse -------------------------------------------------------------------

const QPoint centre(100, 50); // over the body

TEST_F(PlaceTest, OtherButtonsAreNotTaken) {
    select();
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        // A return value of false tells the caller that the tool did not take the event, so other
        // handling of these buttons stays possible.
        EXPECT_FALSE(mouse(QEvent::MouseButtonPress, centre, b));
        EXPECT_FALSE(mouse(QEvent::MouseButtonRelease, centre, b));
        EXPECT_EQ(Access::state(*tool), 0);
        EXPECT_EQ(selection().size(), 1u);
        EXPECT_FALSE(Access::pickMenu(*tool));
    }
}

TEST_F(PlaceTest, AClickOnEmptySpaceClearsTheSelectionUnlessCtrl) {
    const QPoint empty(5, 5);
    select();
    // The press alone leaves the selection as it is; the decision falls at the release, which is
    // why both events carry the modifier.
    EXPECT_TRUE(press(empty, Qt::ControlModifier));
    EXPECT_EQ(Access::state(*tool), 1);
    EXPECT_TRUE(release(empty, Qt::ControlModifier));
    EXPECT_EQ(selection().size(), 1u);
    EXPECT_TRUE(press(empty));
    EXPECT_TRUE(release(empty));
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(Access::state(*tool), 0);
}

TEST_F(PlaceTest, AClickOnAnUnselectedObjectOffersItAlone) {
    // A point far from the body, so that z = 0 afterwards proves the press has moved the orbit
    // centre.
    view.centerOrbit.set(V(7, 7, 7));
    EXPECT_TRUE(press(centre));
    ASSERT_TRUE(Access::pickMenu(*tool));
    // One item for the one body under the cursor, and the same body is highlighted while the menu
    // is open.
    EXPECT_EQ(Access::pickMenu(*tool)->getItems().size(), 1u);
    EXPECT_EQ(view.getHighlight().size(), 1u);
    EXPECT_NEAR(view.centerOrbit.get().z, 0.0, 1e-6) << "the hit point on the body";
    const QRect item = layOutMenuItem();
    ASSERT_TRUE(item.isValid());
    // Press, drag to the item and release form one gesture: the object is selected by letting go
    // over its item, not by a second click.
    EXPECT_TRUE(release(item.center()));
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()}));
    EXPECT_FALSE(Access::pickMenu(*tool)) << "the menu lives until the release";
    EXPECT_TRUE(view.getHighlight().empty());
}

TEST_F(PlaceTest, CtrlOnAMenuItemTogglesItsObject) {
    RefT<Kest::Body> other = makeBody(*proto, M::makeTranslation({5, 5, 0}));
    view.scene.replace(1, 0, {Ko::PtrT<Kest::DataClass>(other)});
    // Starts from a selection without the body, so that the effect of Ctrl on the rest of the
    // selection shows.
    view.setSelection(RefT<Kest::DataClass>(other));
    // A release closes the menu, so each step needs a new one, laid out again before its rectangle
    // can be used.
    const auto openMenuOnBody = [&] {
        Access::openMenu(*tool, view, RefT<Kest::DataClass>(body), centre);
        return layOutMenuItem();
    };
    QRect item = openMenuOnBody();
    EXPECT_TRUE(release(item.center(), Qt::ControlModifier));
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{other.get(), body.get()})) << "appended";
    item = openMenuOnBody();
    EXPECT_TRUE(release(item.center(), Qt::ControlModifier));
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{other.get()})) << "removed";
    item = openMenuOnBody();
    // A point outside the items. The same release is repeated below without Ctrl, where it empties
    // the selection.
    EXPECT_TRUE(release(QPoint(2, 2), Qt::ControlModifier));
    EXPECT_EQ(selection().size(), 1u) << "off the items with Ctrl: kept";
    EXPECT_FALSE(Access::pickMenu(*tool));
    item = openMenuOnBody();
    EXPECT_TRUE(release(QPoint(2, 2)));
    EXPECT_TRUE(selection().empty()) << "off the items: cleared";
}

TEST_F(PlaceTest, TheCentreGripMovesOnlyTheManipulator) {
    select();
    const M centreBefore = Access::rotCenter(*tool);
    const M bodyBefore = Ko::Tesu::Kest::getMat(body->mat);
    // The centre grip lies over the selected body itself, so this press also shows that a grip is
    // tried before the objects.
    const QPoint grip = centre; // the box centre lies on the view's axis
    EXPECT_TRUE(press(grip));
    EXPECT_EQ(Access::state(*tool), 4);
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    // One pixel counts as a click with a shaky hand: the press stays pending and the release gives
    // up the grid without moving anything.
    EXPECT_TRUE(moveTo(grip + QPoint(1, 0)));
    EXPECT_EQ(Access::state(*tool), 4) << "less than the start-drag distance";
    EXPECT_TRUE(release(grip + QPoint(1, 0)));
    EXPECT_EQ(Access::rotCenter(*tool), centreBefore);
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);

    EXPECT_TRUE(press(grip));
    // Derived from the platform's own distance, so the move counts as a drag whatever that setting
    // is.
    const QPoint far = grip + QPoint(QApplication::startDragDistance() + 30, 0);
    EXPECT_TRUE(moveTo(far));
    EXPECT_EQ(Access::state(*tool), 5);
    EXPECT_TRUE(release(far));
    // Compared with a clear margin and only in x, because the exact landing point depends on the
    // camera and on snapping.
    EXPECT_GT(Access::rotCenter(*tool).getTranslation().x, centreBefore.getTranslation().x + 0.1);
    EXPECT_EQ(Ko::Tesu::Kest::getMat(body->mat), bodyBefore) << "the objects stay";
    EXPECT_EQ(Access::state(*tool), 0);
}

TEST_F(PlaceTest, TheRingGripRotatesOnRelease) {
    select();
    // The pixel of the ring grip on the middle row.
    QPoint ring(-1, -1);
    // Looks to the right of the centre for the first pixel that hits the ring grip but not the
    // centre grip. The two areas can overlap, and a press in the overlap would not reliably take
    // the ring grip.
    for (int x = 100; x < 200 && ring.x() < 0; ++x) {
        KGUI::MouseContext ctx = view.makeMouseContext(QPoint(x, 50));
        // Copied before either pick, so that nothing one pick leaves in its context can affect the
        // other.
        KGUI::MouseContext centreCtx = ctx;
        if (view.pickGrip(ctx, Access::rotGripPos(*tool)) &&
            !view.pickGrip(centreCtx, Access::rotCenter(*tool).getTranslation()))
            ring = QPoint(x, 50);
    }
    ASSERT_GE(ring.x(), 0);
    const M bodyBefore = Ko::Tesu::Kest::getMat(body->mat);
    int writes = 0;
    // Counts writes to the body's matrix, which tells a preview from a real change and one write
    // from several that happen to cancel out.
    auto connection = body->mat.sigReplace.connect([&writes](const auto&) { ++writes; });
    EXPECT_TRUE(press(ring));
    EXPECT_EQ(Access::state(*tool), 6);
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypePolar);
    // The grip starts to the right of the centre on the same row, and this pixel lies 45 above the
    // centre in the same column, so the turn is a quarter circle.
    const QPoint turned(100, 5); // straight up from the centre: 90 degrees
    EXPECT_TRUE(moveTo(turned));
    EXPECT_EQ(writes, 0) << "only a preview before the release";
    const M preview = view.matHL2.get();
    EXPECT_NE(preview, M());
    EXPECT_TRUE(release(turned));
    EXPECT_EQ(writes, 1);
    // The preview is a world transformation applied in front of the old matrix; the release must
    // write exactly what was shown and then clear the preview.
    EXPECT_TRUE(Ko::Tesu::Kest::getMat(body->mat).isEqual(preview * bodyBefore, 1e-9));
    EXPECT_EQ(view.matHL2.get(), M());
    connection.disconnect();
}

TEST_F(PlaceTest, WithRotateOffAPressOnTheSelectionDragsIt) {
    select();
    tool->rotate.set(false);
    EXPECT_TRUE(press(centre));
    // With rotate off the grips are not offered, so a press at the very middle of the box reaches
    // the selected body and starts a drag.
    EXPECT_EQ(Access::state(*tool), 0) << "no grip; the drag ran (no button held: at once) and ended";
    EXPECT_EQ(Access::dragged(*tool), 0u) << "the drag's lists are let go";
    EXPECT_FALSE(Access::pickMenu(*tool));
    EXPECT_TRUE(release(centre));
    EXPECT_EQ(selection().size(), 1u);
}

/// Where the ray under a pixel meets the plane z = 0.
V onPlane(KoTesuKestGUITest::TestView& view, const QPoint& pos) {
    const Ko::Segment3T<double> seg = view.makeMouseContext(pos).seg;
    const V a = seg.p0, b = seg.p1;
    // Linear interpolation along the segment: the share of the way is a.z / (a.z - b.z). With a.z
    // = 9 and b.z = -1 it is 0.9, where z is 9 - 0.9 * 10 = 0. The ray must not run parallel to
    // the plane, or the divisor is zero.
    return a + (b - a) * (a.z / (a.z - b.z));
}

TEST_F(PlaceTest, APressOnTheSelectionDragsItOntoTheGridPointUnderTheRelease) {
    // Snapping would round the landing point to the grid step, and the comparison with the exact
    // plane point below would fail.
    view.snapGrid.set(false);
    view.matCam.set(M::makeTranslation({0, 0, 2.5})); // the body large enough to press beside the grips
    select();
    // On the body, clear of the centre grip (at its middle) and of the ring
    // grip (on its right edge).
    const QPoint start = centre + QPoint(-12, -12);
    // Where the body is taken hold of. The drop must move this point to the target and not the
    // body's middle, which is why the press is off centre.
    const V grabbed = onPlane(view, start);
    ASSERT_LT(std::abs(grabbed.x), 0.5);
    ASSERT_LT(std::abs(grabbed.y), 0.5);
    const QPoint target(170, 80);
    const V dropped = onPlane(view, target);
    const M before = Ko::Tesu::Kest::getMat(body->mat);
    int writes = 0;
    auto connection = body->mat.sigReplace.connect([&writes](const auto&) { ++writes; });

    QWindow* const window = view.windowHandle();
    std::vector<int> states;
    M preview;
    // These steps run from inside the drag, one after another, while the mouse press below has not
    // yet returned. What they record goes into locals declared before them, which outlive the
    // drag.
    KoTest::DragSteps::Steps moves = {
        [&] { QTest::mouseMove(window, start + QPoint(10, 0)); },
        [&] { QTest::mouseMove(window, (start + target) / 2); },
        [&] { QTest::mouseMove(window, target); },
        [&] {
            // Read in the last step just before the release, because state, preview and grid are
            // all cleared by the time control returns to the test.
            states.push_back(Access::state(*tool));
            preview = view.matHL2.get();
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, target);
        },
    };
    // Must exist before the press: the press blocks until the drag is over, so nothing written
    // after it could move the mouse.
    KoTest::DragSteps steps(std::move(moves), window);
    // The press starts the drag and returns when it has ended.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);

    // If the drag ended early, some steps would be left over and the checks below would describe a
    // different gesture.
    EXPECT_EQ(steps.done(), steps.size());
    EXPECT_EQ(states, std::vector<int>{2}) << "the own drag over the view";
    EXPECT_NE(preview, M()) << "previewed while dragged";
    EXPECT_EQ(writes, 1);
    const M after = Ko::Tesu::Kest::getMat(body->mat);
    // The body is shifted by the way the grabbed point went: with grabbed at (-0.2, 0.2) and
    // dropped at (1, -0.5) it moves by (1.2, -0.7).
    expectNear(after.getTranslation(), before.getTranslation() + (dropped - grabbed));
    // `mulRot` with the identity leaves the rotation without the translation, so orientation is
    // compared on its own.
    EXPECT_TRUE(M::mulRot(after, M()).isEqual(M::mulRot(before, M()), 1e-12)) << "the orientation stays";
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
    EXPECT_EQ(Access::dragged(*tool), 0u);
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()}));
    connection.disconnect();
}

TEST_F(PlaceTest, AMenuSticksOutAndScrollsIn) {
    // A full scroll takes one second of the view's clock, which splits into 20 steps of 0.05.
    view.pickMenuScrollTime.set(1.0);
    Access::openMenu(*tool, view, RefT<Kest::DataClass>(body), QPoint(195, 50));
    const QRect item = layOutMenuItem();
    ASSERT_TRUE(item.isValid());
    const int m = item.height();
    // How far the menu has to move left so that the item plus a margin of one item height fits.
    // `x() + width()` is the first column after the item, so no correction by one is needed.
    const int overhang = item.x() + item.width() + m - view.width();
    ASSERT_GT(overhang, 0);
    const QPoint start = Access::pickMenu(*tool)->getPos();

    // The item sticks out on the right, the cursor on it lies in the left
    // half: no scroll.
    const int shift = item.x() - (view.width() / 2 - 10);
    Access::pickMenu(*tool)->moveTo(start - QPoint(shift, 0));
    view.grabFramebuffer();
    const QRect across = Access::pickMenu(*tool)->getItems().front()->getRect();
    // Preconditions of this case: the item overhangs on the right only. If it were too narrow for
    // that, the missing scroll would prove nothing.
    ASSERT_GT(across.x() + across.width() + m, view.width());
    ASSERT_GE(across.x() - m, 0);
    EXPECT_TRUE(moveTo(QPoint(across.x() + 2, across.center().y())));
    EXPECT_FALSE(Access::scrollTimer(*tool).isActive());
    Access::pickMenu(*tool)->moveTo(start);
    view.grabFramebuffer();

    EXPECT_TRUE(moveTo(item.center()));
    ASSERT_TRUE(Access::scrollTimer(*tool).isActive());
    EXPECT_EQ(Access::scrollTimer(*tool).interval(), 50);
    // Moves the clock by one interval and runs the timer's slots at once, without waiting for real
    // time. The `timeout` signal is private to QTimer, so it is raised by name through the meta
    // object.
    const auto fire = [&] {
        view.now = view.now + Ko::Time(0.05);
        QMetaObject::invokeMethod(&Access::scrollTimer(*tool), "timeout", Qt::DirectConnection);
    };
    for (int step = 1; step <= 20; ++step) {
        fire();
        // The position follows from the elapsed time and is rounded to the nearest pixel, not
        // summed up step by step. For an overhang of 41, step 1 gives floor(-2.05 + 0.5) = -2 and
        // step 20 gives floor(-41 + 0.5) = -41, the full way.
        const int expected = static_cast<int>(std::floor(-overhang * (step * 0.05) + 0.5));
        EXPECT_EQ(Access::pickMenu(*tool)->getPos().x() - start.x(), expected) << "step " << step;
        EXPECT_EQ(Access::pickMenu(*tool)->getPos().y(), start.y());
    }
    // One timeout beyond the full second. The clock is a sum of many 0.05 and may fall a hair
    // short at step 20; here the time is past the end in any case, and the timer has to stop.
    fire();
    EXPECT_FALSE(Access::scrollTimer(*tool).isActive());
    const QRect moved = Access::pickMenu(*tool)->getItems().front()->getRect();
    EXPECT_EQ(moved.x() + moved.width() + m, view.width()) << "the item and one item height inside";

    // A new scroll, then the menu goes: the next timeout stops the timer.
    Access::pickMenu(*tool)->moveTo(start);
    view.grabFramebuffer();
    EXPECT_TRUE(moveTo(item.center()));
    ASSERT_TRUE(Access::scrollTimer(*tool).isActive());
    // Closes the menu while the scroll is under way, so the next timeout meets a tool without a
    // menu.
    EXPECT_TRUE(release(QPoint(2, 2)));
    fire();
    EXPECT_FALSE(Access::scrollTimer(*tool).isActive());
}

// ---- drag and drop of model objects ----------------------------------------------

/// A second body, turned, dragged as the payload's objects (twice: the
/// drop must move it once).
struct DragTest : PlaceTest {
    RefT<Kest::Body> moved =
        makeBody(*proto, M::makeTranslation({2, 0, 0}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(30)));
    std::vector<RefT<Ko::Kest::Object>> payload{RefT<Ko::Kest::Object>(moved), RefT<Ko::Kest::Object>(moved)};
    // Initialised from `payload`, so it has to be declared after it. The data refers to the live
    // objects; withdrawing them makes it unreadable, which several tests use on purpose.
    std::unique_ptr<QMimeData> data{Ko::Kest::GUI::createMimeData({}, &payload)};
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    // Puts the second body into the scene behind the fixture's first one.
    DragTest() { view.scene.replace(1, 0, {Ko::PtrT<Kest::DataClass>(moved)}); }
    // Ends what `createMimeData` set up for these objects, before the members that hold them are
    // destroyed.
    ~DragTest() override { Ko::Kest::GUI::withdrawObjs(payload); }

    // Takes the data as a parameter, so that tests can offer foreign, withdrawn or mixed payloads
    // to the same handler.
    bool enter(const QPoint& pos, const QMimeData* mime) {
        QDragEnterEvent e(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(pos);
        return Access::dragEnter(*tool, view, e, ctx);
    }
    bool enter(const QPoint& pos) { return enter(pos, data.get()); }
    bool dragTo(const QPoint& pos) {
        QDragMoveEvent e(pos, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(pos);
        return Access::dragMove(*tool, view, e, ctx);
    }
    bool leave() {
        QDragLeaveEvent e;
        return Access::dragLeave(*tool, view, e);
    }
    /// Hands the event to the view as Qt would; what the view logged.
    std::string deliverLogged(QEvent& e) {
        testing::internal::CaptureStderr();
        view.deliver(e);
        return testing::internal::GetCapturedStderr();
    }
    bool dropAt(const QPoint& pos) {
        QDropEvent e(pos, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(pos);
        return Access::drop(*tool, view, e, ctx);
    }
};

TEST_F(DragTest, UnreadablePayloadsAreRefused) {
    select();
    QMimeData empty, foreign;
    foreign.setText("body");
    // A separate payload with its own data, so withdrawing it leaves the fixture's payload
    // readable.
    std::vector<RefT<Ko::Kest::Object>> gone{RefT<Ko::Kest::Object>(moved)};
    std::unique_ptr<QMimeData> withdrawn(Ko::Kest::GUI::createMimeData({}, &gone));
    Ko::Kest::GUI::withdrawObjs(gone);
    for (const QMimeData* mime : std::vector<const QMimeData*>{&empty, &foreign, withdrawn.get()}) {
        EXPECT_FALSE(enter(centre, mime));
        EXPECT_EQ(Access::state(*tool), 0);
        EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()}));
    }
}

TEST_F(DragTest, ObjectsFromElsewhereFollowTheCursorAndMoveOnceAtTheDrop) {
    EXPECT_TRUE(enter(centre));
    EXPECT_EQ(Access::state(*tool), 3);
    // The dragged body takes the place of the old selection and appears once, although the payload
    // names it twice.
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{moved.get()}));
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    const M before = Ko::Tesu::Kest::getMat(moved->mat);
    int writes = 0;
    auto connection = moved->mat.sigReplace.connect([&writes](const auto&) { ++writes; });
    const QPoint target(160, 30);
    EXPECT_TRUE(dragTo(target));
    // The preview matrix is taken before the drop, because the drop resets it. It is the movement
    // that the drop then has to apply.
    const M d = view.matHL2.get();
    EXPECT_NE(d, M()) << "the preview moves";
    EXPECT_TRUE(M::mulRot(d, M()).isEqual(M(), 1e-12)) << "orient and match off: the orientation stays";
    EXPECT_EQ(writes, 0) << "only the preview before the drop";
    const M centreBefore = Access::rotCenter(*tool);
    EXPECT_TRUE(dropAt(target));
    // A second application would give d * d * before, so the count and the final matrix check the
    // same rule from two sides.
    EXPECT_EQ(writes, 1) << "twice in the payload, moved once";
    EXPECT_TRUE(Ko::Tesu::Kest::getMat(moved->mat).isEqual(d * before, 1e-12));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
    EXPECT_EQ(view.getGridOrig(), M());
    EXPECT_TRUE(Access::rotCenter(*tool).isEqual(d * centreBefore, 1e-12)) << "the manipulator follows";
    connection.disconnect();
}

TEST_F(DragTest, WithoutPlaceAndMatchTheDragIsRefusedButSelects) {
    tool->place.set(false);
    EXPECT_FALSE(enter(centre));
    // No state is entered, so there is no drag to clean up later, yet the selection has already
    // changed by then.
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{moved.get()}));
}

TEST_F(DragTest, TheOwnDragComesAndGoes) {
    select();
    // Set by hand in place of a real press, which would run a whole drag and return only after its
    // end.
    Access::state(*tool) = 1; // pressed on the selection, the drag running
    EXPECT_TRUE(enter(centre));
    EXPECT_EQ(Access::state(*tool), 2);
    // The payload here names the second body; the selection staying on the first shows that an own
    // drag does not select from its payload.
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()})) << "untouched";
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    EXPECT_TRUE(leave());
    // Leaving the view does not end the own drag, so the tool waits in state 1 for it to come
    // back. A drag from elsewhere, below, goes straight to idle.
    EXPECT_EQ(Access::state(*tool), 1);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
    EXPECT_FALSE(dragTo(QPoint(150, 30))) << "not over the view";
    Access::state(*tool) = 3;
    EXPECT_TRUE(leave());
    EXPECT_EQ(Access::state(*tool), 0);
}

TEST_F(DragTest, ADropThatCannotReadItsPayloadEndsTheDrag) {
    EXPECT_TRUE(enter(centre));
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    const M before = Ko::Tesu::Kest::getMat(moved->mat);
    // The payload vanishes between the last move and the drop. The drop must fail, and it must
    // also tidy up everything the drag had set.
    Ko::Kest::GUI::withdrawObjs(payload);
    EXPECT_FALSE(dropAt(QPoint(160, 30)));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_FALSE(view.getGridBox().valid);
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone) << "no leave comes after a drop";
    EXPECT_EQ(view.getGridOrig(), M());
    EXPECT_EQ(Ko::Tesu::Kest::getMat(moved->mat), before);
}

TEST_F(DragTest, AnErrorOfTheModelAtTheDropEndsTheDragAndReachesTheView) {
    EXPECT_TRUE(enter(centre));
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    // A slot that throws here vetoes the write to the matrix. It stays connected for both halves
    // of the test: the direct call, where the error comes out, and the way through the view.
    auto refuse = moved->mat.sigCanReplace.connect([](const auto&) { throw Ko::ErrorOutOfRange(); });
    EXPECT_THROW(dropAt(QPoint(160, 30)), Ko::ErrorOutOfRange);
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(view.matHL2.get(), M());

    // Through the view: logged there, the drop not done, the program alive.
    EXPECT_TRUE(enter(centre));
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    QDropEvent e(QPoint(160, 30), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    const std::string err = deliverLogged(e);
    EXPECT_NE(err.find("dropEvent"), std::string::npos) << err;
    // IgnoreAction tells the source of the drag that nothing was taken, so it will not treat the
    // objects as moved.
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(view.matHL2.get(), M());
    refuse.disconnect();
}

// ---- drag and drop of library entries ---------------------------------------------

/// A library whose entry offers an object with one body at (3, 0, 0), a
/// project in the view's scene.
struct LibraryDragTest : DragTest {
    RefT<Kest::Library> lib{new Kest::Library("lib")};
    RefT<Kest::Body> libBody = makeBody(*proto, M::makeTranslation({3, 0, 0}));
    RefT<Kest::Object> libObject{new Kest::Object()};
    RefT<Kest::LibEntry> entry{new Kest::LibEntry("entry")};
    RefT<Kest::Project> project{new Kest::Project()};
    std::vector<RefT<Ko::Kest::Object>> entries{RefT<Ko::Kest::Object>(entry)};
    std::unique_ptr<QMimeData> entryData;

    // Builds the chain entry, object, body that the copy follows; the library also lists the body
    // and the object itself. The scene is replaced as a whole, so the second body of the base
    // fixture is no longer in it, and the project comes first.
    LibraryDragTest() {
        lib->bodies.add(Ko::PtrT<Ko::Kest::Object>(libBody));
        lib->objects.add(Ko::PtrT<Ko::Kest::Object>(libObject));
        libObject->bodies.add(Ko::PtrT<Ko::Kest::Object>(libBody));
        entry->resources.add(Ko::PtrT<Ko::Kest::Object>(libObject));
        lib->entries.add(Ko::PtrT<Ko::Kest::Object>(entry));
        view.scene.set({Ko::PtrT<Kest::DataClass>(project), Ko::PtrT<Kest::DataClass>(body)});
        entryData.reset(Ko::Kest::GUI::createMimeData({}, &entries));
    }
    ~LibraryDragTest() override { Ko::Kest::GUI::withdrawObjs(entries); }

    // The copy that follows the cursor, or null unless the preview has exactly one coordinate
    // system and that is a body. The result is a reference that keeps the copy alive as long as
    // the caller holds it.
    RefT<Kest::Body> previewBody() {
        const auto& cses = Access::previewCSes(*tool);
        return cses.size() == 1 ? RefT<Kest::Body>(dynamic_cast<Kest::Body*>(cses[0].get())) : RefT<Kest::Body>();
    }
    bool dropEntries(const QPoint& pos) {
        QDropEvent e(pos, actions, entryData.get(), Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(pos);
        return Access::drop(*tool, view, e, ctx);
    }
};

TEST_F(LibraryDragTest, CopiesOfTheEntryFollowTheCursorAndLandInTheProject) {
    select();
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_EQ(Access::state(*tool), 3);
    EXPECT_FALSE(Access::previewEmpty(*tool));
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()})) << "selection untouched";
    const RefT<Kest::Body> copy = previewBody();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), libBody.get());
    // The body sits at x = 3 and its square reaches one unit further, so the middle is 3.5.
    EXPECT_NEAR(Access::box(*tool).getCenter().x, 3.5, 1e-6) << "the box of the copies";
    const QPoint target(160, 30);
    EXPECT_TRUE(dragTo(target));
    // Remembered before the drop, which must leave the copy at this place and not work out a new
    // one.
    const M atTarget = Ko::Tesu::Kest::getMat(copy->mat);
    EXPECT_NE(atTarget, M::makeTranslation({3, 0, 0})) << "the copy moves";
    EXPECT_EQ(Ko::Tesu::Kest::getMat(libBody->mat), M::makeTranslation({3, 0, 0})) << "the library stays";
    EXPECT_EQ(view.matHL2.get(), M()) << "the selection is not previewed";
    EXPECT_TRUE(dropEntries(target));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_TRUE(Access::previewEmpty(*tool));
    ASSERT_EQ(project->bodies.getNum(), 1u);
    // The same object as in the preview: the drop hands over the copies already made, so what was
    // shown is what arrives.
    EXPECT_EQ(project->bodies.get(0).get(), copy.get()) << "moved, not copied again";
    EXPECT_EQ(Ko::Tesu::Kest::getMat(copy->mat), atTarget) << "where the preview showed it";
    EXPECT_EQ(project->resources.getNum(), 1u);
    EXPECT_EQ(lib->bodies.getNum(), 1u) << "the library keeps its own";
}

TEST_F(LibraryDragTest, ATouchPointHangsTheEntryAtTheCursor) {
    // Off the box centre, whose x is 3.5, so the base matrix tells whether the touch point or the
    // centre was used.
    const M tp = M::makeTranslation({3.25, 0.5, 0});
    // The constructor attaches the field to the entry, so the result of `new` is not kept. The
    // value is a full matrix of 16 numbers.
    new Ko::Kest::MFieldReals(*entry, Kest::LibEntry::FieldTouchpoint, 0, std::vector<double>(tp.m, tp.m + 16));
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_EQ(Access::baseMat(*tool), tp);
}

TEST_F(LibraryDragTest, AnEntryThinnerThanTheMinimumExtentGetsIt) {
    // Without a prototype the body has no extent, and its box shrinks to its origin at (3, 0, 0).
    libBody->bodyProto.set(Ko::PtrT<Ko::Kest::Object>()); // a point
    EXPECT_TRUE(enter(centre, entryData.get()));
    const Ko::BBoxT<double>& box = Access::box(*tool);
    const double e = view.minBoxSize.get();
    // The box grows evenly around the point to the view's minimum in every direction, so its
    // centre does not shift.
    expectNear(box.getSize(), V(e, e, e));
    expectNear(box.getCenter(), V(3, 0, 0));
    EXPECT_EQ(Access::baseMat(*tool), M::makeTranslation({3, 0, 0})) << "grabbed at the centre";
    EXPECT_TRUE(leave());
}

TEST_F(LibraryDragTest, LeavingDropsTheCopiesAndEnteringMakesNewOnes) {
    EXPECT_TRUE(enter(centre, entryData.get()));
    // PtrT does not keep its object alive and turns null when the object goes. A RefT here would
    // hold the copy and hide whether the tool lets go of it.
    const Ko::PtrT<Kest::Body> first(previewBody());
    ASSERT_TRUE(first);
    EXPECT_TRUE(leave());
    EXPECT_TRUE(Access::previewEmpty(*tool));
    EXPECT_FALSE(first) << "the first copies are gone";
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_TRUE(previewBody());
    EXPECT_TRUE(leave());
}

TEST_F(LibraryDragTest, WithoutAProjectTheDropIsRefused) {
    // The body stays in the scene but the project is taken out, so there is nowhere for the copies
    // to go. Entering and moving still work; only the drop fails.
    view.scene.set({Ko::PtrT<Kest::DataClass>(body)});
    EXPECT_TRUE(enter(centre, entryData.get()));
    const Ko::PtrT<Kest::Body> copy(previewBody());
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    EXPECT_FALSE(dropEntries(QPoint(160, 30)));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_TRUE(Access::previewEmpty(*tool));
    EXPECT_FALSE(copy) << "nothing added anywhere";
    EXPECT_EQ(project->bodies.getNum(), 0u);
}

TEST_F(LibraryDragTest, ARefusedDragOfEntriesLeavesNothingBehind) {
    select();
    // A copy, because entering puts the box of the copies into the tool's box for a time.
    const Ko::BBoxT<double> before = Access::box(*tool);
    tool->place.set(false);
    EXPECT_FALSE(enter(centre, entryData.get()));
    EXPECT_TRUE(Access::previewEmpty(*tool));
    EXPECT_EQ(Access::box(*tool).getCenter(), before.getCenter()) << "the box is the selection's again";
    EXPECT_EQ(Access::state(*tool), 0);
}

TEST_F(LibraryDragTest, AMixedPayloadPreviewsTheEntriesAndEscapeDropsThem) {
    select();
    // One object that could be moved and one entry to copy. The entry decides: the body is neither
    // selected nor previewed.
    std::vector<RefT<Ko::Kest::Object>> mixed{RefT<Ko::Kest::Object>(moved), RefT<Ko::Kest::Object>(entry)};
    std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData({}, &mixed));
    const Ko::BBoxT<double> before = Access::box(*tool);
    EXPECT_TRUE(enter(centre, mime.get()));
    EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()})) << "selection untouched";
    const RefT<Kest::Body> copy = previewBody();
    ASSERT_TRUE(copy) << "only the entry's body";
    const M start = Ko::Tesu::Kest::getMat(copy->mat);
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    EXPECT_NE(Ko::Tesu::Kest::getMat(copy->mat), start);
    tool->place.set(false);
    // Switching place off takes the movement back at once, without another mouse event.
    EXPECT_EQ(Ko::Tesu::Kest::getMat(copy->mat), start) << "place off: back to where it was";
    tool->place.set(true);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Goes through the input manager as a real key would. Escape has to drop the copies and also
    // restore the box, which until then belongs to them.
    EXPECT_TRUE(manager->emitKeyPress(view, escape));
    EXPECT_TRUE(Access::previewEmpty(*tool));
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(Access::box(*tool).getCenter(), before.getCenter()) << "the selection's box again";
    // This payload is local to the test, so the fixture's destructors do not withdraw it.
    Ko::Kest::GUI::withdrawObjs(mixed);
}

/// While registered, every body is copied by `fn` instead of its class copy.
struct BodyCopy {
    // The registration is global. Tying it to a scope takes it back even when a check ends the
    // test early or an error is thrown, so later tests copy bodies normally.
    explicit BodyCopy(Kest::Copy::Context::CopyFn fn) { Kest::regCopy(Kest::Body::classInfo, std::move(fn)); }
    // An empty function removes the override, and the class copy is in use again.
    ~BodyCopy() { Kest::regCopy(Kest::Body::classInfo, {}); }
    // A copy of the guard would remove the registration when it dies, while the first guard is
    // still meant to hold it.
    BodyCopy(const BodyCopy&) = delete;
    BodyCopy& operator=(const BodyCopy&) = delete;
};

TEST_F(LibraryDragTest, TheDeferredActionsOfTheCopiesRunOnce) {
    int runs = 0;
    BodyCopy counting([&runs](const RefT<Ko::Kest::Object>& obj, Kest::Copy::Context& ctx) {
        // Does the plain copy and does not come back to this function, so the counter goes up once
        // for the one body of the entry.
        RefT<Ko::Kest::Object> c = ctx.copyDataClass(RefT<Kest::DataClass>(obj));
        ctx.addToList(Kest::Project::FieldBodies, c);
        // Runs after the copying and not within it. The counter is captured by reference and must
        // outlive every action, so it is declared before the guard.
        ctx.getDeferredActions().push_back([&runs] { ++runs; });
        return c;
    });
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_EQ(runs, 1) << "when the copies are made";
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    EXPECT_TRUE(leave());
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_EQ(runs, 2) << "new copies, their own actions";
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    EXPECT_TRUE(dropEntries(QPoint(160, 30)));
    // The drop moves finished copies, whose actions ran when they were made; running them again
    // would repeat their effects.
    EXPECT_EQ(runs, 2) << "not again at the drop";
    EXPECT_EQ(project->bodies.getNum(), 1u);
}

TEST_F(LibraryDragTest, ErrorsOfTheCopyAndOfTheMoveLeaveTheToolIdle) {
    select();
    const Ko::BBoxT<double> before = Access::box(*tool);
    const int candidates = tool->nRefCSDrag.get();
    // The full list of what a failed drag could leave behind. The text names the stage, as the
    // same checks run after three different errors.
    const auto expectIdle = [&](const char* what) {
        EXPECT_EQ(Access::state(*tool), 0) << what;
        EXPECT_TRUE(Access::previewEmpty(*tool)) << what;
        EXPECT_EQ(Access::box(*tool).min, before.min) << what;
        EXPECT_EQ(Access::box(*tool).max, before.max) << what;
        EXPECT_EQ(tool->nRefCSDrag.get(), candidates) << what;
        EXPECT_EQ(view.matHL2.get(), M()) << what;
        EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone) << what;
        EXPECT_EQ(selection(), (std::vector<const Ko::Tesu::Kest::DataClass*>{body.get()})) << what;
    };
    {
        BodyCopy failing([](const RefT<Ko::Kest::Object>&, Kest::Copy::Context&) -> RefT<Ko::Kest::Object> {
            throw Ko::ErrorOutOfRange();
        });
        EXPECT_THROW(enter(centre, entryData.get()), Ko::ErrorOutOfRange);
        expectIdle("copy error, tool");

        QDragEnterEvent e(centre, actions, entryData.get(), Qt::LeftButton, Qt::NoModifier);
        const std::string err = deliverLogged(e);
        EXPECT_NE(err.find("dragEnterEvent"), std::string::npos) << err;
        // Not accepted, so Qt will offer no drop here for this drag.
        EXPECT_FALSE(e.isAccepted());
        expectIdle("copy error, view");
    }

    // The project refuses the moved bodies at the drop.
    EXPECT_TRUE(enter(centre, entryData.get()));
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    // The copies exist and follow the cursor by now; the refusal comes only when the drop adds
    // them to the project.
    auto refuse = project->bodies.sigCanReplace.connect([](const auto&) { throw Ko::ErrorOutOfRange(); });
    QDropEvent e(QPoint(160, 30), actions, entryData.get(), Qt::LeftButton, Qt::NoModifier);
    const std::string err = deliverLogged(e);
    EXPECT_NE(err.find("dropEvent"), std::string::npos) << err;
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    expectIdle("move error");
    refuse.disconnect();
}

TEST_F(LibraryDragTest, AnotherGrabFrameMovesThePreviewFromWhereItCame) {
    const M frameL = M::makeTranslation({1, 1, 0}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(90));
    // Added after the drag data was made. That is early enough, since the data refers to the entry
    // itself and the copies are taken when the drag enters.
    addFrame(*libBody, frameL, "");
    ASSERT_TRUE(enter(centre, entryData.get()));
    ASSERT_EQ(tool->nRefCSDrag.get(), 2) << "the touch point and the frame";
    const RefT<Kest::Body> copy = previewBody();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->frames.getNum(), 1u);
    const RefT<Kest::Frame> frame(copy->frames.get(0));
    // The library body does not move, so its matrix is the fixed starting place from which each
    // expected position below is worked out.
    const M libMat = Ko::Tesu::Kest::getMat(libBody->mat);
    // The entry has no touch point field, so it is held at the centre of its box, the first
    // candidate.
    const V grabbed = Access::box(*tool).getCenter();
    EXPECT_TRUE(dragTo(QPoint(160, 30)));
    // Where the grabbed point is now. The keys below come without a mouse move, so this stays
    // valid for both rounds.
    const V at = Access::placeMat(*tool).getTranslation();

    const auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        EXPECT_TRUE(manager->emitKeyPress(view, e));
    };
    // Back and forth twice: each step starts from the copies' own places.
    for (int round = 0; round < 2; ++round) {
        key(Qt::Key_1);
        ASSERT_EQ(tool->iRefCSDrag.get(), 1);
        EXPECT_TRUE(frame->getMat().isEqual(M::makeTranslation(at) * M::mulRot(libMat * frameL, M()), 1e-9))
            << "the frame at the cursor, turned as it was; round " << round;
        key(Qt::Key_0);
        ASSERT_EQ(tool->iRefCSDrag.get(), 0);
        EXPECT_TRUE(Ko::Tesu::Kest::getMat(copy->mat).isEqual(M::makeTranslation(at - grabbed) * libMat, 1e-9))
            << "the touch point at the cursor again; round " << round;
    }
    // Switches to the frame once more, so that a later move and the drop are also checked with a
    // grab frame other than the first.
    key(Qt::Key_1);
    const QPoint target(40, 70);
    EXPECT_TRUE(dragTo(target));
    const M placed = frame->getMat();
    EXPECT_TRUE(M::mulRot(placed, M()).isEqual(M::mulRot(libMat * frameL, M()), 1e-9));
    EXPECT_TRUE(dropEntries(target));
    ASSERT_EQ(project->bodies.getNum(), 1u);
    // The reference to the frame is still good after the drop, because the copy itself went into
    // the project.
    EXPECT_TRUE(frame->getMat().isEqual(placed, 1e-12)) << "dropped where shown";
    EXPECT_EQ(Access::state(*tool), 0);
}

} // namespace
