// The select-and-place tool on a shown editor view: what it does to the
// view's grid, and what it draws.
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/SelectAndPlace.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct SelectAndPlaceAccess {
    static void bind(SelectAndPlace& t, View3d* v) { t.setView3d(v); }
    static int& state(SelectAndPlace& t) { return t.state; }
    static const BBoxT<double>& box(const SelectAndPlace& t) { return t.box; }
    static const Vector3T<double>& rotGripPos(const SelectAndPlace& t) { return t.rotGripPos; }
    static const Matrix4x4T<double>& baseMat(const SelectAndPlace& t) { return t.baseMat; }
    static void updateGridType(SelectAndPlace& t) { t.updateGridType(); }
    static void initPlace(SelectAndPlace& t, const Matrix4x4T<double>& grab) { t.initPlace(grab); }
    static bool isectGrid(SelectAndPlace& t, MouseContext& ctx, Matrix4x4T<double>& place, Matrix4x4T<double>& local) {
        return t.isectGrid(ctx, place, local);
    }
    static void updateGrid(SelectAndPlace& t, MouseContext& ctx) { t.updateGrid(ctx); }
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
using KoTesuKestGUITest::makeBody;
using KoTesuKestGUITest::makeSquareProto;
using KoTesuKestGUITest::ptr;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

struct PlaceTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto, M::makeTranslation({-0.5, -0.5, 0}));
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    RefT<KGUI::SelectAndPlace> tool{new KGUI::SelectAndPlace()};
    KoTesuKestGUITest::TestView view; // goes first, releasing the tool's GL objects

    PlaceTest() {
        view.resize(200, 100);
        view.matCam.set(M::makeTranslation({0, 0, 10})); // looking down at the plane z = 0
        view.lockGridNormal.set(true);
        view.setInputManager(manager);
        view.scene.set({Ko::PtrT<Kest::DataClass>(body)});
        manager->focus(*tool);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
        Access::bind(*tool, &view);
    }
    ~PlaceTest() override { Access::bind(*tool, nullptr); }

    void select() { view.setSelection(RefT<Kest::DataClass>(body)); }
    /// A context whose pick segment runs straight down through (x, y).
    KGUI::MouseContext down(double x, double y) {
        KGUI::MouseContext ctx = view.makeMouseContext(QPoint(0, 0));
        ctx.seg = Ko::Segment3T<double>({x, y, 1}, {x, y, -1});
        return ctx;
    }
};

TEST_F(PlaceTest, ASelectionChangeResetsTheGridAndPlacesTheRingGrip) {
    ASSERT_TRUE(view.getGrid());
    view.setGridOrig(M::makeTranslation({1, 2, 3}));
    view.setGridPivot(V(1, 1, 1));
    view.getGrid()->setNormal(Ko::AxisX);
    select();
    EXPECT_EQ(view.getGridOrig(), M());
    EXPECT_EQ(view.getGridPivot(), V());
    const Ko::BBoxT<double>& box = Access::box(*tool);
    ASSERT_TRUE(box.valid);
    const V size = box.getSize();
    const double s = std::max({size.x, size.y, size.z});
    const V grip = Access::rotGripPos(*tool) - box.getCenter();
    EXPECT_NEAR(grip.y, s / 2, 1e-6) << "grid normal x: along y";
    EXPECT_NEAR(grip.x, 0, 1e-12);

    view.getGrid()->setNormal(Ko::AxisY);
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
    const Case cases[] = {
        {0, true, true, G::TypeNone},  {1, true, true, G::TypeNone},  {2, true, false, G::TypeCart},
        {3, false, true, G::TypeNone}, {4, false, true, G::TypeCart}, {5, true, false, G::TypeNone},
        {6, true, true, G::TypePolar}, {6, true, false, G::TypeNone},
    };
    for (const Case& c : cases) {
        Access::state(*tool) = c.state;
        tool->place.set(c.place);
        tool->rotate.set(c.rotate);
        Access::updateGridType(*tool);
        EXPECT_EQ(view.getGridType(), c.type) << "state " << c.state << " place " << c.place << " rotate " << c.rotate;
    }
}

