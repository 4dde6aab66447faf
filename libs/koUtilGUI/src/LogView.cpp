// A log text view under a tool bar that steps through the errors and
// warnings and exports them to a text file.
#include "koUtilGUI/LogView.h"

#include <koGUI/AppHelpers.h>
#include <koGUI/MsgBox.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <QtGui/QIcon>
#include <QtWidgets/QFileDialog>

#include <algorithm>
#include <string>

namespace Ko::GUI {

// Drives the tool bar from the text cursor. A cursor move runs updateCmds(), which asks findPrev()
// and findNext() whether the row lists hold a target on either side and enables the commands to
// match; then sigSel goes out. A triggered command repeats its search and moves the cursor to the
// row found, which leads back to updateCmds(). Both searches first call updateIndex(), so
// errorRows_ and warnRows_ catch up with the text view's messages on demand.
const char* const _LogViewCmdPrevError = "[Ko::GUI::LogViewCmdPrevError]Previous Error";
const char* const _LogViewCmdPrevErrorTooltip = "[Ko::GUI::LogViewCmdPrevErrorTooltip]Select previous error.";
const char* const _LogViewCmdNextError = "[Ko::GUI::LogViewCmdNextError]Next Error";
const char* const _LogViewCmdNextErrorTooltip = "[Ko::GUI::LogViewCmdNextErrorTooltip]Select next error.";
const char* const _LogViewCmdPrevWarn = "[Ko::GUI::LogViewCmdPrevWarn]Previous Warning";
const char* const _LogViewCmdPrevWarnTooltip = "[Ko::GUI::LogViewCmdPrevWarnTooltip]Select previous warning or error.";
const char* const _LogViewCmdNextWarn = "[Ko::GUI::LogViewCmdNextWarn]Next Warning";
const char* const _LogViewCmdNextWarnTooltip = "[Ko::GUI::LogViewCmdNextWarnTooltip]Select next warning or error.";
const char* const _LogViewCmdExportErrAndWarn = "[Ko::GUI::LogViewCmdExportErrAndWarn]Export errors and warnings.";
const char* const _LogViewCmdExportErrAndWarnTooltip =
    "[Ko::GUI::LogViewCmdExportErrAndWarnTooltip]Export errors and warnings.";
const char* const _LogViewFileDlgSaveTitle = "[Ko::GUI::LogViewFileDlgSaveTitle]Save Errors and Warnings";
const char* const _LogViewFileDlgSaveFilter = "[Ko::GUI::LogViewFileDlgSaveFilter]Text Files (*.txt);;All Files (*)";
const char* const _LogViewExportErrAndWarn_1_MsgSuccess =
    "[Ko::GUI::LogViewExportErrAndWarn_1_MsgSuccess]Errors and warnings were successfully exported to '%1'";
const char* const _LogViewCmdClear = "[Ko::GUI::LogViewCmdClear]Clear";
const char* const _LogViewCmdClearTooltip = "[Ko::GUI::LogViewCmdClearTooltip]Clear log view.";
const char* const _LogTextViewLevelFatal = "[Ko::GUI::LogTextViewLevelFatal] FATAL: ";
const char* const _LogTextViewLevelError = "[Ko::GUI::LogTextViewLevelError] ERROR: ";
const char* const _LogTextViewLevelWarn = "[Ko::GUI::LogTextViewLevelWarn] WARN: ";
const char* const _LogTextViewLevelInfo = "[Ko::GUI::LogTextViewLevelInfo] INFO: ";
const char* const _LogListViewLevelFatal = "[Ko::GUI::LogListViewLevelFatal]FATAL:";
const char* const _LogListViewLevelError = "[Ko::GUI::LogListViewLevelError]ERROR:";
const char* const _LogListViewLevelWarn = "[Ko::GUI::LogListViewLevelWarn]WARN:";
const char* const _LogListViewLevelInfo = "[Ko::GUI::LogListViewLevelInfo]INFO:";
const char* const _EnvMapListViewName = "[Ko::GUI::EnvMapListViewName]Name";
const char* const _EnvMapListViewValue = "[Ko::GUI::EnvMapListViewValue]Value";
const char* const _EnvMapViewCmdNew = "[Ko::GUI::EnvMapViewCmdNew]New";
const char* const _EnvMapViewCmdNewTooltip =
    "[Ko::GUI::EnvMapViewCmdNewTooltip]Creates a new environment variable entry.";
const char* const _EnvMapViewCmdEdit = "[Ko::GUI::EnvMapViewCmdEdit]Edit";
const char* const _EnvMapViewCmdEditTooltip =
    "[Ko::GUI::EnvMapViewCmdEditTooltip]Activates input to edit the value of selected environment variable.";
const char* const _EnvMapViewCmdReset = "[Ko::GUI::EnvMapViewCmdReset]Reset";
const char* const _EnvMapViewCmdResetTooltip =
    "[Ko::GUI::EnvMapViewCmdResetTooltip]Resets value of environment variable to original.";
const char* const _EnvMapViewCmdUnset = "[Ko::GUI::EnvMapViewCmdUnset]Unset";
const char* const _EnvMapViewCmdUnsetTooltip =
    "[Ko::GUI::EnvMapViewCmdUnsetTooltip]Unsets (disables) environment variable.";

namespace {

// The constants carry a key in brackets before the default wording. The lookup leaves the key out,
// so a command reads "Next Warning", and its result is taken as UTF-8.
QString locText(const char* text) { return QString::fromUtf8(Ko::getLocText(text)); }

// Fatal counts as an error, so the error commands stop at fatal rows too.
bool isErrorLevel(Ko::LogLevel level) { return level == Ko::LogLevelFatal || level == Ko::LogLevelError; }

// Takes in the error levels, so the warning commands and the export cover Warn, Error and Fatal
// alike.
bool isWarnLevel(Ko::LogLevel level) { return isErrorLevel(level) || level == Ko::LogLevelWarn; }

} // namespace

LogView::LogView(QWidget* parent)
    : QWidget(parent),
      cmdPrevError_(loadAppIcon("go-prev-error.svg"), locText(_LogViewCmdPrevError)),
      cmdNextError_(loadAppIcon("go-next-error.svg"), locText(_LogViewCmdNextError)),
      cmdPrevWarn_(loadAppIcon("go-prev-warning.svg"), locText(_LogViewCmdPrevWarn)),
      // The shipped icon set names this one with a capital W.
      cmdNextWarn_(loadAppIcon("go-next-Warning.svg"), locText(_LogViewCmdNextWarn)),
      cmdExportErrAndWarn_(loadAppIcon("export-errors-warnings.svg"), locText(_LogViewCmdExportErrAndWarn)) {
    setLayout(&layout_);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&toolBar_, 0);
    const std::pair<QAction*, const char*> cmds[] = {
        {&cmdPrevError_, _LogViewCmdPrevErrorTooltip},
        {&cmdNextError_, _LogViewCmdNextErrorTooltip},
        {&cmdPrevWarn_, _LogViewCmdPrevWarnTooltip},
        {&cmdNextWarn_, _LogViewCmdNextWarnTooltip},
        {&cmdExportErrAndWarn_, _LogViewCmdExportErrAndWarnTooltip},
    };
    for (const auto& [cmd, tooltip] : cmds) {
        // The separator is an action of the tool bar as well, which puts the export at action
        // index 5 instead of 4.
        if (cmd == &cmdExportErrAndWarn_) toolBar_.addSeparator();
        toolBar_.addAction(cmd);
        cmd->setToolTip(locText(tooltip));
    }
    // Stretch 1 against the tool bar's 0 gives all spare height to the text.
    layout_.addWidget(&logTextView_, 1);
    QObject::connect(&cmdPrevError_, &QAction::triggered, this, [this] { selectPrev(errorRows_); });
    QObject::connect(&cmdNextError_, &QAction::triggered, this, [this] { selectNext(errorRows_); });
    QObject::connect(&cmdPrevWarn_, &QAction::triggered, this, [this] { selectPrev(warnRows_); });
    QObject::connect(&cmdNextWarn_, &QAction::triggered, this, [this] { selectNext(warnRows_); });
    QObject::connect(&cmdExportErrAndWarn_, &QAction::triggered, this,
                     [this] { onQCmdExportErrAndWarnSigTriggered(); });
    QObject::connect(&logTextView_, &QTextEdit::cursorPositionChanged, this,
                     [this] { onGUILogTextViewSigCursorPositionChanged(); });
    // No cursor move has arrived yet, so the commands get their first state here; without messages
    // all five are disabled.
    updateCmds();
    // Lives as long as the view: the handle need not be kept.
    logTextView_.sigConfirm.connect(*this, &LogView::onGUILogTextViewSigConfirm);
}

