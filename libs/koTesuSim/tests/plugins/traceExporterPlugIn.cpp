// A trace exporter plug-in: one exporter of "test.trace" files (and of the
// built-in extension, which the built-in exporter keeps), whose runs
// record nothing.
#include <koTesuSim/trace/Exporter.h>

namespace {

class TestExporter : public Ko::Tesu::Sim::Trace::Exporter {
public:
    const char* getName() const override { return "Test"; }
    std::string getTitle() const override { return "Test trace"; }
    std::vector<std::string> getFileExts() const override { return {"test.trace", "tesu.trace"}; }
    Ko::RefT<Context> open(const Ko::Tesu::Kest::Project&) override { return Ko::RefT<Context>(); }
};

} // namespace

extern "C" Ko::Tesu::Sim::Trace::Exporter* koTesuSimTraceNew() { return new TestExporter(); }
