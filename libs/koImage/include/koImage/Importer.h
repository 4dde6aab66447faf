// Ko::Image::Importer: the plug-in class that reads one image file format,
// and the process-wide list of loaded importer plug-ins.
//
// How a caller reads an image:
//
//     if (auto importer = Ko::Image::Importer::find(path)) {
//         Ko::Image::Object img(4, Ko::Image::ScanlineOrder::BottomUp);
//         importer->open()->load(img, path, errors, progress);
//     }
//
// Failures arrive as exceptions (Ko::ErrorOpenFile, Ko::ErrorFile,
// Ko::ErrorFilePrematureEOF, Ko::ErrorLoadFile) or in the error manager.
#pragma once

#include <koUtil/Class.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Image {

class Object;

class Importer : public Class {
public:
    /// One import. Keeps the layout (row alignment and order) that the
    /// caller gave the object and fills it with Object::set.
    class Context : public Class {
    public:
        explicit Context(Importer& importer) : importer_(importer) {}
        ~Context() override;

        Importer& getImporter() const { return importer_; }

        /// Decodes the image held in the bytes of `data`; `filePath` only
        /// names the source in messages.
        virtual void read(Object& img, const std::string& data, const std::string& filePath, ErrorManager& errors,
                          Progress& progress) = 0;
        /// Decodes the image file at `filePath`.
        virtual void load(Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) = 0;

    private:
        Importer& importer_;
    };

    /// A context of a format that is decoded from a byte stream: read()
    /// decodes the bytes it is given and load() the file's bytes, both
    /// through decode(). load() reads regular files only (decided on the
    /// opened file) of at most Object::MaxSize bytes: anything else raises
    /// Ko::ErrorOpenFile, a larger file Ko::ErrorLoadFile, before decode().
    class StreamContext : public Context {
    public:
        using Context::Context;
        ~StreamContext() override;

        void read(Object& img, const std::string& data, const std::string& filePath, ErrorManager& errors,
                  Progress& progress) final;
        void load(Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) final;

    protected:
        /// Decodes the image from `in` (binary, at its start).
        virtual void decode(Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
                            Progress& progress) = 0;
    };

    /// Signature of the entry function "koImageImporterNew" of a plug-in
    /// library: a new importer created with new, or null.
    using Entry = Importer* (*)();

    Importer() = default;
    ~Importer() override;

    /// Short format name ("PNG").
    virtual const char* getName() const = 0;
    /// Translated title of the file type.
    virtual const char* getTitle() const = 0;
    /// File extensions, lower case, without the dot, ended by a null entry.
    virtual const char* const* getFileExts() const = 0;
    /// True when the extension of `filePath`, lower-cased, is one of
    /// getFileExts(). A plug-in may test the file's content instead.
    virtual bool doesMatch(const std::string& filePath) const;
    /// A new context for one import.
    virtual RefT<Context> open() = 0;

    /// True when the regular file at `filePath` begins with the bytes `head`;
    /// false also when it cannot be read or is no regular file. For doesMatch
    /// of formats with a signature.
    static bool fileStartsWith(const std::string& filePath, std::string_view head);

    /// Loads the importer plug-ins of `dir` ("koImageImporter*.so") and
    /// appends them to the list. A directory is loaded at most once per
    /// process, however its path is written. Not locked: call it at start-up
    /// before other threads read the list.
    static void initPlugIns(const std::string& dir);
    /// The loaded importers in load order; empty before any initPlugIns.
    static const std::vector<RefT<Importer>>& getPlugIns();
    /// The first loaded importer whose doesMatch takes `filePath`; null
    /// when none does.
    static RefT<Importer> find(const std::string& filePath);
};

} // namespace Ko::Image
