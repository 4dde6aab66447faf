// Message literals of the player's widgets as Qt texts.
#pragma once

#include <koUtil/LocText.h>

#include <QtCore/QString>

namespace Ko::GUI::detail {

/// The translation of a message literal (Ko::getLocText), from UTF-8.
inline QString locText(const char* literal) { return QString::fromUtf8(Ko::getLocText(literal)); }

} // namespace Ko::GUI::detail
