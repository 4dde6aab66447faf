#include <koUtil/PlugIn.h>

#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>

#include "platform/Library.h"

#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

namespace Ko {

namespace {

using ScanKey = std::tuple<std::string, std::string, std::string>; // directory, prefix, symbol

// The scans done so far. The lock is held while a scan loads libraries, so
// a plug-in must not scan for plug-ins from its static initialisers.
struct ScanRegistry {
    std::mutex mutex;
    std::map<ScanKey, std::vector<PlugInEntry>> scans;
};

ScanRegistry& registry() {
    static ScanRegistry reg;
    return reg;
}

bool isPlugInName(std::string_view name, std::string_view prefix) {
    constexpr std::string_view suffix = ".so";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

void scan(const std::string& dir, const char* prefix, const char* symbol, std::vector<PlugInEntry>& entries) {
    Dir listing(dir);
    for (std::string name = listing.getNext(); !name.empty(); name = listing.getNext()) {
        if (!isPlugInName(name, prefix)) continue;
        const std::string path = catFilePaths(dir, name);
        if (!fileTest(path.c_str(), FileTest::IsRegular)) continue;
        std::string loaderText;
        void* handle = Platform::loadLibrary(getLocFilePath(path).c_str(), loaderText);
        if (handle == nullptr) continue;
        void* entry = Platform::librarySymbol(handle, symbol);
        if (entry == nullptr) {
            Platform::unloadLibrary(handle);
            continue;
        }
        // The library stays loaded: its handle is deliberately never closed.
        entries.push_back(reinterpret_cast<PlugInEntry>(entry));
    }
}

} // namespace

std::vector<PlugInEntry> loadPlugIns(const std::string& dir, const char* prefix, const char* symbol) {
    if (prefix == nullptr || symbol == nullptr) return {};
    std::vector<PlugInEntry> entries;
    try {
        // dlopen must see an absolute path, or it would search the library
        // path instead of the directory.
        const std::string absDir = filePathCanonize(filePathExpand(getLocFilePath(dir)));
        ScanRegistry& reg = registry();
        const std::lock_guard lock(reg.mutex);
        ScanKey key{absDir, prefix, symbol};
        if (const auto found = reg.scans.find(key); found != reg.scans.end()) return found->second;
        // Recorded before the scan, so a scan that fails midway is not
        // repeated: its plug-ins that did load would otherwise be created
        // a second time.
        std::vector<PlugInEntry>& recorded = reg.scans[std::move(key)];
        try {
            scan(absDir.empty() ? std::string("/") : absDir, prefix, symbol, recorded);
        } catch (...) {}
        entries = recorded;
    } catch (...) {
        // Out of memory: whatever was collected is the answer.
    }
    return entries;
}

} // namespace Ko
