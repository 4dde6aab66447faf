// The mouse of the simulation view: the mode switch, click selection, pick
// menus, the drag of a selection, hover tooltips, the right press and the
// direct drag of a body.
#include "support/SimGUITest.h"

#include "DragPlane.h"

#include <koMath3d/Error.h>
#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSimGL/Body.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <optional>
#include <string>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace Kest = Ko::Tesu::Kest;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;
using NodeSet = std::set<RefT<Sim::Node>>;

// The middle of the 640 x 480 frame that paint() draws. With the fixture's camera it lies on the
// cube, so a press here finds the box's drawer.
const QPoint Centre(320, 240);
// Near the top left corner, where pickGL finds no node. The tests press or release here when they
// need a miss.
const QPoint Empty(5, 5);

/// Counts the mouse events the editor's tools are given.
class CountingTool : public Kest::GUI::InputHandler {
public:
    // Nothing resets the counts. The mode test can expect exactly 1 of each after its second
    // gesture only because the first one must leave all three at 0.
    int presses = 0, moves = 0, releases = 0;
    bool onMouseButtonPress(Kest::GUI::View3d&, QMouseEvent&, Kest::GUI::MouseContext&) override {
        ++presses;
        return true;
    }
    bool onMouseButtonRelease(Kest::GUI::View3d&, QMouseEvent&, Kest::GUI::MouseContext&) override {
        ++releases;
        return true;
    }
    bool onMouseMove(Kest::GUI::View3d&, QMouseEvent&, Kest::GUI::MouseContext&) override {
        ++moves;
        return true;
    }
};

/// A unit cube at the origin seen from (0, 0, 4): the middle pixel is on it,
/// the corners are not.
struct MouseTest : ::testing::Test {
    // The members are built in the order they stand in: the box needs the engine and the cube's
    // prototype before it.
    QApplication& app = KoTest::qtApp();
    Engine engine;
    KoSimGUITest::Cube cube = KoSimGUITest::makeCube(V(1, 0, 0));
    // Not tied to the box, which has no model object; the tooltip test hands it to a buffer as its
    // source.
    RefT<Kest::Body> model{new Kest::Body()};
    RefT<Sim::Body> box = engine.body("box", cube.proto);
    SimView view;
    int emitted = 0;

    // The refresh comes before the view is bound, and the tick comes last, once camera, project
    // and mode are set. A test that adds a body or buffer later has to call engine.refresh() and
    // tick() again before the view can pick it.
    MouseTest() {
        engine.refresh();
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
        // The cube reaches from -0.5 to 0.5 on each axis, so from z = 4 its front face is 3.5
        // away, at z = 0.5.
        view.matCam.set(M::makeTranslation(V(0, 0, 4)));
        view.set(engine.viewerRef());
        view.sim.set(true);
        tick();
    }
    void tick() { view.update(0, Sim::ManagerImg::Stats()); }
    // The view's selection holds nodes of the viewer's image, not those the engine created.
    // Expected values therefore have to go through this mapping; comparing with the box itself
    // would not match.
    RefT<Sim::Node> image(const RefT<Sim::Body>& body) const { return RefT<Sim::Node>(engine.imageOf(*body)); }
    // Null if the view has no drawer for the body or one of another kind. The callers dereference
    // the result at once, so ask only for bodies that a tick has brought into the view.
    Sim::GL::Body* drawer(const RefT<Sim::Body>& body) const {
        return dynamic_cast<Sim::GL::Body*>(view.glProject.find(engine.imageOf(*body)).get());
    }
    // Delivers a hand-made event straight to the view, without the window system. The held buttons
    // are also stored in view.buttons before the delivery, so both sources of button state agree
    // while the view handles the event.
    bool send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, pos, button, buttons, mods);
        view.buttons = buttons;
        view.deliver(e);
        return e.isAccepted();
    }
    // Qt counts the pressed button among the held ones in a press event, hence b twice.
    void press(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, pos, b, b, mods);
    }
    // Qt gives moves no causing button. The default is a move with the left button held, a drag;
    // hovering needs Qt::NoButton passed explicitly.
    void move(const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseMove, pos, Qt::NoButton, buttons, mods);
    }
    // Qt reports the state after the release, so the released button is the cause but no longer
    // among the held ones.
    void release(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        send(QEvent::MouseButtonRelease, pos, b, Qt::NoButton, mods);
    }
    void click(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(pos, mods);
        release(pos, mods);
    }
    /// One frame of the 2-D scene, which lays the scene nodes out.
    void paint() {
        // The picture is thrown away; what counts is the layout that painting leaves behind, which
        // pickGUI and an open pick menu depend on.
        QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.paintTo(painter);
    }
    /// A pixel where the scene pick finds `node` first.
    std::optional<QPoint> scenePixel(const RefT<Sim::Node>& node) {
        for (int y = 200; y < 300; y += 2)
            for (int x = 280; x < 420; x += 2) {
                const auto hits = view.pickGUI(x, y);
                if (!hits.empty() && hits.front()->getSimNode() == node) return QPoint(x, y);
            }
        return std::nullopt;
    }
};

