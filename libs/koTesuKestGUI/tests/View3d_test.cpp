// The editor core offscreen: input manager, mirror registry rules, paint and
// pick contexts, and the view's properties, projection and selection
// bookkeeping on a view that is never shown (no GL).
#include "support/RecordingHandler.h"
#include "support/TestView.h"

#include <koGUI/AppHelpers.h>
#include <koKest/Path.h>
#include <koMath3d/Error.h>
#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/InputHandler.h>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::RecordingHandler;
using KoTesuKestGUITest::TestView;

// Path is built from a pointer to the base object type, so the selection tests pass their bodies
// through this helper. T has to derive from Ko::Kest::Object, or the raw pointer does not convert.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& object) {
    return PtrT<Ko::Kest::Object>(object.get());
}

// ---- input manager --------------------------------------------------------

struct ManagerTest : ::testing::Test {
    // The application before any widget member.
    QApplication& app = KoTest::qtApp();
    // Declared before focusConnection, whose initialiser dereferences it: members are initialised
    // in declaration order, whatever the order of their use.
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    std::vector<std::string> log;
    int focusSignals = 0;
    Ko::Signal::Connection focusConnection =
        manager->sigFocus.connect([this](const Ko::SigVoidData&) { ++focusSignals; });
    // Lists the handlers in the manager's own order, from the longest unfocused to the current
    // focus at the end. The cast is unchecked, so a test using it may register nothing but
    // RecordingHandler objects with the manager.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto* h : manager->getHandlers()) out.push_back(static_cast<RecordingHandler*>(h)->name);
        return out;
    }
};

// Focusing a handler that is already listed moves its entry to the end instead of adding a second
// one. The focus sits at the end, and removing it hands the focus to the entry before it.
TEST_F(ManagerTest, FocusStackKeepsRecencyOrder) {
    RefT<RecordingHandler> a(new RecordingHandler("A", &log)), b(new RecordingHandler("B", &log));
    a->setInputManager(PtrT<KGUI::InputManager>(manager));
    b->setInputManager(PtrT<KGUI::InputManager>(manager));
    manager->focus(*a);
    manager->focus(*b);
    manager->focus(*a);
    // Traced through the three calls: A gives {A}, B gives {A, B}, A again gives {B, A}. Each call
    // changed the focus, hence three signals.
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(a->hasFocus());
    EXPECT_EQ(focusSignals, 3);
    log.clear();
    manager->focus(*a); // the focus again: nothing
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(focusSignals, 3);
    // Removing the focused handler notifies two handlers but emits sigFocus once, so the count
    // goes from 3 to 4. The old focus hears of its loss before the new one is told.
    manager->remove(*a);
    EXPECT_EQ(log, (std::vector<std::string>{"A:unfocus", "B:focus"}));
    EXPECT_EQ(focusSignals, 4);
    EXPECT_TRUE(b->hasFocus());
    log.clear();
    manager->remove(*b); // the only one, focused
    EXPECT_EQ(log, (std::vector<std::string>{"B:unfocus"}));
    EXPECT_EQ(focusSignals, 5);
    // With the list empty there is no handler to fall back on, so the focus becomes null, and that
    // change is signalled too.
    EXPECT_FALSE(manager->getFocus());
    EXPECT_FALSE(b->hasFocus());
    manager->remove(*b); // not listed, not focused: nothing
    EXPECT_EQ(focusSignals, 5);
}

// The manager holds no counted reference: giving up bRef destroys B although it has the focus. The
// list must drop the dying entry by itself, or names() would read a deleted handler.
TEST_F(ManagerTest, DeletingTheFocusHandsItDown) {
    RefT<RecordingHandler> a(new RecordingHandler("A", &log));
    auto* b = new RecordingHandler("B", &log);
    RefT<RecordingHandler> bRef(b);
    manager->focus(*a);
    manager->focus(*b);
    log.clear();
    const int before = focusSignals;
    bRef = RefT<RecordingHandler>(); // deletes B
    // A handler being destroyed gets no unfocus call, so B leaves no entry here; the log holds
    // just the handover to A.
    EXPECT_EQ(log, (std::vector<std::string>{"A:focus"}));
    EXPECT_EQ(focusSignals, before + 1);
    EXPECT_EQ(manager->getFocus().get(), a.get());
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
}

