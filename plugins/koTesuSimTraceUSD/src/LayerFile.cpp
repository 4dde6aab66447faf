/*
 * Saves a layer's text through an AtomicFile in three steps, open, write and commit, and throws an
 * error naming the path when one fails.
 */
#include "LayerFile.h"

#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>

namespace Ko::Tesu::Sim::Trace::USD {

void saveLayer(const std::string& path, const std::function<void(std::string&)>& fill) {
    AtomicFile file;
    if (!file.open(getLocFilePath(path))) throw ErrorOpenFile(path, CheckErrNo);
    std::string text;
    try {
        // The temporary is already open here, so a path that cannot be written fails before any
        // text is made. An exception from fill leaves the function before commit().
        fill(text);
    } catch (const ErrorSaveFile&) {
        throw;
    } catch (const ErrorFile&) {
        throw;
    } catch (const Ko::Error& e) {
        throw ErrorSaveFile(path, e.getFullText());
    }
    if (!file.write(text.data(), text.size()) || !file.commit()) throw ErrorSaveFile(path, CheckErrNo);
}

void saveLayer(const std::string& path, std::string_view text, StaleTempFiles& stale) {
    AtomicFile file;
    if (!file.open(getLocFilePath(path), stale)) throw ErrorOpenFile(path, CheckErrNo);
    if (!file.write(text.data(), text.size()) || !file.commit()) throw ErrorSaveFile(path, CheckErrNo);
}

} // namespace Ko::Tesu::Sim::Trace::USD