// The layout, tool bar and text view are members and Qt children of this widget at once. Members
// are destroyed before the QWidget base, and each leaves its parent as it goes, so the base does
// not delete them a second time.
LogView::~LogView() = default;

// onConfirm() runs before the slots of sigConfirm; an exception from it keeps the signal from
// going out.
void LogView::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// Looks at just the messages added since the last call, so the four searches in one updateCmds()
// cost a single pass over the new rows.
void LogView::updateIndex() {
    const auto& msgs = logTextView_.getLogMsgs();
    // The size alone does not reveal a clear followed by a refill: with 3 rows indexed, then a
    // clear and 5 new messages, 3 > 5 is false and the old rows would stay listed. The change in
    // clears_ catches that case.
    if (indexedClears_ != logTextView_.clears_ || indexed_ > msgs.size()) {
        errorRows_.clear();
        warnRows_.clear();
        indexed_ = 0;
        indexedClears_ = logTextView_.clears_;
    }
    for (; indexed_ < msgs.size(); ++indexed_) {
        const Ko::LogLevel level = msgs[indexed_]->level;
        // An error row enters both lists. As indexed_ only grows between resets, both stay sorted
        // and free of duplicates, which the binary searches rely on.
        if (isErrorLevel(level)) errorRows_.push_back(indexed_);
        if (isWarnLevel(level)) warnRows_.push_back(indexed_);
    }
}

