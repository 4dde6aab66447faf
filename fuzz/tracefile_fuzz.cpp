// Feeds arbitrary bytes to the trace reader as a trace in an empty scratch
// directory (so a data file that the trace names is never found), then
// opens every track and reads its frames until they are exhausted, decoding
// each frame read (after an error the decoder is reset), as the player
// seeks: the decoded state is captured after every frame, and the capture
// after frame 1, 2, 4, 8, ... of a track is kept with the offset that the
// reader tells after that frame. Once every track was read, each track is
// opened again, the reader returned to the kept offset and the checkpoint
// restored into the decoder, which decoded other tracks since, and the
// frames from there must decode to the same project, with the same errors,
// as they did the first time. Whatever the bytes, the reader and the
// decoder must throw only Ko::Error or the stream's failure exception,
// never crash, hang or allocate more than the input allows. For a sample of
// the inputs the bytes are also written to a file: a reader over the file
// (which reads its frames from the file's buffer) must give every track's
// frames and errors as a reader over a stream of the same bytes does.
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koTest/SimKindsCell.h>

#include "FuzzAsanOptions.h"
#include "FuzzSample.h"
#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;

/// How the frames of a track ended: with the track, or with a reading error
/// of either kind.
enum class End { Track, Error, Stream };

/// The frames read after a point of a track, and where they led.
struct Outcome {
    std::size_t frames = 0;
    std::size_t failed = 0; //!< frames whose decoding failed (and reset the decoder)
    End end = End::Track;
    std::string project; //!< the decoded project afterwards, as text
    bool operator==(const Outcome&) const = default;
};

/// A checkpoint of a track and what the frames after it gave.
struct Kept {
    std::uint32_t track = 0;
    std::uint64_t next = 0; //!< the reader's offset after the captured frame
    bool more = false;      //!< whether the track had frames after it
    Trace::Decoder::Checkpoint state;
    Outcome after;
};

std::string text(Trace::Decoder& decoder) {
    const Ko::Tesu::Sim::Manager& m = decoder.getSimManager();
    return KoTest::dumpSimProject(m.getProject(), m.tSim.get()) + "dt " +
           std::to_string(m.dtSimStep.get().getTotalNS()) + " late " + std::to_string(m.tLate.get().getTotalNS());
}

/// Decodes one frame record; false after an error, which resets the decoder.
bool decodeFrame(Trace::Decoder& decoder, std::vector<unsigned char>& frame) {
    decoder.swapBuffers(frame);
    frame.clear();
    try {
        decoder.decode();
        return true;
    } catch (const Ko::Error&) {
        decoder.reset(Ko::Time());
        return false;
    }
}

/// Reads and decodes the current track's frames from where the reader
/// stands (none when `more` is false), counting them into `*counted`, which
/// `decoded(more)` may point elsewhere after a frame decoded whole.
template <class Decoded>
void readOn(Trace::Reader& reader, Trace::Decoder& decoder, bool more, Outcome*& counted, Decoded&& decoded) {
    std::vector<unsigned char> frame;
    try {
        while (more) {
            more = reader.readFrame(frame);
            ++counted->frames;
            if (decodeFrame(decoder, frame))
                decoded(more);
            else
                ++counted->failed;
        }
    } catch (const Ko::Error&) {
        counted->end = End::Error;
    } catch (const std::ios_base::failure&) {
        counted->end = End::Stream;
    }
}

/// What a reader made of the bytes: how its construction ended, then each
/// track's frames as readFrame appended them and how the track ended.
template <class MakeReader>
std::string readAll(MakeReader&& makeReader) {
    std::string out;
    const auto ended = [&](const char* kind, const std::string& why) {
        out += kind;
        out += why;
        out += '\n';
    };
    try {
        auto reader = makeReader();
        for (std::uint32_t t = 0; t < reader->getNumTracks(); ++t) {
            try {
                double start = 0, end = 0;
                reader->readTrackStart(t, start, end);
                std::vector<unsigned char> frames;
                for (bool more = true; more;) more = reader->readFrame(frames);
                out.append(frames.begin(), frames.end());
                out += "end\n";
            } catch (const Ko::Error& e) {
                ended("error ", e.getFullText());
            } catch (const std::ios_base::failure& e) {
                ended("stream ", e.what());
            }
        }
    } catch (const Ko::Error& e) {
        ended("open error ", e.getFullText());
    } catch (const std::ios_base::failure& e) {
        ended("open stream ", e.what());
    }
    return out;
}

/// The bytes read through a file and through a stream must read alike.
void compareFileAndStream(const std::uint8_t* data, std::size_t size) {
    const std::string dir = koFuzz::scratchDir("tracefile_fuzz") + "/file";
    const std::string path = dir + "/fuzz.tesu.trace";
    std::filesystem::create_directories(dir);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    const std::string fromFile = readAll([&] { return std::make_unique<Trace::FileReader>(path, errors, progress); });
    std::istringstream is(bytes, std::ios_base::binary);
    const std::string fromStream = readAll([&] { return std::make_unique<Trace::Reader>(is, path, errors, progress); });
    std::filesystem::remove(path);
    if (fromFile != fromStream) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size), std::ios_base::binary);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    static std::ostringstream quiet;
    Ko::Tesu::Sim::setDebugStream(&quiet);
    quiet.str(std::string());
    try {
        Trace::Reader reader(is, koFuzz::scratchDir("tracefile_fuzz") + "/fuzz.tesu.trace", errors, progress);
        Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
        std::vector<Kept> kept;
        Trace::Decoder::Checkpoint scratch;
        for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
            try {
                double start = 0, end = 0;
                reader.readTrackStart(t, start, end);
                decoder.reset(Ko::Time());
                std::size_t frames = 0;
                Kept* last = nullptr;
                Outcome whole;
                Outcome* counted = &whole;
                readOn(reader, decoder, true, counted, [&](bool more) {
                    ++frames;
                    if (!decoder.capture(scratch) || (frames & (frames - 1)) != 0) return;
                    if (!last) last = &kept.emplace_back();
                    last->track = t;
                    last->next = reader.tellFrame();
                    last->more = more;
                    std::swap(last->state, scratch);
                    last->after = Outcome();
                    counted = &last->after;
                });
                if (last) last->after.project = text(decoder);
            } catch (const Ko::Error&) {
            } catch (const std::ios_base::failure&) {}
        }
        // Each of these read before; opening the track, going to an offset
        // the reader told and restoring a capture must not fail now.
        for (Kept& k : kept) {
            Outcome again;
            try {
                double start = 0, end = 0;
                reader.readTrackStart(k.track, start, end);
                reader.seekFrame(k.next);
                decoder.restore(k.state);
            } catch (...) {
                std::abort();
            }
            Outcome* counted = &again;
            readOn(reader, decoder, k.more, counted, [](bool) {});
            again.project = text(decoder);
            if (!(again == k.after)) std::abort();
        }
    } catch (const Ko::Error&) {
    } catch (const std::ios_base::failure&) {}
    if (koFuzz::sampled(data, size)) compareFileAndStream(data, size);
    return 0;
}
