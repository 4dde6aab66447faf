// Saving one USD layer: the text is made in memory and saved through a
// temporary file, so that a layer on disk is always whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Ko {
class StaleTempFiles;
}

namespace Ko::Tesu::Sim::Trace::USD {

/// Creates the temporary of `path` (Ko::ErrorOpenFile when that fails), has
/// `fill` make the layer's text and saves it. Ko::ErrorSaveFile and
/// Ko::ErrorFile of `fill` pass on; any other Ko::Error becomes a
/// Ko::ErrorSaveFile for `path` with the error's full text, as does a
/// failure to write or commit. On every failure the old file stays.
void saveLayer(const std::string& path, const std::function<void(std::string&)>& fill);

/// Saves `text` as the file `path` through a temporary (the temporaries of
/// killed saves taken from `stale`): Ko::ErrorOpenFile when the temporary
/// cannot be made, Ko::ErrorSaveFile when the text cannot be written or
/// committed.
void saveLayer(const std::string& path, std::string_view text, StaleTempFiles& stale);

} // namespace Ko::Tesu::Sim::Trace::USD
