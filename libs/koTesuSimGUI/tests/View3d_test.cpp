// The simulation view without a GL context: binding, the tick with its
// selection step and request hand-over, the mode switch of the overrides,
// the visibility commands and the frame-rate window.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/kinematics/Body.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <type_traits>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::RecordedModify;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;

// Binds a view in simulation mode to an engine with two bodies, a at the origin and b at x = 2.
// The tests then act on the viewer's image and the view's own state, and use refresh() and tick()
// to pass changes along.
struct ViewTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    Engine engine;
    RefT<Sim::Body> a = engine.body("a");
    RefT<Sim::Body> b = engine.body("b", {}, M::makeTranslation(V(2, 0, 0)));
    SimView view;
    int emitted = 0;

    ViewTest() {
        engine.refresh();
        // Connected before the first tick, so the count covers the binding as well; the tests that
        // expect 0 rely on binding being silent.
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
        view.set(engine.viewerRef());
        view.sim.set(true);
        tick();
    }
    void tick(std::uint32_t graphs = 0, const Sim::ManagerImg::Stats& s = Sim::ManagerImg::Stats()) {
        view.update(graphs, s);
    }
    // Selection and drag hold nodes of the viewer's image, not the simulation's own bodies, so
    // tests have to translate through this first.
    RefT<Sim::Node> image(const RefT<Sim::Body>& body) { return RefT<Sim::Node>(engine.imageOf(*body)); }
};

TEST_F(ViewTest, BindingTheSameProjectKeepsSelectionAndDrag) {
    EXPECT_EQ(view.get().get(), engine.viewer.get());
    view.simSel.insert(image(a));
    view.dragState = 4;
    view.pressNode = image(a);
    std::vector<int> log;
    view.modifyQueue.emplace_back(new RecordedModify(log, 1));

    // Binding the project that is already bound must change nothing, or an ongoing drag and its
    // queued requests would be lost.
    view.set(engine.viewerRef());
    EXPECT_EQ(view.getSimSel().size(), 1u);
    EXPECT_EQ(view.dragState, 4u);
    EXPECT_EQ(view.modifyQueue.size(), 1u);

    // Both ways of leaving the project are covered: to none at all, and to a different one. Each
    // round binds the viewer again and refills the state, since the round before cleared it.
    for (const RefT<Sim::Project>& other : {RefT<Sim::Project>(), RefT<Sim::Project>(&engine.project)}) {
        view.set(engine.viewerRef());
        view.simSel.insert(image(a));
        view.dragState = 4;
        view.modifyQueue.emplace_back(new RecordedModify(log, 2));
        view.set(other);
        EXPECT_TRUE(view.getSimSel().empty());
        EXPECT_EQ(view.dragState, 0u);
        EXPECT_FALSE(view.pressNode);
        EXPECT_TRUE(view.modifyQueue.empty());
        EXPECT_EQ(view.get().get(), other.get());
    }
}

TEST_F(ViewTest, ASelectedBodyThatVanishesLeavesTheSelectionWithOneSignal) {
    view.simSel = {image(a), image(b)};
    tick();
    EXPECT_EQ(emitted, 0); // nothing vanished

    // Taken before the removal, so the pointer comparison below also proves that the image of b is
    // still the same object after the refresh.
    const RefT<Sim::Node> keptNode = image(b);
    engine.project.removeBody(a);
    // The removal reaches the image only with this refresh; the tick after it finds a gone and
    // drops it from the selection.
    engine.refresh();
    tick();
    EXPECT_EQ(emitted, 1);
    ASSERT_EQ(view.getSimSel().size(), 1u);
    EXPECT_EQ(view.getSimSel().begin()->get(), keptNode.get());
    // The remaining selection is marked again.
    const RefT<Sim::GL::Node> drawer = view.glProject.find(keptNode.get());
    ASSERT_TRUE(drawer);
    // A further tick finds nothing more to drop, so the count stays at 1.
    tick();
    EXPECT_EQ(emitted, 1);
}

