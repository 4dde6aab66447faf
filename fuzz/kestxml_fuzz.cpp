// Feeds arbitrary bytes to the object-file reader as one document: whatever
// it makes of them, it must not crash, leak or hang, and it may only throw
// the errors of the system. What it loads must save, and what saves must
// load again, as the same document.
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
        RefT<Object> again;
        try {
            again =
                importer->open()->read(text.data(), text.size(), "/nonexistent/kestxml/saved.xml", errors, progress);
        } catch (const Ko::Error&) {
            std::abort(); // a saved document that does not load
        }
        // What loads again must be what was saved: the same document again.
        if (!again) std::abort();
        std::string textAgain;
        exporter->open(again)->save(textAgain, "/nonexistent/kestxml/saved.xml", errors, progress);
        if (textAgain != text) {
            std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", text.substr(0, 3000).c_str(),
                         textAgain.substr(0, 3000).c_str());
            std::abort();
        }
    } catch (const Ko::Error&) {
        // Refused documents end here.
    }
    return 0;
}
