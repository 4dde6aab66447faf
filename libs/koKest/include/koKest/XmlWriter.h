// The writer of the object-field XML format.
//
// A save walks the graph below the root twice: first it numbers every object
// it can reach (depth first, the root gets 1), then it writes one element per
// object, named by its class, with one child element per field. Objects that
// only pointers reach are written as references ("#<id>"); an object that an
// owning field reaches a second time, too. With noDefaultFields a field is
// left out while it equals the same field of a newly made object of the class.
//
// Layout: a start tag stays open until the writer knows what follows; a
// simple value goes on the line of its element, child elements one step
// deeper on lines of their own, an element without content is closed as an
// empty element. Every line ends with a single line feed. The indentation
// stops growing 64 levels below the root, so a very deep graph does not fill
// the file with blanks.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlFormat.h>

#include <cstdint>
#include <string>

namespace Ko::Kest::Xml {

/// The two entry points of the XML writer; the exporter's saves are its
/// only callers.
class Writer {
public:
    Writer() = delete;

    /// Writes the file at `path` through a temporary file beside it that
    /// replaces the old file only once everything was written (a failed save
    /// leaves the old file as it was). Ko::ErrorOpenFile when the file cannot
    /// be created, Ko::ErrorSaveFile when writing fails, the text would be
    /// too large for the reader (2 GiB) or a Ko::Error is raised while the
    /// graph is written. `idMap` is emptied and, when `copyIds` is set, filled
    /// with the id of every numbered object.
    static void saveFile(Exporter::Context& context, const RefT<Object>& rootObj, const std::string& path,
                         ErrorManager& errorManager, Progress& progress, bool copyIds, ObjIdMap& idMap,
                         bool noDefaultFields, std::uint32_t step, std::uint32_t start);
    /// As saveFile into `text`, which is left unchanged when an error is
    /// thrown; `path` only names the target in errors.
    static void saveText(Exporter::Context& context, const RefT<Object>& rootObj, std::string& text,
                         const std::string& path, ErrorManager& errorManager, Progress& progress, bool copyIds,
                         ObjIdMap& idMap, bool noDefaultFields, std::uint32_t step, std::uint32_t start);
};

} // namespace Ko::Kest::Xml