TEST_F(ManagerTest, OnlyLeftAndMiddleButtonsReachTheFocus) {
    TestView view;
    RefT<RecordingHandler> a(new RecordingHandler("A", &log));
    manager->focus(*a);
    log.clear();
    // The manager only has to pass this context on; no expectation reads its contents, so zeros
    // are enough.
    KGUI::MouseContext ctx({0, 0}, {}, {});
    // One row per call: the button, press or release, and whether the emit should return true.
    // Left passes both ways, middle is tried as a press, right is refused both ways and the back
    // button is refused as a press.
    struct Case {
        Qt::MouseButton button;
        bool press;
        bool passed;
    } cases[] = {{Qt::LeftButton, true, true},  {Qt::MiddleButton, true, true},  {Qt::RightButton, true, false},
                 {Qt::LeftButton, false, true}, {Qt::RightButton, false, false}, {Qt::BackButton, true, false}};
    for (const Case& c : cases) {
        QMouseEvent e(c.press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(1, 1), c.button,
                      c.button, Qt::NoModifier);
        const bool result =
            c.press ? manager->emitMouseButtonPress(view, e, ctx) : manager->emitMouseButtonRelease(view, e, ctx);
        EXPECT_EQ(result, c.passed) << c.button << " " << c.press;
    }
    // Three of the six rows expect true. The log size proves that those results came from real
    // handler calls, and that the refused buttons did not reach the handler before false was
    // returned.
    EXPECT_EQ(log.size(), 3u);
    manager->remove(*a);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(manager->emitMouseButtonPress(view, e, ctx)); // no focus
}

// ---- mirror registry ------------------------------------------------------

TEST(ClassMap, ClassesWithoutMirrorKindAreNeverEntered) {
    // Qt needs a QApplication before the first widget is constructed. A plain TEST has no fixture
    // member to create it, so this call has to come before the view.
    KoTest::qtApp();
    TestView view;
    KGUI::ClassMap& map = view.getKestGUIMap();
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    // find() only looks, while get() may create a mirror. Null, and a class without a mirror kind,
    // both give an empty result, and the size of 0 afterwards shows that no empty entry is stored
    // for them.
    EXPECT_FALSE(map.find(RefT<Kest::DataClass>(body)));
    EXPECT_FALSE(map.get(RefT<Kest::DataClass>()));
    EXPECT_FALSE(map.get(RefT<Kest::DataClass>(joint)));
    EXPECT_EQ(map.size(), 0u);
    // Every class with a mirror kind gets its mirror, entered once.
    RefT<Kest::Project> project(new Kest::Project());
    const RefT<KGUI::DataClass> mirror = map.get(RefT<Kest::DataClass>(project));
    EXPECT_TRUE(mirror);
    EXPECT_EQ(map.size(), 1u);
    // Compares addresses, so a second mirror made for the same project would fail here even if it
    // were equal in content.
    EXPECT_EQ(map.find(RefT<Kest::DataClass>(project)).get(), mirror.get());
}

// ---- paint and pick contexts ----------------------------------------------

TEST(Context, MapsNormalisedCoordinatesToWidgetPixels) {
    KoTest::qtApp();
    TestView view;
    view.resize(800, 600);
    // The image is 8 by 8 pixels while the expected corners are those of the 800 by 600 view: the
    // mapping takes its size from the view, not from the device being painted on.
    QImage image(8, 8, QImage::Format_ARGB32);
    QPainter painter(&image);
    const Ko::Matrix4x4T<float> identity;
    KGUI::Context ctx(view, painter, identity);
    // Applies the matrix to a point on the z = 0 plane. x goes from -1..1 to 0..width and y is
    // flipped, since widget rows count downwards: (1, -1) gives (1 + 1) / 2 * 800 = 800 and (1 +
    // 1) / 2 * 600 = 600.
    const auto map = [&](float x, float y) { return ctx.screenMat * Ko::Vector4T<float>(x, y, 0, 1); };
    EXPECT_FLOAT_EQ(map(-1, 1).x, 0);
    EXPECT_FLOAT_EQ(map(-1, 1).y, 0);
    EXPECT_FLOAT_EQ(map(1, -1).x, 800);
    EXPECT_FLOAT_EQ(map(1, -1).y, 600);
    EXPECT_EQ(ctx.pen.width(), 2);
    EXPECT_EQ(ctx.penWide.width(), 10);
    EXPECT_EQ(ctx.penWide.capStyle(), Qt::RoundCap);
    EXPECT_EQ(ctx.getHLMode(), Ko::Tesu::Kest::GL::HLModeNone);
}