// The same press, move and release run twice with the tool focused, once per mode, so that only
// view.sim can account for the difference.
TEST_F(MouseTest, EditorModeGivesTheToolsEveryEventSimulationModeNone) {
    RefT<Kest::GUI::InputManager> manager(new Kest::GUI::InputManager());
    RefT<CountingTool> tool(new CountingTool());
    view.setInputManager(manager);
    manager->focus(*tool);

    press(Centre);
    move(Centre + QPoint(30, 0));
    release(Centre + QPoint(30, 0));
    // Counts cannot be negative, so a sum of 0 means that each is 0.
    EXPECT_EQ(tool->presses + tool->moves + tool->releases, 0);

    // Taken after the first gesture, whatever that one selected, so the later comparison covers
    // the editor's gesture alone.
    const NodeSet before = view.getSimSel();
    view.sim.set(false);
    press(Centre);
    move(Centre + QPoint(30, 0));
    release(Centre + QPoint(30, 0));
    EXPECT_EQ(tool->presses, 1);
    EXPECT_EQ(tool->moves, 1);
    EXPECT_EQ(tool->releases, 1);
    EXPECT_EQ(view.getSimSel(), before) << "the editor's click leaves the nodes alone";
    // The view is a fixture member and outlives the test body, so it lets go of the manager before
    // the local tool and manager go out of scope.
    view.setInputManager(RefT<Kest::GUI::InputManager>());
}

// The same pixel is picked twice. The hit's highlight mode tells whether the drawer was found as a
// selected one, which is how a press can choose between selecting and dragging.
TEST_F(MouseTest, PickGLPrefersTheSelectedDrawer) {
    Sim::GL::Isect::Hit hit = view.pickGL(Centre.x(), Centre.y());
    ASSERT_TRUE(hit.node);
    EXPECT_EQ(hit.node->getSimNode(), image(box));
    EXPECT_EQ(hit.hlMode, Kest::GL::HLModeNone);
    view.setSimSel({image(box)});
    hit = view.pickGL(Centre.x(), Centre.y());
    EXPECT_EQ(hit.hlMode, Kest::GL::HLModeSel);
    // A miss is reported as a hit with an empty node.
    EXPECT_FALSE(view.pickGL(Empty.x(), Empty.y()).node);
}

// The emitted count runs on through the steps: 1 after the first release, still 1 after the Ctrl
// click on nothing, 2 after the plain click that clears.
TEST_F(MouseTest, ClicksSelectToggleAndClear) {
    // A body without a snap joint: pointer highlight at the press, selection
    // at the release.
    press(Centre);
    EXPECT_EQ(view.dragState, 0u);
    EXPECT_TRUE(drawer(box)->isHighlighted(Kest::GL::HLModeHover));
    EXPECT_TRUE(view.getSimSel().empty());
    release(Centre);
    EXPECT_EQ(view.getSimSel(), (NodeSet{image(box)}));
    EXPECT_FALSE(drawer(box)->isHighlighted(Kest::GL::HLModeHover));
    EXPECT_TRUE(drawer(box)->isHighlighted(Kest::GL::HLModeSel));
    EXPECT_EQ(emitted, 1);

    // Ctrl on empty space: nothing changes, nothing is published.
    click(Empty, Qt::ControlModifier);
    EXPECT_EQ(view.getSimSel().size(), 1u);
    EXPECT_EQ(emitted, 1);

    // Without Ctrl: cleared and published.
    click(Empty);
    EXPECT_TRUE(view.getSimSel().empty());
    EXPECT_FALSE(drawer(box)->isHighlighted(Kest::GL::HLModeSel));
    EXPECT_EQ(emitted, 2);

    // Ctrl on an unselected drawer adds it.
    auto other = engine.body("other", cube.proto, M::makeTranslation(V(3, 0, 0)));
    // The new body is three units to the right, from x = 2.5 to 3.5, so the box alone is under the
    // centre. Both calls are needed before image(other) can be selected.
    engine.refresh();
    tick();
    // Replaces the selection with the other body only. Were the box selected too, the press would
    // start a drag of the selection instead of a Ctrl click.
    view.setSimSel({image(other)});
    click(Centre, Qt::ControlModifier);
    EXPECT_EQ(view.getSimSel(), (NodeSet{image(box), image(other)}));
}

