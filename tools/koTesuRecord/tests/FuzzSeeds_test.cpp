// The fuzz seeds that fuzz/make-seeds.sh records: each trace still reads as
// the recorder wrote it, every frame of every track decoding, and each
// annotation file loads. A change of the formats that breaks them fails
// here; running the script again records them anew.
#include <koTest/Sink.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Record {
namespace {

const std::string Seeds = std::string(KO_TEST_SOURCE_DIR) + "/../../../fuzz/seeds";

// Replays each seed through one decoder, which is reset to the start time of every track, and
// compares the frame counts with the table below.
TEST(FuzzSeeds, RecordedTracesDecodeWhole) {
    struct Seed {
        std::string name;
        std::vector<std::size_t> frames; //!< per track: its seconds over steps of 20 ms
    };
    // At 20 ms a step, {5, 3} stands for tracks of 0.1 s and 0.06 s.
    const std::vector<Seed> seeds = {
        {"sample-one-track", {2}},
        {"sample-two-tracks", {5, 3}},
        {"compile-two-tracks", {5, 2}},
        {"conveyor-two-tracks", {10, 5}},
    };
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name + " (fuzz/make-seeds.sh records it)");
        KoTest::Sink sink;
        Sim::Trace::FileReader reader(Seeds + "/tracefile/recorded-" + seed.name + ".tesu.trace", sink.errors,
                                      sink.progress);
        Sim::Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
        std::vector<std::size_t> frames;
        for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
            double start = 0, end = 0;
            reader.readTrackStart(t, start, end);
            // Without the reset, a second track would be decoded on top of the state that the
            // first one left.
            decoder.reset(Ko::Time(start));
            frames.push_back(0);
            for (bool more = true; more;) {
                std::vector<unsigned char> frame;
                // The result tells whether another frame follows the one just read, so the last
                // frame arrives together with false and must still be decoded.
                more = reader.readFrame(frame);
                decoder.swapBuffers(frame);
                // A frame that throws is noted and the loop goes on, so one run lists all the bad
                // frames. The count is raised only afterwards, so the message numbers frames from
                // 0.
                EXPECT_NO_THROW(decoder.decode()) << "track " << t << ", frame " << frames.back();
                ++frames.back();
            }
            // Looks at the state after the track's last frame.
            EXPECT_FALSE(std::as_const(decoder.getSimManager()).getProject().getBodies().getFirst() == nullptr)
                << "track " << t << " shows no body";
        }
        // Comparing whole vectors also catches a missing or an extra track.
        EXPECT_EQ(frames, seed.frames);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(sink.reported.empty()) << sink.reported.front();
    }
}

// One importer, set up once, loads both annotation files.
TEST(FuzzSeeds, RecordedAnnotationsLoad) {
    Ko::Kest::NameNewObjMap classes;
    Ko::Kest::Xml::Importer importer(Trace::Kest::xmlImporterName, "Annotations", Trace::Kest::xmlImporterFileExts,
                                     classes);
    Trace::Kest::init(importer);
    // The number is the count of tracks that the annotation file must list.
    const std::vector<std::pair<std::string, std::size_t>> seeds = {{"sample-one-track", 1}, {"sample-two-tracks", 2}};
    for (const auto& [name, tracks] : seeds) {
        SCOPED_TRACE(name + " (fuzz/make-seeds.sh records it)");
        KoTest::Sink sink;
        const RefT<Trace::Kest::Project> project = Trace::Kest::load(
            importer, Seeds + "/annotation/recorded-" + name + ".tesu.trace.a", sink.errors, sink.progress);
        // Ends the test on a null project, which the next check would dereference.
        ASSERT_TRUE(project);
        EXPECT_EQ(project->tracks.get().size(), tracks);
        EXPECT_TRUE(sink.reported.empty());
    }
}

} // namespace
} // namespace Ko::Tesu::Record
