// A dialog with stored geometry and the application's title-bar theme.
#include "koGUI/Dialog.h"

#include "WindowGeometry.h"
#include "koGUI/AppHelpers.h"

#include <QtCore/QEvent>

namespace Ko::GUI {

Dialog::Dialog(QWidget* parent) : QDialog(parent, Qt::WindowFlags()) {
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    setTitleBarTheme(this);
}

bool Dialog::loadIni(Ko::Config& config, const char* section, const char* key) {
    return detail::loadGeometry(*this, config, section, key);
}

bool Dialog::storeIni(Ko::Config& config, const char* section, const char* key) {
    // Until the dialog has been shown there is no geometry worth keeping, so the configuration is
    // not touched. storeIniAlways() skips this test.
    if (!hasGeometry_) return false;
    return detail::storeGeometry(*this, config, section, key);
}

bool Dialog::storeIniAlways(Ko::Config& config, const char* section, const char* key) {
    return detail::storeGeometry(*this, config, section, key);
}

bool Dialog::event(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        setTitleBarTheme(this);
        refresh();
        // The style change ends here and does not go on to QDialog::event().
        return true;
    }
    return QDialog::event(event);
}

void Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    hasGeometry_ = true;
}

void Dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (hasGeometry_) setGeometry(normalGeometry());
}

void Dialog::refresh() {
    // The second call starts from the size the first one left: 400 by 300 becomes 380 by 280 and
    // then 400 by 300 again, if no size limit intervenes.
    resize(width() - 20, height() - 20);
    resize(width() + 20, height() + 20);
}

} // namespace Ko::GUI
