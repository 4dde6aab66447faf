// The PNG exporter: writes a Ko::Image::Object as an 8-bit, non-interlaced
// PNG file, with its resolution when it has one.
//
// Loaded as a plug-in ("koImageExporterPNG.so", entry "koImageExporterNew"),
// or linked directly to call Ko::Image::PNG::save.
#pragma once

#include <koImage/Exporter.h>
#include <koImage/Object.h>

#include <ostream>
#include <string>

namespace Ko::Image::PNG {

extern const char* const _ExporterTitle;           //!< "Portable Network Graphics Files"
extern const char* const _ErrorInvalidImageType_1; //!< "Invalid image type %1!"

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

/// Writes `img` as PNG data into `out`; `filePath` names the file in
/// messages. The progress goes from 0 to 1 with the rows written. Nothing is
/// thrown: every failure is added to `errors` (an image type other than
/// Grey, GreyAlpha, RGB or RGBA, libpng's errors and stream failures as
/// Ko::ErrorSaveFile), and a cancel through the progress (Ko::Abort) ends
/// the save silently. libpng's warnings go to the log of `errors`.
void save(const Object& img, std::ostream& out, const std::string& filePath, ErrorManager& errors, Progress& progress);

/// Writes `img` as the PNG file `filePath`, as above. The file is written
/// through a temporary file beside it that replaces the old file only once
/// every byte is on the disk: a failed or cancelled save leaves the old file
/// as it was. The progress reaches 1 only after the file is in place.
void save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress);

} // namespace Ko::Image::PNG

/// The plug-in's entry: a new Ko::Image::PNG::Exporter.
extern "C" Ko::Image::Exporter* koImageExporterNew();
