// The editor view on an X server: its GL life cycle, the render pass over
// the drawers of its scene, the repaints of its properties, the grid axis,
// the selection flags and the GL release of its tools.
#include "support/RecordingHandler.h"
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koGL/GL.h>
#include <koKest/Path.h>
#include <koTest/QtApp.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/Buffer.h>
#include <koTesuKestGUI/InputHandler.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::makeBody;
using KoTesuKestGUITest::makeSquareProto;
using KoTesuKestGUITest::ptr;
using KoTesuKestGUITest::TestView;
using M = Ko::Matrix4x4T<double>;

// Counts the frames and notes the frame buffer of the latest one, then lets the real view draw.
// The fixed size of 200 by 150 puts the centre that the tests pick at pixel (100, 75).
class CountingView : public TestView {
public:
    explicit CountingView(QWidget* parent = nullptr) {
        if (parent) setParent(parent);
        resize(200, 150);
    }
    int renders = 0;
    GLuint fbo = 0; //!< the frame buffer the last frame's scene drew into

protected:
    void onRender() override {
        ++renders;
        // Read at the start of the frame. It differs from the widget's own frame buffer when the
        // scene is drawn through the anti-aliasing pass, which is how the smoothing test tells the
        // two cases apart.
        fbo = getDefaultFBO();
        TestView::onRender();
    }
};

// The GL context is made when the view gets on screen, so tests that read drawers, the grid or
// picks call this first. A failed ASSERT leaves just this helper; the caller carries on with the
// failure recorded.
void showAndWait(QWidget& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
}

// Qt merges pending update requests and paints them from the event loop, so several changes can
// show up as one frame. The second round catches a repaint requested during the first. Tests also
// call it to use up pending frames before they measure.
int countFrames(CountingView& view) {
    const int before = view.renders;
    QApplication::processEvents();
    QApplication::processEvents();
    return view.renders - before;
}

/// A window of its own for the view: moving the view into it gives the view
/// a new GL context (release, then init). The view leaves it again first
/// (the fixture owns the view, not the window).
class NewWindow {
public:
    explicit NewWindow(CountingView& view) : view_(view) { window_.setLayout(new QVBoxLayout); }
    // Runs before window_ is destroyed. A QWidget deletes its children, so a view still inside
    // would be deleted there and once more as a member of the fixture.
    ~NewWindow() { view_.setParent(nullptr); }
    void enter() {
        window_.layout()->addWidget(&view_);
        // Moving a widget to another parent hides it, so it is shown explicitly before its window.
        view_.show();
        showAndWait(window_);
        view_.grabFramebuffer(); // the new context is made on the first frame
    }

private:
    QWidget window_;
    CountingView& view_;
};

struct SceneTest : ::testing::Test {
    // The application before any widget member.
    QApplication& app = KoTest::qtApp();
    // Comes before the bodies because their initialisers use it. Its shape is a unit square with
    // one corner at the body's origin.
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> a = makeBody(*proto, M::makeTranslation({-0.5, -0.5, -5}));
    // Spans 3 to 4 in x and y at distance 5, where the view's half-height is about 2.68. It is
    // therefore above the visible area, while body a spans -0.5 to 0.5 and covers the centre.
    RefT<Kest::Body> b = makeBody(*proto, M::makeTranslation({3, 3, -5}));
    CountingView view;
    void setScene() { view.scene.set({PtrT<Kest::DataClass>(a), PtrT<Kest::DataClass>(b)}); }
    // Looks up the drawer without creating one, so the result is empty before the GL context
    // exists. After a context change it has to be called again, as the old drawer is no longer the
    // one in the map.
    RefT<KGL::Body> drawer(const RefT<Kest::Body>& body) {
        return RefT<KGL::Body>(view.getKestGLMap().find(RefT<Kest::DataClass>(body)));
    }
};

