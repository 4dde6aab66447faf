// The progress dialog with a log view between the progress and the buttons,
// in progress mode while an operation runs and in log mode afterwards.
#pragma once

#include <koUtilGUI/LogView.h>
#include <koUtilGUI/ProgressDialog.h>

namespace Ko::GUI {

/// Progress mode shows the progress view and the Abort button only; log
/// mode hides them and shows the caller's buttons. The log view is shown in
/// both.
class ProgressLogDialog : public ProgressDialog {
public:
    explicit ProgressLogDialog(QWidget* parent = nullptr);
    ~ProgressLogDialog() override;

    using ProgressDialog::set;
    void set(const Ko::PtrT<Ko::Progress>& progress, const Ko::PtrT<Ko::Log>& log);
    /// Progress mode when `progressMode`; `showAbort` shows the Abort button
    /// in either mode. Buttons added later keep their visibility until the
    /// next call.
    void setProgressMode(bool progressMode, bool showAbort);
    bool getProgressMode() const { return progressMode_; }
    const Ko::PtrT<Ko::Progress>& getProgress() const { return get(); }
    const Ko::PtrT<Ko::Log>& getLog() const { return logView_.get(); }
    LogView& getLogView() { return logView_; }
    const LogView& getLogView() const { return logView_; }
    const std::vector<Ko::RefT<Ko::LogMsg>>& getLogMsgs() const { return logView_.getLogMsgs(); }
    std::size_t getLogSelIndex() const { return logView_.getSelIndex(); }
    /// Empties the log view; progress and mode stay.
    void clear() { logView_.clear(); }
    /// onLogConfirm, then sigLogConfirm.
    void confirmLog();

    Ko::SignalT<Ko::SigVoidData> sigLogSel;     //!< the log's cursor moved
    Ko::SignalT<Ko::SigVoidData> sigLogConfirm; //!< a log row was confirmed

protected:
    virtual void onLogSel() {}
    virtual void onLogConfirm() {}

private:
    void onGUILogViewSigSel(const Ko::SigVoidData&);
    void onGUILogViewSigConfirm(const Ko::SigVoidData&);

    bool progressMode_ = true;
    LogView logView_;
};

} // namespace Ko::GUI
