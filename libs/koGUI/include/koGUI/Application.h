// The application object of the programs: a QApplication whose event
// delivery survives a throwing event handler.
#pragma once

#include <QtWidgets/QApplication>

namespace Ko::GUI {

class Application : public QApplication {
public:
    /// The QApplication of the command line, with Qt's default flags.
    Application(int& argc, char** argv);

    /// Delivers the event. What a handler throws is written to the standard
    /// error stream ("ERROR: Ko::GUI::Application::notify():" and the
    /// error's text) and swallowed; the event then counts as handled and the
    /// event loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Ko::GUI
