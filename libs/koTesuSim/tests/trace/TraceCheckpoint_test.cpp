// The decoder's checkpoints: a project captured after any frame and restored,
// into another decoder or into the same one after it decoded on, is the
// decoded project state by state, and the frames after it decode as they do
// after all the frames before it.
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>

#include <koTest/SimKindsCell.h>

#include <support/FrameCell.h>
#include <support/QuietDebug.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Bytes = std::vector<unsigned char>;

using TestSupport::QuietDebug;

/// The decoder's project as text; with the stamps of its last step, which
/// tell what the last frame changed.
std::string text(Trace::Decoder& decoder, bool stamps) {
    const Manager& m = decoder.getSimManager();
    return KoTest::dumpSimProject(m.getProject(), m.tSim.get(), stamps ? &m.getStep() : nullptr) + "dt " +
           std::to_string(m.dtSimStep.get().getTotalNS()) + " late " + std::to_string(m.tLate.get().getTotalNS());
}

/// The frames of `steps` steps of a cell, encoded in `version`.
std::vector<Bytes> recordFrames(Trace::Version version, unsigned steps, const std::function<void()>& step,
                                const std::function<Manager&()>& manager) {
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(version, objMap);
    std::vector<Bytes> frames;
    for (unsigned k = 0; k < steps; ++k) {
        step();
        const Manager& m = manager();
        encoder.getBuffer().clear();
        encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
        frames.push_back(encoder.getBuffer());
    }
    return frames;
}

void decodeFrame(Trace::Decoder& decoder, Bytes frame) {
    decoder.swapBuffers(frame);
    decoder.decode();
}

struct Case {
    const char* name;
    const char* what;
    Trace::Version version;
    /// The frames of the cell's run.
    std::function<std::vector<Bytes>(Trace::Version)> frames;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TraceCheckpoint : public ::testing::TestWithParam<Case> {};

constexpr unsigned NumSteps = 30;

const Case cases[] = {
    {"Kinds", "every state kind, bodies joining and leaving", Trace::V1_1,
     [](Trace::Version v) {
         KoTest::SimKindsCell cell(true);
         return recordFrames(
             v, NumSteps, [&] { cell.step(); }, [&]() -> Manager& { return cell.getManager(); });
     }},
    {"Tracks", "tracks, flow nodes and a declared state without value", Trace::V1_1,
     [](Trace::Version v) {
         TraceTest::FrameCell cell(true);
         return recordFrames(
             v, NumSteps, [&] { cell.step(); }, [&]() -> Manager& { return cell.getManager(); });
     }},
    {"TracksV10", "tracks, version 1.0", Trace::V1_0,
     [](Trace::Version v) {
         TraceTest::FrameCell cell(false);
         return recordFrames(
             v, NumSteps, [&] { cell.step(); }, [&]() -> Manager& { return cell.getManager(); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Cells, TraceCheckpoint, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST_P(TraceCheckpoint, ARestoredFrameDecodesOnAsTheFramesBeforeIt) {
    QuietDebug quiet;
    const Case& c = GetParam();
    const std::vector<Bytes> frames = c.frames(c.version);
    Trace::KestObjIdMap objIdMap;
    // The whole run decoded straight, captured after every frame.
    Trace::Decoder straight(c.version, objIdMap, 1);
    std::vector<std::string> values, stamped;
    std::vector<Trace::Decoder::Checkpoint> checkpoints(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        decodeFrame(straight, frames[k]);
        values.push_back(text(straight, false));
        stamped.push_back(text(straight, true));
        ASSERT_TRUE(straight.capture(checkpoints[k])) << k;
        EXPECT_EQ(checkpoints[k].getTime(), straight.getSimManager().tSim.get());
        EXPECT_GT(checkpoints[k].getBytes(), 0u);
    }
    // Restored in a fresh decoder, and in the straight one, which stands at
    // the end or at a later checkpoint: the frame shows as it was decoded,
    // and the next frames decode to what they decoded to (stamps included:
    // the same states change).
    Trace::Decoder fresh(c.version, objIdMap, 1);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        for (Trace::Decoder* into : {&fresh, &straight}) {
            into->restore(checkpoints[k]);
            ASSERT_EQ(text(*into, false), values[k]);
            for (std::size_t n = k + 1; n < frames.size() && n <= k + 3; ++n) {
                decodeFrame(*into, frames[n]);
                ASSERT_EQ(text(*into, true), stamped[n]) << n;
            }
        }
    }
    // A checkpoint of a restored project is the checkpoint it came from.
    fresh.restore(checkpoints[frames.size() / 2]);
    Trace::Decoder::Checkpoint again;
    ASSERT_TRUE(fresh.capture(again));
    fresh.restore(again);
    EXPECT_EQ(text(fresh, false), values[frames.size() / 2]);
}

TEST(TraceCheckpointEmpty, AResetDecoderRestoresToItsTimeAndNoNodes) {
    Trace::KestObjIdMap objIdMap;
    Trace::Decoder a(Trace::V1_1, objIdMap, 1), b(Trace::V1_1, objIdMap, 1);
    a.reset(Ko::Time(12, 5));
    Trace::Decoder::Checkpoint checkpoint;
    ASSERT_TRUE(a.capture(checkpoint));
    EXPECT_FALSE(checkpoint.empty());
    TraceTest::FrameCell cell;
    const std::vector<Bytes> frames = recordFrames(
        Trace::V1_1, 3, [&] { cell.step(); }, [&]() -> Manager& { return cell.getManager(); });
    for (const Bytes& f : frames) decodeFrame(b, f);
    b.restore(checkpoint);
    EXPECT_EQ(text(b, false), text(a, false));
    // The ids are free again: the track decodes from its first frame.
    for (const Bytes& f : frames) decodeFrame(b, f);
    checkpoint.clear();
    EXPECT_TRUE(checkpoint.empty());
}

} // namespace
