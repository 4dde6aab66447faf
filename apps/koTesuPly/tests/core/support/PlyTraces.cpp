/*
 * Makes small trace files for the tests, damages them on purpose, and reads them back at three
 * levels. The recording functions write a trace and return its path, which the other functions
 * take. Some of those patch bytes in place, and framesOf walks the raw block layout without the
 * library's reader. Others decode frame by frame, and readFrames goes through the read manager and
 * its buffers as a viewer would. Problems mostly surface as Google Test failures instead of
 * exceptions, so a function may still return after one has been recorded.
 */
#include "PlyTraces.h"

#include <koTest/ScratchFile.h>
#include <koTest/SimKindsCell.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/Project.h>
#include <koTesuPly/PlyReadManager.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace PlyTest {

// Anything the recorder reports fails the test, but the path is returned all the same.
std::string recordTurning(const ScratchDir& dir, const std::string& name, const std::vector<double>& seconds,
                          const Ko::Time& dtStep, unsigned numBodies) {
    KoTest::Sink sink;
    const std::string path = dir / name;
    Ko::RefT<Ko::Tesu::Kest::Project> model = Ko::Tesu::Record::makeTurningCell(numBodies);
    Ko::Tesu::Record::Settings settings;
    settings.trackSeconds = seconds;
    settings.dtStep = dtStep;
    Ko::Tesu::Record::record(*model, path, settings, sink.errors, sink.progress);
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    return path;
}

// A single cell is stepped through all tracks, so simulation time runs on and a later track starts
// after the end of the one before.
std::string recordKinds(const ScratchDir& dir, const std::string& name, const std::vector<unsigned>& frames,
                        const std::string& dataName) {
    namespace Trace = Ko::Tesu::Sim::Trace;
    const std::string path = dir / name;
    std::ostringstream quiet; // the writer's and the encoder's reports
    // The old stream is kept and put back at the end. The inner block destroys the writer and the
    // encoder before that, so even a report from their destructors goes to the quiet stream, which
    // outlives both.
    std::ostream* const debug = Ko::Tesu::Sim::setDebugStream(&quiet);
    {
        Ko::Tesu::Kest::Project model;
        const std::string dataPath = dataName.empty() ? std::string() : std::string(dir / dataName);
        if (!dataName.empty()) writeDataFile(dataPath, model);
        Trace::FileWriter writer(path, Trace::V1_1, dataName.empty(), dataPath, model, Trace::KestObjMap());
        Trace::Encoder encoder(Trace::V1_1, Trace::KestObjMap());
        KoTest::SimKindsCell cell(true);
        for (const unsigned count : frames) {
            // Each track describes the cell anew from its first frame.
            encoder.reset();
            // The buffer gathers all frames of the track, which are then written by one call
            // together with the first and last time.
            encoder.getBuffer().clear();
            Ko::Time first, last;
            for (unsigned k = 0; k < count; ++k) {
                cell.step();
                const Ko::Tesu::Sim::Manager& m = cell.getManager();
                if (k == 0) first = m.tSim.get();
                last = m.tSim.get();
                encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
            }
            // A count of 0 leaves no track behind, so {2, 0, 3} gives a trace of two tracks. There
            // would be no first and last time to write either.
            if (count == 0) continue;
            writer.writeFrames(encoder.getBuffer(), first, last, Ko::RefT<Ko::Tesu::Trace::Kest::ViewPos>());
            writer.closeTrack();
        }
    }
    Ko::Tesu::Sim::setDebugStream(debug);
    return path;
}

