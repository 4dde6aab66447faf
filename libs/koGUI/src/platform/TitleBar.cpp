// The title-bar call on Linux: the desktop theme draws the title bars, so
// there is nothing to tell the window system (Windows sets the window's
// immersive dark-mode attribute here).
#include "platform/TitleBar.h"

#include <utility>

namespace Ko::GUI::detail {

namespace {
std::function<void(QWidget*, bool)>& titleBarRecorder() {
    static std::function<void(QWidget*, bool)> recorder;
    return recorder;
}
} // namespace

void setWindowDarkTitleBar(QWidget* widget, bool dark) {
    if (auto& recorder = titleBarRecorder()) recorder(widget, dark);
}

void setTitleBarRecorder(std::function<void(QWidget*, bool)> recorder) { titleBarRecorder() = std::move(recorder); }

} // namespace Ko::GUI::detail
