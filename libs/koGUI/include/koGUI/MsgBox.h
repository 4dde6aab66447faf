// Modal message boxes with the title bar of the application's style sheet.
#pragma once

#include <QtWidgets/QMessageBox>

namespace Ko::GUI {

class MsgBox : public QMessageBox {
public:
    MsgBox(QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget* parent = nullptr,
           Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    /// A box with an Ok button and no icon.
    static void about(QWidget* parent, const QString& title, const QString& text);
    /// Boxes with their icon and the caller's buttons; the result is the
    /// QMessageBox::StandardButton pressed.
    static int critical(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int information(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int question(QWidget* parent, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes |
                                                                                            QMessageBox::No),
                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int warning(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace Ko::GUI
