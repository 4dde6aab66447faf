// Window geometry in the configuration, shared by the main window and the
// dialogs.
#pragma once

class QWidget;

namespace Ko {
class Config;
}

namespace Ko::GUI::detail {

/// The steps of loadIni on any top-level widget.
bool loadGeometry(QWidget& window, Ko::Config& config, const char* section, const char* key);
/// Writes the normal geometry and the window state; false on a
/// Ko::ErrorConfig.
bool storeGeometry(const QWidget& window, Ko::Config& config, const char* section, const char* key);

} // namespace Ko::GUI::detail