TEST_F(PlaceTest, APlacementStartsTheGridAtTheGrabFrame) {
    select();
    const M grab = M::makeTranslation({0.25, 0.5, 0});
    Access::initPlace(*tool, grab);
    EXPECT_EQ(Access::baseMat(*tool), grab);
    EXPECT_EQ(view.getGridOrig(), grab);
    EXPECT_EQ(view.getGridPivot(), V());
    const Ko::BBoxT<double>& box = Access::box(*tool);
    EXPECT_EQ(view.getGridBox().min, box.min - V(0.25, 0.5, 0)) << "the box in grid coordinates";
    EXPECT_EQ(view.getGridBox().max, box.max - V(0.25, 0.5, 0));
}

TEST_F(PlaceTest, ShiftKeepsTheDominantAxisAndCtrlInvertsSnapping) {
    view.dGrid.set(0.1F);
    view.snapGrid.set(true);
    struct Case {
        double x, y;
        Qt::KeyboardModifiers modifiers;
        V expected;
    };
    const Case cases[] = {
        {0.33, 0.27, Qt::NoModifier, {0.3, 0.3, 0}},
        {0.33, 0.27, Qt::ControlModifier, {0.33, 0.27, 0}},
        {0.33, 0.27, Qt::ShiftModifier, {0, 0.3, 0}}, // |x| = |y|: the later axis
        {0.52, -0.21, Qt::ShiftModifier, {0.5, 0, 0}},
        {-0.12, 0.41, Qt::ShiftModifier | Qt::ControlModifier, {0, 0.41, 0}},
    };
    for (const Case& c : cases) {
        view.modifiers = c.modifiers;
        M place, local;
        KGUI::MouseContext ctx = down(c.x, c.y);
        ASSERT_TRUE(Access::isectGrid(*tool, ctx, place, local));
        const V p = local.getTranslation();
        // Multiples of the single-precision step.
        EXPECT_NEAR(p.x, c.expected.x, 1e-7) << c.x << " " << c.y << " " << c.modifiers;
        EXPECT_NEAR(p.y, c.expected.y, 1e-7) << c.x << " " << c.y << " " << c.modifiers;
        EXPECT_NEAR(p.z, c.expected.z, 1e-7);
        EXPECT_EQ(place, view.getGridOrig() * local);
    }
}

void expectNear(const V& a, const V& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
}

TEST_F(PlaceTest, ThePlacementOnTheGridMovesThePivot) {
    select();
    Access::initPlace(*tool, M::makeTranslation({1, 1, 0}));
    Access::state(*tool) = 3;
    Access::updateGridType(*tool);
    ASSERT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    M place, local;
    KGUI::MouseContext ctx = down(2.0, 3.0);
    const auto hit = Access::pickPlace(*tool, ctx, place, local);
    EXPECT_TRUE(hit.first);
    EXPECT_FALSE(hit.second);
    expectNear(local.getTranslation(), V(1, 2, 0));
    expectNear(place.getTranslation(), V(2, 3, 0));
    EXPECT_EQ(view.getGridPivot(), local.getTranslation());

    ctx = down(2.0, 3.0);
    ctx.seg = Ko::Segment3T<double>({2, 3, 1}, {3, 3, 1}); // parallel to the plane
    place = M();
    EXPECT_FALSE(Access::pickPlace(*tool, ctx, place, local).first);
    EXPECT_EQ(place, M()) << "a miss leaves the placement";
}

TEST_F(PlaceTest, TheGridFollowsTheBodyUnderTheCursorWhenAligned) {
    const M turned = M::makeTranslation({0, 0, 0.5}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(30));
    body->mat.set(16, turned.m);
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

} // namespace
