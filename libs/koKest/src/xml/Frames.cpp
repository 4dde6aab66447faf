/*
 * Supplies defaults for importers and exporters: an importer takes a path by its extension, and
 * the base exporter configuration accepts no attribute, logging a warning for each key.
 */
#include <koKest/XmlFrames.h>

#include <koKest/XmlError.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/String.h>

#include <cstring>

namespace Ko::Kest {

// The extension is lowered first, so entries of exts must be lower case; a null entry ends the
// list.
bool matchFileExt(const std::string& path, const char* const* exts) {
    if (!exts) return false;
    std::string ext = getFileExt(path.c_str());
    toLower(ext);
    for (; *exts; ++exts)
        if (ext == *exts) return true;
    return false;
}

bool Importer::doesMatch(const std::string& path) const { return matchFileExt(path, getFileExts()); }

void Exporter::Config::set(const std::string& key, const std::string&, ErrorManager& errorManager) {
    errorManager.getLog().log(LogLevelWarn, compose(getLocText(_WarnNoExporterConfigAttr_1), key));
}

void Exporter::Context::setConfig(const std::string& key, const std::string& value, ErrorManager& errorManager) {
    Config config;
    config.set(key, value, errorManager);
}

} // namespace Ko::Kest
