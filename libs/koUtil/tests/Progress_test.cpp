/*
 * Exercises a progress object that keeps a stack of nested levels, where a pushed level covers a
 * sub-range of its parent and an update is mapped outwards down to level 0. The fixture's slots
 * record the finished flag of the updates and count pushes and pops, so the tests can compare
 * signals with stored levels. The last tests let slots throw, to check that the push guards still
 * bring the stack back to one level.
 */
#include <koUtil/Error.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct ProgressTest : ::testing::Test {
    Ko::Progress progress{"Loading", false};
    std::vector<bool> finished;
    int pushes = 0, pops = 0;
    void SetUp() override {
        progress.sigUpdate.connect([this](const Ko::Progress::SigUpdateData& d) { finished.push_back(d.finished); });
        progress.sigPush.connect([this](const Ko::SigVoidData&) { ++pushes; });
        progress.sigPop.connect([this](const Ko::SigVoidData&) { ++pops; });
    }
};

TEST_F(ProgressTest, NewProgressHasOneLevel) {
    const auto& levels = progress.get();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].from, 0.0);
    EXPECT_EQ(levels[0].to, 1.0);
    EXPECT_EQ(levels[0].value, 0.0);
    EXPECT_EQ(levels[0].text, "Loading");
    EXPECT_FALSE(levels[0].unknown);
    EXPECT_TRUE(Ko::Progress("x", true).isUnknown());
    EXPECT_TRUE(finished.empty());
}

TEST_F(ProgressTest, UpdateMapsThroughTheLevels) {
    struct Case {
        double from, to, x, inner, outer;
        bool finished;
    };
    // The outer value is from + x * (to - from), so the first row gives 0.2 + 0.5 * 0.3 = 0.35.
    // Finished follows the outermost value: an inner level at 1.0 that ends at 0.5 still reports
    // false.
    const Case cases[] = {
        {0.2, 0.5, 0.5, 0.5, 0.35, false},
        {0.2, 0.5, 1.0, 1.0, 0.5, false},
        {0.0, 1.0, 1.0, 1.0, 1.0, true},
        {0.5, 1.0, 1.0, 1.0, 1.0, true},
    };
    for (const Case& c : cases) {
        // Cleared before the push, so the single entry expected below also shows that pushing
        // emits no update.
        finished.clear();
        Ko::Progress::Push push(progress, c.from, c.to, "inner");
        progress.update(c.x);
        ASSERT_EQ(progress.get().size(), 2u);
        EXPECT_DOUBLE_EQ(progress.get()[1].value, c.inner);
        EXPECT_DOUBLE_EQ(progress.get()[0].value, c.outer);
        EXPECT_EQ(finished, std::vector<bool>{c.finished});
    }
    finished.clear();
    progress.update(1.0);
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(ProgressTest, TextOnlyLevelHasNoWidth) {
    progress.update(0.4);
    {
        Ko::Progress::Push push(progress, "step", true);
        EXPECT_TRUE(progress.isUnknown());
        EXPECT_EQ(progress.get().back().text, "step");
        // The level has no range in its parent, so 0.9 is stored here while the parent stays at
        // 0.4.
        progress.update(0.9);
        EXPECT_DOUBLE_EQ(progress.get()[1].value, 0.9);
        EXPECT_DOUBLE_EQ(progress.get()[0].value, 0.4);
    }
    EXPECT_DOUBLE_EQ(progress.get()[0].value, 0.4);
    EXPECT_FALSE(progress.isUnknown());
}

TEST_F(ProgressTest, SetUnknownTouchesOnlyTheInnermostLevel) {
    Ko::Progress::Push push(progress, 0.0, 0.5);
    progress.setUnknown(true);
    EXPECT_TRUE(progress.get()[1].unknown);
    EXPECT_FALSE(progress.get()[0].unknown);
    // The push emits no update, so this entry comes from setUnknown(); update() without a value
    // adds the second one.
    EXPECT_EQ(finished, std::vector<bool>{false});
    progress.update();
    EXPECT_EQ(finished, (std::vector<bool>{false, false}));
}

TEST_F(ProgressTest, PushGuardPairsPushAndPop) {
    {
        Ko::Progress::Push outer(progress, 0.0, 0.5, "a");
        EXPECT_EQ(pushes, 1);
        {
            Ko::Progress::Push inner(progress, "b");
            EXPECT_EQ(progress.get().size(), 3u);
        }
        EXPECT_EQ(pops, 1);
        EXPECT_EQ(progress.get().size(), 2u);
    }
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(pops, 2);
    EXPECT_EQ(progress.get().size(), 1u);
}

TEST_F(ProgressTest, AbortFromAnUpdateSlotUnwindsThePushes) {
    progress.sigUpdate.connect([](const Ko::Progress::SigUpdateData&) { throw Ko::Abort(); });
    auto operation = [&] {
        Ko::Progress::Push a(progress, 0.0, 0.5, "a");
        Ko::Progress::Push b(progress, 0.5, 1.0, "b");
        progress.update(0.5);
        // Reached only if the exception did not leave update().
        ADD_FAILURE() << "update did not raise";
    };
    EXPECT_THROW(operation(), Ko::Abort);
    EXPECT_EQ(progress.get().size(), 1u);
    EXPECT_EQ(pops, 2);
    // 0.5 in b is 0.5 + 0.5 * 0.5 = 0.75 in a, and 0.75 * 0.5 = 0.375 in level 0.
    EXPECT_DOUBLE_EQ(progress.get()[0].value, 0.375); // stored before the slots ran
}

TEST_F(ProgressTest, RaisingPushAndPopSlots) {
    bool raise = true;
    progress.sigPush.connect([&](const Ko::SigVoidData&) {
        if (raise) throw std::runtime_error("no push");
    });
    // A constructor that throws gets no destructor call, so the guard has to take its level back
    // before the exception leaves it.
    EXPECT_THROW(Ko::Progress::Push(progress, "x"), std::runtime_error);
    EXPECT_EQ(progress.get().size(), 1u); // the failed guard left no level

    raise = false;
    progress.sigPop.connect([](const Ko::SigVoidData&) { throw std::runtime_error("pop slot"); });
    ::testing::internal::CaptureStderr();
    { Ko::Progress::Push push(progress, "y"); } // the pop's exception stays in the destructor
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("pop slot"), std::string::npos);
    EXPECT_EQ(progress.get().size(), 1u);
}

} // namespace