// Mixes very large, small and unchanged values, so that frame sizes vary widely. The step counter
// k runs on over the tracks, so the pattern does not restart with each one.
std::string recordSizes(const ScratchDir& dir, const std::string& name, const std::vector<unsigned>& frames) {
    namespace Sim = Ko::Tesu::Sim;
    namespace Trace = Sim::Trace;
    const std::string path = dir / name;
    std::ostringstream quiet; // the writer's and the encoder's reports
    std::ostream* const debug = Sim::setDebugStream(&quiet);
    {
        Ko::Tesu::Kest::Project model;
        Trace::FileWriter writer(path, Trace::V1_1, true, std::string(), model, Trace::KestObjMap());
        Trace::Encoder encoder(Trace::V1_1, Trace::KestObjMap());
        Ko::Log log;
        Ko::ErrorManager errors(log);
        Sim::Manager manager(1);
        Sim::Project& project = manager.getProject();
        std::vector<Ko::RefT<Sim::Body>> bodies;
        for (int i = 0; i < 24; ++i)
            bodies.emplace_back(
                new Sim::Body(project, Sim::SrcRef(), Ko::RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
        // The cast is unchecked and fits only because the state is created with TypeIdString, the
        // same type the template names. Change both together.
        auto& note = static_cast<Sim::StateT<Sim::TypePrimT<Sim::TypeIdString>>&>(
            *Sim::newState(Sim::SrcRef(), *bodies[0], "note", false, Sim::TypeIdString, Ko::RefT<Sim::Expr>(), errors));
        EXPECT_EQ(errors.getNum(), 0u);
        unsigned k = 0;
        for (const unsigned count : frames) {
            // Each track describes the cell anew from its first frame.
            encoder.reset();
            // The inner loop advances f, so frames are written in batches of up to five: a count
            // of 12 gives writes of 5, 5 and 2.
            for (unsigned f = 0; f < count;) {
                encoder.getBuffer().clear();
                Ko::Time first, last;
                for (unsigned b = 0; b < 5 && f < count; ++b, ++f) {
                    manager.incStep();
                    ++k;
                    const Sim::Step& now = manager.getStep();
                    manager.tSim.set(Ko::Time(double(k) * 0.01));
                    manager.dtSimStep.set(Ko::Time(0, 10000000));
                    // Sizes of the text: none, small, 300 KB, more than
                    // 1 MiB, and at every twelfth step as it was.
                    static const std::size_t lengths[] = {
                        0, 17, 300000, 5, 40, 1000, 3, 9, (std::size_t(1) << 20) + 4099, 2, 70000};
                    // Skipping remainder 11 also keeps the index inside the eleven lengths. At k =
                    // 8 the text is 1048576 + 4099 + 1 characters of 'i'; it is empty only when k
                    // is a multiple of 84, where both remainders are 0.
                    if (k % 12 != 11) note.set(now, std::string(lengths[k % 12] + k % 7, char('a' + k % 26)));
                    // Body i moves every 1 + i % 4 steps: body 0 at each one, body 3 at k = 1, 5,
                    // 9.
                    for (std::size_t i = 0; i < bodies.size(); ++i) {
                        // Some bodies move at every step, others now and then.
                        if ((k + i) % (1 + i % 4) != 0) continue;
                        Ko::Matrix4x4T<double> m;
                        m.m[12] = 0.25 * double(k) + double(i);
                        // Integer division on purpose repeats the value for two steps: k = 2 and k
                        // = 3 both give -0.5. A matrix can thus be set with some entries
                        // unchanged.
                        m.m[13] = -0.5 * double(k / 2);
                        m.m[14] = double(i % 3) * 0.125 * double(k % 11);
                        bodies[i]->getStateMat().set(now, m);
                    }
                    if (b == 0) first = manager.tSim.get();
                    last = manager.tSim.get();
                    encoder.encode(manager.tSim.get(), manager.dtSimStep.get(), manager.tLate.get(), project, 0xFF);
                }
                writer.writeFrames(encoder.getBuffer(), first, last, Ko::RefT<Ko::Tesu::Trace::Kest::ViewPos>());
            }
            if (count != 0) writer.closeTrack();
        }
    }
    Sim::setDebugStream(debug);
    return path;
}

// The data is built in memory and then written in one go; save is given the path as well as the
// stream.
void writeDataFile(const std::string& path, const Ko::Tesu::Kest::Project& model) {
    namespace Data = Ko::Tesu::Kest::Data;
    KoTest::Sink sink;
    std::ostringstream os;
    Data::Blocks blocks;
    Data::save(model, os, path, Data::FlagGeo | Data::FlagVCDGeo | Data::FlagTextures | Data::FlagVCDMat, blocks,
               sink.errors, sink.progress);
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(KoTest::writeFile(path, os.str())) << path;
}

namespace {

/// The offset of the range of track `track` in the trace at `path`, which
/// the range's bytes appear at once; npos, with the test failed, otherwise.
std::size_t findTrackRange(const std::string& path, std::uint32_t track) {
    // The reader supplies the range as two doubles, whose 16 bytes are then searched for in the
    // file. The inner block closes the trace before the file is read as plain bytes.
    double was[2] = {0, 0};
    {
        OpenTrace trace(path);
        trace.reader.readTrackStart(track, was[0], was[1]);
    }
    const std::string bytes = KoTest::readFile(path);
    const std::string pattern(reinterpret_cast<const char*>(was), sizeof was);
    const std::size_t at = bytes.find(pattern);
    EXPECT_NE(at, std::string::npos);
    // A second match, as when two tracks share a range, would leave it open which one to patch. If
    // there was no first match, at + 1 wraps to 0 and this search finds nothing either.
    EXPECT_EQ(bytes.find(pattern, at + 1), std::string::npos);
    return at != std::string::npos && bytes.find(pattern, at + 1) == std::string::npos ? at : std::string::npos;
}

void overwrite(const std::string& path, std::size_t at, const void* bytes, std::size_t size) {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(at));
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
}

} // namespace

// Both values keep their size, so no offset in the file moves. ASSERT_NE needs a function
// returning void, and it ends only this function, not the calling test.
void rewriteTrackRange(const std::string& path, std::uint32_t track, double start, double end) {
    const std::size_t at = findTrackRange(path, track);
    ASSERT_NE(at, std::string::npos);
    const double now[2] = {start, end};
    overwrite(path, at, now, sizeof now);
}

void breakTrackStart(const std::string& path, std::uint32_t track) {
    const std::size_t at = findTrackRange(path, track);
    // The block's header (its type byte and its size) stands before the range.
    constexpr std::size_t headerSize = 1 + sizeof(std::uint64_t);
    ASSERT_NE(at, std::string::npos);
    // Keeps the subtraction below from wrapping around.
    ASSERT_GE(at, headerSize);
    const unsigned char notABlockType = 0xff;
    overwrite(path, at - headerSize, &notABlockType, 1);
}

namespace {

// Copies instead of casting the pointer, since offsets in a trace need not be aligned. The caller
// keeps all eight bytes inside the string.
std::uint64_t u64At(const std::string& bytes, std::uint64_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Each byte carries seven bits, lowest group first, and a set top bit means another byte follows:
// AC 02 gives 44 + (2 << 7) = 300. The offset is left behind the last byte read, and at() throws
// if the data ends too soon.
std::uint64_t readVarint(const std::string& bytes, std::uint64_t& at) {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes.at(at++));
        v |= std::uint64_t(b & 0x7F) << shift;
        if (b < 0x80) return v;
    }
}

// Undoes the mapping that keeps small negative numbers short: 0, 1, 2, 3 become 0, -1, 1, -2.
std::int64_t readZigzag(const std::string& bytes, std::uint64_t& at) {
    const std::uint64_t u = readVarint(bytes, at);
    return std::int64_t(u >> 1) ^ -std::int64_t(u & 1);
}

} // namespace

