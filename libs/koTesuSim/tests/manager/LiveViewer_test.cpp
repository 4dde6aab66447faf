// A viewer on a thread of its own reads a running manager through an image
// that the manager's thread refreshes after each step, under a lock, and
// sends its edits back through it.
#include <koTesuSim/manager/ManagerImg.h>

#include "support/ImageNodes.h"
#include "support/StepNodes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace Ko::Tesu::Sim;
using namespace Ko::Tesu::Sim::TestSupport;
using Ko::RefT;
using Ko::Time;

// Takes the viewer's edits and refreshes its image after every step.
class LiveManager final : public Manager {
public:
    LiveManager() : Manager(1) {}

    ManagerImg* img = nullptr;
    std::mutex mutex;
    std::condition_variable refreshed;
    unsigned numRefreshes = 0;

protected:
    void onPostStep() override {
        const std::lock_guard lock(mutex);
        update(*img);
        img->update();
        ++numRefreshes;
        refreshed.notify_all();
    }
};

TEST(LiveViewer, ReadsAndEditsARunningManager) {
    LiveManager manager;
    manager.dtSimStep.set(ms(1));
    RefT<ImgAny> a = ImgAny::make(manager.getProject(), "a", 1.0);
    ManagerImg img(manager, 0);
    manager.img = &img;
    std::thread runner([&] { manager.run(); });

    std::thread viewer([&] {
        std::unique_lock lock(manager.mutex);
        auto waitFor = [&](unsigned n) { manager.refreshed.wait(lock, [&] { return manager.numRefreshes >= n; }); };
        waitFor(2);
        EXPECT_TRUE(img.getDTSimStep() == ms(1));
        EXPECT_FALSE(img.isStats());
        EXPECT_TRUE(img.getTSim() > Time());
        ImgAny* a0 = a->in(img.getProject());
        ASSERT_TRUE(a0);
        img.set(ms(2), true);
        a0->d.set(Step(1), 5.0);
        a0->d.setOverride();
        const unsigned edited = manager.numRefreshes;
        waitFor(edited + 3);
        EXPECT_TRUE(img.getDTSimStep() == ms(2));
        EXPECT_TRUE(img.isStats());
        EXPECT_FALSE(img.getStats().timings.isEmpty());
        EXPECT_EQ(img.getStats().postTimings.getCount(), img.getStats().timings.getCount());
        EXPECT_EQ(a0->d.getValue(), 5.0);
        manager.stop();
    });
    viewer.join();
    runner.join();
    EXPECT_TRUE(manager.dtSimStep.get() == ms(2));
    EXPECT_TRUE(manager.stats.get());
    EXPECT_EQ(a->d.getValue(), 5.0);
}

} // namespace
