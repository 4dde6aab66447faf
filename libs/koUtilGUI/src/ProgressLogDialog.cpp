// The progress dialog with a log view, in progress mode or log mode.
#include "koUtilGUI/ProgressLogDialog.h"

namespace Ko::GUI {

ProgressLogDialog::ProgressLogDialog(QWidget* parent) : ProgressDialog(parent) {
    getLayout().insertWidget(1, &logView_, 1);
    setProgressMode(progressMode_, false);
    // Live as long as the dialog: the handles need not be kept.
    logView_.sigSel.connect(*this, &ProgressLogDialog::onGUILogViewSigSel);
    logView_.sigConfirm.connect(*this, &ProgressLogDialog::onGUILogViewSigConfirm);
}

ProgressLogDialog::~ProgressLogDialog() {
    getLayout().removeWidget(&logView_);
    logView_.setParent(nullptr);
}

void ProgressLogDialog::set(const Ko::PtrT<Ko::Progress>& progress, const Ko::PtrT<Ko::Log>& log) {
    ProgressDialog::set(progress);
    logView_.set(log);
}

void ProgressLogDialog::setProgressMode(bool progressMode, bool showAbort) {
    progressMode_ = progressMode;
    getProgressView().setVisible(progressMode);
    QPushButton* abort = getAbortButton();
    for (QAbstractButton* button : getButtonBox().buttons()) button->setVisible((button == abort) == progressMode);
    if (showAbort) abort->setVisible(true);
}

void ProgressLogDialog::confirmLog() {
    onLogConfirm();
    sigLogConfirm.emit(Ko::SigVoidData());
}

void ProgressLogDialog::onGUILogViewSigSel(const Ko::SigVoidData&) {
    onLogSel();
    sigLogSel.emit(Ko::SigVoidData());
}

void ProgressLogDialog::onGUILogViewSigConfirm(const Ko::SigVoidData&) { confirmLog(); }

} // namespace Ko::GUI
