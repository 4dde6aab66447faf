// The loading of one kind of importer or exporter plug-in into its list.
#pragma once

#include <koUtil/PlugIn.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Kest::detail {

/// Calls the entry of every plug-in of `dir` with `dir` and appends each item
/// it returns, also an empty one. Nothing guards against a repeated
/// directory: a host that loads one twice gets every item twice.
template <class PlugIn, class Items>
void loadPlugInItems(std::vector<RefT<PlugIn>>& list, const std::string& dir, const char* prefix, const char* entryName,
                     Items items) {
    for (PlugInEntry entry : loadPlugIns(dir, prefix, entryName)) {
        auto got = reinterpret_cast<typename PlugIn::PlugInEntry>(entry)(dir.c_str());
        PlugIn** begin = items(got);
        for (std::uint32_t i = 0; i < got.count; ++i) list.emplace_back(begin ? begin[i] : nullptr);
    }
}

} // namespace Ko::Tesu::Kest::detail
