// The simulation steps on its own thread, takes the viewer's edits and
// refreshes a shared image under that image's mutex; the viewer refreshes
// its own image from it under the same mutex (handing its edits over),
// brings the mirror up to date, draws, hovers and drags a box, on its own
// thread with the GL context current there.
#include "support/SimGLTest.h"

#include <koTesuKestGL/Isect.h>
#include <koTesuSim/kinematics/KinBody.h>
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
    ASSERT_TRUE(compileEmptyModel(cell));
    // A box above the others on a slide that a script binds to the drag.
    RefT<Sim::Body> base = cell.body("base", RefT<Kest::BodyProto>(), M::makeTranslation({0, 0, 3}));
    RefT<Sim::Body> box = cell.body("box", cube.proto, M::makeTranslation({0, 0, 3}));
    RefT<Sim::JointPrismatic> slide(
        new Sim::JointPrismatic(cell.project, Sim::SrcRef(), "slide", "slide", M::makeTranslation({0, 0, 3}),
                                PtrT<Sim::Body>(base), PtrT<Sim::Body>(box), false, false, V(1, 0, 0), -2.0, 2.0, 0.0));
    cell.write(base->getStateFix(), true);
    for (Sim::Body* b : {base.get(), box.get()}) cell.project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*b)));
    RefT<Sim::PortDrvUI> drv = cell.portDrv("ui", false, {box});
    ASSERT_TRUE(bindToDrag(cell.project, slide->getStateValue(), "ui"));
    std::vector<RefT<Sim::Body>> moving;
    for (int i = 0; i < 4; ++i)
        moving.push_back(cell.body("m" + std::to_string(i), cube.proto, M::makeTranslation({i - 1.5, 0, 0})));
    std::mutex mutex; // the shared image's
    std::condition_variable changed;
    bool simDone = false;
    // The two sides keep pace: step s waits for refresh s / 2, refresh f for
    // step 2 f, so that every edit handed over meets steps before the next.
    int numFrames = 0; // the viewer's refreshes
    int numSteps = 0;  // the steps whose edits were taken
    int numBoxOff = 0; // steps after which the box stood off 0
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
            if (box->getStateMat().getValue().getTranslation().x != 0) ++numBoxOff;
            const std::lock_guard lock(mutex);
            cell.manager.update(cell.shared);
            cell.shared.update();
            ++numSteps;
            changed.notify_all();
        }
        const std::lock_guard lock(mutex);
        simDone = true;
        changed.notify_all();
    });

    std::size_t numMade = 0, numDropped = 0, numShown = 0, numMirrored = 0, numHovered = 0, numGrabbed = 0;
    std::thread viewer([&] {
        View view;
        RefT<SGL::Node> hovered; // dropped before the view
        view.project.set(cell.viewerRef());
        const auto refresh = [&] {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return simDone || numSteps >= numFrames * NumSteps / NumFrames; });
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
            // Hover as the view does: the selection first, then all.
            Pick p(0, 0);
            SGL::Isect::Hit hit;
            KGL::Isect::Context sel(KGL::HLModeSel, 0x1);
            view.project.isect(p.seg, p.frustum, sel, hit);
            if (!hit.node) {
                KGL::Isect::Context all(KGL::HLModeNone, 0x45);
                view.project.isect(p.seg, p.frustum, all, hit);
            }
            if (hovered) hovered->setHighlight(KGL::HLModeHover, false, false);
            hovered = hit.node;
            if (hovered) {
                hovered->setHighlight(KGL::HLModeHover, true, false);
                ++numHovered;
            }
            // A drag over a few frames of every twenty.
            if (f % 20 == 0) {
                Pick grab(0, 0);
                if (view.project.startDrag(grab.seg, grab.frustum)) ++numGrabbed;
            } else if (f % 20 <= 5) {
                view.project.drag(V(0.1 * (f % 20), 0, 0));
            } else if (f % 20 == 6 && view.project.isDrag()) {
                view.project.stopDrag();
            }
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
    EXPECT_EQ(numShown, moving.size() + 2 + NumSteps / 5 - NumSteps / 7);
    EXPECT_GT(numHovered, 0u);
    EXPECT_GT(numGrabbed, 0u);
    EXPECT_GE(numBoxOff, 1);
    EXPECT_LT(numBoxOff, NumSteps) << "at rest between drags";
}

} // namespace
