// Modal message boxes.
#include "koGUI/MsgBox.h"

#include "koGUI/AppHelpers.h"
#include "platform/TitleBar.h"

#include <QtWidgets/QApplication>

namespace Ko::GUI {

namespace {

// Shows message boxes with a themed title bar, by two separate paths. The static calls pass their
// icon and buttons to one helper, which builds a plain QMessageBox on the stack, blocks in exec()
// and returns the button that closed it as an int. A MsgBox object built by the caller gets its
// theme from showEvent instead, so a change to the theming has to be made in both places.
int runMsgBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // With NoButton the choice of default is left to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    setTitleBarTheme(&box);
    return box.exec();
}

} // namespace

MsgBox::MsgBox(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
               QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags) {}

void MsgBox::showEvent(QShowEvent* event) {
    // Repeated at every show event, so a box hidden and shown again is themed anew.
    setTitleBarTheme(this);
    QMessageBox::showEvent(event);
}

void MsgBox::about(QWidget* parent, const QString& title, const QString& text) {
    // Ok is the sole button, so there is no choice to report and the result is dropped.
    runMsgBox(QMessageBox::NoIcon, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

int MsgBox::critical(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                     QMessageBox::StandardButton defaultButton) {
    return runMsgBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

int MsgBox::information(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    return runMsgBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

int MsgBox::question(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                     QMessageBox::StandardButton defaultButton) {
    return runMsgBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

int MsgBox::warning(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton defaultButton) {
    return runMsgBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

} // namespace Ko::GUI
