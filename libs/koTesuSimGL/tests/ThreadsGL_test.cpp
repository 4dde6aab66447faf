// The simulation steps on its own thread and refreshes a shared image under
// that image's mutex; the viewer refreshes its own image from it under the
// same mutex, brings the mirror up to date and draws, on its own thread with
// the GL context current there.
#include "support/SimGLTest.h"

#include <koTesuSimGL/Render.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using namespace KoSimGLTest;

TEST(ThreadsGL, MirrorOfASteppingSimulation) {
    constexpr int NumSteps = 300, NumFrames = 150;
    Cube cube = makeCube();
    Cell cell;
    std::vector<RefT<Sim::Body>> moving;
    for (int i = 0; i < 4; ++i)
        moving.push_back(cell.body("m" + std::to_string(i), cube.proto, M::makeTranslation({i - 1.5, 0, 0})));
    std::mutex mutex; // the shared image's
    std::condition_variable changed;
    bool simDone = false;
    int numFrames = 0; // the viewer's refreshes; the simulation keeps pace with them
    cell.shared.update();

    std::thread sim([&] {
        std::deque<RefT<Sim::Body>> products;
        for (int s = 1; s <= NumSteps; ++s) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return numFrames >= s * NumFrames / NumSteps; });
            }
            for (std::size_t i = 0; i < moving.size(); ++i)
                cell.write(moving[i]->getStateMat(), M::makeTranslation({i - 1.5, 0.01 * (s % 100), 0}));
            if (s % 5 == 0)
                products.push_back(
                    cell.body("p" + std::to_string(s), cube.proto, M::makeTranslation({0, -1, 0}), Sim::RoleProduct));
            if (s % 7 == 0 && !products.empty()) {
                cell.project.removeBody(products.front());
                products.pop_front();
            }
            cell.manager.step();
            const std::lock_guard lock(mutex);
            cell.shared.update();
        }
        const std::lock_guard lock(mutex);
        simDone = true;
        changed.notify_all();
    });

    std::size_t numMade = 0, numDropped = 0, numShown = 0, numMirrored = 0;
    std::thread viewer([&] {
        View view;
        view.project.set(cell.viewerRef());
        const auto refresh = [&] {
            {
                const std::lock_guard lock(mutex);
                cell.viewer->update(cell.shared.getProject());
                ++numFrames;
                changed.notify_all();
            }
            const SGL::Project::Changes c = view.project.update();
            numMade += c.second.size();
            numDropped += c.first.size();
        };
        for (int f = 0; f < NumFrames; ++f) {
            refresh();
            EXPECT_TRUE(view.project.getBSphere(view.ctx, 0x1, 0x1, 0x1).valid);
            if (SGL::Body* b = view.project.getBodyList().getFirst().get())
                b->setHighlight(KGL::HLModeSel, f % 2 == 0, false);
            view.draw(Frame{0x1, 0x1, 0x1, f % 3 == 0, 0});
        }
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return simDone; });
        }
        refresh();
        numShown = shownBodies(*cell.viewer).size();
        numMirrored = view.project.getBodyList().getNum();
    });
    viewer.join();
    sim.join();

    EXPECT_GT(numMade, moving.size());
    EXPECT_GT(numDropped, 0u);
    EXPECT_EQ(numMirrored, numShown);
    EXPECT_EQ(numShown, moving.size() + NumSteps / 5 - NumSteps / 7);
}

} // namespace
