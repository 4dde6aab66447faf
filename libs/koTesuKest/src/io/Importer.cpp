// The importer frame and its list.
#include <koTesuKest/io/Importer.h>

#include "PlugInList.h"

#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/String.h>

#include <cstring>

namespace Ko::Tesu::Kest {

const char* const _ErrorNoImporter = "[Ko::Tesu::Kest::ErrorNoImporter]No matching importer available!";
const char* const _WarnNoImporterConfigAttr_1 =
    "[Ko::Tesu::Kest::WarnNoImporterConfigAttr_1]Unknown configuration attribute '%1'!";

namespace {

// Created on first use and never freed: the plug-ins stay loaded for the
// process, and their objects must not outlive their code.
std::vector<RefT<Importer>>& importers() {
    static auto* _pRefImporters = new std::vector<RefT<Importer>>;
    return *_pRefImporters;
}

void warnConfig(const std::string& key, ErrorManager& errorManager) {
    errorManager.log.log(LogLevelWarn, compose(getLocText(_WarnNoImporterConfigAttr_1), key));
}

} // namespace

namespace detail {

bool hasFileExt(const std::string& path, const char* const* exts) {
    std::string ext = getFileExt(path.c_str());
    toLower(ext);
    for (; exts && *exts; ++exts)
        if (ext == *exts) return true;
    return false;
}

} // namespace detail

void Importer::Context::setConfig(const std::string& key, const std::string&, ErrorManager& errorManager) {
    warnConfig(key, errorManager);
}

void Importer::Config::set(const std::string& key, const std::string&, ErrorManager& errorManager) {
    warnConfig(key, errorManager);
}

bool Importer::doesMatch(const std::string& path) const { return detail::hasFileExt(path, getFileExts()); }

void Importer::initPlugIns(const std::string& dir) {
    detail::loadPlugInItems(importers(), dir, "koTesuKestImporter", "koTesuKestImporterInit",
                            [](const PlugInEntries& e) { return e.importers; });
}

void Importer::addPlugIn(const RefT<Importer>& importer) {
    // A copy first: `importer` may be a member of the list, which the append
    // may move.
    RefT<Importer> keep = importer;
    importers().push_back(std::move(keep));
}

const std::vector<RefT<Importer>>& Importer::getPlugIns() { return importers(); }

} // namespace Ko::Tesu::Kest