TEST(Context, ColoursAreTruncatedAndClamped) {
    KoTest::qtApp();
    TestView view;
    // Two components lie outside 0..1 on purpose. 1.2 is clamped to 255 and -0.1 to 0, while 0.5 *
    // 255 = 127.5 is cut to 127; rounding would give 128.
    view.colorHL2.set({1.2f, -0.1f, 0.5f, 1.0f});
    // Constructed without a device, so the painter is not active. The context has to accept that
    // and must not configure pens through it.
    QPainter inactive;
    const Ko::Matrix4x4T<float> identity;
    KGUI::Context ctx(view, inactive, identity);
    ctx.setHLMode(Ko::Tesu::Kest::GL::HLModeSel, identity);
    // Selection mode takes its colour from colorHL2, and the three indices tried here give the
    // same colour.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx.getHLQColor(i), QColor(255, 0, 127, 255)) << i;
    ctx.setHLMode(Ko::Tesu::Kest::GL::HLModeHover, identity);
    // Hover mode takes colorHL1, still at its default (0.5, 0.75, 1, 1): 0.75 * 255 = 191.25 is
    // cut to 191.
    EXPECT_EQ(ctx.getHLQColor(0), QColor(127, 191, 255, 255));
    // Over an inactive painter (bounding-sphere queries) the pens stay default.
    EXPECT_EQ(ctx.pen, QPen());
    EXPECT_EQ(ctx.penWide, QPen());
}

TEST(PickContext, FlagsFollowDrawModesAndModeStartsAsNone) {
    KoTest::qtApp();
    TestView view;
    // The pickBodies flag comes from the snap icon mode, not from DrawModeBodies. That is why this
    // pair of modes yields both flags and DrawModeBodies alone, further down, yields 0.
    view.drawModes.set(KGUI::View3d::DrawModes(KGUI::View3d::DrawModeBuffers | KGUI::View3d::DrawModeSnapIcons));
    KGUI::Pick::Context both(view);
    EXPECT_EQ(both.flags, KGUI::Pick::Context::pickBuffers | KGUI::Pick::Context::pickBodies);
    EXPECT_EQ(both.hlMode, Ko::Tesu::Kest::GL::HLModeNone);
    view.drawModes.set(KGUI::View3d::DrawModeBodies);
    EXPECT_EQ(KGUI::Pick::Context(view).flags, 0u);
}

// ---- view: properties and projection --------------------------------------

