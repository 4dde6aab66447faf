// A line edit that confirms finished edits through sigConfirm, has a
// minimum width in characters and reads and writes values through the
// formatting state of two streams.
#pragma once

#include <koUtil/Signal.h>

#include <QtWidgets/QLineEdit>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace Ko::GUI {

namespace detail {
struct LineEditStreams;
}

class LineEdit : public QLineEdit {
public:
    explicit LineEdit(QWidget* parent = nullptr);
    ~LineEdit() override;

    /// The text; always true.
    bool getValue(QString& text) const;
    /// The text in UTF-8; always true.
    bool getValue(std::string& text) const;
    /// Shows the text without confirming it (the modified flag is cleared, so
    /// a later focus loss does not confirm it either).
    void setValue(const QString& text);
    void setValue(const std::string& text);
    /// As setValue. Hides QLineEdit::setText.
    void setText(const QString& text) { setValue(text); }
    /// The empty text, not confirmed.
    void clear();
    /// onConfirm, sigConfirm, then the modified flag is cleared.
    void confirm();

    /// Values of any type that streams, in the formatting state of outStream
    /// and inStream (see setLineEditValue, getLineEditValue).
    template <class T>
    void setValue(const T& value);
    template <class T>
    bool getValue(T& value) const;

    /// Minimum width in characters ('x'); 0 or less goes back to QLineEdit's
    /// own size hint. Sets the minimum width to the new size hint.
    void setMinWidth(int characters);
    int getMinWidth() const { return minWidth_; }
    /// The width of minWidth characters 'x' plus the contents margins,
    /// through the style.
    QSize sizeHint() const override;

    /// Writes the value with a fresh stream in outStream's formatting state;
    /// clears the edit when the stream fails. The workings of
    /// setLineEditValue.
    void writeStreamed(const void* value, void (*write)(std::ostream&, const void*));
    /// Reads the text with a fresh stream in inStream's formatting state;
    /// false when the stream failed. The workings of getLineEditValue.
    bool readStreamed(void* value, void (*read)(std::istream&, void*)) const;

private:
    std::unique_ptr<detail::LineEditStreams> streams_;

public:
    /// The formatting state (precision, notation, locale: classic at first)
    /// with which values are written into the edit; its contents are unused.
    std::ostream& outStream;
    /// The formatting state with which the text is read as a value.
    std::istream& inStream;

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user finished an edit, or confirm

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// Return, Enter or the focus leaving: confirms when the user changed the
    /// text.
    void onEditingFinished();

    int minWidth_ = 17;
};

/// Reads the edit's text (UTF-8) as a T with operator>> in the formatting
/// state of its inStream. True with the value set unless the stream failed;
/// text behind the value is ignored ("12abc" reads 12). On false the value
/// is untouched.
template <class T>
bool getLineEditValue(const LineEdit& edit, T& value) {
    T read(value);
    if (!edit.readStreamed(&read, [](std::istream& in, void* v) { in >> *static_cast<T*>(v); })) return false;
    value = std::move(read);
    return true;
}

/// Writes the value with operator<< in the formatting state of the edit's
/// outStream and shows the text as setValue does; a stream that fails clears
/// the edit.
template <class T>
void setLineEditValue(LineEdit& edit, const T& value) {
    edit.writeStreamed(&value, [](std::ostream& out, const void* v) { out << *static_cast<const T*>(v); });
}

template <class T>
void LineEdit::setValue(const T& value) {
    setLineEditValue(*this, value);
}

template <class T>
bool LineEdit::getValue(T& value) const {
    return getLineEditValue(*this, value);
}

} // namespace Ko::GUI
