// The built-in importer: merges the contents of a project file of the
// system itself into an open project.
#pragma once

#include <koTesuKest/io/Importer.h>

namespace Ko::Kest::Xml {
class Importer;
} // namespace Ko::Kest::Xml

namespace Ko::Tesu::Kest {

extern const char* const xmlImporterName;
extern const char* const xmlImporterFileExts[];
extern const char* const _XmlImporterTitle;

namespace Tesu {

/// Reads project files ("tesu") through an object-field XML importer that
/// init() has prepared, and merges them.
class Importer : public Ko::Tesu::Kest::Importer {
public:
    class Context : public Ko::Tesu::Kest::Importer::Context {
    public:
        explicit Context(Importer& importer) : Ko::Tesu::Kest::Importer::Context(importer) {}
        /// Loads `path` with its data files and brings its objects into
        /// `project`. The file's resources and products go to `at` when it
        /// is the "children" of an object of that role, its processes when
        /// `at` is the "operations" of a process; else to the project's own
        /// lists. A file that cannot be read, or holds no project, changes
        /// nothing.
        void load(const std::string& path, Project& project, const PtrT<Ko::Kest::Field>& at,
                  ErrorManager& errorManager, Progress& progress) override;
    };

    explicit Importer(const RefT<Ko::Kest::Xml::Importer>& xmlImporter) : xmlImporter_(xmlImporter) {}

    const char* getName() const override { return "Tesu"; }
    std::string getTitle() const override;
    const char* const* getFileExts() const override { return xmlImporterFileExts; }
    RefT<Ko::Tesu::Kest::Importer::Context> open() override;

    Ko::Kest::Xml::Importer& getXmlImporter() const { return *xmlImporter_; }

private:
    RefT<Ko::Kest::Xml::Importer> xmlImporter_;
};

} // namespace Tesu
} // namespace Ko::Tesu::Kest
