#include "Importer.h"

#include "Reader.h"

#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <png.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace Ko::Image::PNG {

const char* const _ImporterTitle = "[Ko::Image::PNG::ImporterTitle]Portable Network Graphics Files";
const char* const _Error_1 = "[Ko::Image::PNG::Error_1]Cannot load PNG file!\n%1";
const char* const _Warn_1 = "[Ko::Image::PNG::Warn_1]%1";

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

const char* Importer::getName() const { return "PNG"; }

const char* Importer::getTitle() const { return getLocText(_ImporterTitle); }

const char* const* Importer::getFileExts() const {
    static const char* const exts[] = {"png", nullptr};
    return exts;
}

bool Importer::doesMatch(const std::string& filePath) const {
    std::ifstream in(getLocFilePath(filePath), std::ios::in | std::ios::binary);
    png_byte signature[8] = {};
    in.read(reinterpret_cast<char*>(signature), sizeof signature);
    return in.good() && png_sig_cmp(signature, 0, sizeof signature) == 0;
}

RefT<Image::Importer::Context> Importer::open() { return RefT<Image::Importer::Context>(new Context(*this)); }

} // namespace Ko::Image::PNG

extern "C" Ko::Image::Importer* koImageImporterNew() {
    try {
        return new Ko::Image::PNG::Importer;
    } catch (...) {
        return nullptr; // the loader leaves a plug-in out that returns nothing
    }
}
