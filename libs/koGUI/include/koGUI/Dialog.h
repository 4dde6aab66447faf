// A dialog with its geometry in the configuration and the title bar of the
// application's style sheet.
#pragma once

#include <QtWidgets/QDialog>

namespace Ko {
class Config;
}

namespace Ko::GUI {

class Dialog : public QDialog {
public:
    /// Shows tool tips also while inactive; title bar as setTitleBarTheme.
    explicit Dialog(QWidget* parent = nullptr);

    /// Whether the dialog has been shown; only then is its geometry stored.
    bool hasGeometry() const { return hasGeometry_; }

    /// As MainWindow::loadIni.
    bool loadIni(Ko::Config& config, const char* section, const char* key);
    /// As MainWindow::storeIni, but only once the dialog has been shown: a
    /// dialog never shown in this run returns false and leaves the entry.
    bool storeIni(Ko::Config& config, const char* section, const char* key);
    /// As storeIni, also for a dialog never shown in this run: it then
    /// stores the geometry the dialog holds (what loadIni restored, if
    /// anything).
    bool storeIniAlways(Ko::Config& config, const char* section, const char* key);

protected:
    /// A style change (of the application's or the dialog's style or style
    /// sheet) renews the title bar and the layout and goes no further.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// Once shown, keeps the geometry at the normal geometry.
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Resizes by -20 and back, so that the window system redraws the frame.
    void refresh();

    bool hasGeometry_ = false;
};

} // namespace Ko::GUI
