// Importer and exporter frames of the object-field model.
//
// An importer turns a file (or a text held in memory) into a root object, an
// exporter writes the graph below a root object into a file or a text. Each
// hands out a context for one run; the context holds the root object and
// performs the load or the save. The XML importer and exporter of this
// library (XmlImporter.h, XmlExporter.h) are one implementation; other
// libraries derive further readers and writers from the same frames.
//
// Importers and exporters are model objects themselves, so that they can be
// held by Ko::RefT and kept in lists; they have no fields.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Class.h>
#include <koUtil/FilePos.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Kest {

/// Makes a new object of one model class; the position is that of the
/// element asking for it. May return an empty reference.
using NewObjFunc = std::function<RefT<Object>(const FilePos&)>;

/// The class-name map: model class name (as its ClassInfo gives it, which is
/// also the XML element name) to factory, ordered bytewise by name. Owned by
/// the caller; it must outlive every importer and exporter using it.
using NameNewObjMap = std::map<std::string, NewObjFunc, std::less<>>;

/// Whether the extension of `path` (after the last dot of the file name,
/// turned to lower case) equals one of the entries exactly. Entries are
/// compared as they are: one holding capital letters never matches.
/// `exts` ends at a null pointer.
bool matchFileExt(const std::string& path, const char* const* exts);

class Importer : public Object {
public:
    class Context : public Class {
    public:
        explicit Context(const Importer& importer) : importer_(importer) {}
        Context(const Importer& importer, const RefT<Object>& rootObj) : importer_(importer), rootObj_(rootObj) {}
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        ~Context() override = default;

        const Importer& getImporter() const { return importer_; }
        const RefT<Object>& getRootObj() const { return rootObj_; }

        /// Reads the file and returns its root object.
        virtual RefT<Object> load(const std::string& path, ErrorManager& errorManager, Progress& progress) = 0;
        /// Reads `size` bytes of a text; `path` names the text in messages
        /// and is the base of relative file references.
        virtual RefT<Object> read(const char* text, std::size_t size, const std::string& path,
                                  ErrorManager& errorManager, Progress& progress) = 0;

    private:
        const Importer& importer_; //!< must outlive the context
        RefT<Object> rootObj_;     //!< empty unless opened with a root
    };

    Importer() = default;
    ~Importer() override = default;

    /// A short name.
    virtual const char* getName() const = 0;
    /// A title naming the file type.
    virtual const char* getTitle() const = 0;
    /// File extensions without the dot, in lower case, ended by a null pointer.
    virtual const char* const* getFileExts() const = 0;
    /// Whether the path's extension is one of getFileExts (matchFileExt).
    virtual bool doesMatch(const std::string& path) const;
    /// A context that reads the top element into `rootObj`.
    virtual RefT<Context> open(const RefT<Object>& rootObj) = 0;
    /// A context that creates the root object itself.
    virtual RefT<Context> open() = 0;
};

class Exporter : public Object {
public:
    /// Settings of a save, given as key and value texts. This base knows no
    /// key: each one draws a warning.
    class Config : public Class {
    public:
        Config() = default;
        Config(const Config&) : Class() {}
        Config& operator=(const Config&) { return *this; }
        ~Config() override = default;

        /// Logs the warning for an unknown key into the error manager's log
        /// (not counted as an error); the value is ignored.
        void set(const std::string& key, const std::string& value, ErrorManager& errorManager);
    };

    class Context : public Class {
    public:
        Context(Exporter& exporter, const RefT<Object>& rootObj) : exporter_(exporter), rootObj_(rootObj) {}
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        ~Context() override = default;

        Exporter& getExporter() const { return exporter_; }
        const RefT<Object>& getRootObj() const { return rootObj_; }

        /// Applies the pair to a fresh base configuration, so every key draws
        /// the warning for an unknown key.
        virtual void setConfig(const std::string& key, const std::string& value, ErrorManager& errorManager);
        /// Writes the root's graph into `text`; `path` names the target in
        /// messages.
        virtual void save(std::string& text, const std::string& path, ErrorManager& errorManager,
                          Progress& progress) = 0;
        /// Writes the root's graph into the file.
        virtual void save(const std::string& path, ErrorManager& errorManager, Progress& progress) = 0;

    private:
        Exporter& exporter_; //!< must outlive the context
        RefT<Object> rootObj_;
    };

    Exporter() = default;
    ~Exporter() override = default;

    virtual const char* getName() const = 0;
    virtual const char* getTitle() const = 0;
    virtual bool doesMatch(const std::string& path) = 0;
    virtual RefT<Context> open(const RefT<Object>& rootObj) = 0;
};

} // namespace Ko::Kest
