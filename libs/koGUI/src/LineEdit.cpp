// The line edit of the value editors.
#include "koGUI/LineEdit.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>

#include <locale>
#include <sstream>

namespace Ko::GUI {

namespace detail {
struct LineEditStreams {
    std::ostringstream out;
    std::istringstream in;
    LineEditStreams() {
        // Numbers in the classic notation, whatever the program's locale.
        out.imbue(std::locale::classic());
        in.imbue(std::locale::classic());
    }
};
} // namespace detail

// outStream and inStream refer into streams_, so streams_ has to be initialised, and thus
// declared, before them.
LineEdit::LineEdit(QWidget* parent)
    : QLineEdit(parent),
      streams_(std::make_unique<detail::LineEditStreams>()),
      outStream(streams_->out),
      inStream(streams_->in) {
    QObject::connect(this, &QLineEdit::editingFinished, this, [this] { onEditingFinished(); });
}

// Defined here because unique_ptr can delete LineEditStreams only where the type is complete.
LineEdit::~LineEdit() = default;

bool LineEdit::getValue(QString& text) const {
    text = QLineEdit::text();
    return true;
}

bool LineEdit::getValue(std::string& text) const {
    text = QLineEdit::text().toStdString();
    return true;
}

void LineEdit::setValue(const QString& text) {
    QLineEdit::setText(text);
    setModified(false);
}

void LineEdit::setValue(const std::string& text) { setValue(QString::fromStdString(text)); }

void LineEdit::clear() {
    QLineEdit::clear();
    setModified(false);
}

void LineEdit::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
    // Cleared last: if a handler throws, the text still counts as modified and the next
    // editingFinished confirms it again.
    setModified(false);
}

void LineEdit::onEditingFinished() {
    // Qt signals this on Return and again when the focus leaves; the flag keeps text that is
    // unchanged or already confirmed from being confirmed again.
    if (isModified()) confirm();
}

void LineEdit::setMinWidth(int characters) {
    if (characters == minWidth_) return;
    minWidth_ = characters;
    // sizeHint() reads minWidth_, so the new value has to be stored first.
    setMinimumWidth(sizeHint().width());
    updateGeometry();
}

QSize LineEdit::sizeHint() const {
    const QSize hint = QLineEdit::sizeHint();
    if (minWidth_ <= 0) return hint;
    ensurePolished();
    const QMargins margins = contentsMargins();
    // With an x of 7 pixels, minWidth_ 10 and margins of 1 left and right: 7 * 10 + 2 * 2 + 4 =
    // 78.
    const int width =
        fontMetrics().horizontalAdvance(QLatin1Char('x')) * minWidth_ + 2 * (margins.left() + margins.right()) + 4;
    QStyleOptionFrame option;
    initStyleOption(&option);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QSize strut = QApplication::globalStrut();
    QT_WARNING_POP
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, hint.height()).expandedTo(strut), this);
}

void LineEdit::writeStreamed(const void* value, void (*write)(std::ostream&, const void*)) {
    std::ostringstream out;
    // outStream only lends its format, such as precision and locale; the fresh stream keeps text
    // and errors of one call out of the next.
    out.copyfmt(outStream);
    write(out, value);
    if (out.fail())
        clear();
    else
        setValue(QString::fromStdString(out.str()));
}

bool LineEdit::readStreamed(void* value, void (*read)(std::istream&, void*)) const {
    std::istringstream in(QLineEdit::text().toStdString());
    in.copyfmt(inStream);
    read(in, value);
    // Reaching the end of the text is no failure by itself; a value that can't be read is.
    return !in.fail();
}

} // namespace Ko::GUI