TEST_F(ViewTest, RequestsReachTheSimulationOnceInQueueOrder) {
    std::vector<int> log;
    view.modifyQueue.emplace_back(new RecordedModify(log, 1));
    view.modifyQueue.emplace_back(new RecordedModify(log, 2));
    tick();
    EXPECT_TRUE(view.modifyQueue.empty());
    // The tick only moves the requests from the view's queue to the viewer's project. Nothing has
    // run yet, as the empty log confirms further down.
    ASSERT_EQ(engine.viewer->getRequests().size(), 2u);

    // Still handed over after the switch to editor mode.
    view.sim.set(false);
    view.modifyQueue.emplace_back(new RecordedModify(log, 3));
    tick();
    EXPECT_EQ(engine.viewer->getRequests().size(), 3u);

    // Passes the waiting requests on from the viewer to the shared project, still without running
    // them. The next refresh runs them in the order they were queued, and the one after finds none
    // left to repeat.
    engine.viewer->update(engine.shared.getProject());
    EXPECT_TRUE(engine.viewer->getRequests().empty());
    EXPECT_EQ(engine.shared.getProject().getRequests().size(), 3u);
    EXPECT_TRUE(log.empty());
    engine.refresh();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    engine.refresh();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

    // Unbound, the queue is dropped unsent.
    view.set(RefT<Sim::Project>());
    view.modifyQueue.emplace_back(new RecordedModify(log, 4));
    tick();
    EXPECT_TRUE(view.modifyQueue.empty());
    engine.refresh();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ViewTest, StatisticsMaskOfTheTick) {
    Sim::ManagerImg::Stats record(2);
    Sim::Manager::Stats::Timing t;
    t.step = 7;
    record.timings.push(t);
    record.postTimings.push({});
    tick(0x40, record);
    EXPECT_EQ(view.statsGraphs, 0x40u);
    EXPECT_EQ(view.stats.ring.getCount(), 1u);
    // The mask is taken over from each tick in simulation mode, so a 0 switches the graphs off
    // even though the record still holds a timing.
    tick(0, record);
    EXPECT_EQ(view.statsGraphs, 0u);
    view.sim.set(false);
    // The mask was 0 before the mode switch, so 0x40 would show up here if editor mode took it
    // over.
    tick(0x40, record);
    EXPECT_EQ(view.statsGraphs, 0u); // editor mode keeps the old mask
}

/// A tool that takes every drag and key it is offered.
class GreedyTool : public Ko::Tesu::Kest::GUI::InputHandler {
public:
    int drags = 0;
    int keys = 0;
    bool onDragEnter(Ko::Tesu::Kest::GUI::View3d&, QDragEnterEvent&, Ko::Tesu::Kest::GUI::MouseContext&) override {
        ++drags;
        return true;
    }
    bool onKeyPress(Ko::Tesu::Kest::GUI::View3d&, QKeyEvent&) override {
        ++keys;
        return true;
    }
};

TEST_F(ViewTest, SimulationModeOpensNoMenuRefusesDropsAndKeepsKeysToTheCamera) {
    int menus = 0;
    view.sigOpenMenu.connect([&](const Ko::Tesu::Kest::GUI::View3d::SigOpenMenuData&) { ++menus; });
    RefT<Ko::Tesu::Kest::GUI::InputManager> manager(new Ko::Tesu::Kest::GUI::InputManager());
    RefT<GreedyTool> tool(new GreedyTool());
    view.setInputManager(manager);
    manager->focus(*tool);
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    // Declared outside the lambda because the drag event keeps only a pointer to it.
    QMimeData data;
    data.setText("x");
    // Sends the same right click, drag and key in both modes, so any difference in the counts
    // comes from the mode alone. The result tells whether the drag was accepted.
    const auto offer = [&] {
        view.openMenu(click);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        view.deliver(enter);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
        view.key(key);
        return enter.isAccepted();
    };

    EXPECT_FALSE(offer());
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(tool->drags, 0);
    EXPECT_EQ(tool->keys, 0);

    view.sim.set(false);
    EXPECT_TRUE(offer());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(tool->drags, 1);
    EXPECT_EQ(tool->keys, 1);
    // The view belongs to the fixture and outlives the locals of this test, so it gives up the
    // manager before they go.
    view.setInputManager(RefT<Ko::Tesu::Kest::GUI::InputManager>());
}

