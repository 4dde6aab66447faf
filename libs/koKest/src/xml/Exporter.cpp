/*
 * Connects the general exporter interface to the XML writer. An Exporter recognises files by
 * extension and opens a Context for a root object; the Context takes settings by key and then
 * passes its root and settings to Writer, either to a file or to a string. Settings have to be
 * made before save(), which reads them at the time of the call.
 */
#include <koKest/XmlExporter.h>

#include <koKest/XmlWriter.h>
#include <koUtil/String.h>

#include <algorithm>
#include <string_view>

namespace Ko::Kest::Xml {

namespace {

using ConfigSetter = void (Exporter::Config::*)(const std::string&, const std::string&);

// Pairs a key with the member function that takes its value, so a new setting needs a table row
// and a setter.
struct ConfigEntry {
    std::string_view key;
    ConfigSetter setter;
};

// Sorted by key, so that a key is found by bisection.
const ConfigEntry configEntries[] = {
    {"noDefaultFields", &Exporter::Config::setNoDefaultFields},
};

} // namespace

// lower_bound gives the first key not below the one sought, so equality is still to be tested:
// "noDefault" lands on "noDefaultFields" without being it. Keys not in the table go to the base
// class.
void Exporter::Config::set(const std::string& key, const std::string& value, ErrorManager& errorManager) {
    auto it = std::lower_bound(std::begin(configEntries), std::end(configEntries), std::string_view(key),
                               [](const ConfigEntry& entry, std::string_view k) { return entry.key < k; });
    if (it != std::end(configEntries) && it->key == key)
        (this->*(it->setter))(key, value);
    else
        Kest::Exporter::Config::set(key, value, errorManager);
}

// The key is unused, but the signature has to fit ConfigSetter.
void Exporter::Config::setNoDefaultFields(const std::string&, const std::string& value) {
    noDefaultFields = strToB(value.c_str());
}

void Exporter::Context::setConfig(const std::string& key, const std::string& value, ErrorManager& errorManager) {
    config_.set(key, value, errorManager);
}

void Exporter::Context::save(std::string& text, const std::string& path, ErrorManager& errorManager,
                             Progress& progress) {
    save(text, path, errorManager, progress, 2, 0);
}

void Exporter::Context::save(const std::string& path, ErrorManager& errorManager, Progress& progress) {
    save(path, errorManager, progress, 2, 0);
}

// The id map lives for this call alone and the writer gets false for it; the overloads with an
// idMap parameter pass true and the caller's map, which outlasts the call.
void Exporter::Context::save(const std::string& path, ErrorManager& errorManager, Progress& progress,
                             std::uint32_t step, std::uint32_t start) {
    ObjIdMap idMap;
    Writer::saveFile(*this, getRootObj(), path, errorManager, progress, false, idMap, config_.noDefaultFields, step,
                     start);
}

void Exporter::Context::save(std::string& text, const std::string& path, ErrorManager& errorManager, Progress& progress,
                             std::uint32_t step, std::uint32_t start) {
    ObjIdMap idMap;
    Writer::saveText(*this, getRootObj(), text, path, errorManager, progress, false, idMap, config_.noDefaultFields,
                     step, start);
}

void Exporter::Context::save(const std::string& path, ErrorManager& errorManager, Progress& progress, ObjIdMap& idMap,
                             std::uint32_t step, std::uint32_t start) {
    Writer::saveFile(*this, getRootObj(), path, errorManager, progress, true, idMap, config_.noDefaultFields, step,
                     start);
}

void Exporter::Context::save(std::string& text, const std::string& path, ErrorManager& errorManager, Progress& progress,
                             ObjIdMap& idMap, std::uint32_t step, std::uint32_t start) {
    Writer::saveText(*this, getRootObj(), text, path, errorManager, progress, true, idMap, config_.noDefaultFields,
                     step, start);
}

// The extension list ends at a null pointer or an empty string, and may itself be null. Null names
// become empty ones, since a std::string cannot be built from null.
Exporter::Exporter(const char* name, const char* title, const char* const* exts, const NameNewObjMap& nameNewObjMap)
    : name_(name ? name : ""), title_(title ? title : ""), nameNewObjMap_(nameNewObjMap) {
    for (; exts && *exts && **exts; ++exts) exts_.emplace_back(*exts);
}

// matchFileExt() gets a list ended by null, so one is built here; its pointers refer to the
// strings in exts_ and serve for this call.
bool Exporter::doesMatch(const std::string& path) {
    std::vector<const char*> exts;
    exts.reserve(exts_.size() + 1);
    for (const std::string& ext : exts_) exts.push_back(ext.c_str());
    exts.push_back(nullptr);
    return matchFileExt(path, exts.data());
}

RefT<Kest::Exporter::Context> Exporter::open(const RefT<Object>& rootObj) {
    return RefT<Kest::Exporter::Context>(new Context(*this, rootObj));
}

} // namespace Ko::Kest::Xml
