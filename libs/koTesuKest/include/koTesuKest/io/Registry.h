// The class registry: teaches an object-field XML importer to read project
// files of the simulation object model.
#pragma once

#include <string>

namespace Ko::Kest::Xml {
class Importer;
} // namespace Ko::Kest::Xml

namespace Ko::Tesu::Kest {

/// Registers a factory for every element name that may stand in a project
/// file, and the obsolete fields of older files that the importer skips.
/// Calling it again changes nothing.
void init(Ko::Kest::Xml::Importer& importer);

/// Runs the entry "koTesuKestPlugInInit" of every object-model plug-in
/// "koTesuKestPlugIn*.so" in `dir` with `importer`, so that it may register
/// classes of its own; then adds the built-in project-file importer over
/// `importer` when no importer is listed yet, and loads the importer and
/// exporter plug-ins of `dir`. An exception of an entry passes at once.
void loadPlugIns(const std::string& dir, Ko::Kest::Xml::Importer& importer);

/// The type of the entry of an object-model plug-in.
using PlugInInit = void (*)(Ko::Kest::Xml::Importer& importer);

} // namespace Ko::Tesu::Kest
