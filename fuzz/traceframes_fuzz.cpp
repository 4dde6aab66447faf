// Feeds arbitrary bytes to the frame decoder as the frame records of one
// track (split by their u64 lengths, each bounded by the input), in a
// decoder whose object-id map holds two body prototypes. After an error the
// decoder is reset and goes on with the next record; at the end it is reset
// and decodes all of them again. Whatever the bytes, the decoder must throw
// only Ko::Error, never crash, hang or allocate more than the input allows.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koUtil/Error.h>

#include "FuzzAsanOptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;

const Trace::KestObjIdMap& twoBodyProtos() {
    static const Trace::KestObjIdMap map = [] {
        Trace::KestObjIdMap m;
        m.set(1, Ko::RefT<Ko::Kest::Object>(new Ko::Tesu::Kest::BodyProto()));
        m.set(2, Ko::RefT<Ko::Kest::Object>(new Ko::Tesu::Kest::BodyProto()));
        return m;
    }();
    return map;
}

void decodeAll(Trace::Decoder& decoder, const std::vector<std::vector<unsigned char>>& frames) {
    decoder.reset(Ko::Time());
    for (const std::vector<unsigned char>& frame : frames) {
        std::vector<unsigned char> bytes = frame;
        decoder.swapBuffers(bytes);
        try {
            decoder.decode();
        } catch (const Ko::Error&) {
            decoder.reset(Ko::Time());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::ostringstream quiet;
    Ko::Tesu::Sim::setDebugStream(&quiet);
    std::vector<std::vector<unsigned char>> frames;
    std::size_t at = 0;
    while (size - at >= 8) {
        std::uint64_t length = 0;
        std::memcpy(&length, data + at, 8);
        const std::size_t end = at + 8 + static_cast<std::size_t>(std::min<std::uint64_t>(length, size - at - 8));
        frames.emplace_back(data + at, data + end);
        at = end;
    }
    // One decoder for the whole run, as the player keeps one and resets it
    // to seek: making and ending its manager and project for every input
    // took more than a quarter of the time. Each pass starts with a reset,
    // which empties the project and the ids, so the second pass meets the
    // decoder as the first did, and a fault of the reset shows within one
    // input.
    static Trace::Decoder decoder(Trace::V1_1, twoBodyProtos(), 1);
    decodeAll(decoder, frames);
    decodeAll(decoder, frames);
    quiet.str(std::string());
    return 0;
}
