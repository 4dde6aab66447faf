// The read manager's store of checkpoints: which are due, which a seek
// starts from, and the budget that thins them.
#include <koTesuPly/PlyCheckpoints.h>

#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>

#include <koTest/SimKindsCell.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

namespace Ko::Tesu {
namespace {

namespace Trace = Sim::Trace;

/// Checkpoints as a decoder captures them: of a frame of the cell of every
/// state kind, at the time asked for.
struct Captures {
    Trace::KestObjIdMap ids;
    Trace::Decoder decoder{Trace::V1_1, ids, 1};

    Captures() {
        KoTest::SimKindsCell cell;
        cell.step();
        std::vector<unsigned char> frame;
        std::ostringstream quiet; // the encoder's report
        std::ostream* const debug = Sim::setDebugStream(&quiet);
        {
            Trace::Encoder encoder(Trace::V1_1, Trace::KestObjMap());
            const Sim::Manager& m = cell.getManager();
            encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
            frame = encoder.getBuffer();
        }
        Sim::setDebugStream(debug);
        decoder.swapBuffers(frame);
        decoder.decode();
    }

    PlyCheckpoints::Entry at(std::uint64_t frame, double seconds) {
        decoder.getSimManager().tSim.set(Ko::Time(seconds));
        PlyCheckpoints::Entry e;
        e.frame = frame;
        e.latest = Ko::Time(seconds);
        e.next = 1000 + frame;
        e.hasMore = true;
        EXPECT_TRUE(decoder.capture(e.state));
        return e;
    }
};

TEST(PlyCheckpoints, DueOnTheSpacingOnceEach) {
    Captures c;
    PlyCheckpoints store(1 << 20, 4);
    struct Case {
        std::uint32_t track;
        std::uint64_t frame;
        bool due;
    };
    store.add(0, c.at(8, 0.08));
    const Case cases[] = {{0, 0, false}, {0, 3, false}, {0, 4, true}, {0, 8, false}, {1, 8, true}, {0, 12, true}};
    for (const Case& k : cases) EXPECT_EQ(store.isDue(k.track, k.frame), k.due) << k.track << ' ' << k.frame;
    PlyCheckpoints none(0, 4);
    EXPECT_FALSE(none.isOn());
    EXPECT_FALSE(none.isDue(0, 4));
}

TEST(PlyCheckpoints, ASeekStartsFromTheLatestWhoseFramesAreAllBeforeItsTarget) {
    Captures c;
    PlyCheckpoints store(1 << 20, 2);
    // Taken out of order; in track 1 a time goes back (the latest stays).
    store.add(0, c.at(4, 0.4));
    store.add(0, c.at(2, 0.2));
    store.add(0, c.at(6, 0.6));
    store.add(1, c.at(2, 5.0));
    store.add(1, c.at(4, 3.0));
    struct Case {
        std::uint32_t track;
        double target;
        std::int64_t frame; // -1: none
    };
    const Case cases[] = {
        {0, 0.1, -1}, {0, 0.2, -1}, {0, 0.21, 2}, {0, 0.5, 4}, {0, 0.6, 4},
        {0, 99, 6},   {1, 4.0, -1}, {1, 5.5, 4},  {2, 99, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.track << " at " << k.target);
        const PlyCheckpoints::Entry* e = store.findBefore(k.track, Ko::Time(k.target));
        ASSERT_EQ(e ? std::int64_t(e->frame) : -1, k.frame);
    }
    EXPECT_EQ(store.findLast(0)->frame, 6u);
    EXPECT_EQ(store.findLast(1)->latest, Ko::Time(5.0));
    EXPECT_EQ(store.findLast(2), nullptr);
    EXPECT_EQ(store.size(), 5u);
}

TEST(PlyCheckpoints, TheBudgetThinsThemToEveryOtherAndHolds) {
    Captures c;
    const std::size_t one = c.at(1, 0).state.getBytes();
    struct Case {
        const char* what;
        std::size_t budget;
        std::uint64_t spacing; // at the end
        bool on;
    };
    // Far more than the 64 checkpoints of 2 tracks take, a few of them, and
    // less than one.
    const Case cases[] = {
        {"room for all", std::size_t(1) << 20, 1, true},
        {"room for a few", 20 * one, 4, true},
        {"room for none", one / 2, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PlyCheckpoints store(k.budget, 1);
        for (std::uint64_t frame = 1; frame <= 32; ++frame)
            for (std::uint32_t track = 0; track < 2; ++track) {
                if (store.isDue(track, frame)) store.add(track, c.at(frame, double(frame)));
                ASSERT_LE(store.getBytes(), k.budget);
            }
        EXPECT_EQ(store.isOn(), k.on);
        if (!k.on) {
            EXPECT_EQ(store.size(), 0u);
            EXPECT_EQ(store.getBytes(), 0u);
            continue;
        }
        EXPECT_EQ(store.getSpacing(), k.spacing);
        EXPECT_EQ(store.size(), 2 * (32 / store.getSpacing()));
        // What is left lies on the spacing, from the start of each track.
        for (std::uint32_t track = 0; track < 2; ++track)
            for (std::uint64_t frame = store.getSpacing(); frame <= 32; frame += store.getSpacing()) {
                const PlyCheckpoints::Entry* e = store.findBefore(track, Ko::Time(double(frame) + 0.5));
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->frame, frame);
                EXPECT_EQ(e->next, 1000 + frame);
            }
        store.clear();
        EXPECT_EQ(store.getBytes(), 0u);
        EXPECT_EQ(store.findLast(0), nullptr);
    }
}

} // namespace
} // namespace Ko::Tesu
