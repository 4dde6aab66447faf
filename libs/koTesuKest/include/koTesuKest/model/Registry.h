// The class registry: teaches an object-field XML importer to read project
// files of the simulation object model.
#pragma once

namespace Ko::Kest::Xml {
class Importer;
} // namespace Ko::Kest::Xml

namespace Ko::Tesu::Kest {

/// Registers a factory for every element name that may stand in a project
/// file, and the obsolete fields of older files that the importer skips.
/// Calling it again changes nothing.
void init(Ko::Kest::Xml::Importer& importer);

} // namespace Ko::Tesu::Kest
