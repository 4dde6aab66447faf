// A plain-text editor for scripts and comments with line numbers, and the
// composite editor with row and column fields beneath it.
#pragma once

#include <koGUI/LineEdit.h>

#include <koUtil/Signal.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include <string>

namespace Ko::GUI {

/// Texts of the position fields.
extern const char* const _CodeEditRow; //!< "[Ko::GUI::CodeEditRow]Row:"
extern const char* const _CodeEditCol; //!< "[Ko::GUI::CodeEditCol]Col.:"

/// A monospace QPlainTextEdit with a bar of line numbers at its left edge.
/// Every change of the text by the user (typing, pasting, undo) calls
/// onConfirm and emits sigConfirm; the program's clear and setValue do not.
/// Lines count from 1, columns (the position in the line) from 0.
class CodeTextEdit : public QPlainTextEdit {
public:
    explicit CodeTextEdit(QWidget* parent = nullptr);
    ~CodeTextEdit() override;

    /// Preferred height in text lines; -1 (none) at first. Also the minimum
    /// height.
    int getHeightChars() const { return heightChars_; }
    void setHeightChars(int lines);

    /// The text; returns whether the editor holds a value (not cleared).
    bool getValue(QString& text) const;
    bool getValue(std::string& text) const;
    /// Shows the text (UTF-8) as a value. A text equal to the shown one keeps
    /// the document, its undo history and the cursor. Not confirmed.
    void setValue(const std::string& text);
    /// Shows no value: the text is emptied. Not confirmed. Hides
    /// QPlainTextEdit::clear.
    void clear();
    /// onConfirm, then sigConfirm; the editor then holds a value.
    void confirm();

    /// The cursor's line, 0 when it has none; its position in the line.
    unsigned getRow() const;
    unsigned getCol() const;
    /// Puts the cursor on the line (0 counts as 1, past the end the last
    /// line), at its column or the line's end, scrolls to it and takes the
    /// focus.
    void setRow(unsigned row);
    /// The same within the cursor's line.
    void setCol(unsigned col);

    /// Width of the line-number bar: the digits of the line count in '9'
    /// widths, plus 3 pixels.
    int getLBarWidth() const;

    QSize sizeHint() const override;

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< the user changed the text, or confirm

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// The line-number bar.
    class LBar : public QWidget {
    public:
        explicit LBar(CodeTextEdit* edit) : QWidget(edit), edit_(edit) {}
        QSize sizeHint() const override { return QSize(edit_->getLBarWidth(), 0); }

    protected:
        void paintEvent(QPaintEvent* event) override { edit_->paintLBar(event); }

    private:
        CodeTextEdit* edit_;
    };

    void paintLBar(QPaintEvent* event);
    void onBlockCountChanged(int count);
    void onUpdateRequest(const QRect& rect, int dy);
    void onTextChanged();
    /// Moves the cursor to `col` of the block (its end when past it).
    void placeCursor(int blockNumber, unsigned col);

    int heightChars_ = -1;
    bool valid_ = true;
    bool lockConfirm_ = false; //!< set while the program changes the text
    LBar lbar_;
    mutable int lbarDigits_ = 0;
    mutable int lbarWidth_ = -1; //!< -1 while it must be computed
};

/// A CodeTextEdit with the cursor's row and column in two small fields
/// beneath it; typing a number there moves the cursor. Every edit of the
/// text confirms the CodeEdit too.
class CodeEdit : public QWidget {
public:
    explicit CodeEdit(QWidget* parent = nullptr);
    ~CodeEdit() override;

    /// Of the text only: the two fields stay editable.
    bool isReadOnly() const { return guiCodeTextEdit.isReadOnly(); }
    void setReadOnly(bool readOnly) { guiCodeTextEdit.setReadOnly(readOnly); }
    int getHeightChars() const { return guiCodeTextEdit.getHeightChars(); }
    void setHeightChars(int lines) { guiCodeTextEdit.setHeightChars(lines); }

    /// As CodeTextEdit's.
    void clear() { guiCodeTextEdit.clear(); }
    bool getValue(std::string& text) const { return guiCodeTextEdit.getValue(text); }
    void setValue(const std::string& text) { guiCodeTextEdit.setValue(text); }

    /// Moves the cursor to the row, then to the column, and shows the
    /// position in the fields.
    void jumpTo(unsigned row, unsigned col);
    /// onConfirm, then sigConfirm.
    void confirm();

    CodeTextEdit guiCodeTextEdit; //!< the text
    LineEdit editRow;             //!< the cursor's line
    LineEdit editCol;             //!< the cursor's column

    Ko::SignalT<Ko::SigVoidData> sigConfirm;   //!< the text was confirmed
    Ko::SignalT<Ko::SigVoidData> sigCursorPos; //!< the position shown in the fields changed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void onGUICodeTextEditSigConfirm(const Ko::SigVoidData&) { confirm(); }
    void onGUICodeTextEditSigCursorPositionChanged() { showCursorPos(); }
    void onEditRowSigConfirm(const Ko::SigVoidData&);
    void onEditColSigConfirm(const Ko::SigVoidData&);
    /// Shows the cursor's position in the fields and emits sigCursorPos.
    void showCursorPos();

    QVBoxLayout layoutV_;
    QHBoxLayout layoutH_;
    QLabel labelRow_;
    QLabel labelCol_;
    QMetaObject::Connection cursorConnection_;
};

} // namespace Ko::GUI
