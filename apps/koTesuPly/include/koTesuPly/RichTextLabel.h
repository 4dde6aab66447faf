// A label whose rich text is laid out as soon as the room, font or style it
// is laid out for changes, not at its next paint.
#pragma once

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

namespace Ko::Tesu {

/// QLabel lays rich text out when it paints, and that layout asks for one
/// more paint from within the first. In a window with a GL view every paint
/// of a widget composes the whole window anew; laid out beforehand, the
/// label paints once and shows the same.
class RichTextLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~RichTextLabel() override = default;

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        switch (event->type()) {
            case QEvent::ContentsRectChange:
            case QEvent::FontChange:
            case QEvent::ApplicationFontChange:
            case QEvent::StyleChange: layOutText(); break;
            default: break;
        }
    }
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        layOutText();
    }

private:
    /// Measuring the text lays it out at the label's width first.
    void layOutText() { (void)heightForWidth(width()); }
};

} // namespace Ko::Tesu
