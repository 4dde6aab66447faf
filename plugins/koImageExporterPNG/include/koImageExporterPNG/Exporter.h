// The PNG exporter plug-in ("koImageExporterPNG.so", entry
// "koImageExporterNew"): the image exporter of the format, saving through
// Ko::Image::PNG::save of koImagePNG.
#pragma once

#include <koImage/Exporter.h>
#include <koImage/Object.h>

#include <string>

namespace Ko::Image::PNG {

extern const char* const _ExporterTitle; //!< "Portable Network Graphics Files"

class Exporter : public Image::Exporter {
public:
    class Context : public Image::Exporter::Context {
    public:
        explicit Context(Exporter& exporter) : Image::Exporter::Context(exporter) {}
        ~Context() override;

        /// Calls Ko::Image::PNG::save.
        void save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) override;
    };

    Exporter() = default;
    ~Exporter() override;

    const char* getName() const override;            //!< "PNG"
    const char* getTitle() const override;           //!< translated _ExporterTitle
    const char* const* getFileExts() const override; //!< "png"
    RefT<Image::Exporter::Context> open() override;
};

} // namespace Ko::Image::PNG

/// The plug-in's entry: a new Ko::Image::PNG::Exporter.
extern "C" Ko::Image::Exporter* koImageExporterNew();
