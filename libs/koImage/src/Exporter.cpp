/*
 * Keeps the process-wide list of exporter plug-ins, which initPlugIns fills and getPlugIns hands
 * out by reference, and matches a path to an exporter by its extension alone, without opening the
 * file.
 */
#include <koImage/Exporter.h>

#include "PlugInList.h"

namespace Ko::Image {

namespace {

detail::PlugInList<Exporter>& exporters() {
    static auto* _pRefExporters = new detail::PlugInList<Exporter>;
    return *_pRefExporters;
}

} // namespace

Exporter::Context::~Context() = default;

Exporter::~Exporter() = default;

bool Exporter::doesMatch(const std::string& filePath) const { return detail::hasFileExt(filePath, getFileExts()); }

void Exporter::initPlugIns(const std::string& dir) { exporters().load(dir, "koImageExporter", "koImageExporterNew"); }

const std::vector<RefT<Exporter>>& Exporter::getPlugIns() { return exporters().plugIns; }

} // namespace Ko::Image
