// Exporters that write a project in other formats, and their process-wide
// list, filled by plug-in libraries.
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

namespace Ko::Tesu::Kest {

class Project;

extern const char* const _ErrorNoExporter;
extern const char* const _WarnNoExporterConfigAttr_1;

/// Writes a project in one format.
class Exporter : public Ko::Class {
public:
    /// One export, opened on an exporter that must outlive it.
    class Context : public Ko::Class {
    public:
        explicit Context(Exporter& exporter) : exporter_(&exporter) {}
        Exporter& getExporter() const { return *exporter_; }
        virtual void save(Project& project, const std::string& path, ErrorManager& errorManager,
                          Progress& progress) = 0;

    private:
        Exporter* exporter_;
    };

    /// Configuration of an export; the frame's own accepts no attribute.
    class Config {
    public:
        Config() = default;
        Config(const Config&) = default;
        Config& operator=(const Config&) = default;
        virtual ~Config() = default;
        /// Warns about `key`.
        virtual void set(const std::string& key, const std::string& value, ErrorManager& errorManager);
    };

    /// What an exporter plug-in's entry "koTesuKestExporterInit" returns.
    struct PlugInEntries {
        std::uint32_t count;
        Exporter** exporters;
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

    /// Appends the exporters of every plug-in "koTesuKestExporter*.so" in
    /// `dir`; a second call for the same directory appends them again.
    static void initPlugIns(const std::string& dir);
    static const std::vector<RefT<Exporter>>& getPlugIns();
};

} // namespace Ko::Tesu::Kest