std::vector<std::vector<TraceFrame>> framesOf(const std::string& bytes) {
    std::uint64_t at = 32;
    // The right side is evaluated first, so its advance of the offset counts too. A one-byte
    // varint of value 100 at 32 leads to 33 + 100 = 133.
    at += readVarint(bytes, at);
    std::vector<std::uint64_t> tracks;
    // Inventories are visited first in, first out, and the current one is popped only after its
    // entries are read. Each entry is a type byte and an 8-byte offset behind the 9-byte block
    // header: entry 2 of an inventory at 100 starts at 127.
    for (std::deque<std::uint64_t> inventories{at}; !inventories.empty(); inventories.pop_front()) {
        for (unsigned i = 0; i < 32; ++i) {
            const std::uint64_t entry = inventories.front() + 9 + 9 * i;
            if (bytes[entry] == 'I') inventories.push_back(u64At(bytes, entry + 1));
            if (bytes[entry] == 'T') tracks.push_back(u64At(bytes, entry + 1));
        }
    }
    std::vector<std::vector<TraceFrame>> frames;
    for (std::uint64_t track : tracks) {
        frames.emplace_back();
        const std::uint64_t end = track + 9 + u64At(bytes, track + 1);
        // Skips the track's header and its range of two doubles. A block's size leaves out its own
        // 9-byte header, hence the 9 added at each step.
        for (std::uint64_t head = track + 9 + 16; head < end; head += 9 + u64At(bytes, head + 1)) {
            TraceFrame frame;
            frame.head = head;
            std::uint64_t p = head + 9;
            const std::int64_t s = readZigzag(bytes, p), ns = readZigzag(bytes, p);
            frame.time = double(s) + double(ns) * 1e-9;
            // These values are not needed, but their lengths vary, so they must be read to find
            // where the runs start.
            for (int i = 0; i < 4; ++i) readZigzag(bytes, p);
            frame.runs = p;
            frames.back().push_back(frame);
        }
    }
    return frames;
}

