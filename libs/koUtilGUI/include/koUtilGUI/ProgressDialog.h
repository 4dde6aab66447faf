// A dialog that shows a progress above an Abort button. Abort hides the
// dialog and makes the running operation's next progress report throw
// Ko::Abort.
#pragma once

#include <koUtilGUI/ProgressView.h>

#include <koGUI/Dialog.h>

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace Ko::GUI {

extern const char* const _ProgressDialogTitle;      //!< "Progress"
extern const char* const _ProgressLogDialogTitle;   //!< "Progress & Log"
extern const char* const _ProgressDialog_1_Percent; //!< "%1 %%"

/// The operation runs on the GUI thread; the progress view runs the event
/// loop inside its reports, where a press on Abort is handled. The dialog's
/// own update handler, connected after the view's, then throws one
/// Ko::Abort per press. Sets no title and no modality.
class ProgressDialog : public Dialog {
public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

    const Ko::PtrT<Ko::Progress>& get() const { return progressView_.get(); }
    /// Binds a progress (null unbinds) and drops a pending abort.
    void set(const Ko::PtrT<Ko::Progress>& progress);
    /// Drops a pending abort.
    void reset() { aborted_ = false; }
    void addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role);
    QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
    QPushButton* addButton(QDialogButtonBox::StandardButton button);
    void removeButton(QAbstractButton* button);

protected:
    QVBoxLayout& getLayout() { return layout_; }
    QDialogButtonBox& getButtonBox() { return buttonBox_; }
    QPushButton* getAbortButton() const { return btnAbort_; }
    ProgressView& getProgressView() { return progressView_; }

private:
    void onQBtnAbortSigClicked();
    void onPtrProgressSigUpdate(const Ko::Progress::SigUpdateData&);

    bool aborted_ = false; //!< pressed and not delivered yet
    QVBoxLayout layout_;
    ProgressView progressView_;
    QDialogButtonBox buttonBox_;
    QPushButton* btnAbort_ = nullptr; //!< owned by the button box
    Ko::Signal::Connection connProgressUpdate_;
};

} // namespace Ko::GUI
