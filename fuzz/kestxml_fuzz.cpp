// Feeds arbitrary bytes to the object-file reader as one document: whatever
// it makes of them, it must not crash, leak or hang, and it may only throw
// the errors of the system. What it loads must save, and what saves must
// load again.
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Ko;
using namespace Ko::Kest;

const char* const exts[] = {"xml", nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NameNewObjMap classes = KestXmlTest::makeClassMap();
    static RefT<Xml::Importer> importer = [] {
        RefT<Xml::Importer> imp(new Xml::Importer("xml", "XML", exts, classes));
        imp->ignoreField("All", "old");
        return imp;
    }();
    static RefT<Xml::Exporter> exporter(new Xml::Exporter("xml", "XML", exts, classes));

    KoTest::Sink sink;
    ErrorManager& errors = sink.errors;
    Progress& progress = sink.progress;
    try {
        // Relative references name files in a directory that does not exist.
        RefT<Kest::Importer::Context> ctx = importer->open();
        RefT<Object> root =
            ctx->read(reinterpret_cast<const char*>(data), size, "/nonexistent/kestxml/doc.xml", errors, progress);
        if (!root) return 0;
        std::string text;
        exporter->open(root)->save(text, "/nonexistent/kestxml/saved.xml", errors, progress);
        try {
            importer->open()->read(text.data(), text.size(), "/nonexistent/kestxml/saved.xml", errors, progress);
        } catch (const Ko::Error&) {
            std::abort(); // a saved document that does not load
        }
    } catch (const Ko::Error&) {
        // Refused documents end here.
    }
    return 0;
}
