// Private steps of the application helpers: the icon path, and fitting a
// window rectangle to a desktop rectangle.
#pragma once

#include <QtCore/QRect>

#include <string>
#include <vector>

namespace Ko::GUI::detail {

/// The path loadAppIcon opens: the folder and the file name joined with
/// '/', the bare file name without a folder.
std::string makeAppIconPath(const std::string& dir, const char* fileName);

/// The steps of validateGeometry against the given desktop (null: no
/// screen, the values stay). Computed in 64 bits: stored entries are file
/// input and may lie near the limits of int.
bool fitGeometry(std::vector<int>& geometry, const QRect* desktop);

/// The rectangle at (x, y) of that size, its far edges kept inside int
/// (QRect stores x + width - 1).
QRect makeRect(int x, int y, int width, int height);

} // namespace Ko::GUI::detail
