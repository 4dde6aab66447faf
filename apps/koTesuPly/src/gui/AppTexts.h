// The message literals of the player's window, menus, actions and dialogs.
#pragma once

namespace Ko::Tesu {

// The extern is needed on these declarations: without it a const pointer lacking an initialiser
// would not compile. The first const protects the characters and the second the pointer, and both
// must match the definitions, or the types conflict.
extern const char* const _CmdMenuFile;
extern const char* const _CmdMenuFileTooltip;
// A command has a pair of constants, the label and the tooltip. A new command needs both declared
// here and defined in the source file, since a missing definition shows up only when linking.
extern const char* const _CmdOpenFile;
extern const char* const _CmdOpenFileTooltip;
extern const char* const _CmdSaveFile;
extern const char* const _CmdSaveFileTooltip;
extern const char* const _CmdSaveFileAs;
extern const char* const _CmdSaveFileAsTooltip;
extern const char* const _CmdCloseFile;
extern const char* const _CmdCloseFileTooltip;
extern const char* const _CmdExit;
extern const char* const _CmdExitTooltip;
extern const char* const _CmdMenuView;
extern const char* const _CmdMenuViewTooltip;
extern const char* const _CmdStart;
extern const char* const _CmdStartTooltip;
extern const char* const _CmdStep;
extern const char* const _CmdStepTooltip;
extern const char* const _CmdPause;
extern const char* const _CmdPauseTooltip;
extern const char* const _CmdMenuHelp;
extern const char* const _CmdMenuHelpTooltip;
extern const char* const _CmdAboutLabel;
extern const char* const _CmdAboutTooltip;
extern const char* const _CmdHelpLabel;
extern const char* const _CmdHelpTooltip;
extern const char* const _CmdEdit;
extern const char* const _CmdEditTooltip;
extern const char* const _CmdDelete;
extern const char* const _CmdDeleteTooltip;
// From here on the tree view's labels carry a Label suffix, unlike most of the menu commands
// above, whose label constant has the bare command name.
extern const char* const _TreeViewCmdEditTrackLabel;
extern const char* const _TreeViewCmdEditTrackTooltip;
extern const char* const _TreeViewCmdEditViewPosLabel;
extern const char* const _TreeViewCmdEditViewPosTooltip;
extern const char* const _TreeViewCmdDeleteViewPosLabel;
extern const char* const _TreeViewCmdDeleteViewPosTooltip;
extern const char* const _TreeViewCmdZoomToViewPosLabel;
extern const char* const _TreeViewCmdZoomToViewPosTooltip;
extern const char* const _TreeViewCmdEditViewTimeLabel;
extern const char* const _TreeViewCmdEditViewTimeTooltip;
extern const char* const _TreeViewCmdDeleteViewTimeLabel;
extern const char* const _TreeViewCmdDeleteViewTimeTooltip;
extern const char* const _TreeViewCmdToViewTimeLabel;
extern const char* const _TreeViewCmdToViewTimeTooltip;
extern const char* const _TreeViewCmdCommonDeleteLabel;
extern const char* const _TreeViewCmdCommonDeleteTooltip;
// Label text with markup inside, not plain characters.
extern const char* const _LblSimTime;
extern const char* const _DlgErrorTitle;
extern const char* const _LoadDlgTitle;
extern const char* const _SaveKestDlgTitle;
extern const char* const _SaveDlgTitle;
extern const char* const _HelpDlgAlwaysShow;
extern const char* const _HelpDlgClose;
extern const char* const _FileDlgOpenFileTitle;
// Not prose but a filter list in Qt's syntax, to be handed to a file dialog after translation.
extern const char* const _FileDlgOpenFileFilter;
extern const char* const _LoadTraceData;
extern const char* const _LoadTraceAnno;

} // namespace Ko::Tesu
