// The traces of the player's tests, recorded at test time by the recorder,
// read back frame by frame, and what the tests wait with.
#pragma once

#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class Project;
} // namespace Ko::Tesu::Kest

namespace PlyTest {

/// A cell of `numBodies` turning arms recorded into `dir`/`name`: one track
/// per entry of `seconds`, one frame per `dtStep`. Fails the test on an
/// error.
std::string recordTurning(const ScratchDir& dir, const std::string& name, const std::vector<double>& seconds,
                          const Ko::Time& dtStep = Ko::Time(Ko::Time::InitMS, 20), unsigned numBodies = 3);

/// A trace of the cell of every state kind (koTest/SimKindsCell.h, bodies
/// joining and leaving) written into `dir`/`name`: one track per entry of
/// `frames`, of that many frames, the cell stepping on from track to track,
/// and its annotation file beside it. With `dataName`, the trace's project data are not embedded: the trace
/// names the data file `dir`/`dataName`, written beside it.
std::string recordKinds(const ScratchDir& dir, const std::string& name, const std::vector<unsigned>& frames,
                        const std::string& dataName = std::string());

/// A trace of a cell of bodies, one of them with a text state, written into
/// `dir`/`name` with its annotation file, one track per entry of `frames`,
/// of that many frames, each track in batches of up to 5 frames. The frames
/// are small (a few matrices) and large (a text of 300 KB or of more than
/// 1 MiB), so that blocks and batches cross 1 MiB boundaries of the file;
/// every body changes at some steps and keeps its state at others.
std::string recordSizes(const ScratchDir& dir, const std::string& name, const std::vector<unsigned>& frames);

/// Where the traces at `a` and `b` decode to different states, as text (the
/// track, the frame, the first line of the project's text that differs);
/// empty when they have the same tracks, the same number of frames in each,
/// and every frame decodes to the same project (KoTest::dumpSimProject).
std::string firstDecodedDifference(const std::string& a, const std::string& b);

/// Writes the data file of `model` (its geometry, textures and collision
/// matrices) at `path`; fails the test on an error.
void writeDataFile(const std::string& path, const Ko::Tesu::Kest::Project& model);

/// Writes `start` and `end` as the range of track `track` into the trace at
/// `path`, in place; fails the test when the track's range is not found once
/// in the file.
void rewriteTrackRange(const std::string& path, std::uint32_t track, double start, double end);
/// Breaks the block type of `track`'s start in the trace at `path`, so that
/// reading that track's range fails.
void breakTrackStart(const std::string& path, std::uint32_t track);

/// A frame block of a trace file: where its head and its first list's run
/// count are, and the time of its step.
struct TraceFrame {
    std::uint64_t head = 0;
    std::uint64_t runs = 0;
    double time = 0;
};

/// The frames of each track of a written trace (its bytes), found through
/// its container: the header, the data file's name, the chain of
/// inventories and the track blocks. A frame starts with its three times
/// (seconds and nanoseconds each), then the run count of its first node
/// list.
std::vector<std::vector<TraceFrame>> framesOf(const std::string& bytes);

/// Writes `v` at `at` of `bytes`, in the machine's byte order as the trace's
/// fixed-size words.
void setU32(std::string& bytes, std::uint64_t at, std::uint32_t v);
void setU64(std::string& bytes, std::uint64_t at, std::uint64_t v);

/// An opened trace with what it reports to.
struct OpenTrace {
    explicit OpenTrace(const std::string& path) : reader(path, sink.errors, sink.progress) {}
    KoTest::Sink sink;
    Ko::Tesu::Sim::Trace::FileReader reader;
};

/// The frame times of every track of the trace at `path`, read without the
/// player.
std::vector<std::vector<Ko::Time>> frameTimes(const std::string& path);

/// One frame as the read manager hands it over: its simulation time and
/// every body's matrix, in the project's body order.
struct Shot {
    Ko::Time tSim;
    std::vector<std::vector<double>> mats;
    bool operator==(const Shot&) const = default;
};

/// Every frame of every track of the trace at `path`, read by a read
/// manager without frame skipping. Fails the test when the reader stops.
std::vector<std::vector<Shot>> readFrames(const std::string& path);

/// Polls `done` until it holds or a generous bound of real time passed;
/// returns whether it holds. The bound only keeps a broken test from
/// hanging: no result depends on it.
bool eventually(const std::function<bool()>& done);

} // namespace PlyTest
