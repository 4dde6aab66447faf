// One attempt of a load or a save shown in a progress-and-log dialog: the
// attempt's log, errors over it, the count of its warnings and its progress,
// bound to the dialog while the attempt lives.
#pragma once

#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtilGUI/ProgressLogDialog.h>

namespace Ko::Tesu::detail {

/// Clears the dialog, switches it to progress mode, and raises it when it
/// shows, else shows it.
inline void openProgressDialog(Ko::GUI::ProgressLogDialog& dialog) {
    dialog.clear();
    dialog.setProgressMode(true, false);
    if (dialog.isVisible())
        dialog.raise();
    else
        dialog.show();
}

class DialogAttempt {
public:
    /// Opens the dialog (openProgressDialog) bound to the attempt.
    explicit DialogAttempt(Ko::GUI::ProgressLogDialog& dialog) : dialog_(dialog) {
        countConn_ = log.sigAdd.connect([this](const Ko::Log::SigAddData& data) {
            if (data.msg.level == Ko::LogLevelWarn) ++numWarnings;
        });
        dialog_.set(Ko::PtrT<Ko::Progress>(&progress), Ko::PtrT<Ko::Log>(&log));
        openProgressDialog(dialog_);
    }
    /// Unbinds the dialog.
    ~DialogAttempt() {
        dialog_.set(Ko::PtrT<Ko::Progress>(), Ko::PtrT<Ko::Log>());
        countConn_.disconnect();
    }
    DialogAttempt(const DialogAttempt&) = delete;
    DialogAttempt& operator=(const DialogAttempt&) = delete;

    /// Ends progress mode; after errors or warnings runs the dialog modally
    /// and returns its result, else returns 0.
    int conclude() {
        dialog_.setProgressMode(false, false);
        if (errors.getNum() == 0 && numWarnings == 0) return 0;
        // Qt makes a dialog modal only as exec shows it; the dialog is on
        // screen already since the attempt began.
        dialog_.hide();
        return dialog_.exec();
    }

private:
    Ko::GUI::ProgressLogDialog& dialog_;

public:
    Ko::Log log;
    Ko::ErrorManager errors{log};
    int numWarnings = 0; //!< messages of level Warn
    Ko::Progress progress;

private:
    Ko::Signal::Connection countConn_;
};

} // namespace Ko::Tesu::detail
