// The annotation file of a trace: the annotation project as an object-field
// XML file, named after the trace with ".a" appended ("run.tesu.trace.a").
//
// The player makes one importer at start-up, registers the annotation
// classes with `init` and loads each trace's file with `load`. `save` needs
// no importer: without an exporter it makes its own for the call.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTesuTrace/Project.h>
#include <koUtil/Class.h>

#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu {
namespace Trace {

/// "Ko::Tesu Trace Annotation File": the title of the file type, translated
/// when an importer or exporter is made.
extern const char* const _XmlImporterTitle;

} // namespace Trace

namespace Trace::Kest {

/// "Ko::Tesu::Trace Project File": the name of the importer and exporter.
extern const char* const xmlImporterName;
/// The one extension "tesu.trace.a", followed by a null pointer.
extern const char* const xmlImporterFileExts[];

/// Registers the factories of Project, Track, ViewPos and ViewTime (in this
/// order) under their element names; each makes a default object. Calling it
/// again replaces the factories by equal ones.
void init(Ko::Kest::Xml::Importer& importer);

/// Reads the file at `path` (used as given) with an importer prepared by
/// `init`. Empty when the file's root is no annotation project. Errors the
/// reader can pass over go to `errorManager`; the others are thrown.
Ko::RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, Ko::ErrorManager& errorManager,
                       Ko::Progress& progress);

/// Writes `project` and everything it owns to the file at `path` through an
/// exporter of its own. The file is replaced only once it was written
/// completely: Ko::ErrorOpenFile or Ko::ErrorSaveFile leave the old one.
void save(Project& project, const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress);

/// As above, through `exporter`. Fields that still hold the values of a new
/// object of their class are left out where the exporter's class map can
/// make such an object (`init` fills a map with all four classes).
void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, Ko::ErrorManager& errorManager,
          Ko::Progress& progress);

/// The bytes that save would write for `project` at `path`, without touching
/// the file: for a caller that puts the file in place together with another
/// one. Ko::ErrorSaveFile for `path` as save.
std::string saveText(Project& project, const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress);

} // namespace Trace::Kest
} // namespace Ko::Tesu
