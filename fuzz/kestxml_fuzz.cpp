// Feeds arbitrary bytes to the object-file reader as one document: whatever
// it makes of them, it must not crash, leak or hang, and it may only throw
// the errors of the system. What it loads must save, and what saves must
// load again.
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Ko;
using namespace Ko::Kest;

class A : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "A"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldBool b{*this, "b"};
    FieldInt i{*this, "i"};
    FieldReal d{*this, "d"};
    FieldString s{*this, "s"};
    FieldPtr p{*this, "p"};
    FieldRef r{*this, "r"};
    MFieldReals v{*this, "v", Field::FlagFix, 3, 0.0};
};

class L : public A {
public:
    static inline const ClassInfo classInfo{&A::classInfo, "L"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    MFieldBools bs{*this, "bs"};
    MFieldInts is{*this, "is"};
    MFieldStrings ss{*this, "ss"};
    MFieldPtrs ps{*this, "ps"};
    MFieldRefs rs{*this, "rs"};
    MFieldPtrs fps{*this, "fps", Field::FlagFix, 2, PtrT<Object>()};
};

const char* const exts[] = {"xml", nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NameNewObjMap classes = [] {
        NameNewObjMap map;
        map["A"] = [](const FilePos&) { return RefT<Object>(new A); };
        map["L"] = [](const FilePos&) { return RefT<Object>(new L); };
        return map;
    }();
    static RefT<Xml::Importer> importer = [] {
        RefT<Xml::Importer> imp(new Xml::Importer("xml", "XML", exts, classes));
        imp->ignoreField("A", "old");
        return imp;
    }();
    static RefT<Xml::Exporter> exporter(new Xml::Exporter("xml", "XML", exts, classes));

    Log log;
    ErrorManager errors(log);
    Progress progress;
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
