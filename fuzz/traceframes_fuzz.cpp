// Feeds arbitrary bytes to the frame decoder as the frame records of one
// track (split by their u64 lengths, each bounded by the input), in a
// decoder whose object-id map holds two body prototypes. After an error the
// decoder is reset and goes on with the next record. Whatever the bytes, the
// decoder must throw only Ko::Error, never crash, hang or allocate more than
// the input allows. After every reset the project must be empty and a
// capture must hold no node; every eighth input (chosen by its bytes, so that
// a reproducer alone does the same) is decoded a second time and must meet
// the same errors and end in a capture of the same size, so that a fault of
// the reset that these checks do not see still shows within one input.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/trace/Decoder.h>
#include <koUtil/Error.h>

#include "FuzzAsanOptions.h"
#include "FuzzSample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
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

/// The bytes a capture of an empty decoder holds: its three times, as a
/// reset sets them, and no node.
std::size_t emptyCaptureBytes(const Trace::Decoder& decoder) {
    Trace::Decoder::Checkpoint checkpoint;
    if (!decoder.capture(checkpoint)) std::abort();
    // A checkpoint that starts empty holds exactly what was written.
    return checkpoint.getBytes();
}

/// Resets the decoder and aborts unless the reset emptied the project and
/// left no node to capture, as the next record or input would then not meet
/// the decoder as the first did.
void resetChecked(Trace::Decoder& decoder, std::size_t emptyBytes) {
    decoder.reset(Ko::Time());
    const Ko::Tesu::Sim::Project& project = decoder.getSimManager().getProject();
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    if (project.get##Plural().getNum() != 0) std::abort();
#include <koTesuSim/project/NodeLists.def>
    if (emptyCaptureBytes(decoder) != emptyBytes) std::abort();
}

/// What a pass met: the text of every error, and whether and in how many
/// bytes the decoded state at the end could be captured.
struct Pass {
    std::vector<std::string> errors;
    bool captured = false;
    std::size_t bytes = 0;

    bool operator==(const Pass&) const = default;
};

Pass decodeAll(Trace::Decoder& decoder, std::size_t emptyBytes, const std::vector<std::vector<unsigned char>>& frames) {
    Pass pass;
    resetChecked(decoder, emptyBytes);
    for (const std::vector<unsigned char>& frame : frames) {
        std::vector<unsigned char> bytes = frame;
        decoder.swapBuffers(bytes);
        try {
            decoder.decode();
        } catch (const Ko::Error& e) {
            pass.errors.push_back(e.getFullText());
            resetChecked(decoder, emptyBytes);
        }
    }
    Trace::Decoder::Checkpoint checkpoint;
    pass.captured = decoder.capture(checkpoint);
    pass.bytes = checkpoint.getBytes();
    return pass;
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
    // which empties the project and the ids. Decoding every input twice
    // doubled the cost of an input; the checks after each reset and the
    // second pass of a sample keep a fault of the reset within one input.
    static Trace::Decoder decoder(Trace::V1_1, twoBodyProtos(), 1);
    static const std::size_t emptyBytes = [] {
        decoder.reset(Ko::Time());
        return emptyCaptureBytes(decoder);
    }();
    const Pass first = decodeAll(decoder, emptyBytes, frames);
    if (koFuzz::sampled(data, size) && decodeAll(decoder, emptyBytes, frames) != first) std::abort();
    quiet.str(std::string());
    return 0;
}
