// The main window of a program: its geometry in the configuration, a close
// the program can veto, and the system's signals for closing and changes.
#pragma once

#include <koUtil/Signal.h>

#include <QtWidgets/QMainWindow>

namespace Ko {
class Config;
}

namespace Ko::GUI {

class MainWindow : public QMainWindow {
public:
    /// Names offered to callers for a configuration section and its entries;
    /// the library does not use them.
    static const char* const GroupMainWindow;     //!< "main-window"
    static const char* const EntryWindowGeometry; //!< "window-geometry"
    static const char* const EntryHPanedHelpDiv;  //!< "hpaned-help-div"

    /// Shows tool tips also while the window is inactive; takes the focus by
    /// tab and click.
    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    /// Restores the geometry of the entry "x;y;w;h[;state]": the rectangle
    /// made to fit the desktop (validateGeometry; one whose width or height
    /// is not positive is applied as stored), then the window state when
    /// there is a fifth value. False, changing nothing, when the entry is
    /// missing, has fewer than four values or a value that is no number.
    bool loadIni(Ko::Config& config, const char* section, const char* key);
    /// Stores the normal (restored) rectangle and the window state; false
    /// when the configuration refuses it.
    bool storeIni(Ko::Config& config, const char* section, const char* key);

    Ko::SignalT<Ko::SigVoidData> sigClose;  //!< the window closes
    Ko::SignalT<Ko::SigVoidData> sigExit;   //!< the window has closed, after onExit
    Ko::SignalT<Ko::SigVoidData> sigChange; //!< any change event (state, activation, font, palette, ...)

protected:
    /// Asked first when the window is to close; false keeps it open.
    virtual bool onCanExit() { return true; }
    /// Called between sigClose and sigExit.
    virtual void onExit() {}

    /// onCanExit, sigClose, onExit, sigExit, then the close is accepted. A
    /// false onCanExit or anything thrown on the way (a handler of sigClose
    /// may veto by throwing) keeps the window open; nothing leaves.
    void closeEvent(QCloseEvent* event) override;
    /// Emits sigChange; what a handler throws is swallowed.
    void changeEvent(QEvent* event) override;
};

} // namespace Ko::GUI
