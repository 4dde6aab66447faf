// One row of the log text view.
#pragma once

#include <koUtil/Log.h>

#include <QtCore/QString>

#include <string>

class QTextCursor;

namespace Ko::GUI::detail {

/// The icon file of a level, null for a value that is no level.
const char* logLevelIconFile(Ko::LogLevel level);

/// The text as HTML that a text document shows literally and as one block.
QString logRowTextHtml(const std::string& text);

/// Inserts a row at `cursor`: the level's icon (a 16 x 16 image from
/// `iconDir`, with backslashes as slashes), a blank and the text, then a
/// block break.
void insertLogRow(QTextCursor& cursor, const std::string& iconDir, Ko::LogLevel level, const std::string& text);

} // namespace Ko::GUI::detail
