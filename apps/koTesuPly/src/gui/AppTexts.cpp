/*
 * Defines the texts of the player's menus, commands, dialogs and load messages as constant
 * pointers to string literals. A literal consists of a bracketed key, which repeats the constant's
 * name without its leading underscore, followed directly by the English text. Code that shows one
 * passes the whole literal through a translation first, since the key is part of the string.
 * Including the header here matters: a const at namespace scope has internal linkage unless an
 * extern declaration comes first, and without it other sources would fail to link. The pointers
 * are constant-initialised, so static initialisers elsewhere can read them.
 */
#include "AppTexts.h"

namespace Ko::Tesu {

// Key and text must stay in one literal with the closing bracket between them: here the key is
// Ko::Tesu::CmdMenuFile and the text is File.
const char* const _CmdMenuFile = "[Ko::Tesu::CmdMenuFile]File";
const char* const _CmdMenuFileTooltip = "[Ko::Tesu::CmdMenuFileTooltip]provides the file commands.";
const char* const _CmdOpenFile = "[Ko::Tesu::CmdOpenFile]Open...";
const char* const _CmdOpenFileTooltip = "[Ko::Tesu::CmdOpenFileTooltip]opens a trace file.";
// Save is worded for the annotations of a trace, whereas the tooltip of Save as speaks of the
// trace file itself, so the two texts are not interchangeable.
const char* const _CmdSaveFile = "[Ko::Tesu::CmdSaveFile]Save";
const char* const _CmdSaveFileTooltip = "[Ko::Tesu::CmdSaveFileTooltip]saves annotations for trace to file.";
const char* const _CmdSaveFileAs = "[Ko::Tesu::CmdSaveFileAs]Save as...";
// The compiler joins the two adjacent literals into one, so the blank at the end of the first part
// is needed to keep "in" and "a" apart. The newline starts a second line in the tooltip.
const char* const _CmdSaveFileAsTooltip =
    "[Ko::Tesu::CmdSaveFileAsTooltip]saves trace file with new name.\nThis can be used as well to export the trace in "
    "a different file format.";
const char* const _CmdCloseFile = "[Ko::Tesu::CmdCloseFile]Close";
const char* const _CmdCloseFileTooltip = "[Ko::Tesu::CmdCloseFileTooltip]closes current trace file.";
const char* const _CmdExit = "[Ko::Tesu::CmdExit]Quit";
const char* const _CmdExitTooltip = "[Ko::Tesu::CmdExitTooltip]closes application.";
const char* const _CmdMenuView = "[Ko::Tesu::CmdMenuView]View";
const char* const _CmdMenuViewTooltip = "[Ko::Tesu::CmdMenuViewTooltip]provides the view commands.";
const char* const _CmdStart = "[Ko::Tesu::CmdStart]Start";
const char* const _CmdStartTooltip = "[Ko::Tesu::CmdStartTooltip]starts playback.";
const char* const _CmdStep = "[Ko::Tesu::CmdStep]Step";
const char* const _CmdStepTooltip = "[Ko::Tesu::CmdStepTooltip]plays next step and pauses playback.";
const char* const _CmdPause = "[Ko::Tesu::CmdPause]Pause";
const char* const _CmdPauseTooltip = "[Ko::Tesu::CmdPauseTooltip]pauses playback.";
const char* const _CmdMenuHelp = "[Ko::Tesu::CmdMenuHelp]Help";
const char* const _CmdMenuHelpTooltip = "[Ko::Tesu::CmdMenuHelpTooltip]provides the help commands.";
const char* const _CmdAboutLabel = "[Ko::Tesu::CmdAboutLabel]About Ko::TesuPly...";
// Joined from two parts like the Save as tooltip, with the blank after "which" as the separator.
const char* const _CmdAboutTooltip =
    "[Ko::Tesu::CmdAboutTooltip]provides information about the application itself.\nIt contains the build number which "
    "has to be used for bug reports and feature requests.";
// Reads the same as the Help menu title above, but has its own key, so the menu and the command
// can be worded differently in a translation.
const char* const _CmdHelpLabel = "[Ko::Tesu::CmdHelpLabel]Help";
const char* const _CmdHelpTooltip = "[Ko::Tesu::CmdHelpTooltip]provides information about application usage.";
const char* const _CmdEdit = "[Ko::Tesu::CmdEdit]Edit";
const char* const _CmdEditTooltip = "[Ko::Tesu::CmdEditTooltip]opens the dialog to edit the selected item.";
const char* const _CmdDelete = "[Ko::Tesu::CmdDelete]Delete";
const char* const _CmdDeleteTooltip = "[Ko::Tesu::CmdDeleteTooltip]delete the selected items.";
// The edit and delete commands of the tree view repeat short words such as Edit and Delete under
// separate keys. Merging them would force one translation on tracks, view positions and view times
// alike.
const char* const _TreeViewCmdEditTrackLabel = "[Ko::Tesu::TreeViewCmdEditTrackLabel]Edit";
const char* const _TreeViewCmdEditTrackTooltip =
    "[Ko::Tesu::TreeViewCmdEditTrackTooltip]opens the dialog for editing a selected track.";
const char* const _TreeViewCmdEditViewPosLabel = "[Ko::Tesu::TreeViewCmdEditViewPosLabel]Edit";
const char* const _TreeViewCmdEditViewPosTooltip =
    "[Ko::Tesu::TreeViewCmdEditViewPosTooltip]opens the dialog for editing a selected view position.";
const char* const _TreeViewCmdDeleteViewPosLabel = "[Ko::Tesu::TreeViewCmdDeleteViewPosLabel]Delete";
const char* const _TreeViewCmdDeleteViewPosTooltip =
    "[Ko::Tesu::TreeViewCmdDeleteViewPosTooltip]deletes selected view position.";
const char* const _TreeViewCmdZoomToViewPosLabel = "[Ko::Tesu::TreeViewCmdZoomToViewPosLabel]Zoom to View Position";
const char* const _TreeViewCmdZoomToViewPosTooltip =
    "[Ko::Tesu::TreeViewCmdZoomToViewPosTooltip]moves camera to view position.";
const char* const _TreeViewCmdEditViewTimeLabel = "[Ko::Tesu::TreeViewCmdEditViewTimeLabel]Edit";
const char* const _TreeViewCmdEditViewTimeTooltip =
    "[Ko::Tesu::TreeViewCmdEditViewTimeTooltip]opens the dialog for editing a selected view time.";
const char* const _TreeViewCmdDeleteViewTimeLabel = "[Ko::Tesu::TreeViewCmdDeleteViewTimeLabel]Delete";
const char* const _TreeViewCmdDeleteViewTimeTooltip =
    "[Ko::Tesu::TreeViewCmdDeleteViewTimeTooltip]deletes selected view time.";
const char* const _TreeViewCmdToViewTimeLabel = "[Ko::Tesu::TreeViewCmdToViewTimeLabel]Go to View Time";
const char* const _TreeViewCmdToViewTimeTooltip =
    "[Ko::Tesu::TreeViewCmdToViewTimeTooltip]moves play-back to view time.";
const char* const _TreeViewCmdCommonDeleteLabel = "[Ko::Tesu::TreeViewCmdCommonDeleteLabel]Delete";
const char* const _TreeViewCmdCommonDeleteTooltip = "[Ko::Tesu::TreeViewCmdCommonDeleteTooltip]deletes selected items.";
// Contains rich text markup: a widget that interprets it shows "t" with "Sim" as a subscript, and
// one set to plain text shows the tags.
const char* const _LblSimTime = "[Ko::Tesu::LblSimTime]t<sub>Sim</sub>:";
const char* const _DlgErrorTitle = "[Ko::Tesu::DlgErrorTitle]Error";
const char* const _LoadDlgTitle = "[Ko::Tesu::LoadDlgTitle]Load Trace File";
const char* const _SaveKestDlgTitle = "[Ko::Tesu::SaveKestDlgTitle]Save Annotations File";
const char* const _SaveDlgTitle = "[Ko::Tesu::SaveDlgTitle]Save Trace File";
const char* const _HelpDlgAlwaysShow = "[Ko::Tesu::HelpDlgAlwaysShow]Always show this";
const char* const _HelpDlgClose = "[Ko::Tesu::HelpDlgClose]Close";
const char* const _FileDlgOpenFileTitle = "[Ko::Tesu::FileDlgOpenFileTitle]Open Trace File";
// Follows Qt's file dialog filter syntax: two semicolons separate the filters, and the patterns
// stand in parentheses. A translation may change the words but has to keep the separators and
// patterns.
const char* const _FileDlgOpenFileFilter =
    "[Ko::Tesu::FileDlgOpenFileFilter]Tesu Trace Files (*.tesu.trace);;All Files (*)";
const char* const _LoadTraceData = "[Ko::Tesu::LoadTraceData]Loading trace data...";
const char* const _LoadTraceAnno = "[Ko::Tesu::LoadTraceAnno]Loading trace annotations...";

} // namespace Ko::Tesu