TEST(View3d, PropertyDefaults) {
    KoTest::qtApp();
    TestView view;
    using V = KGUI::View3d;
    EXPECT_EQ(view.scene.size(), 0u);
    EXPECT_EQ(view.auxScene.size(), 0u);
    // The float defaults are compared exactly, which works because both sides are the same
    // literal. The f suffix matters: the float 0.1f and the double 0.1 are different numbers.
    EXPECT_EQ(view.fov.get().value, 30.0f);
    EXPECT_EQ(view.dNear.get(), 0.1f);
    EXPECT_EQ(view.dFar.get(), 1000.0f);
    EXPECT_EQ(view.drawModes.get(), V::DrawModeBodies);
    EXPECT_EQ(view.drawModesHL1.get(), V::DrawModeAll);
    EXPECT_EQ(view.drawModesHL2.get(), V::DrawModeAll);
    EXPECT_TRUE(view.shadow.get());
    EXPECT_EQ(view.transparency.get(), 1);
    EXPECT_EQ(view.gripSize.get(), 7.0f);
    EXPECT_EQ(view.lenAxis.get(), 20.0f);
    EXPECT_TRUE(view.snapGrid.get());
    EXPECT_EQ(view.dGrid.get(), 0.1f);
    EXPECT_EQ(view.dPolarGrid.get().value, 15.0);
    EXPECT_TRUE(view.lockGridNormal.get());
    EXPECT_EQ(view.thicknessHL.get(), 8u);
    EXPECT_EQ(view.colorHL1.get(), Ko::Vector4T<float>(0.5f, 0.75f, 1, 1));
    EXPECT_EQ(view.colorHL2.get(), Ko::Vector4T<float>(1, 0.5f, 0.1f, 1));
    EXPECT_EQ(view.matHL1.get(), Ko::Matrix4x4T<double>());
    EXPECT_EQ(view.matHL2.get(), Ko::Matrix4x4T<double>());
    EXPECT_TRUE(view.autoSpeedPanZoom.get());
    EXPECT_TRUE(view.orbitOnFit.get());
    EXPECT_TRUE(view.orbitOnSelect.get());
    EXPECT_TRUE(view.orbitOnRMB.get());
    EXPECT_EQ(view.bBoxesColor.get(), Ko::Vector3T<float>(0, 0, 1));
    EXPECT_FALSE(view.hoverHighlight.get());
    EXPECT_FALSE(view.tooltip.get());
    EXPECT_EQ(view.pickMenuScrollTime.get(), 1.0);
    EXPECT_TRUE(view.typeName.get());
    EXPECT_EQ(view.fieldName.get(), "name");
    EXPECT_EQ(view.labelMarginX.get(), 2);
    EXPECT_EQ(view.labelMarginY.get(), 2);
    // The style's metric: Fusion's 24 scaled to the offscreen screen's
    // 100 dpi gives 25 here, not the 16 of the small icons.
    EXPECT_EQ(view.labelIconSize.get(), QApplication::style()->pixelMetric(QStyle::PM_ListViewIconSize));
    EXPECT_EQ(view.labelBorder.get(), 1);
    EXPECT_EQ(view.minBoxSize.get(), 1.0);
    EXPECT_TRUE(view.getFieldTooltip().empty());
    // With tracking on, Qt delivers move events while no button is held, which hover and tooltips
    // depend on. Without acceptDrops the widget would receive no drag or drop events at all.
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_TRUE(view.acceptDrops());
    EXPECT_EQ(view.focusPolicy(), Qt::WheelFocus);
}

TEST(View3d, IconsComeFromTheApplicationIconFolder) {
    KoTest::qtApp();
    // The folder is a setting of the whole application, so it is set before the view is
    // constructed, when its icons are made.
    Ko::GUI::setAppIconDir(KO_TEST_SOURCE_DIR "/data/icons");
    // A guard object rather than a call at the end, because the ASSERT below can leave the
    // function early. It is declared before the view and so runs after the view is destroyed.
    struct Reset {
        ~Reset() { Ko::GUI::setAppIconDir(""); }
    } reset;
    TestView view;
    const QImage snap = view.iconSnap.pixmap(16, 16).toImage();
    ASSERT_FALSE(snap.isNull());
    EXPECT_EQ(snap.pixelColor(8, 8), QColor(0, 0xa0, 0));
    EXPECT_FALSE(view.iconMatch.pixmap(16, 16).isNull());
}

// The low six bits pass through unchanged, bits 64 and 1024 are dropped, and 128, 256 and 512 each
// move down one place to close the gap. With all bits set this gives 63 + 64 + 128 + 256 = 511.
// The function is static, so no view or application is needed.
TEST(View3d, GLDrawModeTable) {
    const std::pair<std::uint32_t, unsigned> cases[] = {
        {64, 0}, {1024, 0}, {128, 64}, {512, 256}, {0xFFFFFFFFu, 511}, {1 | 2 | 4 | 8 | 16 | 32, 63}, {256, 128}};
    for (const auto& [modes, gl] : cases)
        EXPECT_EQ(KGUI::View3d::getGLDrawMode(KGUI::View3d::DrawModes(modes)), gl) << modes;
}