// The test view records its drags in view.drags, so each press can be checked right away, before
// the release. The second round relies on the first leaving the box selected.
TEST_F(MouseTest, APressOnASelectedDrawerDragsTheSelectionAtOnce) {
    view.setSimSel({image(box)});
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // Each round counts its own drag; without this the Ctrl round would find two records.
        view.drags.clear();
        press(Centre, mods);
        ASSERT_EQ(view.drags.size(), 1u);
        EXPECT_TRUE(view.drags[0].hasNodes);
        EXPECT_EQ(view.drags[0].nodes, (std::vector<RefT<Sim::Node>>{image(box)}));
        // The box has no model object, yet the object format is offered all the same.
        EXPECT_TRUE(view.drags[0].hasObjects);
        release(Centre, mods);
    }
}

TEST_F(MouseTest, APressOverASceneNodeOpensItsPickMenuEvenOverADrawer) {
    auto buffer = engine.buffer("buf", box);
    engine.refresh();
    tick();
    // The buffer has to be drawn to be picked: the mode shows it and the paint lays it out, in
    // that order.
    view.drawModes.set(Kest::GUI::View3d::DrawModeAll);
    paint();
    // The buffer's label starts at the origin, over the cube.
    std::optional<QPoint> at;
    // Walks right from just beside the centre along one row until a pixel has both a scene node
    // and a drawer. Only such a pixel shows that the menu wins over the drawer.
    for (int x = 322; x < 400 && !at; x += 2)
        if (!view.pickGUI(x, 245).empty() && view.pickGL(x, 245).node) at = QPoint(x, 245);
    ASSERT_TRUE(at);
    press(*at);
    ASSERT_TRUE(view.pickMenu);
    EXPECT_EQ(view.drags.size(), 0u);
    // Released off the menu's items: the selection stays empty.
    release(Empty);
    EXPECT_FALSE(view.pickMenu);
    EXPECT_TRUE(view.getSimSel().empty());
    // A release off the items publishes although the selection was empty before and after.
    EXPECT_EQ(emitted, 1);

    // Released on the item (the menu is laid out by the paint that follows
    // the press): its node; Ctrl on it again toggles it off.
    press(*at);
    paint();
    release(*at);
    ASSERT_EQ(view.getSimSel().size(), 1u);
    // The box is under the same pixel, so the type shows that the buffer's item was taken and not
    // the drawer behind it.
    EXPECT_TRUE(dynamic_cast<Sim::Buffer*>(view.getSimSel().begin()->get()));
    press(*at, Qt::ControlModifier);
    // The second press opened a new menu, which needs a layout of its own before the release can
    // meet an item.
    paint();
    release(*at, Qt::ControlModifier);
    EXPECT_TRUE(view.getSimSel().empty());
}

