// The JPEG importer: reads grey and three-component colour JPEG files
// (baseline and progressive) as Grey or RGB images, with the JFIF density as
// resolution in pixels per metre. Files are recognised by their first bytes,
// not by their extension.
#pragma once

#include <koImage/Importer.h>

#include <string>

namespace Ko::Image::JPEG {

extern const char* const _ImporterTitle;             //!< "Joint Photographic Experts Group Files"
extern const char* const _ErrorWrongNumComponents_1; //!< "Files with %1 compontent(s) not supported!"
extern const char* const _ErrorCritical;             //!< "Decompression failed!"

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

    const char* getName() const override;            //!< "JPEG"
    const char* getTitle() const override;           //!< translated _ImporterTitle
    const char* const* getFileExts() const override; //!< "jpeg", "jpg", "jpe", "jif", "jfif", "jfi"
    /// True when the file starts with FF D8 FF; false also when it cannot be
    /// read.
    bool doesMatch(const std::string& filePath) const override;
    RefT<Image::Importer::Context> open() override;
};

} // namespace Ko::Image::JPEG

/// The plug-in's entry: a new Ko::Image::JPEG::Importer.
extern "C" Ko::Image::Importer* koImageImporterNew();