TEST_F(SceneTest, DrawsTheBodiesOfTheScene) {
    setScene();
    EXPECT_TRUE(view.getGLScene().empty()); // nothing before the GL context
    showAndWait(view);
    // The lists run parallel to the scene, one entry per element. The ASSERTs guard the indexing
    // that follows.
    ASSERT_EQ(view.getGLScene().size(), 2u);
    ASSERT_EQ(view.getGUIScene().size(), 2u);
    EXPECT_TRUE(view.getGLScene()[0]);
    EXPECT_TRUE(view.getGrid());
    const QImage image = view.grabFramebuffer();
    // Body a covers the centre; the corner shows the background.
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    const QRgb corner = image.pixel(2, image.height() - 3);
    EXPECT_NE(centre, corner);
    // A second pixel close by must have the same colour, which shows that the centre lies on the
    // flat face and not on an edge line or a marker.
    EXPECT_EQ(image.pixel(image.width() / 2 + 2, image.height() / 2 - 2), centre);
}

TEST_F(SceneTest, ReleaseDropsTheListsAndKeepsTheSelection) {
    setScene();
    // Construction makes just the empty window; the view stays where it is until enter() is
    // called.
    NewWindow other(view);
    showAndWait(view);
    view.setSelection(RefT<Kest::DataClass>(a));
    ASSERT_TRUE(drawer(a));
    EXPECT_TRUE(drawer(a)->isHighlighted(KGL::HLModeSel));
    other.enter();
    ASSERT_EQ(view.getGLScene().size(), 2u);
    ASSERT_TRUE(drawer(a));
    // Kept as specified: the new drawer is not flagged until the next
    // selection change, while the selection still holds the body.
    EXPECT_FALSE(drawer(a)->isHighlighted(KGL::HLModeSel));
    ASSERT_EQ(view.getSelection().size(), 1u);
    // Setting the same selection again is not skipped as a repeat, and that is what flags the new
    // drawer.
    view.setSelection(RefT<Kest::DataClass>(a));
    EXPECT_TRUE(drawer(a)->isHighlighted(KGL::HLModeSel));
}

// Body a hangs directly on the group and b on its child, so selecting the group has to descend
// through the children to flag b. Clearing the selection takes the flag away by the same route.
TEST_F(SceneTest, AGroupSelectsTheBodiesBelowIt) {
    RefT<Kest::Object> group(new Kest::Object()), child(new Kest::Object());
    group->bodies.add(ptr(a));
    group->children.add(ptr(child));
    child->bodies.add(ptr(b));
    setScene();
    showAndWait(view);
    view.setSelection(Ko::Kest::Path(ptr(group)));
    EXPECT_TRUE(drawer(a)->isHighlighted(KGL::HLModeSel));
    EXPECT_TRUE(drawer(b)->isHighlighted(KGL::HLModeSel));
    view.setSelection(RefT<Kest::DataClass>());
    EXPECT_FALSE(drawer(b)->isHighlighted(KGL::HLModeSel));
}

TEST_F(SceneTest, ReplacingOneElementTouchesOnlyIt) {
    std::vector<RefT<Kest::Body>> bodies;
    std::vector<PtrT<Kest::DataClass>> list;
    for (int i = 0; i < 5; ++i) {
        bodies.push_back(makeBody(*proto, M::makeTranslation({double(i), 0, -5})));
        list.emplace_back(bodies.back());
    }
    view.scene.set(list);
    showAndWait(view);
    // A copy, and so a set of references: the replaced drawer stays alive and its GL count can
    // still be read after the scene has let go of it.
    const std::vector<RefT<KGL::DataClass>> before = view.getGLScene();
    RefT<KGL::DataClass> old = before[2];
    // This count is separate from the object's own references. The scene list holds one GL
    // reference per element, and at 0 the drawer is in no list any more, even though old still
    // points to it.
    ASSERT_EQ(old->getNumGLRefs(), 1u);
    view.scene.replace(2, 1, {PtrT<Kest::DataClass>(a)});
    const auto& after = view.getGLScene();
    ASSERT_EQ(after.size(), 5u);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(after[2], RefT<KGL::DataClass>(drawer(a)));
    EXPECT_EQ(old->getNumGLRefs(), 0u);
    // A count of 0 replaces nothing and inserts before index 1. Five elements become seven, and
    // the former element 1 moves to index 3. The null element takes a slot of its own, so indices
    // in the scene and in the drawer list stay equal.
    view.scene.replace(1, 0, {PtrT<Kest::DataClass>(b), PtrT<Kest::DataClass>()});
    ASSERT_EQ(view.getGLScene().size(), 7u);
    EXPECT_EQ(view.getGLScene()[1], RefT<KGL::DataClass>(drawer(b)));
    EXPECT_FALSE(view.getGLScene()[2]); // an empty element
    EXPECT_EQ(view.getGLScene()[3], RefT<KGL::DataClass>(drawer(bodies[1])));
}

