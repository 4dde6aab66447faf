// The player's arrangement of images: one thread steps the simulation and
// refreshes the shared images 0 and 1 in turn, each under its own mutex;
// another refreshes its own image 2 from the image published last, under
// that image's mutex, and writes overrides and requests into image 2. On the
// way the simulation removes a body whose image in image 2 is the last to
// go; the body must still die on the stepping thread. Run under
// ThreadSanitizer too.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/ImageNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::ImgAny;
using TestSupport::TestManager;

/// Counts its applications.
class CountRequest final : public Modify {
public:
    explicit CountRequest(std::atomic<int>& count) : count_(count) {}

protected:
    void apply(Project&, const Handles&) const override { ++count_; }

private:
    std::atomic<int>& count_;
};

TEST(ImageThreads, SteppingThreadAndViewerThread) {
    constexpr int numSteps = 400;
    TestManager manager(3);
    Project& sim = manager.getProject();
    std::vector<RefT<ImgAny>> nodes;
    std::vector<RefT<Body>> bodies;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(ImgAny::make(sim, "n" + std::to_string(i)));
        bodies.push_back(RefT<Body>(new Body(sim, SrcRef(), "b" + std::to_string(i), "b")));
    }
    // Removed while its "mat" state waits on the manager's update list.
    constexpr int removeAt = numSteps / 4;
    RefT<Body> doomed(new Body(sim, SrcRef(), "doomed", "b"));
    const PtrT<Body> doomedPtr(doomed);
    std::thread::id diedOn, stepperId;
    doomed->sigDelete.connect([&](const Ko::SigVoidData&) { diedOn = std::this_thread::get_id(); });
    ProjectImg shared0(manager, 0), shared1(manager, 1);
    ProjectImg* shared[2] = {&shared0, &shared1};
    std::mutex mutexes[2];
    ProjectImg own(manager, 2);
    std::atomic<int> published{-1}; // the last step published, in image step % 2
    std::atomic<int> viewed{-1};    // the last published step that the viewer took
    std::atomic<bool> done{false};
    std::atomic<int> applied{0};
    int sent = 0;
    std::int32_t lastOverride = 0;

    std::thread stepper([&] {
        stepperId = std::this_thread::get_id();
        for (int n = 0; n < numSteps; ++n) {
            const int k = n % 2;
            // The viewer works on the step before while this one is made, so
            // that both threads always run at once.
            while (viewed.load() < n - 1) std::this_thread::yield();
            {
                std::lock_guard<std::mutex> lock(mutexes[k]);
                // The manager's update from its image, then a step.
                if (shared[k]->isOverride()) {
                    manager.incStep();
                    sim.update(*shared[k]);
                }
                manager.step();
                const Step step = manager.getStep();
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    nodes[i]->d.set(step, double(n) + double(i));
                    nodes[i]->n.set(step, PtrT<Node>(nodes[(n + i) % nodes.size()]));
                }
                Ko::Matrix4x4T<double> mat;
                mat.m[3] = double(n);
                for (const RefT<Body>& body : bodies) body->getStateMat().set(step, mat);
                // Only this thread may end the body: its pointer is safe here.
                if (Body* body = doomedPtr.get()) body->getStateMat().setUpdate();
                if (n == removeAt) {
                    sim.removeBody(doomed);
                    doomed.reset();
                }
                if (n == numSteps / 2) nodes.push_back(ImgAny::make(sim, "late"));
                shared[k]->update();
            }
            published.store(n);
        }
        done.store(true);
    });

    std::thread viewer([&] {
        while (!done.load()) {
            const int p = published.load();
            if (p < 0) {
                std::this_thread::yield();
                continue;
            }
            // The viewer misses the step of the removal, so that its image
            // holds the body's last image node, and lets the stepper go on
            // while it drops it.
            if (p == removeAt || p == removeAt + 1) viewed.store(p);
            if (p == removeAt) {
                std::this_thread::yield();
                continue;
            }
            const int j = p % 2;
            std::lock_guard<std::mutex> lock(mutexes[j]);
            own.update(*shared[j]);
            // A viewer's edits: an override of "i" with a new value, a
            // reference override and a request.
            const std::vector<Any*> others = TestSupport::othersIn(own);
            if (auto* first = dynamic_cast<ImgAny*>(others.empty() ? nullptr : others.front())) {
                first->i.set(first->i.getStep(), ++lastOverride);
                first->i.setOverride();
                first->n.set(first->n.getStep(), PtrT<Node>(others.back()));
                first->n.setOverride();
            }
            own.add(RefT<Modify>(new CountRequest(applied)));
            ++sent;
            viewed.store(p);
        }
    });

    stepper.join();
    viewer.join();

    // What is still on its way: the viewer's last edits into the image
    // published last, then the manager's update from each shared image,
    // older first, and one step.
    ASSERT_EQ(published.load(), numSteps - 1);
    const int last = (numSteps - 1) % 2;
    own.update(*shared[last]);
    for (int k : {1 - last, last}) {
        if (!shared[k]->isOverride()) continue;
        manager.incStep();
        sim.update(*shared[k]);
    }
    manager.step();

    EXPECT_FALSE(doomedPtr);
    EXPECT_EQ(diedOn, stepperId) << "the removed body died on the viewer's thread";
    EXPECT_GT(sent, 0);
    EXPECT_EQ(applied.load(), sent) << "every request arrives once";
    if (lastOverride > 0) {
        EXPECT_EQ(nodes[0]->i.getValue(), lastOverride) << "the newest override wins";
    }
    shared[last]->update();
    own.update(*shared[last]);
    const std::vector<Any*> mirrored = TestSupport::othersIn(own);
    ASSERT_EQ(mirrored.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(mirrored[i]->getImgOrigKey(), nodes[i].get());
        EXPECT_EQ(dynamic_cast<ImgAny&>(*mirrored[i]).d.getValue(), nodes[i]->d.getValue());
    }
}

} // namespace
