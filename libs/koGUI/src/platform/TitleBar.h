// The window-system call behind the title-bar theme.
#pragma once

#include <functional>

class QWidget;

namespace Ko::GUI::detail {

/// Asks the window system for a dark or light title bar on the widget's
/// window. Never creates a native window (winId), which would change how Qt
/// treats the widget from then on.
void setWindowDarkTitleBar(QWidget* widget, bool dark);

/// Called with every value setWindowDarkTitleBar is given, so that tests see
/// the decision; an empty function removes it.
void setTitleBarRecorder(std::function<void(QWidget*, bool)> recorder);

} // namespace Ko::GUI::detail
