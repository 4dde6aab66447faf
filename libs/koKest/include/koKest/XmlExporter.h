// The XML exporter: saves the graph below a root object in the object-field
// XML format (see XmlWriter.h for the layout).
#pragma once

#include <koKest/XmlFormat.h>
#include <koKest/XmlFrames.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Kest::Xml {

class Exporter : public Kest::Exporter {
public:
    /// Settings of the XML exporter. Keys: "noDefaultFields" (a truth value;
    /// default true): leave out fields that still hold the value a newly made
    /// object of the class has.
    class Config : public Kest::Exporter::Config {
    public:
        bool noDefaultFields = true;

        Config() = default;
        Config(const Config& other) : Kest::Exporter::Config(other), noDefaultFields(other.noDefaultFields) {}
        Config& operator=(const Config& other) {
            noDefaultFields = other.noDefaultFields;
            return *this;
        }

        /// Applies a known key; any other key goes on to the base (a warning).
        void set(const std::string& key, const std::string& value, ErrorManager& errorManager);
        /// Stores the truth value of `value` (Ko::strToB; unreadable counts as
        /// false). The key is not consulted.
        void setNoDefaultFields(const std::string& key, const std::string& value);
    };

    class Context : public Kest::Exporter::Context {
    public:
        Context(Exporter& exporter, const RefT<Object>& rootObj) : Kest::Exporter::Context(exporter, rootObj) {}

        Exporter& getXmlExporter() const { return static_cast<Exporter&>(getExporter()); }
        const Config& getConfig() const { return config_; }

        void setConfig(const std::string& key, const std::string& value, ErrorManager& errorManager) override;

        /// Step 2, starting indentation 0.
        void save(std::string& text, const std::string& path, ErrorManager& errorManager, Progress& progress) override;
        void save(const std::string& path, ErrorManager& errorManager, Progress& progress) override;

        void save(const std::string& path, ErrorManager& errorManager, Progress& progress, std::uint32_t step,
                  std::uint32_t start);
        void save(std::string& text, const std::string& path, ErrorManager& errorManager, Progress& progress,
                  std::uint32_t step, std::uint32_t start);
        /// As above, and fills `idMap` (emptied first) with the id of every
        /// object the saved text numbers.
        void save(const std::string& path, ErrorManager& errorManager, Progress& progress, ObjIdMap& idMap,
                  std::uint32_t step, std::uint32_t start);
        void save(std::string& text, const std::string& path, ErrorManager& errorManager, Progress& progress,
                  ObjIdMap& idMap, std::uint32_t step, std::uint32_t start);

    private:
        Config config_;
    };

    /// `exts` is copied up to the first null pointer or empty entry. The map
    /// must outlive the exporter.
    Exporter(const char* name, const char* title, const char* const* exts, const NameNewObjMap& nameNewObjMap);

    const char* getName() const override { return name_.c_str(); }
    const char* getTitle() const override { return title_.c_str(); }
    bool doesMatch(const std::string& path) override;
    RefT<Kest::Exporter::Context> open(const RefT<Object>& rootObj) override;

    const NameNewObjMap& getNameNewObjMap() const { return nameNewObjMap_; }
    const std::vector<std::string>& getFileExts() const { return exts_; }

private:
    std::string name_;
    std::string title_;
    std::vector<std::string> exts_;
    const NameNewObjMap& nameNewObjMap_;
};

} // namespace Ko::Kest::Xml
