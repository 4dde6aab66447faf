// What the read manager's checkpoints hold, counted by operator new: within
// their budget beside a manager without them, and nothing once the trace is
// closed.
#include <koTest/CountedNew.h>

#include <koTesuPly/PlySimManager.h>

#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace Ko::Tesu {
namespace {

using Checkpointing = PlyReadManager::Checkpointing;

/// The trace opened and played as far as `seconds`, the pass done: the
/// bytes it holds then, beyond what was held before.
struct Opened {
    Opened(const std::string& path, const Checkpointing& checkpointing, double seconds)
        : before(KoTest::liveBytes()), trace(std::in_place, path) {
        manager = new PlySimManager(trace->reader, nullptr, checkpointing);
        EXPECT_TRUE(PlyTest::eventually([&] { return manager->isPassDone(); }));
        manager->requestSeek(Ko::Time(seconds));
        manager->waitUntilCommandDone();
        manager->update();
        held = KoTest::liveBytes() - before;
    }
    /// Closes the trace, before its end.
    void close() {
        manager.reset();
        trace.reset();
    }

    std::size_t before;
    std::optional<PlyTest::OpenTrace> trace;
    RefT<PlySimManager> manager;
    std::size_t held = 0;
};

TEST(PlySeekMemory, CheckpointsHoldTheirBudgetAtMostAndGoWithTheTrace) {
    ScratchDir dir;
    const std::string path = PlyTest::recordTurning(dir, "turning.tesu.trace", {6.0, 2.0}, Ko::Time(0, 20000000), 20);
    // Once, for what the first reader makes for the whole process.
    Opened(path, Checkpointing(), 3.0).close();
    constexpr std::size_t Budget = std::size_t(128) << 10;
    const std::size_t base = KoTest::liveBytes();
    {
        Opened without(path, Checkpointing::none(), 3.0);
        Opened with(path, {Budget, 8, true, 0}, 3.0);
        // Enough frames that the budget had to thin them.
        EXPECT_GT(with.manager->getCheckpointBytes(), Budget / 2);
        EXPECT_LE(with.manager->getCheckpointBytes(), Budget);
        ASSERT_GE(with.held, without.held);
        EXPECT_LE(with.held - without.held, Budget);
        // What the manager tells is what the checkpoints hold, near enough.
        EXPECT_GE(with.held - without.held, with.manager->getCheckpointBytes() * 9 / 10);
    }
    EXPECT_EQ(KoTest::liveBytes(), base);
}

} // namespace
} // namespace Ko::Tesu
