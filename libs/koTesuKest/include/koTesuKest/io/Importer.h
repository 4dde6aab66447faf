// Importers that bring foreign files into an open project, and their
// process-wide list, filled by code and by plug-in libraries.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/Ptr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Kest {
class Field;
} // namespace Ko::Kest

namespace Ko::Tesu::Kest {

class Project;

extern const char* const _ErrorNoImporter;
extern const char* const _WarnNoImporterConfigAttr_1;

/// Brings files of one format into a project.
class Importer : public Ko::Class {
public:
    /// One import, opened on an importer that must outlive it.
    class Context : public Ko::Class {
    public:
        explicit Context(Importer& importer) : importer_(&importer) {}
        Importer& getImporter() const { return *importer_; }
        /// Accepts no attribute: warns about `key`.
        virtual void setConfig(const std::string& key, const std::string& value, ErrorManager& errorManager);
        /// Reads `path` into `project`; `at` is the field where the file's
        /// top-level contents go, empty for the project's own lists.
        virtual void load(const std::string& path, Project& project, const PtrT<Ko::Kest::Field>& at,
                          ErrorManager& errorManager, Progress& progress) = 0;

    private:
        Importer* importer_;
    };

    /// Configuration of an import; the frame's own accepts no attribute.
    class Config {
    public:
        Config() = default;
        Config(const Config&) = default;
        Config& operator=(const Config&) = default;
        virtual ~Config() = default;
        /// Warns about `key`.
        virtual void set(const std::string& key, const std::string& value, ErrorManager& errorManager);
    };

    /// What an importer plug-in's entry "koTesuKestImporterInit" returns:
    /// `count` importers, which the list takes a counted reference to; the
    /// array stays the plug-in's.
    struct PlugInEntries {
        std::uint32_t count;
        Importer** importers;
    };
    using PlugInEntry = PlugInEntries (*)(const char* dir);

    virtual const char* getName() const = 0;
    /// Localised.
    virtual std::string getTitle() const = 0;
    /// Lower-case extensions without the dot, ending in a null.
    virtual const char* const* getFileExts() const = 0;
    /// True when the lower-cased extension of `path` is one of getFileExts().
    virtual bool doesMatch(const std::string& path) const;
    virtual RefT<Context> open() = 0;

    /// Appends the importers of every plug-in "koTesuKestImporter*.so" in
    /// `dir`; a second call for the same directory appends them again.
    static void initPlugIns(const std::string& dir);
    static void addPlugIn(const RefT<Importer>& importer);
    static const std::vector<RefT<Importer>>& getPlugIns();
};

namespace detail {
/// True when the lower-cased extension of `path` equals one entry of the
/// null-terminated list `exts`.
bool hasFileExt(const std::string& path, const char* const* exts);
} // namespace detail

} // namespace Ko::Tesu::Kest
