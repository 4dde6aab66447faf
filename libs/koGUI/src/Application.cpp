// The application object: event delivery that survives a throwing handler.
#include "koGUI/Application.h"

#include <koUtil/TryCatch.h>

namespace Ko::GUI {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool result = true;
    tryCatch("Ko::GUI::Application::notify()", [&] { result = QApplication::notify(receiver, event); });
    return result;
}

} // namespace Ko::GUI
