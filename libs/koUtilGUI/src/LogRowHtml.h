// The HTML of one row of the log text view.
#pragma once

#include <koUtil/Log.h>

#include <QtCore/QString>

#include <string>

namespace Ko::GUI::detail {

/// The icon file of a level, null for a value that is no level.
const char* logLevelIconFile(Ko::LogLevel level);

/// The level's icon (a 16 x 16 image from `iconDir`, with backslashes as
/// slashes), a blank and the escaped text. The row stays one text block
/// whatever the text holds.
QString logRowHtml(const std::string& iconDir, Ko::LogLevel level, const std::string& text);

} // namespace Ko::GUI::detail
