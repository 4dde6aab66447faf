// Every kind of state a frame carries, recorded over a few steps and played
// back: the frames and what the decoder makes of them are compared with the
// files in data/trace/, so that a change of the encoder or the decoder that
// alters one byte of a frame, one decoded value or which states a frame
// stamps shows. KO_WRITE_GOLDEN=1 writes the files anew after a deliberate
// change of the format.
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>

#include <koTest/ScratchFile.h>
#include <koTest/SimKindsCell.h>

#include <support/QuietDebug.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Bytes = std::vector<unsigned char>;

const std::string dataDir = std::string(KO_TEST_SOURCE_DIR) + "/data/trace";

using ::TestSupport::QuietDebug;

/// Compares `bytes` with the golden file `name`, or writes it when asked.
void expectGolden(const std::string& name, const std::string& bytes) {
    const std::string path = dataDir + "/" + name;
    if (std::getenv("KO_WRITE_GOLDEN") != nullptr) KoTest::writeFile(path, bytes);
    const std::string golden = KoTest::readFile(path);
    EXPECT_EQ(bytes.size(), golden.size());
    if (bytes == golden) return;
    // The first line that differs, rather than two files at once.
    std::istringstream a(bytes), b(golden);
    std::string la, lb;
    for (int line = 1; std::getline(a, la) && std::getline(b, lb); ++line)
        if (la != lb) {
            ADD_FAILURE() << name << " line " << line << ":\n  now:    " << la << "\n  golden: " << lb;
            return;
        }
    ADD_FAILURE() << name << " differs in length";
}

TEST(TraceStateKinds, FramesAndTheirDecodingMatchTheGoldenFiles) {
    QuietDebug quiet;
    for (Trace::Version version : {Trace::V1_1, Trace::V1_0}) {
        SCOPED_TRACE(version);
        const std::string tag = version == Trace::V1_1 ? "v11" : "v10";
        KoTest::SimKindsCell cell;
        Trace::KestObjMap objMap;
        Trace::Encoder encoder(version, objMap);
        Trace::KestObjIdMap objIdMap;
        Trace::Decoder decoder(version, objIdMap, 1);
        std::string frames, decoded;
        for (int k = 0; k < 12; ++k) {
            cell.step();
            const Manager& m = cell.getManager();
            encoder.getBuffer().clear();
            encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject(), 0xFF);
            Bytes frame = encoder.getBuffer();
            frames.append(frame.begin(), frame.end());
            decoder.swapBuffers(frame);
            decoder.decode();
            const Manager& d = decoder.getSimManager();
            decoded += "frame " + std::to_string(k) + '\n' +
                       KoTest::dumpSimProject(d.getProject(), d.tSim.get(), &d.getStep());
        }
        expectGolden("stateKinds." + tag + ".frames", frames);
        // The versions differ only in what bodies transmit of states that the
        // cell leaves alone: one decoded file serves.
        if (version == Trace::V1_1) expectGolden("stateKinds.decoded.txt", decoded);
    }
}

} // namespace
