/*
 * Presents the PNG decoder as an image importer: the C entry creates it, doesMatch checks the
 * file's signature, and open() returns a context whose decode passes the stream to a Reader made
 * for that one call.
 */
#include "Importer.h"

#include "Reader.h"

#include <koUtil/LocText.h>

namespace Ko::Image::PNG {

const char* const _ImporterTitle = "[Ko::Image::PNG::ImporterTitle]Portable Network Graphics Files";
const char* const _Error_1 = "[Ko::Image::PNG::Error_1]Cannot load PNG file!\n%1";
const char* const _Warn_1 = "[Ko::Image::PNG::Warn_1]%1";

Importer::Context::~Context() = default;

void Importer::Context::decode(Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
                               Progress& progress) {
    Reader(*this, img, in, filePath, errors, progress).decode();
}

Importer::~Importer() = default;

const char* Importer::getName() const { return "PNG"; }

const char* Importer::getTitle() const { return getLocText(_ImporterTitle); }

const char* const* Importer::getFileExts() const {
    static const char* const exts[] = {"png", nullptr};
    return exts;
}

// The eight bytes of the PNG signature. The escape \x89 ends before the P, which is no hex digit;
// a following letter from A to F would be taken into it.
bool Importer::doesMatch(const std::string& filePath) const { return fileStartsWith(filePath, "\x89PNG\r\n\x1A\n"); }

RefT<Image::Importer::Context> Importer::open() { return RefT<Image::Importer::Context>(new Context(*this)); }

} // namespace Ko::Image::PNG

// The JPEG importer exports the same C name, so the two must stay in separate shared libraries.
extern "C" Ko::Image::Importer* koImageImporterNew() {
    try {
        return new Ko::Image::PNG::Importer;
    } catch (...) {
        return nullptr; // the loader leaves a plug-in out that returns nothing
    }
}
