// The recorder: the sample cell and the turning cell make traces whose tracks
// have the asked lengths, whose bodies move from frame to frame, and whose
// annotation file lies beside them.
#include <koTesuRecord/Recorder.h>

#include <koTesuKest/model/Project.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/FileSystem.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Record {
namespace {

const std::string SampleCell = std::string(KO_TEST_SOURCE_DIR) + "/../data/sample-cell.tesu";

struct TrackSummary {
    double start = 0, end = 0;
    std::size_t frames = 0;
    std::size_t framesWithMotion = 0; //!< frames after the first in which some body's matrix changed
};

std::vector<TrackSummary> summarise(const std::string& path) {
    KoTest::Sink sink;
    Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
    Sim::Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
    std::vector<TrackSummary> tracks;
    for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
        TrackSummary s;
        reader.readTrackStart(t, s.start, s.end);
        decoder.reset(Ko::Time(s.start));
        std::vector<Matrix4x4T<double>> before;
        for (bool more = true; more;) {
            std::vector<unsigned char> frame;
            more = reader.readFrame(frame);
            decoder.swapBuffers(frame);
            decoder.decode();
            std::vector<Matrix4x4T<double>> now;
            const Sim::Project& p = std::as_const(decoder.getSimManager()).getProject();
            for (const Sim::Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get())
                now.push_back(b->getStateMat().getValue());
            if (s.frames > 0 && now != before) ++s.framesWithMotion;
            before = std::move(now);
            ++s.frames;
        }
        tracks.push_back(s);
    }
    return tracks;
}

TEST(Recorder, SampleCellMakesTwoMovingTracksAndTheirAnnotations) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = loadCell(SampleCell, sink.errors, sink.progress);
    ASSERT_TRUE(model);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    ScratchDir dir;
    const std::string path = dir / "sample.tesu.trace";
    Settings settings;
    settings.trackSeconds = {1.0, 0.6};
    record(*model, path, settings, sink.errors, sink.progress);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(Ko::fileTest((path + ".a").c_str(), Ko::FileTest::Exists));

    const std::vector<TrackSummary> tracks = summarise(path);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].frames, 50u);
    EXPECT_EQ(tracks[1].frames, 30u);
    // The second track goes on where the first ended.
    EXPECT_NEAR(tracks[0].end, 1.0, 1e-9);
    EXPECT_NEAR(tracks[1].start, 1.02, 1e-9);
    EXPECT_NEAR(tracks[1].end, 1.6, 1e-9);
    for (const TrackSummary& t : tracks) EXPECT_GE(t.framesWithMotion, (t.frames - 1) * 9 / 10);
}

TEST(Recorder, TurningCellMovesInEveryFrame) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(5);
    ScratchDir dir;
    const std::string path = dir / "turning.tesu.trace";
    Settings settings;
    settings.trackSeconds = {0.2};
    record(*model, path, settings, sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    const std::vector<TrackSummary> tracks = summarise(path);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].frames, 10u);
    EXPECT_EQ(tracks[0].framesWithMotion, 9u);
}

TEST(Recorder, WithoutTracksWritesATraceOfNone) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    ScratchDir dir;
    const std::string path = dir / "empty.tesu.trace";
    record(*model, path, Settings(), sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(summarise(path).empty());
}

TEST(Recorder, RefusesWhatCannotBeRecorded) {
    KoTest::Sink sink;
    ScratchDir dir;
    EXPECT_THROW(loadCell(dir / "missing.tesu", sink.errors, sink.progress), Ko::Error);
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(1);
    for (double seconds : {0.0, -1.0, 0.001, std::nan("")}) {
        Settings settings;
        settings.trackSeconds = {seconds};
        EXPECT_THROW(record(*model, dir / "x.tesu.trace", settings, sink.errors, sink.progress), Ko::ErrorOutOfRange)
            << seconds;
    }
    EXPECT_FALSE(Ko::fileTest((dir / "x.tesu.trace").c_str(), Ko::FileTest::Exists));
}

} // namespace
} // namespace Ko::Tesu::Record
