// The decoder's checkpoints: a project captured after any frame of any track
// and restored, into another decoder or into the same one after it decoded
// on (in a later track too), is the decoded project state by state, and the
// frames after it decode as they do after all the frames before it.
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

/// The frames of a cell's run, encoded in `version`: one track of
/// `steps[i]` steps per entry, the cell stepping on from track to track and
/// each track describing the cell anew from its first frame.
using Tracks = std::vector<std::vector<Bytes>>;
Tracks recordTracks(Trace::Version version, const std::vector<unsigned>& steps, const std::function<void()>& step,
                    const std::function<Manager&()>& manager) {
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(version, objMap);
    Tracks tracks;
    for (const unsigned count : steps) {
        encoder.reset();
        tracks.emplace_back();
        for (unsigned k = 0; k < count; ++k) {
            step();
            const Manager& m = manager();
            encoder.getBuffer().clear();
            encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
            tracks.back().push_back(encoder.getBuffer());
        }
    }
    return tracks;
}

/// One track of `steps` steps.
std::vector<Bytes> recordFrames(Trace::Version version, unsigned steps, const std::function<void()>& step,
                                const std::function<Manager&()>& manager) {
    return recordTracks(version, {steps}, step, manager).front();
}

void decodeFrame(Trace::Decoder& decoder, Bytes frame) {
    decoder.swapBuffers(frame);
    decoder.decode();
}

struct Case {
    const char* name;
    const char* what;
    Trace::Version version;
    /// The frames of the cell's run, by track.
    std::function<Tracks(Trace::Version)> tracks;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TraceCheckpoint : public ::testing::TestWithParam<Case> {};

constexpr unsigned NumSteps = 30;

/// The run of a `Cell` made with `arg`: tracks of `steps` steps.
template <class Cell>
std::function<Tracks(Trace::Version)> run(bool arg, std::vector<unsigned> steps) {
    return [arg, steps](Trace::Version v) {
        Cell cell(arg);
        return recordTracks(
            v, steps, [&] { cell.step(); }, [&]() -> Manager& { return cell.getManager(); });
    };
}

const Case cases[] = {
    {"Kinds", "every state kind, bodies joining and leaving", Trace::V1_1, run<KoTest::SimKindsCell>(true, {NumSteps})},
    {"Tracks", "tracks, flow nodes and a declared state without value", Trace::V1_1,
     run<TraceTest::FrameCell>(true, {NumSteps})},
    {"TracksV10", "tracks, version 1.0", Trace::V1_0, run<TraceTest::FrameCell>(false, {NumSteps})},
    // A decoder that decoded other tracks before holds nodes made later
    // than those of a checkpoint of an earlier track, and ids that another
    // track gave to other nodes.
    {"TrackBoundaries", "every state kind over four tracks, of one and two frames among them", Trace::V1_1,
     run<KoTest::SimKindsCell>(true, {9, 1, 2, 12})},
    {"TrackBoundariesFlow", "tracks and flow nodes over three tracks", Trace::V1_1,
     run<TraceTest::FrameCell>(true, {7, 1, 11})},
};

INSTANTIATE_TEST_SUITE_P(Cells, TraceCheckpoint, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST_P(TraceCheckpoint, ARestoredFrameDecodesOnAsTheFramesBeforeIt) {
    QuietDebug quiet;
    const Case& c = GetParam();
    const Tracks tracks = c.tracks(c.version);
    Trace::KestObjIdMap objIdMap;
    // The whole run decoded straight, each track from its start, captured
    // after every frame.
    struct At {
        std::size_t track, frame;
    };
    Trace::Decoder straight(c.version, objIdMap, 1);
    std::vector<At> at;
    std::vector<std::string> values, stamped;
    std::vector<Trace::Decoder::Checkpoint> checkpoints;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        straight.reset(Ko::Time());
        for (std::size_t k = 0; k < tracks[t].size(); ++k) {
            decodeFrame(straight, tracks[t][k]);
            at.push_back({t, k});
            values.push_back(text(straight, false));
            stamped.push_back(text(straight, true));
            checkpoints.emplace_back();
            ASSERT_TRUE(straight.capture(checkpoints.back())) << t << ' ' << k;
            EXPECT_EQ(checkpoints.back().getTime(), straight.getSimManager().tSim.get());
            EXPECT_GT(checkpoints.back().getBytes(), 0u);
        }
    }
    // Restored in a fresh decoder, and in the straight one, which stands at
    // the end of the last track or at a later checkpoint: the frame shows as
    // it was decoded, and the next frames of its track decode to what they
    // decoded to, to its end (stamps included: the same states change).
    Trace::Decoder fresh(c.version, objIdMap, 1);
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        const auto [t, k] = at[i];
        SCOPED_TRACE(testing::Message() << "track " << t << " frame " << k);
        for (Trace::Decoder* into : {&fresh, &straight}) {
            into->restore(checkpoints[i]);
            ASSERT_EQ(text(*into, false), values[i]);
            for (std::size_t n = k + 1; n < tracks[t].size(); ++n) {
                decodeFrame(*into, tracks[t][n]);
                ASSERT_EQ(text(*into, true), stamped[i + n - k]) << n;
            }
        }
    }
    // A checkpoint of a restored project is the checkpoint it came from.
    const std::size_t middle = checkpoints.size() / 2;
    fresh.restore(checkpoints[middle]);
    Trace::Decoder::Checkpoint again;
    ASSERT_TRUE(fresh.capture(again));
    fresh.restore(again);
    EXPECT_EQ(text(fresh, false), values[middle]);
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