// The rows argument must be errorRows_ or warnRows_ itself and not a copy, because updateIndex()
// changes the list behind the reference before it is searched. When nothing is found, row keeps
// its value.
bool LogView::findPrev(const std::vector<std::size_t>& rows, std::size_t& row) {
    updateIndex();
    // Finds the first row at or after the selection, so the one before it lies strictly above.
    // With rows 2 and 8, selection 5 and selection 8 both reach 8 and step back to 2; selection 2
    // reaches begin() and has no target.
    const auto it = std::lower_bound(rows.begin(), rows.end(), getSelIndex());
    if (it == rows.begin()) return false;
    row = *(it - 1);
    return true;
}

bool LogView::findNext(const std::vector<std::size_t>& rows, std::size_t& row) {
    updateIndex();
    // Here upper_bound skips the selected row itself: with rows 2 and 8, selection 2 leads to 8,
    // while selection 8 gives end() and so no target.
    const auto it = std::upper_bound(rows.begin(), rows.end(), getSelIndex());
    if (it == rows.end()) return false;
    row = *it;
    return true;
}

void LogView::selectPrev(const std::vector<std::size_t>& rows) {
    std::size_t row = 0;
    // Without a target the cursor stays put: the search does not wrap around, and the initial 0 is
    // never selected by mistake.
    if (findPrev(rows, row)) logTextView_.selectIndex(row);
}

void LogView::selectNext(const std::vector<std::size_t>& rows) {
    std::size_t row = 0;
    if (findNext(rows, row)) logTextView_.selectIndex(row);
}

void LogView::updateCmds() {
    // Receives the targets because the searches need somewhere to put them; only their true or
    // false results count here.
    std::size_t row = 0;
    const bool prevError = findPrev(errorRows_, row);
    const bool nextError = findNext(errorRows_, row);
    const bool prevWarn = findPrev(warnRows_, row);
    const bool nextWarn = findNext(warnRows_, row);
    cmdPrevError_.setEnabled(prevError);
    cmdNextError_.setEnabled(nextError);
    cmdPrevWarn_.setEnabled(prevWarn);
    cmdNextWarn_.setEnabled(nextWarn);
    cmdExportErrAndWarn_.setEnabled(prevError || nextError || prevWarn || nextWarn);
}

void LogView::onQCmdExportErrAndWarnSigTriggered() {
    const QString name =
        QFileDialog::getSaveFileName(this, locText(_LogViewFileDlgSaveTitle), QString::fromStdString(Ko::getHomeDir()),
                                     locText(_LogViewFileDlgSaveFilter));
    // An empty name means that the dialog was cancelled, so nothing is written and no message
    // appears.
    if (name.isEmpty()) return;
    const std::string fileName = name.toStdString();
    std::string text;
    // Goes through the messages themselves and not warnRows_, so the export does not depend on how
    // far the index has come.
    for (const Ko::RefT<Ko::LogMsg>& msg : logTextView_.getLogMsgs()) {
        if (!isWarnLevel(msg->level)) continue;
        text += Ko::compose(Ko::getLocText(Ko::_LogLogLevel_1_Text_2), Ko::getLocText(msg->level), msg->text);
        // A blank line ends each entry, the last one included, which keeps messages of several
        // lines apart.
        text += "\n\n";
    }
    // Written whole or not at all: an export over an existing file never
    // leaves it half written, and a failure is said as such.
    if (!Ko::writeFileAtomic(Ko::getLocFilePath(fileName), text)) {
        // Built directly after the failed write, since it takes the reason from errno, which a
        // later call could overwrite.
        const Ko::ErrorSaveFile error(fileName, Ko::CheckErrNo);
        MsgBox::critical(this, QString(), QString::fromStdString(error.text), QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    MsgBox::information(
        this, QString(),
        QString::fromStdString(Ko::compose(Ko::getLocText(_LogViewExportErrAndWarn_1_MsgSuccess), fileName)),
        QMessageBox::Ok, QMessageBox::NoButton);
}

void LogView::onGUILogTextViewSigConfirm(const Ko::SigVoidData&) { confirm(); }

void LogView::onGUILogTextViewSigCursorPositionChanged() {
    // The commands are updated before sigSel, so its slots find them matching the new selection.
    updateCmds();
    sigSel.emit(Ko::SigVoidData());
}

} // namespace Ko::GUI