TEST(View3d, ProjectionOfTheDefaultsAt400x300) {
    KoTest::qtApp();
    TestView view;
    view.resizeTo(400, 300);
    // Half of the default field of view of 30 degrees. The projection's half-height at distance 1
    // is 2 * tan 15, about 0.536, so the y scale is about 1.866; the x scale is 300 / 400 of that,
    // about 1.400.
    const double tan15 = std::tan(15.0 * Ko::DegToRad);
    const auto& p = view.matProj.get();
    EXPECT_NEAR(p(1, 1), 1.0 / (2.0 * tan15), 1e-5);
    EXPECT_NEAR(p(0, 0), 0.75 / (2.0 * tan15), 1e-5);
    EXPECT_NEAR(p(2, 2), -(1000.0 + 0.1) / (1000.0 - 0.1), 1e-5);
    EXPECT_NEAR(p(2, 3), -2.0 * 1000.0 * 0.1 / (1000.0 - 0.1), 1e-5);
    // Indices are row first, then column. The -1 copies the negated view z into w, which makes the
    // division by w a perspective one.
    EXPECT_EQ(p(3, 2), -1.0);
    EXPECT_EQ(p(3, 3), 0.0);
    // World units covered by one pixel at distance 1: the full height there is 4 * tan 15, about
    // 1.072, spread over 300 rows, about 0.0036 each.
    EXPECT_NEAR(view.getScaleToPixel(), 4.0 * tan15 / 300.0, 1e-7);
    // Before the GL context exists no property handler runs: fov does not
    // touch the projection.
    view.fov.set(Ko::DegreeT<float>(60.0f));
    EXPECT_NEAR(view.matProj.get()(1, 1), 1.0 / (2.0 * tan15), 1e-5);
}

// ---- view: selection bookkeeping ------------------------------------------

struct SelectionTest : ::testing::Test {
    // The application before any widget member.
    QApplication& app = KoTest::qtApp();
    TestView view;
    RefT<Kest::Body> a{new Kest::Body()}, b{new Kest::Body()};
    int emitted = 0;
    // Counts emissions, not changes. It needs view to be constructed already, so it stays below
    // it.
    Ko::Signal::Connection selConnection = view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
    // Collects addresses in selection order, so tests compare identity and order together. The
    // second half of each entry is ignored.
    std::vector<const void*> selected() const {
        std::vector<const void*> out;
        for (const auto& entry : view.getSelection()) out.push_back(entry.first.get());
        return out;
    }
};

// The path list b, a, b is reduced to b, a: the first occurrence keeps its place and the repeat is
// dropped. The signal is sent once per call, not once per path.
TEST_F(SelectionTest, PathsInOrderOnceEachAndAlwaysSignalled) {
    view.setSelection(
        std::vector<Ko::Kest::Path>{Ko::Kest::Path(ptr(b)), Ko::Kest::Path(ptr(a)), Ko::Kest::Path(ptr(b))});
    EXPECT_EQ(selected(), (std::vector<const void*>{b.get(), a.get()}));
    EXPECT_EQ(emitted, 1);
    view.setSelection(std::vector<Ko::Kest::Path>{Ko::Kest::Path(ptr(b)), Ko::Kest::Path(ptr(a))});
    EXPECT_EQ(emitted, 2); // the same selection is signalled again
    // A null object is the way to clear the selection, and clearing is signalled like any other
    // call.
    view.setSelection(RefT<Kest::DataClass>());
    EXPECT_TRUE(view.getSelection().empty());
    EXPECT_EQ(emitted, 3);
    view.setSelection(Ko::Kest::Path()); // a path to nothing is not kept
    EXPECT_TRUE(view.getSelection().empty());
}

// A listener that changes the selection would start another signal and so call itself without end.
// A lock held while sigSel is emitted makes the nested call do nothing, so a stays selected and
// one emission is counted.
TEST_F(SelectionTest, ListenersCannotReenter) {
    bool locked = false;
    auto inner = view.sigSel.connect([&](const Ko::SigVoidData&) {
        locked = view.isSigSelLocked();
        view.setSelection(RefT<Kest::DataClass>(b));
    });
    view.setSelection(RefT<Kest::DataClass>(a));
    // The lambda refers to the local variable locked, while the view lives longer than this
    // function; the connection has to go before the scope ends.
    inner.disconnect();
    EXPECT_TRUE(locked);
    EXPECT_FALSE(view.isSigSelLocked());
    EXPECT_EQ(selected(), (std::vector<const void*>{a.get()}));
    EXPECT_EQ(emitted, 1);
}

