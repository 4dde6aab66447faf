// Ko::Image::Exporter: the plug-in class that writes one image file format,
// and the process-wide list of loaded exporter plug-ins.
#pragma once

#include <koUtil/Class.h>

#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Image {

class Object;

class Exporter : public Class {
public:
    /// One export.
    class Context : public Class {
    public:
        explicit Context(Exporter& exporter) : exporter_(exporter) {}
        ~Context() override;

        Exporter& getExporter() const { return exporter_; }

        /// Encodes `img` into the file at `filePath`.
        virtual void save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) = 0;

    private:
        Exporter& exporter_;
    };

    /// Signature of the entry function "koImageExporterNew" of a plug-in
    /// library: a new exporter created with new, or null.
    using Entry = Exporter* (*)();

    Exporter() = default;
    ~Exporter() override;

    /// Short format name ("PNG").
    virtual const char* getName() const = 0;
    /// Translated title of the file type.
    virtual const char* getTitle() const = 0;
    /// File extensions, lower case, without the dot, ended by a null entry.
    virtual const char* const* getFileExts() const = 0;
    /// True when the extension of `filePath`, lower-cased, is one of
    /// getFileExts().
    virtual bool doesMatch(const std::string& filePath) const;
    /// A new context for one export.
    virtual RefT<Context> open() = 0;

    /// Loads the exporter plug-ins of `dir` ("koImageExporter*.so"), once per
    /// directory and process, like Importer::initPlugIns.
    static void initPlugIns(const std::string& dir);
    /// The loaded exporters in load order; empty before any initPlugIns.
    static const std::vector<RefT<Exporter>>& getPlugIns();
};

} // namespace Ko::Image
