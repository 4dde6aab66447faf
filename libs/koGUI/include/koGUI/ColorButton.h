// A button that shows a colour and lets the user choose another.
#pragma once

#include <koUtil/Signal.h>

#include <QtGui/QColor>
#include <QtWidgets/QPushButton>

namespace Ko::GUI {

/// A click opens the colour dialog and then confirms, also when the dialog
/// was cancelled; handlers read the colour with getValue.
class ColorButton : public QPushButton {
public:
    /// Black at first; `alpha` lets the dialog offer the alpha channel.
    explicit ColorButton(QWidget* parent = nullptr, bool alpha = false);

    /// The colour, shown as a square of the font's height; not confirmed.
    void setColor(const QColor& color);
    void setValue(const QColor& color) { setColor(color); }
    const QColor& getColor() const { return color_; }
    void getValue(QColor& color) const { color = color_; }
    /// Shows no colour (no icon); the colour itself stays.
    void clear();

    /// The colour dialog, starting at the colour, titled with the button's
    /// text; a chosen colour is set, a cancel changes nothing. Returns the
    /// colour.
    QColor chooseColor();
    /// onConfirm, then sigConfirm.
    void confirm();

    void setAlpha(bool alpha) { alpha_ = alpha; }
    bool getAlpha() const { return alpha_; }
    void enableAlpha() { alpha_ = true; }
    void disableAlpha() { alpha_ = false; }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< clicked (after the dialog), or confirm

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    QColor color_ = Qt::black;
    bool alpha_;
};

} // namespace Ko::GUI