TEST_F(SelectionTest, HoverSetHoldsOneObject) {
    view.setHighlight(RefT<Kest::DataClass>(a));
    view.setHighlight(RefT<Kest::DataClass>(b));
    // Stops the test if the set is empty, since the next line dereferences begin().
    ASSERT_EQ(view.getHighlight().size(), 1u);
    EXPECT_EQ(view.getHighlight().begin()->get(), b.get());
    view.setHighlight(RefT<Kest::DataClass>());
    EXPECT_TRUE(view.getHighlight().empty());
}

// ---- view: mouse context, grid, grips --------------------------------------

TEST(MouseContext, PixelsAndFrustum) {
    KoTest::qtApp();
    TestView view;
    view.resizeTo(200, 100);
    // The half-height of the near plane, about 0.0536. The angle is computed in float, like the
    // view's fov property, so that the tolerances of 1e-9 can be met. The view is twice as wide as
    // high, hence the half-width of 2 * t.
    const double t = 2.0 * 0.1 * std::tan(15.0f * static_cast<float>(Ko::DegToRad));
    const Ko::FrustumT<double> f = view.makeViewFrust();
    EXPECT_NEAR(f.top, t, 1e-9);
    EXPECT_NEAR(f.bottom, -t, 1e-9);
    EXPECT_NEAR(f.right, 2 * t, 1e-8);
    EXPECT_NEAR(f.left, -2 * t, 1e-8);
    EXPECT_NEAR(f.znear, 0.1, 1e-7);
    EXPECT_NEAR(f.zfar, 1000.0, 1e-9);
    // The position is normalised with y pointing up: x = column / width and y = 1 - row / height.
    // The segment runs from the near plane to the far plane through that point.
    const KGUI::MouseContext topLeft = view.makeMouseContext(QPoint(0, 0));
    EXPECT_EQ(topLeft.pos.x, 0.0);
    EXPECT_EQ(topLeft.pos.y, 1.0);
    EXPECT_NEAR(topLeft.seg.p0.x, -2 * t, 1e-8); // the near top-left corner
    EXPECT_NEAR(topLeft.seg.p0.y, t, 1e-9);
    EXPECT_NEAR(topLeft.seg.p0.z, -0.1, 1e-7);
    EXPECT_NEAR(topLeft.seg.p1.z, -1000.0, 1e-6);
    const KGUI::MouseContext bottomRight = view.makeMouseContext(QPoint(199, 99));
    // A pixel stands for its top-left corner, not its centre. The last pixel therefore gives 0.995
    // and 0.01, and does not reach 1 and 0.
    EXPECT_DOUBLE_EQ(bottomRight.pos.x, 199.0 / 200.0);
    EXPECT_DOUBLE_EQ(bottomRight.pos.y, 1.0 - 99.0 / 100.0);
    // The pick window: gripSize pixels around the pointer.
    const double dx = 7.0 / 400.0, dy = 7.0 / 200.0;
    EXPECT_NEAR(topLeft.frust.left, -2 * t - dx * 4 * t, 1e-8);
    EXPECT_NEAR(topLeft.frust.top, -t + (1 + dy) * 2 * t, 1e-8);
}

TEST(MouseContext, DegenerateCameraRaises) {
    KoTest::qtApp();
    TestView view;
    view.resizeTo(200, 100);
    // Every point lands on w = 0.
    view.matCam.set(Ko::Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0));
    // Checks the premise first: if the property repaired the last row on being set, the expected
    // exception below would have no cause.
    ASSERT_EQ(view.matCam.get()(3, 3), 0.0) << "the camera keeps its projective row";
    EXPECT_THROW(view.makeMouseContext(QPoint(10, 10)), Ko::ErrorBadMatrix);
}

