// Loading and saving a project: the XML project file through the object-field
// XML importer and exporter, and its binary data files.
#pragma once

#include <koTesuKest/model/Error.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>

#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class Library;
class Project;

extern const char* const _InfoLoadFile_1;
extern const char* const _InfoLoadFileDoneAfter_1;
extern const char* const _InfoLoadData;
extern const char* const _InfoSaveFile_1;
extern const char* const _InfoRemoveFile_1;
extern const char* const _ErrorRemoveFile_1;
extern const char* const _InfoRenameFile_1_to_2;
extern const char* const _ErrorRenameFile_1_to_2;
extern const char* const _InfoSaveDone;

/// Thrown by save() before anything changes when a data file of the project
/// lies outside the directory of the new path: the caller is to use
/// savePackAndGo() instead. Its text is empty.
struct ErrorSavePackAndGoFallback : Ko::Error {
    ErrorSavePackAndGoFallback();
};

/// Reads the project file, its data files (a project without any and
/// without "noData" uses the path followed by ".data"), verifies and
/// repairs the geometry and starts watching for data changes. Null when the
/// root object is not a project.
RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                   Progress& progress);
/// As above; `files` receives the objects of every file read by their ids.
RefT<Project> load(Ko::Kest::Xml::Importer& importer, const std::string& path, Ko::Kest::Xml::Importer::Files& files,
                   ErrorManager& errorManager, Progress& progress);
/// The project file alone: no data, no messages, no watching.
RefT<Project> loadXml(Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                      Progress& progress);
/// A library file with its data files and the geometry check; no default
/// data file and no watching. Null when the root object is not a library.
RefT<Library> loadLib(const Ko::Kest::Xml::Importer& importer, const std::string& path, ErrorManager& errorManager,
                      Progress& progress);

/// Writes the data not yet in any data file into a new time-stamped data
/// file beside `path`, then the project file through `path` + ".tmp",
/// keeping the previous version as `path` + ".bak".
void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, ErrorManager& errorManager,
          Progress& progress);
/// As above; `ids` receives the reference text of every object written.
void save(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path, ErrorManager& errorManager,
          Progress& progress, Ko::Kest::Xml::ObjIdMap& ids);
/// A self-contained copy: the project file and one data file with all data.
void savePackAndGo(Ko::Kest::Xml::Exporter& exporter, Project& project, const std::string& path,
                   ErrorManager& errorManager, Progress& progress, Ko::Kest::Xml::ObjIdMap& ids);

/// The name of a new data file for the project file `path` with the time
/// stamp `stamp` (14 digits): "cell.tesu" gives "cell_<stamp>.tesu.data"; a
/// path without ".tesu" gives the path followed by "_<stamp>.data".
std::string makeDataFilePath(const std::string& path, const std::string& stamp);

} // namespace Ko::Tesu::Kest
