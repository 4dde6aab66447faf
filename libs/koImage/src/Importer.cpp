#include <koImage/Importer.h>

#include <koImage/Object.h>

#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include "PlugInList.h"

#include <cerrno>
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
    // The whole file is read first, and only from a regular file: a FIFO or
    // a device could block the load or never end, and no image file of the
    // system comes near the size of the largest image buffer.
    std::string bytes;
    if (!readRegularFile(filePath.c_str(), Object::MaxSize, bytes)) {
        const int err = errno;
        if (err == EINVAL) throw ErrorOpenFile(filePath);
        if (err == EFBIG) throw ErrorLoadFile(filePath, CheckErrNo);
        errno = err;
        throw ErrorOpenFile(filePath, CheckErrNo);
    }
    std::istringstream in(std::move(bytes), std::ios::in | std::ios::binary);
    decode(img, in, filePath, errors, progress);
}

bool Importer::fileStartsWith(const std::string& filePath, std::string_view head) {
    std::string bytes;
    return readRegularFileHead(filePath.c_str(), head.size(), bytes) && bytes == head;
}

Importer::~Importer() = default;

bool Importer::doesMatch(const std::string& filePath) const { return detail::hasFileExt(filePath, getFileExts()); }

void Importer::initPlugIns(const std::string& dir) { importers().load(dir, "koImageImporter", "koImageImporterNew"); }

const std::vector<RefT<Importer>>& Importer::getPlugIns() { return importers().plugIns; }

RefT<Importer> Importer::find(const std::string& filePath) {
    for (const RefT<Importer>& importer : getPlugIns())
        if (importer->doesMatch(filePath)) return importer;
    return RefT<Importer>();
}

} // namespace Ko::Image
