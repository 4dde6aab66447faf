// Feeds arbitrary bytes to the object-file reader as one project file, as
// projectxml_fuzz does, then compiles what loaded into a fresh manager and
// runs five steps (run with -dict=compile.dict). Whatever the model holds,
// the compile and the steps must not crash, leak or hang; the only exceptions
// allowed out are the system's errors, which end a compile (an invalid
// collision distance) or a step (an operation or a controller that fails).
#include "ProjectXml.h"

#include <koTest/Sink.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Error.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int NumSteps = 5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const KoFuzz::ProjectXml reader;
    KoTest::Sink sink;
    const Ko::RefT<Ko::Kest::Object> root = reader.read(data, size, sink.errors, sink.progress);
    auto* project = dynamic_cast<Ko::Tesu::Kest::Project*>(root.get());
    if (!project) return 0;
    Ko::Tesu::Sim::Manager manager(1);
    try {
        manager.compile(*project, sink.errors, sink.progress);
    } catch (const Ko::Error&) {
        return 0;
    }
    for (int i = 0; i < NumSteps; ++i) {
        try {
            manager.step();
        } catch (const Ko::Error&) {}
    }
    return 0;
}
