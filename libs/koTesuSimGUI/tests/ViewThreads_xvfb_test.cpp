// The simulation steps on its own thread and refreshes the shared image
// under that image's mutex; the GUI thread refreshes the viewer's image from
// it under the same mutex, ticks the view, renders a frame and now and then
// queues a request through the view. Run under ThreadSanitizer.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSimGUI/Buffer.h>

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Qt and Mesa are not built for ThreadSanitizer: their own threads (Qt's
// D-Bus connection, started when a window is shown) hand memory over
// through futexes that the sanitizer cannot see. Accesses that the
// sanitizer's interceptors see from those libraries are left out; every
// access of the instrumented code, ours included, is still checked.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::RecordedModify;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;

/// The shown bodies (role 2 or more) of `project`, in list order.
std::vector<const Sim::Node*> shownBodies(const Sim::Project& project) {
    std::vector<const Sim::Node*> nodes;
    for (Sim::Body* b = project.getBodies().getFirst().get(); b; b = b->getNext().get())
        if (b->getStateRole().getValue() >= 2) nodes.push_back(b);
    return nodes;
}

/// The simulation nodes of a node list of the view, in order.
template <class List>
std::vector<const Sim::Node*> simNodesOf(const List& list) {
    std::vector<const Sim::Node*> nodes;
    for (auto* n = list.getFirst().get(); n; n = n->getNext().get()) nodes.push_back(n->getSimNode().get());
    return nodes;
}

TEST(ViewThreads, ViewOfASteppingSimulation) {
    constexpr int NumSteps = 150, NumFrames = 120, RequestEvery = 10;
    QApplication& app = KoTest::qtApp();
    (void)app;
    KoSimGUITest::Cube cube = KoSimGUITest::makeCube(V(1, 0, 0));
    Engine engine;
    std::vector<RefT<Sim::Body>> moving;
    for (int i = 0; i < 4; ++i)
        moving.push_back(engine.body("m" + std::to_string(i), cube.proto, M::makeTranslation({i - 1.5, 0, 0})));
    std::vector<RefT<Sim::Buffer>> buffers;
    for (int i = 0; i < 3; ++i) buffers.push_back(engine.buffer("buf" + std::to_string(i), moving[i]));
    std::mutex mutex; // the shared image's
    std::condition_variable changed;
    int numFrames = 0;        // the viewer's refreshes; the simulation keeps pace with them
    std::vector<int> applied; // written by the simulation's thread only, read after the join
    engine.shared.update();

    std::thread sim([&] {
        std::deque<RefT<Sim::Body>> products;
        for (int s = 1; s <= NumSteps; ++s) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return numFrames >= s * NumFrames / NumSteps; });
            // The simulation takes the image's edits, moves its bodies,
            // makes a product now and then and consumes the oldest.
            if (engine.shared.getProject().isOverride()) {
                engine.manager.incStep();
                engine.project.update(engine.shared.getProject());
            }
            for (std::size_t i = 0; i < moving.size(); ++i)
                engine.write(moving[i]->getStateMat(), M::makeTranslation({double(i) - 1.5, 0.01 * s, 0.0}));
            if (s % 7 == 0) products.push_back(engine.body("p" + std::to_string(s), cube.proto, M(), Sim::RoleProduct));
            if (s % 11 == 0 && !products.empty()) {
                engine.project.removeBody(products.front());
                products.pop_front();
            }
            engine.manager.step();
            engine.shared.update();
        }
        std::unique_lock lock(mutex);
        while (!products.empty()) {
            engine.project.removeBody(products.front());
            products.pop_front();
        }
    });

    {
        SimView view;
        view.resize(96, 72);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.matCam.set(M::makeTranslation(V(0, 0, 8)));
        view.hoverHighlight.set(true);
        view.drawModes.set(Ko::Tesu::Kest::GUI::View3d::DrawModeAll);
        view.set(engine.viewerRef());
        view.sim.set(true);
        int sent = 0;
        for (int f = 0; f < NumFrames; ++f) {
            {
                std::lock_guard lock(mutex);
                engine.viewer->update(engine.shared.getProject());
                ++numFrames;
            }
            changed.notify_all();
            if (f % RequestEvery == 0) view.modifyQueue.emplace_back(new RecordedModify(applied, sent++));
            view.update(0, Sim::ManagerImg::Stats());
            // The mirrors follow the viewer's image, which stays put between
            // refreshes.
            const std::vector<const Sim::Node*> shown = shownBodies(*engine.viewer);
            EXPECT_EQ(simNodesOf(view.glProject.getBodyList()), shown);
            EXPECT_EQ(simNodesOf(view.guiProject.getBodyList()), shown);
            view.grabFramebuffer();
        }
        sim.join();

        // What is still on its way: the last requests into the shared
        // image, then into the simulation with one more step.
        view.update(0, Sim::ManagerImg::Stats());
        engine.viewer->update(engine.shared.getProject());
        if (engine.shared.getProject().isOverride()) {
            engine.manager.incStep();
            engine.project.update(engine.shared.getProject());
        }
        engine.manager.step();
        engine.shared.update();
        engine.viewer->update(engine.shared.getProject());
        view.update(0, Sim::ManagerImg::Stats());
        EXPECT_EQ(simNodesOf(view.glProject.getBodyList()).size(), 4u);
        EXPECT_EQ(simNodesOf(view.guiProject.getBodyList()).size(), 4u);
        EXPECT_EQ(simNodesOf(view.guiProject.getBufferList()).size(), 3u);

        std::vector<int> expected;
        for (int i = 0; i < sent; ++i) expected.push_back(i);
        EXPECT_EQ(applied, expected);
        // The view lets go of every node before the image goes.
        view.set(RefT<Sim::Project>());
        view.update(0, Sim::ManagerImg::Stats());
        EXPECT_TRUE(simNodesOf(view.glProject.getBodyList()).empty());
        EXPECT_TRUE(simNodesOf(view.guiProject.getBodyList()).empty());
    }
}

} // namespace
