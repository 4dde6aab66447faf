// The exporter frame and its list.
#include <koTesuKest/io/Exporter.h>
#include <koTesuKest/io/Importer.h>

#include "PlugInList.h"

#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/String.h>

namespace Ko::Tesu::Kest {

// Keeps the process-wide list of exporter plug-ins and supplies the defaults that exporters share.
// initPlugIns() fills the list from a directory through loadPlugInItems(), and getPlugIns() hands
// it out read-only. A path matches by its file extension, compared in lower case by the helper in
// Importer.cpp.
const char* const _ErrorNoExporter = "[Ko::Tesu::Kest::ErrorNoExporter]No matching exporter available!";
const char* const _WarnNoExporterConfigAttr_1 =
    "[Ko::Tesu::Kest::WarnNoExporterConfigAttr_1]Unknown configuration attribute '%1'!";

namespace {

std::vector<RefT<Exporter>>& exporters() {
    static auto* _pRefExporters = new std::vector<RefT<Exporter>>;
    return *_pRefExporters;
}

} // namespace

// Knows no attribute at all: whatever the key, it logs a warning, drops the value and does not
// fail the export.
void Exporter::Config::set(const std::string& key, const std::string&, ErrorManager& errorManager) {
    errorManager.log.log(LogLevelWarn, compose(getLocText(_WarnNoExporterConfigAttr_1), key));
}

bool Exporter::doesMatch(const std::string& path) const { return detail::hasFileExt(path, getFileExts()); }

void Exporter::initPlugIns(const std::string& dir) {
    detail::loadPlugInItems(exporters(), dir, "koTesuKestExporter", "koTesuKestExporterInit",
                            [](const PlugInEntries& e) { return e.exporters; });
}

const std::vector<RefT<Exporter>>& Exporter::getPlugIns() { return exporters(); }

} // namespace Ko::Tesu::Kest
