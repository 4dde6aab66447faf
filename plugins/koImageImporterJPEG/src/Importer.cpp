/*
 * Presents the JPEG decoder as an image importer. The C entry creates the importer, doesMatch
 * tells from the first bytes whether a file is meant for it, and open() returns a context whose
 * decode runs a Reader over the stream.
 */
#include "Importer.h"

#include "Reader.h"

#include <koUtil/LocText.h>

namespace Ko::Image::JPEG {

const char* const _ImporterTitle = "[Ko::Image::JPEG::ImporterTitle]Joint Photographic Experts Group Files";
// Reader::decode fills %1 with the component count and puts the result into a general wrong-format
// message.
const char* const _ErrorWrongNumComponents_1 =
    "[Ko::Image::JPEG::ErrorWrongNumComponents_1]Files with %1 compontent(s) not supported!";
const char* const _ErrorCritical = "[Ko::Image::JPEG::ErrorCritical]Decompression failed!";

Importer::Context::~Context() = default;

void Importer::Context::decode(Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
                               Progress& progress) {
    // The temporary Reader lives for this one statement, so libjpeg's object is released also when
    // decode throws.
    Reader(*this, img, in, filePath, errors, progress).decode();
}

Importer::~Importer() = default;

const char* Importer::getName() const { return "JPEG"; }

const char* Importer::getTitle() const { return getLocText(_ImporterTitle); }

const char* const* Importer::getFileExts() const {
    static const char* const exts[] = {"jpeg", "jpg", "jpe", "jif", "jfif", "jfi", nullptr};
    return exts;
}

// The literal has no zero byte inside, so it can be passed as a plain string.
bool Importer::doesMatch(const std::string& filePath) const { return fileStartsWith(filePath, "\xFF\xD8\xFF"); }

RefT<Image::Importer::Context> Importer::open() { return RefT<Image::Importer::Context>(new Context(*this)); }

} // namespace Ko::Image::JPEG

extern "C" Ko::Image::Importer* koImageImporterNew() {
    try {
        return new Ko::Image::JPEG::Importer;
    } catch (...) {
        return nullptr; // the loader leaves a plug-in out that returns nothing
    }
}
