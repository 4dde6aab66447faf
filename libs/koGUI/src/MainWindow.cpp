// The main window of a program.
#include "koGUI/MainWindow.h"

#include "WindowGeometry.h"

#include <koUtil/Error.h>

#include <QtGui/QCloseEvent>

namespace Ko::GUI {

const char* const MainWindow::GroupMainWindow = "main-window";
const char* const MainWindow::EntryWindowGeometry = "window-geometry";
const char* const MainWindow::EntryHPanedHelpDiv = "hpaned-help-div";

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::StrongFocus);
}

bool MainWindow::loadIni(Ko::Config& config, const char* section, const char* key) {
    return detail::loadGeometry(*this, config, section, key);
}

bool MainWindow::storeIni(Ko::Config& config, const char* section, const char* key) {
    return detail::storeGeometry(*this, config, section, key);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool closing = false;
    try {
        if (!onCanExit()) throw Ko::Abort();
        sigClose.emit(Ko::SigVoidData());
        onExit();
        sigExit.emit(Ko::SigVoidData());
        closing = true;
    } catch (...) {
        // A veto: the window stays open.
    }
    event->setAccepted(closing);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    try {
        sigChange.emit(Ko::SigVoidData());
    } catch (...) {
        // Change events come from Qt's own code, which must not see an
        // exception.
    }
}

} // namespace Ko::GUI
