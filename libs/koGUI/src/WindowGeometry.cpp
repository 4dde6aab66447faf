// Window geometry in the configuration: one entry "x;y;w;h;state".
#include "WindowGeometry.h"

#include "AppHelpersDetail.h"
#include "koGUI/AppHelpers.h"

#include <koUtil/Config.h>
#include <koUtil/Error.h>

#include <QtWidgets/QWidget>

#include <vector>

namespace Ko::GUI::detail {

bool loadGeometry(QWidget& window, Ko::Config& config, const char* section, const char* key) {
    std::vector<int> values;
    try {
        values = config.getInts(section, key);
    } catch (const Ko::ErrorConfig&) {
        return false;
    }
    if (values.size() < 4) return false;
    // A width or height that is not positive is applied as stored: Qt bounds
    // the size by the minimum size itself.
    validateGeometry(values);
    window.setGeometry(makeRect(values[0], values[1], values[2], values[3]));
    if (values.size() >= 5) window.setWindowState(Qt::WindowStates(values[4]));
    return true;
}

bool storeGeometry(const QWidget& window, Ko::Config& config, const char* section, const char* key) {
    const QRect normal = window.normalGeometry();
    const int values[5] = {normal.x(), normal.y(), normal.width(), normal.height(), int(window.windowState())};
    try {
        config.set(section, key, values, 5);
    } catch (const Ko::ErrorConfig&) {
        return false;
    }
    return true;
}

} // namespace Ko::GUI::detail