// Like setU64, overwrites in place in the machine's byte order; the string must already reach past
// the written bytes.
void setU32(std::string& bytes, std::uint64_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, sizeof v); }
void setU64(std::string& bytes, std::uint64_t at, std::uint64_t v) { std::memcpy(bytes.data() + at, &v, sizeof v); }

std::vector<std::vector<Ko::Time>> frameTimes(const std::string& path) {
    OpenTrace trace(path);
    Ko::Tesu::Sim::Trace::Decoder decoder(trace.reader.getVersion(), trace.reader.getKestObjIdMap(), 1);
    std::vector<std::vector<Ko::Time>> tracks;
    for (std::uint32_t t = 0; t < trace.reader.getNumTracks(); ++t) {
        double start = 0, end = 0;
        trace.reader.readTrackStart(t, start, end);
        decoder.reset(Ko::Time(start));
        tracks.emplace_back();
        // The result of readFrame tells whether more frames follow, so the frame that came with
        // false is still decoded.
        for (bool more = true; more;) {
            std::vector<unsigned char> frame;
            more = trace.reader.readFrame(frame);
            decoder.swapBuffers(frame);
            decoder.decode();
            tracks.back().push_back(decoder.getSimManager().tSim.get());
        }
    }
    return tracks;
}

// Returns an empty string when both traces decode alike. Otherwise it names the track and frame of
// the first difference, with the differing lines cut to 200 characters.
std::string firstDecodedDifference(const std::string& a, const std::string& b) {
    OpenTrace ta(a), tb(b);
    Ko::Tesu::Sim::Trace::Decoder da(ta.reader.getVersion(), ta.reader.getKestObjIdMap(), 1);
    Ko::Tesu::Sim::Trace::Decoder db(tb.reader.getVersion(), tb.reader.getKestObjIdMap(), 1);
    if (ta.reader.getNumTracks() != tb.reader.getNumTracks())
        return "tracks: " + std::to_string(ta.reader.getNumTracks()) + " and " +
               std::to_string(tb.reader.getNumTracks());
    std::vector<unsigned char> frameA, frameB;
    for (std::uint32_t t = 0; t < ta.reader.getNumTracks(); ++t) {
        double startA = 0, endA = 0, startB = 0, endB = 0;
        ta.reader.readTrackStart(t, startA, endA);
        tb.reader.readTrackStart(t, startB, endB);
        da.reset(Ko::Time(startA));
        db.reset(Ko::Time(startB));
        bool moreA = true, moreB = true;
        for (std::uint64_t f = 0; moreA || moreB; ++f) {
            const std::string at = "track " + std::to_string(t) + " frame " + std::to_string(f);
            // Judges the previous round's reads: with 3 frames against 5, it reports frame 3, the
            // first that one trace lacks.
            if (moreA != moreB) return at + ": one trace has no more frames";
            // A frame is appended to what the vector holds.
            frameA.clear();
            frameB.clear();
            moreA = ta.reader.readFrame(frameA);
            da.swapBuffers(frameA);
            da.decode();
            moreB = tb.reader.readFrame(frameB);
            db.swapBuffers(frameB);
            db.decode();
            const Ko::Tesu::Sim::Manager& ma = da.getSimManager();
            const Ko::Tesu::Sim::Manager& mb = db.getSimManager();
            const std::string textA = KoTest::dumpSimProject(ma.getProject(), ma.tSim.get());
            const std::string textB = KoTest::dumpSimProject(mb.getProject(), mb.tSim.get());
            if (textA == textB) continue;
            std::istringstream la(textA), lb(textB);
            std::string lineA, lineB;
            while (std::getline(la, lineA) && std::getline(lb, lineB))
                if (lineA != lineB) return at + ":\n  " + lineA.substr(0, 200) + "\n  " + lineB.substr(0, 200);
            // Reached when all lines up to the end of the shorter text agree.
            return at + ": one project has more lines";
        }
    }
    return std::string();
}