TEST(Grid, WithoutGridDrawer) {
    KoTest::qtApp();
    TestView view;
    // A view that was not shown has no grid drawer, so this call has nothing to act on, and the
    // getters answer with fixed fallbacks: no type, normal z, axes x and y.
    view.setGridType(Ko::Tesu::Kest::GL::Grid::TypeCart);
    EXPECT_EQ(view.getGridType(), Ko::Tesu::Kest::GL::Grid::TypeNone);
    EXPECT_EQ(view.getGridNormal(), Ko::AxisZ);
    EXPECT_EQ(view.getGridUAxis(), Ko::AxisX);
    EXPECT_EQ(view.getGridVAxis(), Ko::AxisY);
    EXPECT_EQ(view.getGridOrig(), Ko::Matrix4x4T<double>());
    Ko::Vector3T<double> w, g;
    // The segment does cross the plane z = 0, so false can only come from the absence of a grid.
    EXPECT_FALSE(view.isectGrid({{0, 0, 1}, {0, 0, -1}}, w, g));
    EXPECT_FALSE(view.isectPolarGrid({{0, 0, 1}, {0, 0, -1}}).first);
}

TEST(Grip, InsideCollapsesTheContextOutsideLeavesIt) {
    KoTest::qtApp();
    TestView view;
    view.resizeTo(200, 100);
    // The centre pixel, so the pick ray runs straight along -z. At depth 5 a pixel covers about
    // 0.054 units: x = 1 is about 19 pixels off and misses the 7 pixel window, while 0.001 is a
    // small fraction of a pixel.
    KGUI::MouseContext ctx = view.makeMouseContext(QPoint(100, 50));
    // A copy, because pickGrip changes the context it is given when it hits.
    const auto seg = ctx.seg;
    EXPECT_FALSE(view.pickGrip(ctx, {1, 0, -5}));
    EXPECT_EQ(ctx.seg.p1, seg.p1);
    EXPECT_EQ(ctx.frust.zfar, 1000.0f);
    EXPECT_TRUE(view.pickGrip(ctx, {0.001, 0.001, -5}));
    // After a hit the segment and the frustum have no depth left, so a later pick with the same
    // context finds nothing behind the grip. A miss has to leave both untouched for the next
    // candidate.
    EXPECT_EQ(ctx.seg.p1, seg.p0);
    EXPECT_EQ(ctx.frust.zfar, ctx.frust.znear);
}

// ---- view: events --------------------------------------------------------

bool sendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    QMouseEvent e(type, pos, w.mapTo(w.window(), pos), w.mapToGlobal(pos), button, button, Qt::NoModifier);
    // sendEvent delivers synchronously, works on a hidden widget and leaves ownership with the
    // caller, so an event on the stack is fine and its accepted flag can be read straight
    // afterwards.
    QCoreApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

struct EventTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    std::vector<std::string> log;
    RefT<RecordingHandler> handler{new RecordingHandler("H", &log)};
    EventTest() { view.resizeTo(200, 100); }
    // Focusing writes an entry of its own, so the log is cleared last and the tests see just the
    // events they send. A test that needs a view without a manager simply does not call this.
    void useManager() {
        view.setInputManager(manager);
        manager->focus(*handler);
        log.clear();
    }
};

TEST_F(EventTest, WithoutManagerALeftPressIsNotTakenAndTheCameraStays) {
    const auto cam = view.matCam.get();
    EXPECT_FALSE(sendMouse(view, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton));
    // Events sent directly do not change the button state that Qt reports, so the held button is
    // given to the view by hand for the drag and taken back before the release.
    view.buttons = Qt::LeftButton;
    sendMouse(view, QEvent::MouseMove, {80, 60}, Qt::NoButton);
    view.buttons = Qt::NoButton;
    sendMouse(view, QEvent::MouseButtonRelease, {80, 60}, Qt::LeftButton);
    EXPECT_EQ(view.matCam.get(), cam);
}

TEST_F(EventTest, RightPressAndMiddleReleaseNeverReachTheHandler) {
    useManager();
    sendMouse(view, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonPress, {50, 50}, Qt::MiddleButton);
    sendMouse(view, QEvent::MouseButtonRelease, {50, 50}, Qt::MiddleButton);
    EXPECT_TRUE(sendMouse(view, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton));
    sendMouse(view, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton);
    // Six events, three entries: the middle press, the left press and the left release. The middle
    // release is missing although its press was passed on, so a handler cannot wait for it.
    EXPECT_EQ(log, (std::vector<std::string>{"H:press", "H:press", "H:release"}));
}