// Three buffers on one body put their labels on the same pixels. Two have named sources and one an
// unnamed source, which must add no paragraph.
TEST_F(MouseTest, TooltipsOfTheModelObjectsUnderTheCursor) {
    RefT<Kest::Body> second{new Kest::Body()};
    RefT<Kest::Body> unnamed{new Kest::Body()};
    model->name.set("first");
    second->name.set("second");
    auto b1 = engine.buffer("b1", box, RefT<Ko::Kest::Object>(model));
    auto b2 = engine.buffer("b2", box, RefT<Ko::Kest::Object>(second));
    auto b3 = engine.buffer("b3", box, RefT<Ko::Kest::Object>(unnamed));
    engine.refresh();
    tick();
    view.drawModes.set(Kest::GUI::View3d::DrawModeAll);
    paint();
    view.tooltip.set(true);
    view.setFieldTooltip("name");

    std::optional<QPoint> at;
    // Exactly three hits are required, so the unnamed object is certain to be among those the
    // tooltip passes over.
    for (int x = 322; x < 400 && !at; x += 2)
        if (view.pickGUI(x, 245).size() == 3) at = QPoint(x, 245);
    ASSERT_TRUE(at);
    QString expected;
    // The expected text follows the order of the pick, which the test does not fix: with first
    // before second it is "<p>\nfirst<p>\nsecond". Sources are told apart by address.
    for (const RefT<Ko::Tesu::Sim::GUI::Node>& node : view.pickGUI(at->x(), at->y())) {
        const Ko::Kest::Object* object = node->getSimNode()->getSrcRef().object.get();
        if (object == model.get()) expected += "<p>\nfirst";
        if (object == second.get()) expected += "<p>\nsecond";
    }
    move(*at, Qt::NoButton);
    EXPECT_EQ(view.toolTip(), expected);
    EXPECT_EQ(view.toolTip().count("<p>"), 2);

    move(Empty, Qt::NoButton);
    EXPECT_TRUE(view.toolTip().isEmpty()) << "nothing under the cursor clears it";
    // The cube has no model object.
    view.setToolTip("stale");
    // Twenty pixels above the centre the cursor is over the cube and off the labels. The text
    // planted before shows that the move itself empties the tooltip.
    move(Centre + QPoint(0, -20), Qt::NoButton);
    EXPECT_TRUE(view.toolTip().isEmpty());
}