// Takes each track's frames from the read manager in turn and copies out the time and body
// matrices, because a buffer may be refilled once it is given back.
std::vector<std::vector<Shot>> readFrames(const std::string& path) {
    OpenTrace trace(path);
    Ko::Tesu::PlyReadManager manager(trace.reader, false);
    using Buffer = Ko::Tesu::PlyReadManager::Buffer;
    std::vector<Buffer*> held;
    std::vector<std::vector<Shot>> tracks;
    for (std::uint32_t t = 0; t < manager.numTracks; ++t) {
        manager.track.store(t);
        manager.command.store(Ko::Tesu::PlyReadManager::Command::Run);
        tracks.emplace_back();
        for (bool isEnd = false; !isEnd;) {
            // A buffer the reader had no room for yet goes back first.
            std::erase_if(held, [&](Buffer* b) { return manager.give(b); });
            // Null means that no further buffer will come; the frames read so far are returned
            // with the failure.
            Buffer* b = manager.take();
            if (!b) {
                ADD_FAILURE() << "the reader stopped: " << manager.getErrorText();
                return tracks;
            }
            {
                // Held only while copying and released before the buffer is given back. The end
                // flag is copied too, so the loop never looks at a returned buffer.
                std::lock_guard lock(b->mutex);
                Shot shot{b->img.getTSim(), {}};
                const auto& project = std::as_const(b->img.getProject());
                for (const Ko::Tesu::Sim::Body* body = project.getBodies().getFirst().get(); body;
                     body = body->getNext().get()) {
                    const auto& m = body->getStateMat().getValue();
                    shot.mats.emplace_back(std::begin(m.m), std::end(m.m));
                }
                tracks.back().push_back(std::move(shot));
                isEnd = b->isEnd;
            }
            if (!manager.give(b)) held.push_back(b);
        }
        // The command must be finished before the next round stores another track.
        manager.waitUntilCommandDone();
    }
    return tracks;
}

// Tests the condition before the clock, so one that already holds returns at once. The steady
// clock keeps the limit independent of changes to the system time.
bool eventually(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace PlyTest
