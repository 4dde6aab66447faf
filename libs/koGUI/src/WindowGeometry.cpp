// Window geometry in the configuration: one entry "x;y;w;h;state".
#include "WindowGeometry.h"

#include "AppHelpersDetail.h"
#include "koGUI/AppHelpers.h"

#include <koUtil/Config.h>
#include <koUtil/Error.h>

#include <QtWidgets/QWidget>

#include <algorithm>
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
    // the size by the minimum size itself. The place must still be on the
    // desktop, or a hand-edited entry opens the window out of sight in every
    // run, each storing the place again: it is fitted for the least size the
    // window will take.
    if (!validateGeometry(values)) {
        std::vector<int> placed = values;
        const QSize least = window.minimumSizeHint();
        placed[2] = std::max({placed[2], least.width(), 1});
        placed[3] = std::max({placed[3], least.height(), 1});
        if (validateGeometry(placed)) {
            values[0] = placed[0];
            values[1] = placed[1];
        }
    }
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
