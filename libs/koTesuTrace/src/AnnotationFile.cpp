#include <koTesuTrace/AnnotationFile.h>

#include <koKest/XmlFrames.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu {

constinit const char* const Trace::_XmlImporterTitle =
    "[Ko::Tesu::Trace::XmlImporterTitle]Ko::Tesu Trace Annotation File";

namespace Trace::Kest {

constinit const char* const xmlImporterName = "Ko::Tesu::Trace Project File";
constinit const char* const xmlImporterFileExts[] = {"tesu.trace.a", nullptr};

void init(Ko::Kest::Xml::Importer& importer) {
    // The position of the element is of no use to these classes.
    importer.regNewObj(Project::classInfo.name,
                       [](const FilePos&) { return Ko::RefT<Ko::Kest::Object>(new Project()); });
    importer.regNewObj(Track::classInfo.name, [](const FilePos&) {
        return Ko::RefT<Ko::Kest::Object>(new Track(std::string(), std::string(), ~std::uint32_t(0)));
    });
    importer.regNewObj(ViewPos::classInfo.name,
                       [](const FilePos&) { return Ko::RefT<Ko::Kest::Object>(new ViewPos()); });
    importer.regNewObj(ViewTime::classInfo.name,
                       [](const FilePos&) { return Ko::RefT<Ko::Kest::Object>(new ViewTime()); });
}

Ko::RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, Ko::ErrorManager& errorManager,
                       Ko::Progress& progress) {
    Ko::RefT<Ko::Kest::Object> root;
    {
        Ko::RefT<Ko::Kest::Importer::Context> context = importer.open();
        root = context->load(path, errorManager, progress);
    }
    // Another class of the file at the top is the caller's to handle.
    return Ko::RefT<Project>(root);
}

namespace {

/// Calls `use` with the file's exporter, made for the call.
template <class Use>
void withExporter(Use&& use) {
    // Declared in the order they depend on each other, they go in the
    // reverse one, also when an error passes through.
    Ko::Kest::NameNewObjMap classes;
    Ko::Kest::Xml::Importer importer(xmlImporterName, Ko::getLocText(_XmlImporterTitle), xmlImporterFileExts, classes);
    init(importer);
    Ko::Kest::Xml::Exporter exporter(xmlImporterName, Ko::getLocText(_XmlImporterTitle), xmlImporterFileExts, classes);
    use(exporter);
}

} // namespace

void save(Project& project, const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress) {
    withExporter([&](Ko::Kest::Xml::Exporter& exporter) { save(exporter, project, path, errorManager, progress); });
}

void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, Ko::ErrorManager& errorManager,
          Ko::Progress& progress) {
    Ko::RefT<Ko::Kest::Exporter::Context> context = exporter.open(Ko::RefT<Ko::Kest::Object>(project));
    context->save(path, errorManager, progress);
}

std::string saveText(Project& project, const std::string& path, Ko::ErrorManager& errorManager,
                     Ko::Progress& progress) {
    std::string text;
    withExporter([&](Ko::Kest::Xml::Exporter& exporter) {
        Ko::RefT<Ko::Kest::Exporter::Context> context = exporter.open(Ko::RefT<Ko::Kest::Object>(project));
        context->save(text, path, errorManager, progress);
    });
    return text;
}

} // namespace Trace::Kest
} // namespace Ko::Tesu
