// The PNG importer: reads PNG files of every colour type as 8-bit Grey,
// GreyAlpha, RGB or RGBA images, with transparency chunks turned into an
// alpha channel and the resolution in pixels per metre. Files are recognised
// by their signature, not by their extension.
#pragma once

#include <koImage/Importer.h>

#include <string>

namespace Ko::Image::PNG {

extern const char* const _ImporterTitle; //!< "Portable Network Graphics Files"
extern const char* const _Error_1;       //!< "Cannot load PNG file!\n%1"
extern const char* const _Warn_1;        //!< "%1"

class Importer : public Image::Importer {
public:
    class Context : public Image::Importer::StreamContext {
    public:
        explicit Context(Importer& importer) : StreamContext(importer) {}
        ~Context() override;

    protected:
        void decode(Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
                    Progress& progress) override;
    };

    Importer() = default;
    ~Importer() override;

    const char* getName() const override;            //!< "PNG"
    const char* getTitle() const override;           //!< translated _ImporterTitle
    const char* const* getFileExts() const override; //!< "png"
    /// True when the file starts with the PNG signature; false also when it
    /// cannot be read.
    bool doesMatch(const std::string& filePath) const override;
    RefT<Image::Importer::Context> open() override;
};

} // namespace Ko::Image::PNG

/// The plug-in's entry: a new Ko::Image::PNG::Importer.
extern "C" Ko::Image::Importer* koImageImporterNew();