TEST_F(SceneTest, AuxiliarySceneHasDrawersOnly) {
    view.auxScene.set({PtrT<Kest::DataClass>(a), PtrT<Kest::DataClass>()});
    showAndWait(view);
    ASSERT_EQ(view.getGLAuxSceneSlot().size(), 2u);
    ASSERT_TRUE(view.getGLAuxSceneSlot()[0]);
    EXPECT_FALSE(view.getGLAuxSceneSlot()[1]);
    EXPECT_EQ(view.getGLAuxSceneSlot()[0]->getNumGLRefs(), 1u);
    EXPECT_TRUE(view.getGUIScene().empty());
    // Holds the drawer beyond the clearing of the scene, so that the drop of its GL count to 0 can
    // be observed.
    const RefT<KGL::DataClass> kept = view.getGLAuxSceneSlot()[0];
    view.auxScene.set({});
    EXPECT_TRUE(view.getGLAuxSceneSlot().empty());
    EXPECT_EQ(kept->getNumGLRefs(), 0u);
}

TEST_F(SceneTest, HoverPassesOnlyWithHoverHighlightOrAButtonHeld) {
    setScene();
    showAndWait(view);
    const QImage plain = view.grabFramebuffer();
    view.setHighlight(RefT<Kest::DataClass>(a));
    // Comparing whole images shows that the hover passes left no trace at all; counting frames
    // would not tell.
    EXPECT_EQ(view.grabFramebuffer(), plain); // hover set, but the passes are skipped
    view.buttons = Qt::RightButton;
    EXPECT_NE(view.grabFramebuffer(), plain);
    view.buttons = Qt::NoButton;
    view.hoverHighlight.set(true);
    // Set again after the property change, so that the frame has a hovered body whatever that
    // change did to the hover set.
    view.setHighlight(RefT<Kest::DataClass>(a));
    EXPECT_NE(view.grabFramebuffer(), plain);
}

TEST_F(SceneTest, AFrameOfNothingIsNotSmoothed) {
    showAndWait(view);
    // Whether the frame drew through the anti-aliasing pass.
    const auto smoothed = [&] {
        // Grabbing renders a frame at once, so fbo belongs to the state just set up and not to an
        // earlier paint.
        view.grabFramebuffer();
        return view.fbo != view.defaultFramebufferObject();
    };
    EXPECT_FALSE(smoothed()) << "no drawer, no grid, no tool";
    setScene();
    EXPECT_TRUE(smoothed()) << "the scene's bodies";
    // The scene has one element but no drawer. The decision has to look at the entries, not at the
    // length of the list.
    view.scene.set({PtrT<Kest::DataClass>()});
    EXPECT_FALSE(smoothed()) << "an empty element only";
    view.auxScene.set({PtrT<Kest::DataClass>(a)});
    EXPECT_TRUE(smoothed()) << "an auxiliary drawer";
    view.auxScene.set({});
    view.getGrid()->setType(KGL::Grid::TypeCart);
    EXPECT_TRUE(smoothed()) << "the grid";
    // Each contributor is taken away before the next is tried; a grid left on would make the case
    // of the tool pass by itself.
    view.getGrid()->setType(KGL::Grid::TypeNone);
    // The new manager has no handler, yet its presence is enough to turn smoothing on.
    view.setInputManager(RefT<KGUI::InputManager>(new KGUI::InputManager()));
    EXPECT_TRUE(smoothed()) << "a tool may draw";
    view.setInputManager(RefT<KGUI::InputManager>());
    EXPECT_FALSE(smoothed());
}

TEST_F(SceneTest, PropertiesRepaintAsTheirTableSays) {
    showAndWait(view);
    countFrames(view);
    // frames is the number of repaints the change alone should cause. The highlight settings
    // expect 0 and grip size and axis length expect 1. The values differ from the defaults, for
    // example 7 to 9 for gripSize, so each set is a real change.
    struct Case {
        const char* name;
        std::function<void()> change;
        int frames;
    } cases[] = {
        {"colorHL1",
         [&] {
             view.colorHL1.set({1, 0, 0, 1});
         },
         0},
        {"thicknessHL", [&] { view.thicknessHL.set(3); }, 0},
        {"drawModesHL1", [&] { view.drawModesHL1.set(KGUI::View3d::DrawModeBodies); }, 0},
        {"gripSize", [&] { view.gripSize.set(9); }, 1},
        {"lenAxis", [&] { view.lenAxis.set(30); }, 1},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(countFrames(view), c.frames) << c.name;
    }
}

