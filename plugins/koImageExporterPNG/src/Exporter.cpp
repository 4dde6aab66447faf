/*
 * Connects PNG saving to the image exporter interface. The C entry creates the exporter, open()
 * returns a context bound to it, and the context's save hands its arguments on to the PNG library.
 */
#include <koImageExporterPNG/Exporter.h>

#include <koImagePNG/Save.h>
#include <koUtil/LocText.h>

namespace Ko::Image::PNG {

const char* const _ExporterTitle = "[Ko::Image::PNG::ExporterTitle]Portable Network Graphics Files";

Exporter::Context::~Context() = default;

void Exporter::Context::save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) {
    // The qualifier is needed: a plain save would find this member and call itself without end.
    PNG::save(img, filePath, errors, progress);
}

Exporter::~Exporter() = default;

const char* Exporter::getName() const { return "PNG"; }

const char* Exporter::getTitle() const { return getLocText(_ExporterTitle); }

const char* const* Exporter::getFileExts() const {
    // Static, so the pointer stays valid after the return; nullptr ends the list.
    static const char* const exts[] = {"png", nullptr};
    return exts;
}

RefT<Image::Exporter::Context> Exporter::open() { return RefT<Image::Exporter::Context>(new Context(*this)); }

} // namespace Ko::Image::PNG

extern "C" Ko::Image::Exporter* koImageExporterNew() {
    try {
        return new Ko::Image::PNG::Exporter;
    } catch (...) {
        return nullptr; // the loader leaves a plug-in out that returns nothing
    }
}
