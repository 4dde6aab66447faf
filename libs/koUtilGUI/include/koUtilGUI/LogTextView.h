// A read-only rich-text view of a log's messages, one row per message: the
// level's icon, a blank and the text.
#pragma once

#include <koUtil/Log.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QTextEdit>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::GUI {

/// A log keeps no messages, so the view keeps a copy of every message it
/// shows: row i (text block i) shows getLogMsgs()[i], and the document ends
/// in one empty block after the last row. Messages logged before set() are
/// never shown. GUI thread only; the bound log is written on it too.
class LogTextView : public QTextEdit {
public:
    explicit LogTextView(QWidget* parent = nullptr);
    ~LogTextView() override;

    const Ko::PtrT<Ko::Log>& get() const { return log_; }
    /// Binds a log (null unbinds); rows shown so far stay and the log's
    /// messages are appended below them.
    void set(const Ko::PtrT<Ko::Log>& log);
    const std::vector<Ko::RefT<Ko::LogMsg>>& getLogMsgs() const { return logMsgs_; }
    /// Drops every row and kept message; the binding stays.
    void clear();
    /// The row of the text cursor; the number of rows when the cursor stands
    /// in the trailing empty block.
    std::size_t getSelIndex() const;
    /// Selects the whole row, or for a number past the rows moves the
    /// cursor to the end without selection; then scrolls to the cursor.
    void selectIndex(std::size_t index);
    /// onConfirm, then sigConfirm.
    void confirm();

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a row was double-clicked, or confirm

protected:
    /// Called by confirm() before sigConfirm is emitted.
    virtual void onConfirm() {}
    /// A left double click selects the row and emits sigConfirm (without
    /// onConfirm); a slot's exception is printed and goes no further.
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    friend class LogView; // reads clears_

    void onPtrLogSigAdd(const Ko::Log::SigAddData& add);
    void onPtrLogSigClear(const Ko::SigVoidData&);

    Ko::PtrT<Ko::Log> log_;
    std::vector<Ko::RefT<Ko::LogMsg>> logMsgs_; //!< element i is the message of row i
    Ko::Signal::Connection connLogAdd_;
    Ko::Signal::Connection connLogClear_;
    std::uint64_t clears_ = 0; //!< times the rows were dropped, for the log view's indexes
};

} // namespace Ko::GUI
