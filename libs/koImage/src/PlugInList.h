// What importers and exporters share: the extension test and the loading
// of one kind of plug-in into its process-wide list.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/PlugIn.h>

#include <set>
#include <string>
#include <vector>

namespace Ko::Image::detail {

/// True when the lower-cased extension of `filePath` equals one entry of the
/// null-terminated list `exts`.
bool hasFileExt(const std::string& filePath, const char* const* exts);

/// The list and the loaded directories of one kind of plug-in. Created on
/// first use and never freed, so the plug-ins outlive every static object
/// that might still hold one of their images.
template <class PlugIn>
struct PlugInList {
    std::vector<RefT<PlugIn>> plugIns;
    std::set<std::string> dirs; //!< canonical paths

    void load(const std::string& dir, const char* prefix, const char* entryName) {
        // The same directory written another way (trailing separator, "..",
        // relative to the current directory) is still the same directory.
        if (!dirs.insert(filePathCanonize(filePathExpand(dir))).second) return;
        std::vector<RefT<PlugIn>> loaded;
        for (PlugInEntry entry : loadPlugIns(dir, prefix, entryName)) {
            PlugIn* plugIn = reinterpret_cast<typename PlugIn::Entry>(entry)();
            if (plugIn) loaded.emplace_back(plugIn);
        }
        plugIns.insert(plugIns.end(), loaded.begin(), loaded.end());
    }
};

} // namespace Ko::Image::detail
