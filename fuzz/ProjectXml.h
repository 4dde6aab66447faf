// The object-file reader of the fuzz targets that take a project file: every
// model class registered, the bytes read as one project file.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/io/Registry.h>
#include <koUtil/Error.h>

#include <cstddef>
#include <cstdint>

namespace KoFuzz {

inline const char* const projectExts[] = {"tesu", nullptr};

/// Made once per run: the registry is filled only once.
struct ProjectXml {
    Ko::Kest::NameNewObjMap classes;
    Ko::RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", projectExts, classes)};
    Ko::RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", projectExts, classes)};

    ProjectXml() { Ko::Tesu::Kest::init(*importer); }

    /// The root object of the bytes; null when the reader refused them.
    Ko::RefT<Ko::Kest::Object> read(const std::uint8_t* data, std::size_t size, Ko::ErrorManager& errors,
                                    Ko::Progress& progress) const {
        try {
            return importer->open()->read(reinterpret_cast<const char*>(data), size, "/fuzz/cell.tesu", errors,
                                          progress);
        } catch (const Ko::Error&) {
            return Ko::RefT<Ko::Kest::Object>();
        }
    }
};

} // namespace KoFuzz
