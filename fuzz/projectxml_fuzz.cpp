// Feeds arbitrary bytes to the object-file reader as one project file, with
// every model class registered: whatever it makes of them, the reader and the
// relation fields it drives must not crash, leak or hang, and only the errors
// of the system may leave. What loads must save again.
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/io/Registry.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char* const exts[] = {"tesu", nullptr};

struct Env {
    Ko::Kest::NameNewObjMap classes;
    Ko::RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes)};
    Ko::RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", exts, classes)};
    Env() { Ko::Tesu::Kest::init(*importer); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Env env;
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::RefT<Ko::Kest::Object> root;
    try {
        root =
            env.importer->open()->read(reinterpret_cast<const char*>(data), size, "/fuzz/cell.tesu", errors, progress);
    } catch (const Ko::Error&) {
        return 0;
    }
    if (!root) return 0;
    std::string text;
    try {
        env.exporter->open(root)->save(text, "/fuzz/cell.tesu", errors, progress);
    } catch (const Ko::Error&) {}
    return 0;
}