TEST_F(MouseTest, RightPressMovesTheOrbitCentreOnlyWhenAskedAndOtherButtonsAreConsumed) {
    // A point no pick on the cube can yield, so an untouched centre is told from a recomputed one.
    view.centerOrbit.set(V(9, 9, 9));
    view.orbitOnRMB.set(false);
    press(Centre, Qt::NoModifier, Qt::RightButton);
    release(Centre, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(view.centerOrbit.get(), V(9, 9, 9));
    view.orbitOnRMB.set(true);
    press(Centre, Qt::NoModifier, Qt::RightButton);
    release(Centre, Qt::NoModifier, Qt::RightButton);
    EXPECT_NEAR(view.centerOrbit.get().z, 0.5, 1e-9) << "the cube's front face";

    view.setSimSel({image(box)});
    // On a selected drawer a left press would start a drag, so this is the spot where a middle
    // press taken for a left one would show.
    press(Centre, Qt::NoModifier, Qt::MiddleButton);
    release(Centre, Qt::NoModifier, Qt::MiddleButton);
    EXPECT_EQ(view.getSimSel().size(), 1u);
    EXPECT_EQ(view.drags.size(), 0u);
    EXPECT_EQ(view.dragState, 0u);
}

// The driver is created after the base fixture has already ticked, hence the second refresh and
// tick before the direct drag is switched on.
struct DirectDragTest : MouseTest {
    RefT<Sim::PortDrvUI> drv = engine.uiDrv({box});
    DirectDragTest() {
        engine.refresh();
        tick();
        view.dragGL.set(true);
    }
    // Reads the driver in the viewer's image, not drv, the engine's own node.
    V vecDrag() const { return engine.imageUIDrv()->getStateVecDrag().getValue(); }
};

// State 7 alone does not mean that something is held; glDragStarted and glProject.isDrag() tell.
// Moving onto the cube afterwards does not pick it up.
TEST_F(DirectDragTest, APressOnNothingStillEntersTheDragStateButMovesNothing) {
    press(Empty);
    EXPECT_EQ(view.dragState, 7u);
    EXPECT_FALSE(view.glDragStarted);
    move(Centre);
    EXPECT_EQ(vecDrag(), V(0, 0, 0));
    release(Centre);
    EXPECT_EQ(view.dragState, 0u);
    EXPECT_FALSE(view.glProject.isDrag());
}

TEST_F(DirectDragTest, AHitMovesTheDriverInThePlaneFacingTheCamera) {
    press(Centre);
    ASSERT_TRUE(view.glDragStarted);
    ASSERT_TRUE(view.glProject.isDrag());
    move(Centre + QPoint(40, 0));
    const V moved = vecDrag();
    // The camera is not turned, so the drag plane is normal to z and a move to the right may
    // change x only. The amount depends on the projection and is left open.
    EXPECT_GT(moved.x, 0.0);
    EXPECT_NEAR(moved.y, 0.0, 1e-9);
    EXPECT_NEAR(moved.z, 0.0, 1e-9) << "in the plane through the touch point";
    release(Centre + QPoint(40, 0));
    EXPECT_FALSE(view.glProject.isDrag());
}

TEST(DragPlane, SegmentsMeetThePlaneWithinTheTolerance) {
    const V axis(0, 0, 1);
    const V touch(0, 0, 2);
    struct Case {
        V p0, p1;
        std::optional<V> point;
    };
    // The plane is z = 2, and t runs from 0 at p0 to 1 at p1. The first case gives t = (4 - 2) /
    // (4 - 0) = 0.5; the fifth gives (6 - 2) / (6 - 4) = 2, past the end; the last gives about
    // -1e-9, too far before the start.
    const Case cases[] = {
        {V(1, 0, 4), V(1, 0, 0), V(1, 0, 2)},                         // crosses in the middle
        {V(1, 0, 2), V(5, 0, 2), V(1, 0, 2)},                         // lies in the plane: its start
        {V(1, 0, 2 + 1e-11), V(5, 0, 2 + 1e-11), V(1, 0, 2 + 1e-11)}, // in it within the tolerance
        {V(1, 0, 2 + 1e-9), V(5, 0, 2 + 1e-9), std::nullopt},         // parallel, off by more
        {V(1, 0, 6), V(1, 0, 4), std::nullopt},                       // meets it beyond its far end
        {V(1, 0, 4), V(1, 0, 2 + 1e-11), V(1, 0, 2)},                 // just short: t within 1 + 1e-10, clamped
        {V(1, 0, 2 + 1e-9), V(1, 0, 3), std::nullopt},                // behind its start
    };
    for (const Case& c : cases) {
        const std::optional<V> got = Ko::Tesu::Sim::GUI::intersectDragPlane(axis, touch, c.p0, c.p1);
        // Guards the reads of c.point below: once both agree, a value in got means one in the
        // case. The z values name the failing case.
        ASSERT_EQ(got.has_value(), c.point.has_value()) << c.p0.z << " " << c.p1.z;
        if (got) {
            EXPECT_NEAR(got->x, c.point->x, 1e-9);
            EXPECT_NEAR(got->z, c.point->z, 1e-9);
        }
    }
}

TEST_F(DirectDragTest, ACameraWithoutAViewingAxisLogsEachMoveAndKeepsTheDrag) {
    // The press needs the good camera; the matrix is spoilt only once the drag is running.
    press(Centre);
    ASSERT_TRUE(view.glProject.isDrag());
    M flat = M::makeTranslation(V(0, 0, 4));
    // Clears the third column, the camera's z axis, and keeps its position. The drag plane then
    // has a null vector for its normal.
    flat(0, 2) = flat(1, 2) = flat(2, 2) = 0.0;
    view.matCam.set(flat);
    for (int i = 1; i <= 3; ++i) {
        // Captured anew for each move, so a count of 1 means one report per move and not one for
        // the whole drag.
        testing::internal::CaptureStderr();
        move(Centre + QPoint(10 * i, 0));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(KoSimGUITest::occurrences(log, "ERROR: Ko::GL::GUI::View3d::mouseMoveEvent():\n"), 1u) << log;
        EXPECT_EQ(KoSimGUITest::occurrences(log, Ko::ErrorBadNullVector().text), 1u) << log;
        EXPECT_EQ(view.dragState, 7u);
        EXPECT_TRUE(view.glProject.isDrag());
    }
    // The failed moves must not have shifted the driver even in part.
    EXPECT_EQ(vecDrag(), V(0, 0, 0));
    testing::internal::CaptureStderr();
    release(Centre);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the release stops the drag without an error";
    EXPECT_EQ(view.dragState, 0u);
    EXPECT_FALSE(view.glProject.isDrag());
    EXPECT_FALSE(view.glDragStarted);
}

} // namespace
