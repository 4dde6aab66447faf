// A read-only rich-text view of a log's messages.
#include "koUtilGUI/LogTextView.h"

#include "LogRow.h"

#include <koGUI/AppHelpers.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

#include <iostream>

namespace Ko::GUI {

LogTextView::LogTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Comes after setReadOnly(), which sets these flags itself and would drop the keyboard
    // selection.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

LogTextView::~LogTextView() {
    connLogAdd_.disconnect();
    connLogClear_.disconnect();
}

// The old connections are cut first, so binding the same log again does not add each message
// twice, and a null log can simply return.
void LogTextView::set(const Ko::PtrT<Ko::Log>& log) {
    connLogAdd_.disconnect();
    connLogClear_.disconnect();
    log_ = log;
    const Ko::RefT<Ko::Log> held(log_);
    if (!held) return;
    connLogAdd_ = held->sigAdd.connect(*this, &LogTextView::onPtrLogSigAdd);
    connLogClear_ = held->sigClear.connect(*this, &LogTextView::onPtrLogSigClear);
}

// The counter and the messages change before the document, so a handler that runs during its reset
// already sees the new state.
void LogTextView::clear() {
    ++clears_;
    logMsgs_.clear();
    QTextEdit::clear();
}

// Every row ends in a block break, so block numbers equal row indexes: three rows make blocks 0 to
// 3, and 3 is the empty one.
std::size_t LogTextView::getSelIndex() const { return std::size_t(textCursor().blockNumber()); }

void LogTextView::selectIndex(std::size_t index) {
    QTextCursor cursor = textCursor();
    if (index < logMsgs_.size()) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, int(index));
        // The cursor ends before the row's block break, so even with the last row selected it is
        // not at the document's end and new messages do not scroll the view.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LogTextView::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// A left click skips the base handler, whose word selection would replace the row selection.
// Exceptions stop here because Qt does not support throwing out of event handlers.
void LogTextView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QTextEdit::mouseDoubleClickEvent(e);
        return;
    }
    QTextCursor cursor = cursorForPosition(e->pos());
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    e->accept();
    try {
        sigConfirm.emit(Ko::SigVoidData());
    } catch (...) {
        std::cerr << "DEBUG: LogTextView::mouseDoubleClickEvent():\n  Unhandled exception!\n";
    }
}

void LogTextView::onPtrLogSigAdd(const Ko::Log::SigAddData& add) {
    // The copy comes first: handlers of the cursor moves that the insertion
    // causes count the new message already.
    logMsgs_.push_back(add.msg.clone());
    // A cursor of its own leaves the user's selection alone.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    detail::insertLogRow(end, getAppIconDir(), add.msg.level, add.msg.text);
    // Follows new rows only while the user's cursor is at the end, where the insertion carries it
    // along.
    if (textCursor().atEnd()) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogTextView::onPtrLogSigClear(const Ko::SigVoidData&) { clear(); }

} // namespace Ko::GUI