TEST_F(EventTest, DragLeaveGoesToTheHandlerWithoutContext) {
    useManager();
    // This event carries no position, so there is nothing from which a mouse context could be
    // made.
    QDragLeaveEvent leave;
    view.deliver(leave);
    EXPECT_EQ(log, std::vector<std::string>{"H:dragLeave"});
    EXPECT_TRUE(leave.isAccepted());
}

TEST_F(EventTest, AThrowingDropIsReportedAndIgnored) {
    useManager();
    handler->throwOnDrop = true;
    QMimeData mime;
    QDropEvent drop(QPointF(20, 20), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Sets a real action first, so that the IgnoreAction expected below must have been written by
    // the view. After a completed move a drag source may delete its data; reporting that the drop
    // was ignored prevents that.
    drop.setDropAction(Qt::MoveAction);
    // An exception must not travel through Qt's event delivery, so the view catches it and writes
    // the event method's name and the message to stderr. The log still holds H:drop, because the
    // handler had been reached.
    testing::internal::CaptureStderr();
    view.deliver(drop);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Tesu::Kest::GUI::View3d::dropEvent():"), std::string::npos) << err;
    EXPECT_NE(err.find("drop refused"), std::string::npos) << err;
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(log, std::vector<std::string>{"H:drop"});
}

TEST_F(EventTest, ADegenerateCameraDuringADragMoveIsReportedAndIgnored) {
    useManager();
    // The same w = 0 camera as in the mouse context test. Here the throw happens while the context
    // is being made, before any handler is called.
    view.matCam.set(Ko::Matrix4x4T<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0));
    QMimeData mime;
    QDragMoveEvent move(QPoint(20, 20), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    testing::internal::CaptureStderr();
    view.deliver(move);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Tesu::Kest::GUI::View3d::dragMoveEvent():"), std::string::npos) << err;
    EXPECT_FALSE(move.isAccepted());
    EXPECT_TRUE(log.empty()); // the handler never saw it
}

TEST_F(EventTest, OpenMenuPicksOnlyWithoutSelection) {
    std::vector<QPoint> menus;
    auto c = view.sigOpenMenu.connect([&](const KGUI::View3d::SigOpenMenuData& d) { menus.push_back(d.pos); });
    RefT<Kest::Body> body(new Kest::Body());
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(30, 40), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    view.openMenu(e); // nothing under the pointer: the selection stays empty
    EXPECT_TRUE(view.getSelection().empty());
    view.setSelection(RefT<Kest::DataClass>(body));
    // The pointer is still over nothing, yet the selected body stays: with a selection present the
    // menu applies to that and no pick replaces it. Both calls emit the signal with the event's
    // position, also when nothing is selected.
    view.openMenu(e);
    ASSERT_EQ(view.getSelection().size(), 1u);
    EXPECT_EQ(view.getSelection()[0].first.get(), body.get());
    EXPECT_EQ(menus, (std::vector<QPoint>{QPoint(30, 40), QPoint(30, 40)}));
    c.disconnect();
}

TEST(View3d, ManagerAndHandlersOutliveTheView) {
    KoTest::qtApp();
    RefT<KGUI::InputManager> manager(new KGUI::InputManager());
    RefT<RecordingHandler> a(new RecordingHandler("A")), b(new RecordingHandler("B"));
    {
        TestView view;
        view.setInputManager(manager);
        manager->focus(*a);
    }
    // The view cut its connections: neither a focus change nor a repaint
    // request of the old focus reaches it.
    manager->focus(*b);
    a->sigUpdate.emit(Ko::SigVoidData());
    b->sigUpdate.emit(Ko::SigVoidData());
    EXPECT_EQ(manager->getFocus().get(), b.get());
}

TEST(View3d, PaintWithoutMirrorsOrManagerKeepsThePen) {
    KoTest::qtApp();
    TestView view;
    view.resizeTo(40, 30);
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Red and 3 wide differs from a default pen, so a paint pass that reset the pen instead of
    // restoring it would be noticed.
    QPen pen(Qt::red);
    pen.setWidth(3);
    painter.setPen(pen);
    view.paintTo(painter);
    EXPECT_EQ(painter.pen(), pen);
}

} // namespace
