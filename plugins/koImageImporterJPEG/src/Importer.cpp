#include "Importer.h"

#include "Reader.h"

#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace Ko::Image::JPEG {

const char* const _ImporterTitle = "[Ko::Image::JPEG::ImporterTitle]Joint Photographic Experts Group Files";
const char* const _ErrorWrongNumComponents_1 =
    "[Ko::Image::JPEG::ErrorWrongNumComponents_1]Files with %1 compontent(s) not supported!";
const char* const _ErrorCritical = "[Ko::Image::JPEG::ErrorCritical]Decompression failed!";

Importer::Context::~Context() = default;

void Importer::Context::read(Object& img, const std::string& data, const std::string& filePath, ErrorManager& errors,
                             Progress& progress) {
    std::istringstream in(data, std::ios::in | std::ios::binary);
    Reader(*this, img, in, filePath, errors, progress).decode();
}

void Importer::Context::load(Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) {
    errno = 0;
    std::ifstream in(getLocFilePath(filePath), std::ios::in | std::ios::binary);
    Reader(*this, img, in, filePath, errors, progress).decode();
}

Importer::~Importer() = default;

const char* Importer::getName() const { return "JPEG"; }

const char* Importer::getTitle() const { return getLocText(_ImporterTitle); }

const char* const* Importer::getFileExts() const {
    static const char* const exts[] = {"jpeg", "jpg", "jpe", "jif", "jfif", "jfi", nullptr};
    return exts;
}

bool Importer::doesMatch(const std::string& filePath) const {
    std::ifstream in(getLocFilePath(filePath), std::ios::in | std::ios::binary);
    unsigned char head[3] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return in.good() && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

RefT<Image::Importer::Context> Importer::open() { return RefT<Image::Importer::Context>(new Context(*this)); }

} // namespace Ko::Image::JPEG

extern "C" Ko::Image::Importer* koImageImporterNew() {
    try {
        return new Ko::Image::JPEG::Importer;
    } catch (...) {
        return nullptr; // the loader leaves a plug-in out that returns nothing
    }
}
