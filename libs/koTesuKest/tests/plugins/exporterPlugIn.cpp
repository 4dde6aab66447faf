// An exporter plug-in: one exporter of "exp" files.
#include <koTesuKest/io/Exporter.h>

namespace {

class TestExporter : public Ko::Tesu::Kest::Exporter {
public:
    const char* getName() const override { return "Test"; }
    std::string getTitle() const override { return "Test"; }
    const char* const* getFileExts() const override {
        // Static storage keeps the returned pointer valid after the call; the null entry marks the
        // end, since no count is returned.
        static const char* const exts[] = {"exp", nullptr};
        return exts;
    }
    Ko::RefT<Context> open() override { return Ko::RefT<Context>(); }
};

} // namespace

extern "C" Ko::Tesu::Kest::Exporter::PlugInEntries koTesuKestExporterInit(const char*) {
    // Filled on the first call only, so later calls hand out the same exporter.
    static Ko::Tesu::Kest::Exporter* items[] = {new TestExporter()};
    // The count must match the length of `items`.
    return {1, items};
}
