// Feeds arbitrary bytes to the trace reader as a trace in an empty scratch
// directory (so a data file that the trace names is never found), then
// opens every track and reads its frames until they are exhausted, decoding
// each frame read (after an error the decoder is reset). Whatever the bytes,
// the reader and the decoder must throw only Ko::Error or the stream's
// failure exception, never crash, hang or allocate more than the input
// allows.
#include <koTesuKest/model/Project.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace Trace = Ko::Tesu::Sim::Trace;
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
        const auto decodeFrame = [&decoder](std::vector<unsigned char>& frame) {
            decoder.swapBuffers(frame);
            try {
                decoder.decode();
            } catch (const Ko::Error&) {
                decoder.reset(Ko::Time());
            }
            frame.clear();
        };
        std::vector<unsigned char> frames;
        for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
            try {
                double start = 0, end = 0;
                reader.readTrackStart(t, start, end);
                decoder.reset(Ko::Time());
                frames.clear();
                bool more = true;
                while (more) {
                    more = reader.readFrame(frames);
                    decodeFrame(frames);
                }
            } catch (const Ko::Error&) {
            } catch (const std::ios_base::failure&) {}
        }
    } catch (const Ko::Error&) {
    } catch (const std::ios_base::failure&) {}
    return 0;
}
