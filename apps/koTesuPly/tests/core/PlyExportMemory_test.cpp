// What an export leaves in the process once it ended: its reader decoded a
// whole cell, its encoder recorded frames of every body, its writer made
// texts of them, each on a thread of its own and so in an arena of the C
// library's allocator that the owner's thread never allocates from, and the
// trace opened a second time holds a model of its own. Their pages go back
// to the system, whether the player still holds the ended export (its
// dialog shows the log) or has dropped it; measured as the resident
// anonymous memory beyond the heap's blocks in use. An ended export that is
// still held keeps no decoded cell either: measured as the heap's blocks in
// use.
#include <koTesuPly/PlySaveManager.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSimTraceUSD/Exporter.h>
#include <koTesuTrace/Track.h>

#include "support/PlyTraces.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Ko::Tesu {
namespace {

using State = PlyReadManager::State;

TEST(PlyExportMemory, NoExportLeavesItsFreedPagesResident) {
#if !defined(KO_TEST_MEASURES_RESIDENT)
    GTEST_SKIP() << "measured on the C library's own allocator";
#else
    ScratchDir dir;
    const std::string path = PlyTest::recordManyBodies(dir);
    Sim::Trace::Exporter::initPlugIns(dir.path());
    Sim::Trace::Exporter& asTrace = *Sim::Trace::Exporter::getPlugIns().front();
    Sim::Trace::USD::Exporter asUsd;
    Trace::Kest::Project annotations;
    for (const std::uint32_t track : {0u, 1u})
        annotations.tracks.add(RefT<Trace::Kest::Track>(new Trace::Kest::Track("", "", track, {})));

    const struct {
        const char* what;
        Sim::Trace::Exporter& exporter;
        const char* out;
        bool cancel; //!< cancelled once the second track started
        State end;
    } cases[] = {
        {"as trace", asTrace, "copy.tesu.trace", false, State::Stopped},
        {"as USD", asUsd, "copy.usda", false, State::Stopped},
        {"as trace, cancelled", asTrace, "cancelled.tesu.trace", true, State::Failed},
        {"as USD, cancelled", asUsd, "cancelled.usda", true, State::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlyTest::HeapBaseline baseline;
        std::int64_t held = 0;
        const auto expectNoneKept = [&](const char* when) {
            const std::int64_t kept = baseline.keptSince();
            EXPECT_LT(kept, held / 10) << when << ": held " << held << " bytes, kept " << kept
                                       << " freed bytes resident";
        };
        const auto expectNoneHeld = [&](const char* when) {
            const std::int64_t still = baseline.heldSince();
            EXPECT_LT(still, held / 10) << when << ": held " << held << " bytes at most, still " << still;
        };
        {
            KoTest::Sink sink;
            RefT<PlySaveManager> m(
                new PlySaveManager(path, annotations, dir / c.out, c.exporter, sink.errors, sink.progress));
            bool cancelled = false;
            ASSERT_TRUE(PlyTest::eventually([&] {
                m->update();
                held = std::max(held, baseline.heldSince());
                if (c.cancel && !cancelled && !sink.progress.get().empty() &&
                    sink.progress.get().back().text == "Track 1") {
                    m->cancel();
                    cancelled = true;
                }
                return m->saveState.get() >= State::Stopped;
            }));
            EXPECT_EQ(m->saveState.get(), c.end);
            EXPECT_EQ(cancelled, c.cancel);
            // The export's decoded cell alone is more than 10 MB here.
            ASSERT_GT(held, std::int64_t(10) << 20);
            // As the player holds an export whose dialog shows its log.
            expectNoneKept("ended, still held");
            expectNoneHeld("ended, still held");
        }
        expectNoneKept("dropped");
    }
#endif
}

} // namespace
} // namespace Ko::Tesu
