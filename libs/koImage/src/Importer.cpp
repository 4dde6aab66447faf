#include <koImage/Importer.h>

#include "PlugInList.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace Ko::Image {

namespace {

detail::PlugInList<Importer>& importers() {
    static auto* _pRefImporters = new detail::PlugInList<Importer>;
    return *_pRefImporters;
}

} // namespace

Importer::Context::~Context() = default;

Importer::StreamContext::~StreamContext() = default;

void Importer::StreamContext::read(Object& img, const std::string& data, const std::string& filePath,
                                   ErrorManager& errors, Progress& progress) {
    std::istringstream in(data, std::ios::in | std::ios::binary);
    decode(img, in, filePath, errors, progress);
}

void Importer::StreamContext::load(Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) {
    errno = 0; // so that a file that cannot be opened tells its own reason
    std::ifstream in(getLocFilePath(filePath), std::ios::in | std::ios::binary);
    decode(img, in, filePath, errors, progress);
}

bool Importer::fileStartsWith(const std::string& filePath, std::string_view head) {
    std::ifstream in(getLocFilePath(filePath), std::ios::in | std::ios::binary);
    std::string bytes(head.size(), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return in.good() && bytes == head;
}

Importer::~Importer() = default;

bool Importer::doesMatch(const std::string& filePath) const { return detail::hasFileExt(filePath, getFileExts()); }

void Importer::initPlugIns(const std::string& dir) { importers().load(dir, "koImageImporter", "koImageImporterNew"); }

const std::vector<RefT<Importer>>& Importer::getPlugIns() { return importers().plugIns; }

} // namespace Ko::Image