TEST_F(SceneTest, GridNormalFollowsTheCameraWhenUnlocked) {
    showAndWait(view);
    ASSERT_TRUE(view.getGrid());
    // Starts from an axis that neither camera below selects, so the expected result has to come
    // from a frame.
    view.getGrid()->setNormal(Ko::AxisX);
    view.lockGridNormal.set(false);
    // The normal is worked out during a frame, so one is requested here. The later change of
    // matCam gets no such call and must cause its own repaint.
    view.update();
    countFrames(view);
    EXPECT_EQ(view.getGrid()->getNormal(), Ko::AxisZ); // looking down z
    // Looking along the diagonal of x and y: axis 1 wins the tie.
    const double s = std::sqrt(0.5);
    // The third column is the camera's z axis, here (s, s, 0) with s about 0.707. Its x and y
    // parts are equally large, which makes this a tie.
    view.matCam.set(M(s, 0, s, 0, -s, 0, s, 0, 0, 1, 0, 0, 0, 0, 0, 1));
    countFrames(view);
    EXPECT_EQ(view.getGrid()->getNormal(), Ko::AxisY);
}

TEST_F(SceneTest, PickingPutsTheSelectionFirst) {
    // a and a twin at the same depth, c in front of both.
    RefT<Kest::Body> twin = makeBody(*proto, M::makeTranslation({-0.5, -0.5, -5}));
    RefT<Kest::Body> c = makeBody(*proto, M::makeTranslation({-0.5, -0.5, -4}));
    view.scene.set({PtrT<Kest::DataClass>(twin), PtrT<Kest::DataClass>(a)});
    showAndWait(view);
    const QPoint centre(view.width() / 2, view.height() / 2);
    // Makes a fresh context for each pick, because a pick can shorten the context it is given and
    // a second one would then start from the wrong depth.
    const auto pickAt = [&] {
        KGUI::MouseContext ctx = view.makeMouseContext(centre);
        return view.pickGL(ctx).second.get();
    };
    const auto unselAt = [&] {
        KGUI::MouseContext ctx = view.makeMouseContext(centre);
        return view.pickGLUnsel(ctx, KGUI::View3d::DrawModeAll, {}).second.get();
    };
    view.setSelection(RefT<Kest::DataClass>(a));
    EXPECT_EQ(pickAt(), a.get()); // selected behind an unselected one at equal depth
    view.setSelection(RefT<Kest::DataClass>(twin));
    EXPECT_EQ(pickAt(), twin.get());
    // Index 2 with a count of 0 appends c to the two bodies. It is a whole unit nearer than the
    // selected twin, too far for the preference for selected bodies to bridge.
    view.scene.replace(2, 0, {PtrT<Kest::DataClass>(c)});
    EXPECT_EQ(pickAt(), c.get()); // an unselected body well in front wins
    EXPECT_EQ(unselAt(), c.get());
    KGUI::MouseContext ctx = view.makeMouseContext(centre);
    int calls = 0;
    EXPECT_FALSE(view.pickGL(ctx, KGUI::View3d::DrawModes(0),
                             [&](const KGL::DataClass&) {
                                 ++calls;
                                 return true;
                             })
                     .second);
    EXPECT_EQ(calls, 0); // modes 0 test nothing
    // A filter that refuses c leaves the selected twin.
    ctx = view.makeMouseContext(centre);
    // The filter is asked about drawers, and d.get() leads to the object behind one. With c
    // refused, the twins at equal depth remain and the selected one wins again.
    EXPECT_EQ(
        view.pickGL(ctx, KGUI::View3d::DrawModeAll, [&](const KGL::DataClass& d) { return d.get().get() != c.get(); })
            .second.get(),
        twin.get());
}

