// A dialog that shows a progress above an Abort button.
#include "koUtilGUI/ProgressDialog.h"

#include <koUtil/Error.h>

namespace Ko::GUI {

// Turns a press on Abort into an exception for the running operation. The click handler only sets
// aborted_ and rejects the dialog; the next update of the bound progress reaches
// onPtrProgressSigUpdate(), which throws Ko::Abort. The embedded view draws the same progress and
// is bound in the same set() call.
const char* const _ProgressDialogTitle = "[Ko::GUI::ProgressDialogTitle]Progress";
const char* const _ProgressLogDialogTitle = "[Ko::GUI::ProgressLogDialogTitle]Progress & Log";
const char* const _ProgressDialog_1_Percent = "[Ko::GUI::ProgressDialog_1_Percent]%1 %%";

ProgressDialog::ProgressDialog(QWidget* parent)
    : Dialog(parent), progressView_(nullptr, Ko::Time(Ko::Time::InitMS, 100)) {
    setLayout(&layout_);
    layout_.addWidget(&progressView_, 0);
    layout_.addWidget(&buttonBox_, 0);
    btnAbort_ = buttonBox_.addButton(QDialogButtonBox::Abort);
    QObject::connect(btnAbort_, &QAbstractButton::clicked, this, [this] { onQBtnAbortSigClicked(); });
}

ProgressDialog::~ProgressDialog() {
    // The member widgets are taken out of the layout and unparented by hand, so they are no longer
    // Qt children of the dialog when the members are destroyed.
    layout_.removeWidget(&progressView_);
    progressView_.setParent(nullptr);
    layout_.removeWidget(&buttonBox_);
    buttonBox_.setParent(nullptr);
    connProgressUpdate_.disconnect();
}

void ProgressDialog::set(const Ko::PtrT<Ko::Progress>& progress) {
    connProgressUpdate_.disconnect();
    // The view connects first: its redraw runs the event loop, in which a
    // press on Abort is handled, before this dialog's handler delivers it.
    progressView_.set(progress);
    // A press meant for the previous progress must not abort the new one.
    aborted_ = false;
    if (Ko::Progress* p = progress.get())
        connProgressUpdate_ = p->sigUpdate.connect(*this, &ProgressDialog::onPtrProgressSigUpdate);
}

void ProgressDialog::addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role) {
    buttonBox_.addButton(button, role);
}

QPushButton* ProgressDialog::addButton(const QString& text, QDialogButtonBox::ButtonRole role) {
    return buttonBox_.addButton(text, role);
}

QPushButton* ProgressDialog::addButton(QDialogButtonBox::StandardButton button) { return buttonBox_.addButton(button); }

void ProgressDialog::removeButton(QAbstractButton* button) { buttonBox_.removeButton(button); }

void ProgressDialog::onQBtnAbortSigClicked() {
    // The operation runs on after reject() until its next update, so the press has to be
    // remembered.
    aborted_ = true;
    reject();
}

void ProgressDialog::onPtrProgressSigUpdate(const Ko::Progress::SigUpdateData&) {
    if (!aborted_) return;
    aborted_ = false; // one press, one abort
    throw Ko::Abort();
}

} // namespace Ko::GUI
