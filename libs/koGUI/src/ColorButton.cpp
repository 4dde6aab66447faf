// A button that shows a colour and lets the user choose another.
#include "koGUI/ColorButton.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QColorDialog>

namespace Ko::GUI {

ColorButton::ColorButton(QWidget* parent, bool alpha) : QPushButton(parent), alpha_(alpha) {
    setColor(color_);
    QObject::connect(
        this, &QAbstractButton::clicked, this,
        [this] {
            // The confirmation follows a cancelled dialog too, so receivers may be told of a
            // colour that has not changed.
            chooseColor();
            confirm();
        },
        Qt::DirectConnection);
}

void ColorButton::setColor(const QColor& color) {
    color_ = color;
    const int side = fontMetrics().height();
    QPixmap square(side, side);
    square.fill(color_);
    setIcon(QIcon(square));
}

// Only the icon goes. color_ stays, and the next dialog starts from it.
void ColorButton::clear() { setIcon(QIcon()); }

QColor ColorButton::chooseColor() {
    const QColor chosen = QColorDialog::getColor(
        color_, this, text(), alpha_ ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
    // A cancelled dialog returns an invalid colour, and the current one is then kept and returned.
    if (chosen.isValid()) setColor(chosen);
    return color_;
}

void ColorButton::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

} // namespace Ko::GUI
