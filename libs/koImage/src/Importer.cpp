#include <koImage/Importer.h>

#include "PlugInList.h"

namespace Ko::Image {

namespace {

Detail::PlugInList<Importer>& importers() {
    static auto* _pRefImporters = new Detail::PlugInList<Importer>;
    return *_pRefImporters;
}

} // namespace

Importer::Context::~Context() = default;

Importer::~Importer() = default;

bool Importer::doesMatch(const std::string& filePath) const {
    return Detail::hasFileExt(filePath, getFileExts());
}

void Importer::initPlugIns(const std::string& dir) {
    importers().load(dir, "koImageImporter", "koImageImporterNew");
}

const std::vector<RefT<Importer>>& Importer::getPlugIns() {
    return importers().plugIns;
}

} // namespace Ko::Image
