// A log text view under a tool bar that steps through the errors and
// warnings and exports them to a text file.
#pragma once

#include <koUtilGUI/LogTextView.h>

#include <QtWidgets/QAction>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::GUI {

extern const char* const _LogViewCmdPrevError;               //!< "Previous Error"
extern const char* const _LogViewCmdPrevErrorTooltip;        //!< "Select previous error."
extern const char* const _LogViewCmdNextError;               //!< "Next Error"
extern const char* const _LogViewCmdNextErrorTooltip;        //!< "Select next error."
extern const char* const _LogViewCmdPrevWarn;                //!< "Previous Warning"
extern const char* const _LogViewCmdPrevWarnTooltip;         //!< "Select previous warning or error."
extern const char* const _LogViewCmdNextWarn;                //!< "Next Warning"
extern const char* const _LogViewCmdNextWarnTooltip;         //!< "Select next warning or error."
extern const char* const _LogViewCmdExportErrAndWarn;        //!< "Export errors and warnings."
extern const char* const _LogViewCmdExportErrAndWarnTooltip; //!< "Export errors and warnings."
extern const char* const _LogViewFileDlgSaveTitle;           //!< "Save Errors and Warnings"
extern const char* const _LogViewFileDlgSaveFilter;          //!< "Text Files (*.txt);;All Files (*)"
extern const char* const
    _LogViewExportErrAndWarn_1_MsgSuccess; //!< "Errors and warnings were successfully exported to '%1'"
/// Texts of the library's catalogue that no widget shows.
extern const char* const _LogViewCmdClear;         //!< "Clear"
extern const char* const _LogViewCmdClearTooltip;  //!< "Clear log view."
extern const char* const _LogTextViewLevelFatal;   //!< " FATAL: "
extern const char* const _LogTextViewLevelError;   //!< " ERROR: "
extern const char* const _LogTextViewLevelWarn;    //!< " WARN: "
extern const char* const _LogTextViewLevelInfo;    //!< " INFO: "
extern const char* const _LogListViewLevelFatal;   //!< "FATAL:"
extern const char* const _LogListViewLevelError;   //!< "ERROR:"
extern const char* const _LogListViewLevelWarn;    //!< "WARN:"
extern const char* const _LogListViewLevelInfo;    //!< "INFO:"
extern const char* const _EnvMapListViewName;      //!< "Name"
extern const char* const _EnvMapListViewValue;     //!< "Value"
extern const char* const _EnvMapViewCmdNew;        //!< "New"
extern const char* const _EnvMapViewCmdNewTooltip; //!< "Creates a new environment variable entry."
extern const char* const _EnvMapViewCmdEdit;       //!< "Edit"
extern const char* const
    _EnvMapViewCmdEditTooltip;                //!< "Activates input to edit the value of selected environment variable."
extern const char* const _EnvMapViewCmdReset; //!< "Reset"
extern const char* const _EnvMapViewCmdResetTooltip; //!< "Resets value of environment variable to original."
extern const char* const _EnvMapViewCmdUnset;        //!< "Unset"
extern const char* const _EnvMapViewCmdUnsetTooltip; //!< "Unsets (disables) environment variable."

/// Errors are Fatal and Error messages, warnings Fatal, Error and Warn. A
/// command is enabled when it would find a row before or after the cursor
/// row (which itself counts for neither side); export when any of the four
/// is. The icons come from the application's icon folder.
class LogView : public QWidget {
public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    const Ko::PtrT<Ko::Log>& get() const { return logTextView_.get(); }
    void set(const Ko::PtrT<Ko::Log>& log) { logTextView_.set(log); }
    const std::vector<Ko::RefT<Ko::LogMsg>>& getLogMsgs() const { return logTextView_.getLogMsgs(); }
    std::size_t getSelIndex() const { return logTextView_.getSelIndex(); }
    /// The command bar, for an owner's own commands.
    QToolBar& getToolBar() { return toolBar_; }
    const QToolBar& getToolBar() const { return toolBar_; }
    void clear() { logTextView_.clear(); }
    /// onConfirm, then sigConfirm.
    void confirm();

    Ko::SignalT<Ko::SigVoidData> sigSel;     //!< after every cursor move in the rows
    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a row was confirmed

protected:
    /// Called by confirm() before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// The rows of errors and of warnings, ascending, brought up to the
    /// kept messages.
    void updateIndex();
    void updateCmds();
    /// The nearest row of `rows` before (after) the cursor row, or none.
    bool findPrev(const std::vector<std::size_t>& rows, std::size_t& row);
    bool findNext(const std::vector<std::size_t>& rows, std::size_t& row);
    void selectPrev(const std::vector<std::size_t>& rows);
    void selectNext(const std::vector<std::size_t>& rows);
    void onQCmdExportErrAndWarnSigTriggered();
    void onGUILogTextViewSigConfirm(const Ko::SigVoidData&);
    void onGUILogTextViewSigCursorPositionChanged();

    QVBoxLayout layout_;
    QToolBar toolBar_;
    QAction cmdPrevError_;
    QAction cmdNextError_;
    QAction cmdPrevWarn_;
    QAction cmdNextWarn_;
    QAction cmdExportErrAndWarn_;
    LogTextView logTextView_;
    // The cursor moves with every appended row: searching these lists keeps
    // a long log from costing a scan per message.
    std::vector<std::size_t> errorRows_;
    std::vector<std::size_t> warnRows_; //!< errors included
    std::size_t indexed_ = 0;           //!< kept messages already sorted in
    std::uint64_t indexedClears_ = 0;   //!< the text view's clears_ they belong to
};

} // namespace Ko::GUI
