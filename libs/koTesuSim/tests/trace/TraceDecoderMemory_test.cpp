// What the frame decoder holds while it decodes a frame of nodes with the
// most declared states a frame can give them: a bounded multiple of the
// frame's bytes. The program counts every byte that operator new hands out,
// so it has a file of its own.
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/trace/Decoder.h>
#include <koUtil/BinaryEncoder.h>

#include <koTest/CountedNew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Bytes = std::vector<unsigned char>;

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebug() { setDebugStream(old); }
};

/// The i-th of names in ascending order, of four characters that no
/// built-in state name uses.
std::string nameOf(unsigned i) {
    std::string name(4, '!');
    for (int k = 3; k >= 0; --k, i /= 32) name[std::size_t(k)] = char('!' + i % 32);
    return name;
}

/// A frame of `bodies` new bodies that declare `defs` states of type byte
/// `type` each, with an update of every state of each body when `values`
/// (one byte each: the states are bools).
Bytes frameOfDeclaredStates(unsigned bodies, unsigned defs, std::uint8_t type, bool values) {
    Ko::Binary::EncoderT<1> e;
    const std::uint64_t start = e.encode8(0);
    for (int i = 0; i < 6; ++i) e.encode(std::uint8_t(0)); // the three times
    e.encode4(0);
    e.encode4(bodies);
    for (unsigned b = 0; b < bodies; ++b) {
        e.encode(std::uint32_t(b + 1));
        e.encode(std::uint8_t(0));  // a body
        e.encode(std::uint32_t(0)); // no prototype
        e.encode(std::uint8_t(0));  // no snap flags
        e.encode2(std::uint16_t(defs));
        for (unsigned i = 0; i < defs; ++i) {
            e.encode(type);
            e.encode(nameOf(i));
        }
    }
    for (int list = 0; list < 7; ++list) {
        e.encode4(0);
        e.encode4(0);
    }
    e.encode4(values ? bodies : 0);
    for (unsigned b = 0; values && b < bodies; ++b) {
        e.encode(std::uint32_t(b + 1));
        e.encode2(std::uint16_t(defs));
        for (unsigned i = 0; i < defs; ++i) {
            e.encode2(std::uint16_t(i));
            e.encode(true);
        }
    }
    e.patch(start, std::uint64_t(e.getBufferSize() - 8));
    return e.getBuffer();
}

TEST(TraceDecoderMemory, DeclaredStatesHoldABoundedMultipleOfTheFrame) {
    QuietDebug quiet;
    struct Row {
        const char* what;
        std::uint8_t type;
        bool values;
        double most; // bytes held per byte of the frame
    } const rows[] = {
        // A place without state is a pointer and a kind beside the others.
        {"definitions of states that carry nothing", 0x1C, false, 3},
        {"definitions of a type that does not exist", 0x7F, false, 3},
        // One state object for the six bytes of its definition and the three
        // of its value: what a recorded new node of a model with that many
        // states holds too.
        {"bool states with their values", 0x00, true, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Trace::KestObjIdMap objIdMap;
        Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
        Bytes frame = frameOfDeclaredStates(1, 0xFFFF, row.type, row.values);
        const double bytes = double(frame.size());
        decoder.swapBuffers(frame);
        const std::size_t peak = KoTest::peakBytesOf([&] { decoder.decode(); });
        EXPECT_LE(double(peak), row.most * bytes) << peak << " bytes held for a frame of " << bytes;
        EXPECT_EQ(std::as_const(decoder.getSimManager().getProject()).getBodies().getNum(), 1u);
    }
}

} // namespace
