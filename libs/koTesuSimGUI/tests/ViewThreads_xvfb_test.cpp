// The simulation steps on its own thread and refreshes the shared image
// under that image's mutex; the GUI thread refreshes the viewer's image from
// it under the same mutex, ticks the view, renders a frame and now and then
// queues a request through the view. Run under ThreadSanitizer.
//
// The second test drives the mouse at the same time: clicks that select the
// image's nodes, snap drags armed on them, one of which queues a transfer, and
// model objects of the image's nodes that the simulation then destroys.
#include "koTest/Sanitizers.h"
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSimGUI/Buffer.h>
#include <koTesuSimGUI/Scene.h>
#include <koTesuSimGUI/SimNode.h>

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(KO_TEST_TSAN)
// Qt and Mesa are not built for ThreadSanitizer: their own threads (Qt's
// D-Bus connection, started when a window is shown) hand memory over
// through futexes that the sanitizer cannot see. Accesses that the
// sanitizer's interceptors see from those libraries are left out; every
// access of the instrumented code, ours included, is still checked.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::PtrT;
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

/// The simulation's take of the shared image's edits, at a step of their own.
void takeEdits(Engine& engine) {
    if (engine.shared.getProject().isOverride()) {
        engine.manager.incStep();
        engine.project.update(engine.shared.getProject());
    }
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
            takeEdits(engine);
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
        takeEdits(engine);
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

TEST(ViewThreads, ClicksSnapDragsAndSimNodesWhileTheSimulationSteps) {
    constexpr int NumSteps = 60, NumFrames = 60, TransferAt = 22;
    static_assert(TransferAt % 4 == 2, "a frame whose click left the selection empty");
    const QPoint centre(320, 240), empty(5, 5);
    QApplication& app = KoTest::qtApp();
    const int distance = QApplication::startDragDistance();
    // The snap cell and a body that the simulation moves.
    KoSimGUITest::SnapCell cell;
    Engine& engine = cell.engine;
    const KoSimGUITest::Cube& cube = cell.cube;
    RefT<Sim::Body> mover = engine.body("mover", cube.proto, M::makeTranslation(V(3, 0, -4)));
    engine.refresh();

    std::mutex mutex; // the shared image's
    std::condition_variable changed;
    int numFrames = 0, numSteps = 0; // each side waits for the other's last round
    int numProducts = 0;             // made by the simulation; read after the join
    KoSimGUITest::DebugLines debug;  // written by the simulation's thread, read after the join
    std::atomic<int> offThread{0};   // SimNode handlers that ran on another thread than the GUI's
    const std::thread::id gui = std::this_thread::get_id();

    std::thread sim([&] {
        std::deque<RefT<Sim::Body>> products;
        for (int s = 1; s <= NumSteps; ++s) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return numFrames >= s * NumFrames / NumSteps; });
            takeEdits(engine);
            engine.write(mover->getStateMat(), M::makeTranslation({3.0, 0.02 * s, -4.0}));
            // Products come and go far from the middle.
            if (s % 5 == 0 && s < NumSteps) { // the last one would never be shown
                products.push_back(engine.body("p" + std::to_string(s), cube.proto, M::makeTranslation(V(-8, 8, -30)),
                                               Sim::RoleProduct));
                ++numProducts;
            }
            if (s % 7 == 0 && !products.empty()) {
                engine.project.removeBody(products.front());
                products.pop_front();
            }
            engine.manager.step();
            engine.shared.update();
            ++numSteps;
            changed.notify_all();
        }
        std::unique_lock lock(mutex);
        while (!products.empty()) {
            engine.project.removeBody(products.front());
            products.pop_front();
        }
        engine.manager.step();
        engine.shared.update();
    });

    std::vector<RefT<Ko::Tesu::Kest::SimNode>> objects;
    // Every object follows its node while the image holds it and is emptied
    // once the image and the view dropped it; the image's new nodes get
    // objects of their own.
    const auto followImage = [&] {
        std::set<const Sim::Node*> inImage, shown;
        for (const Sim::Body* b = std::as_const(*engine.viewer).getBodies().getFirst().get(); b; b = b->getNext().get())
            inImage.insert(b);
        for (const RefT<Ko::Tesu::Kest::SimNode>& o : objects) {
            const Sim::Node* node = o->get().get();
            if (node) {
                EXPECT_TRUE(inImage.count(node)) << "a dropped node still shown";
                shown.insert(node);
            } else {
                EXPECT_EQ(o->fieldId.get(), "");
                EXPECT_FALSE(o->fieldObject.get());
            }
        }
        for (const Sim::Node* node : inImage) {
            if (shown.count(node)) continue;
            RefT<Ko::Tesu::Kest::SimNode> o(new Ko::Tesu::Kest::SimNode(RefT<Sim::Node>(const_cast<Sim::Node*>(node))));
            o->fieldType.sigSet.connect([&, gui](const Ko::SigVoidData&) {
                if (std::this_thread::get_id() != gui) ++offThread;
            });
            objects.push_back(o);
        }
    };

    {
        SimView view;
        KoSimGUITest::Mouse mouse{view};
        view.matCam.set(M::makeTranslation(V(0, 0, 4)));
        view.hoverHighlight.set(true);
        view.drawModes.set(Ko::Tesu::Kest::GUI::View3d::DrawModes(Ko::Tesu::Kest::GUI::View3d::DrawModeAll &
                                                                  ~Ko::Tesu::Kest::GUI::View3d::DrawModeFrames));
        view.set(engine.viewerRef());
        view.sim.set(true);
        int queued = 0;
        for (int f = 0; f < NumFrames; ++f) {
            {
                // The step runs while the GUI thread works on the image of
                // the one before.
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return numSteps >= f; });
                engine.viewer->update(engine.shared.getProject());
                ++numFrames;
            }
            changed.notify_all();
            // The view lets go of the nodes that the image dropped at its
            // tick; they die there.
            view.update(0, Sim::ManagerImg::Stats());
            followImage();
            mouse.paint();
            const bool before = f < TransferAt; // the product still in the middle
            switch (f % 4) {
                case 0: { // selects the product; a press on it once selected drags the selection
                    mouse.click(centre);
                    if (before) {
                        EXPECT_EQ(view.getSimSel().size(), 1u) << "frame " << f;
                    }
                    const std::size_t drags = view.drags.size();
                    mouse.click(centre);
                    if (before) {
                        EXPECT_EQ(view.drags.size(), drags + 1) << "frame " << f;
                    }
                    break;
                }
                case 1:
                    mouse.click(empty);
                    EXPECT_TRUE(view.getSimSel().empty()) << "frame " << f;
                    break;
                case 2: // a snap drag; one of them dropped on the open buffer
                    mouse.press(centre);
                    if (before) {
                        EXPECT_EQ(view.dragState, 1u) << "frame " << f;
                    }
                    mouse.move(centre + QPoint(distance, 0));
                    if (f == TransferAt) {
                        // No ASSERT while the simulation's thread runs.
                        EXPECT_EQ(view.dragState, 4u);
                        mouse.paint();
                        const std::optional<QPoint> at = mouse.candidatePixel(cell.to.get(), true);
                        EXPECT_TRUE(at);
                        const QPoint drop = at.value_or(empty);
                        mouse.move(drop);
                        EXPECT_TRUE(view.pickMenu);
                        mouse.paint();
                        mouse.release(drop);
                        EXPECT_EQ(view.modifyQueue.size(), 1u);
                        for (const auto& request : view.modifyQueue)
                            EXPECT_TRUE(dynamic_cast<Sim::ModifyTransfer*>(request.get()));
                        queued += int(view.modifyQueue.size());
                    } else {
                        mouse.move(empty);
                        mouse.release(empty);
                        EXPECT_TRUE(view.modifyQueue.empty());
                    }
                    EXPECT_EQ(view.dragState, 0u);
                    EXPECT_TRUE(view.getSimSel().empty()) << "frame " << f;
                    break;
                default: // hovers
                    mouse.send(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
                    mouse.send(QEvent::MouseMove, empty, Qt::NoButton, Qt::NoButton);
                    break;
            }
        }
        sim.join();

        // The simulation's last products went; the image drops them at the
        // GUI thread's next refresh, and their objects empty there.
        engine.viewer->update(engine.shared.getProject());
        view.update(0, Sim::ManagerImg::Stats());
        followImage();
        int emptied = 0;
        for (const RefT<Ko::Tesu::Kest::SimNode>& o : objects) emptied += !o->get();
        EXPECT_EQ(emptied, numProducts) << "every product was shown and then destroyed";
        EXPECT_EQ(objects.size() - emptied, 4u) << "the cell's bodies";
        EXPECT_EQ(offThread.load(), 0);
        EXPECT_EQ(queued, 1);

        // The transfer was applied once: the product sits in the open buffer.
        EXPECT_EQ(debug.count("ModifyTransfer::apply()"), 1u);
        EXPECT_EQ(cell.to->getStateProduct().getValue().get(), cell.joint.get());
        EXPECT_FALSE(cell.from->getStateProduct().getValue());
        view.set(RefT<Sim::Project>());
        view.update(0, Sim::ManagerImg::Stats());
    }
    (void)app;
}

} // namespace
