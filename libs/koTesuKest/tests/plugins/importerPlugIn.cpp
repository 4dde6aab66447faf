// An importer plug-in: one importer of "imp" files and an empty item.
#include <koTesuKest/io/Importer.h>

namespace {

class TestImporter : public Ko::Tesu::Kest::Importer {
public:
    const char* getName() const override { return "Test"; }
    std::string getTitle() const override { return "Test"; }
    const char* const* getFileExts() const override {
        static const char* const exts[] = {"imp", "IMPX", nullptr};
        return exts;
    }
    Ko::RefT<Context> open() override { return Ko::RefT<Context>(); }
};

} // namespace

extern "C" Ko::Tesu::Kest::Importer::PlugInEntries koTesuKestImporterInit(const char*) {
    static Ko::Tesu::Kest::Importer* items[] = {new TestImporter(), nullptr};
    return {2, items};
}