TEST_F(ViewTest, VisibilityCommandsWriteOverridesAndTheModel) {
    Sim::Body& ia = static_cast<Sim::Body&>(*image(a));
    Sim::Body& ib = static_cast<Sim::Body&>(*image(b));
    // Starts the two bodies in opposite states: a toggle has to swap them, whereas setting both to
    // one common value would fail.
    engine.write(b->getStateVisible(), false);
    engine.refresh();
    ASSERT_TRUE(ia.getStateVisible().getValue());
    ASSERT_FALSE(ib.getStateVisible().getValue());

    // With nothing selected the toggle covers all bodies, each turned from its own value.
    view.toggleVisibility();
    EXPECT_FALSE(ia.getStateVisible().getValue());
    EXPECT_TRUE(ib.getStateVisible().getValue());
    // The edit travels into the simulation: into the shared image with the
    // next refresh, into the simulation with the one after.
    engine.refresh();
    engine.refresh();
    EXPECT_FALSE(a->getStateVisible().getValue());
    EXPECT_TRUE(b->getStateVisible().getValue());

    // From here only the selection counts. Showing a makes both visible; hiding b afterwards
    // leaves a as it is.
    view.simSel = {RefT<Sim::Node>(&ia)};
    view.setVisibleSelected(true);
    EXPECT_TRUE(ia.getStateVisible().getValue());
    EXPECT_TRUE(ib.getStateVisible().getValue());
    view.simSel = {RefT<Sim::Node>(&ib)};
    view.setVisibleSelected(false);
    EXPECT_TRUE(ia.getStateVisible().getValue());
    EXPECT_FALSE(ib.getStateVisible().getValue());
}

TEST(ViewVisibility, StatesBoundToAnExpressionAreLeftAlone) {
    QApplication& app = KoTest::qtApp();
    (void)app;
    Engine engine;
    RefT<Sim::Body> bound = engine.body("bound");
    RefT<Sim::Body> free = engine.body("free");
    using Visible = std::remove_reference_t<decltype(bound->getStateVisible())>;
    // The expression is a constant true, so the value must read true after each command below.
    bound->getStateVisible().bindExpr(
        RefT<Visible::BoundExpr>(new Sim::ExprConstT<Sim::TypePrimT<Sim::TypeIdBool>>(Sim::SrcRef(), true)));
    engine.refresh();
    SimView view;
    view.set(engine.viewerRef());
    view.sim.set(true);
    view.update(0, Sim::ManagerImg::Stats());
    Sim::Body& image = *engine.imageOf(*bound);
    // The refresh has to carry the binding into the image, not just the value; otherwise the
    // checks below would test an ordinary state.
    ASSERT_TRUE(image.getStateVisible().isBoundToExpr());

    view.toggleVisibility();
    EXPECT_TRUE(image.getStateVisible().getValue());
    // The unbound body does change, which proves that the toggle ran and passed over the bound one
    // on purpose.
    EXPECT_FALSE(engine.imageOf(*free)->getStateVisible().getValue());
    view.simSel = {RefT<Sim::Node>(&image)};
    view.setVisibleSelected(false);
    EXPECT_TRUE(image.getStateVisible().getValue());
}

TEST_F(ViewTest, FrameRateWindowRestartsWhileTheTextIsOff) {
    QImage image(640, 480, QImage::Format_ARGB32);
    const auto paintAt = [&](int ms) {
        // The clock is set by hand, so the window depends on the given times and not on how fast
        // the test runs.
        view.now = Ko::Time(Ko::Time::ArgInitMS{}, ms);
        QPainter painter(&image);
        view.paintTo(painter);
    };
    paintAt(5000);
    paintAt(7000);
    // While the text is off, each paint moves the start of the window to its own time and leaves
    // the count at 0.
    EXPECT_EQ(view.fpsTime, Ko::Time(7, 0));
    EXPECT_EQ(view.fpsFrames, 0u);
    view.renderStats.set(true);
    // Paints at 7.4, 7.8, 8.2, 8.6, 9.0 and 9.4 s. The window from 7.0 holds the first two; the
    // paint at 8.2 closes it and counts as the first of the next, together with 8.6 and 9.0.
    for (int t = 7400; t <= 9400; t += 400) paintAt(t);
    EXPECT_EQ(view.fps, 3u); // closed at 8.2 s with 2, at 9.4 s with 3
    view.renderStats.set(false);
    paintAt(9800);
    // The paint at 9.4 had already opened a new window, so the 0 shows that its count was dropped.
    EXPECT_EQ(view.fpsFrames, 0u);
    EXPECT_EQ(view.fpsTime, Ko::Time(9, 800000000));
}

} // namespace
