// What a read manager leaves in the process once its background pass is
// done, and once its trace is closed: the pass's decoder held a second
// decoded cell, and the reads' decoder holds one until the close, each built
// and dropped on the reader's thread, and so in an arena of the C library's
// allocator that the owner's thread never allocates from. Their pages go
// back to the system; measured as the resident anonymous memory beyond the
// heap's blocks in use.
#include <koTesuPly/PlySimManager.h>

#include "support/PlyTraces.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ko::Tesu {
namespace {

TEST(PlyPassMemory, NoDecodedCellStaysResidentOnceDropped) {
#if !defined(KO_TEST_MEASURES_RESIDENT)
    GTEST_SKIP() << "measured on the C library's own allocator";
#else
    ScratchDir dir;
    const std::string path = PlyTest::recordManyBodies(dir);
    const struct {
        const char* what;
        bool close; //!< measured after the close, else with the trace open once the pass is done
    } cases[] = {{"the pass done, the trace open", false}, {"the trace closed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlyTest::HeapBaseline baseline;
        std::int64_t held = 0;
        {
            PlyTest::OpenTrace trace(path);
            RefT<PlySimManager> manager(new PlySimManager(trace.reader));
            // The reads' decoder holds the cell's first frame, as the
            // pass's did.
            manager->requestCommand(PlyReadManager::Command::Step);
            manager->waitUntilCommandDone();
            ASSERT_TRUE(PlyTest::eventually([&] { return manager->isPassDone(); }));
            ASSERT_LT(manager->state.load(), PlyReadManager::State::Stopped);
            held = baseline.heldSince();
            if (!c.close) {
                const std::int64_t kept = baseline.keptSince();
                // Without the pages given back, a second decoded cell
                // stayed resident beside the one in use.
                EXPECT_LT(kept, held / 4) << "held " << held << " bytes, kept " << kept << " freed bytes resident";
            }
        }
        // The decoded cell of the reads alone is more than 10 MB here.
        ASSERT_GT(held, std::int64_t(10) << 20);
        if (c.close) {
            const std::int64_t kept = baseline.keptSince();
            EXPECT_LT(kept, held / 4) << "held " << held << " bytes, kept " << kept << " freed bytes resident";
        }
    }
#endif
}

} // namespace
} // namespace Ko::Tesu