TEST_F(SceneTest, TooltipShowsOnlyStringFields) {
    a->name.set("Robot");
    setScene();
    showAndWait(view);
    view.tooltip.set(true);
    const QPoint centre(view.width() / 2, view.height() / 2);
    const auto move = [&] {
        QMouseEvent e(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        view.deliver(e);
    };
    view.setFieldTooltip("name");
    move();
    EXPECT_EQ(view.toolTip(), "Robot");
    view.setFieldTooltip("mat"); // numbers, not a string field
    move();
    // The text of the previous move must be cleared, not left standing, when the field cannot be
    // shown.
    EXPECT_EQ(view.toolTip(), "");
}

TEST_F(SceneTest, CtrlInvertsGridSnapping) {
    showAndWait(view);
    view.dGrid.set(0.5f);
    // Crosses the plane at (0.3, 0.7). With a spacing of 0.5 both coordinates snap to 0.5: 0.3 /
    // 0.5 = 0.6 rounds to 1, and 0.7 / 0.5 = 1.4 rounds to 1 as well. No grid type is set here;
    // the plane can be hit all the same.
    const Ko::Segment3T<double> seg({0.3, 0.7, 1}, {0.3, 0.7, -1}); // through the plane z = 0
    // The four combinations of the property and the Ctrl key. A point is snapped when exactly one
    // of the two is on.
    struct Case {
        bool snapGrid;
        Qt::KeyboardModifiers modifiers;
        double x, y;
    } cases[] = {{true, Qt::NoModifier, 0.5, 0.5},
                 {true, Qt::ControlModifier, 0.3, 0.7},
                 {false, Qt::NoModifier, 0.3, 0.7},
                 {false, Qt::ControlModifier, 0.5, 0.5}};
    for (const Case& c : cases) {
        view.snapGrid.set(c.snapGrid);
        view.modifiers = c.modifiers;
        Ko::Vector3T<double> world, grid;
        ASSERT_TRUE(view.isectGrid(seg, world, grid));
        EXPECT_NEAR(world.x, c.x, 1e-9) << c.snapGrid << " " << c.modifiers;
        EXPECT_NEAR(world.y, c.y, 1e-9) << c.snapGrid << " " << c.modifiers;
    }
    // The axes follow the normal in cyclic order: z gives x and y, x gives y and z.
    view.getGrid()->setNormal(Ko::AxisX);
    EXPECT_EQ(view.getGridUAxis(), Ko::AxisY);
    EXPECT_EQ(view.getGridVAxis(), Ko::AxisZ);
}

TEST_F(SceneTest, ASelectedBodyWinsUnlessWellBehind) {
    // a selected at distance 5; unselected ones just in front of it and
    // beyond the last 0.1 % of the depth range up to it.
    RefT<Kest::Body> close = makeBody(*proto, M::makeTranslation({-0.5, -0.5, -4.999}));
    RefT<Kest::Body> front = makeBody(*proto, M::makeTranslation({-0.5, -0.5, -4.99}));
    view.scene.set({PtrT<Kest::DataClass>(close), PtrT<Kest::DataClass>(a)});
    showAndWait(view);
    view.setSelection(RefT<Kest::DataClass>(a));
    const QPoint centre(view.width() / 2, view.height() / 2);
    KGUI::MouseContext ctx = view.makeMouseContext(centre);
    EXPECT_EQ(view.pickGL(ctx).second.get(), a.get());
    view.scene.replace(0, 1, {PtrT<Kest::DataClass>(front)});
    ctx = view.makeMouseContext(centre);
    EXPECT_EQ(view.pickGL(ctx).second.get(), front.get());
}

TEST_F(SceneTest, ASelectedLabelIsPickedFirstAndOnce) {
    // Two buffer labels of the same size on one body, one above the other.
    RefT<Kest::Project> project(new Kest::Project());
    project->bodies.add(ptr(a));
    std::vector<RefT<Kest::Buffer>> buffers;
    // Names of equal length on the same body give labels of equal size and place, so a single
    // point hits both and the selection alone can decide the order.
    for (const char* name : {"x1", "x2"}) {
        buffers.emplace_back(new Kest::Buffer());
        buffers.back()->name.set(name);
        buffers.back()->resource.set(ptr(a));
        project->buffers.add(ptr(buffers.back()));
    }
    // The default draws bodies alone, so without this there would be no labels to pick.
    view.drawModes.set(KGUI::View3d::DrawModeAll);
    view.scene.set({PtrT<Kest::DataClass>(project)});
    showAndWait(view);
    ASSERT_EQ(view.getGUIScene().size(), 1u);
    const auto label = [&](std::size_t i) {
        return RefT<KGUI::Buffer>(view.getKestGUIMap().find(RefT<Kest::DataClass>(buffers[i])));
    };
    const auto names = [&](const std::vector<RefT<KGUI::DataClass>>& hits) {
        std::vector<const Kest::DataClass*> objects;
        for (const auto& hit : hits) objects.push_back(hit->get().get());
        return objects;
    };
    view.setSelection(RefT<Kest::DataClass>(buffers[1]));
    // Paints a frame with the selection in place before the label rectangles are read.
    view.grabFramebuffer();
    ASSERT_TRUE(label(0) && label(1));
    ASSERT_EQ(label(0)->getRect(), label(1)->getRect());
    const QPoint p = label(0)->getRect().center();
    const std::vector<const Kest::DataClass*> expected{buffers[1].get(), buffers[0].get()};
    // The expected list has exactly two entries: the selected label comes first and is not
    // repeated when the others are gone through.
    EXPECT_EQ(names(view.pick(p.x(), p.y())), expected);
    view.setSelection(RefT<Kest::DataClass>(buffers[0]));
    const std::vector<const Kest::DataClass*> swapped{buffers[0].get(), buffers[1].get()};
    // No frame is drawn between the change of selection and this pick, so the order has to follow
    // the current selection and not the last paint.
    EXPECT_EQ(names(view.pick(p.x(), p.y())), swapped);
}

TEST_F(SceneTest, TheWholeSceneFitCountsLabelsTheSelectionFitOnlyWhatIsSelected) {
    // A label far to the right, on a body that is not in the scene.
    RefT<Kest::Body> far = makeBody(*proto, M::makeTranslation({20, 0, -5}));
    RefT<Kest::Project> project(new Kest::Project());
    RefT<Kest::Buffer> buffer(new Kest::Buffer());
    buffer->resource.set(ptr(far));
    project->buffers.add(ptr(buffer));
    view.drawModes.set(KGUI::View3d::DrawModes(KGUI::View3d::DrawModeBodies | KGUI::View3d::DrawModeBuffers));
    view.drawModesHL2.set(KGUI::View3d::DrawModes(0));
    view.scene.set({PtrT<Kest::DataClass>(a), PtrT<Kest::DataClass>(b), PtrT<Kest::DataClass>(project)});
    showAndWait(view);
    // With orbitOnFit and autoSpeedPanZoom at their default of true, a fit leaves its centre in
    // centerOrbit and its radius in speedPanZoom, and both are read from there. fireZoom() carries
    // out the zoom that zoomToFit3D() started, so it has to come before the reading.
    const auto fit = [&] {
        view.zoomToFit3D(Ko::Time());
        view.fireZoom();
        return std::make_pair(view.centerOrbit.get(), static_cast<double>(view.speedPanZoom.get()));
    };

    const auto [all, allRadius] = fit();
    // Bodies a and b alone span x from -0.5 to 4, with a middle near 1.75. A centre beyond 8 is
    // possible only if the label at x = 20 is included; the next two checks make sure that the
    // sphere reaches both ends.
    EXPECT_GT(all.x, 8.0) << "the label counts";
    EXPECT_GE(allRadius, (Ko::Vector3T<double>(20, 0, -5) - all).getLength() - 1e-6);
    EXPECT_GE(allRadius, (Ko::Vector3T<double>(-0.5, -0.5, -5) - all).getLength() - 1e-6);

    view.setSelection(RefT<Kest::DataClass>(b));
    const auto [sel, selRadius] = fit();
    EXPECT_NEAR(sel.x, 3.5, 1e-3);
    EXPECT_NEAR(sel.y, 3.5, 1e-3);
    EXPECT_NEAR(sel.z, -5, 1e-3);
    // Half the diagonal of a unit square, about 0.707.
    EXPECT_NEAR(selRadius, std::sqrt(0.5), 1e-3) << "the square alone";

    view.setSelection(RefT<Kest::DataClass>(buffer));
    const auto [label, labelRadius] = fit();
    EXPECT_NEAR(label.x, 20, 1e-9);
    EXPECT_NEAR(label.y, 0, 1e-9);
    // A single point has a radius of 0, which would leave the camera no distance to keep and no
    // speed to move at, so the near distance of 0.1 takes its place.
    EXPECT_FLOAT_EQ(static_cast<float>(labelRadius), view.dNear.get()) << "a point fits as dNear";
}

TEST_F(SceneTest, AnAuxiliarySceneKeyFromBeforeAReleaseRemovesNothingAfterIt) {
    setScene();
    NewWindow other(view);
    showAndWait(view);
    ASSERT_TRUE(drawer(b));
    KGUI::View3d::UniqueGLAuxSceneKey old1 = view.addGLAuxScene({RefT<KGL::DataClass>(drawer(b))});
    // Held by pointer so that it can be destroyed at a chosen moment: destroying a key removes its
    // scene just as removeGLAuxScene() does.
    auto old2 =
        std::make_unique<KGUI::View3d::UniqueGLAuxSceneKey>(view.addGLAuxScene({RefT<KGL::DataClass>(drawer(b))}));
    ASSERT_EQ(old2->getIndex(), 2u);
    other.enter();
    ASSERT_TRUE(drawer(a) && drawer(b));
    const RefT<KGL::DataClass> da(drawer(a)), db(drawer(b));
    // Counts taken before the new scenes are added, so that the checks measure the change and do
    // not depend on how many lists already hold the drawers.
    const auto refsA = da->getNumGLRefs(), refsB = db->getNumGLRefs();
    KGUI::View3d::UniqueGLAuxSceneKey fresh1 = view.addGLAuxScene({da});
    KGUI::View3d::UniqueGLAuxSceneKey fresh2 = view.addGLAuxScene({db});
    // The new keys get the same indices as the old ones, so an index cannot tell them apart. A key
    // has to know in some other way that its slots are gone, or removing old1 would take away the
    // scene of fresh1.
    ASSERT_EQ(fresh1.getIndex(), 1u) << "the release emptied the slots";
    ASSERT_EQ(fresh2.getIndex(), 2u);
    view.removeGLAuxScene(old1);
    // Index 0 marks a key that owns nothing. The stale key is reset like a valid one, but no
    // drawer loses a reference.
    EXPECT_EQ(old1.getIndex(), 0u);
    old2.reset();
    EXPECT_EQ(da->getNumGLRefs(), refsA + 1) << "the old keys leave the new scenes";
    EXPECT_EQ(db->getNumGLRefs(), refsB + 1);
    // The counterpart: a key from after the release does give its reference back.
    view.removeGLAuxScene(fresh1);
    EXPECT_EQ(da->getNumGLRefs(), refsA);
}

// A tool that reports having drawn in each frame, by returning true from onDrawHUD(). The view
// remembers such a handler as one that may hold GL resources and calls releaseGL() on it later;
// releases counts those calls.
class HUDHandler : public KoTesuKestGUITest::RecordingHandler {
public:
    HUDHandler() : RecordingHandler("hud") {}
    int releases = 0;
    void releaseGL(KGUI::View3d&) override { ++releases; }

protected:
    bool onDrawHUD(KGUI::View3d&, KGL::Context&) override { return true; }
};

TEST_F(SceneTest, AToolThatDrewIsReleasedOrForgotten) {
    RefT<KGUI::InputManager> manager(new KGUI::InputManager());
    view.setInputManager(manager);
    RefT<HUDHandler> kept(new HUDHandler()), dropped(new HUDHandler());
    // Each of the two handlers must have the focus during at least one frame, since drawing is
    // what puts it among those to be released. A change of focus does not take it off again.
    manager->focus(*dropped);
    showAndWait(view);
    countFrames(view);
    manager->focus(*kept);
    view.update();
    countFrames(view);
    testing::internal::CaptureStderr();
    // Gives up the last reference while the view still has the handler noted. Its GL resources can
    // no longer be released through it, so the view forgets it and writes a debug message.
    dropped = RefT<HUDHandler>();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "DEBUG: \nKo::Tesu::Kest::GUI::View3d::onInputReleaseGLSigDelete():\n"
              "  An input handler is deleted\n  before its GL resources could be released.\n");
    view.hide();
    view.setParent(nullptr);
    // Releases the GL side by an explicit call, after the view has been hidden. The forgotten
    // handler must not be touched here, and the count of 1 shows that kept was released once over
    // the whole sequence.
    view.releaseGL();
    EXPECT_EQ(kept->releases, 1);
}

} // namespace
