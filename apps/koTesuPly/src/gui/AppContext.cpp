/*
 * Holds the application's window, actions, dialogs and properties and ties them together. The
 * constructor builds the window, sets title and actions once and then connects the property
 * handlers, so that building does not fire them. From then on a change of a property such as
 * isSaving runs its handler, and updateActions() derives which commands are enabled from the
 * properties, the tree's selection and the standing play command. Opening and closing a file go
 * through runCmd(), which turns exceptions into the error box. A timer drives onTimer(), and the
 * destructor cuts connections before the members go.
 */
#include <koTesuPly/AppContext.h>

#include "AppTexts.h"
#include "LocText.h"

#include <koGUI/AppHelpers.h>
#include <koImage/Importer.h>
#include <koKest/Path.h>
#include <koTesuPly/PlySaveManager.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QFileDialog>

#include <exception>

namespace Ko::Tesu {

namespace {

using Ko::GUI::detail::locText;

// A null path counts as empty, so a program started without arguments gets an applName split from
// an empty path.
std::string fileNameOf(const char* path) {
    std::string dir, name;
    Ko::splitFilePath(path ? path : "", dir, name);
    return name;
}

/// The icon folder is set before the first action loads its icon.
const std::string& withIconDir(const std::string& appDataDir) {
    Ko::GUI::setAppIconDir(Ko::catFilePaths(appDataDir.c_str(), "icons", '/').c_str());
    // Handing the argument back lets the call sit in the initializer of appDataDir, ahead of the
    // constructor's body.
    return appDataDir;
}

QIcon icon(const char* fileName) { return Ko::GUI::loadAppIcon(fileName); }

} // namespace

// Held as a function object, so that another callable of the same signature can stand in for the
// dialog. A cancelled dialog gives an empty string, which callers must take as no choice.
AppContext::OpenFileChooser AppContext::openFileChooser = [](QWidget* parent, const QString& caption,
                                                             const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr, QFileDialog::DontUseNativeDialog)
        .toStdString();
};

AppContext::SaveJob::SaveJob() {
    logConnection = log.sigAdd.connect([this](const Ko::Log::SigAddData& data) {
        // A warning raises both counters, so numProblems minus numWarnings is the number of
        // messages at levels below LogLevelWarn. One error and two warnings give 3 and 2.
        if (data.msg.level <= Ko::LogLevelWarn) ++numProblems;
        if (data.msg.level == Ko::LogLevelWarn) ++numWarnings;
    });
}

// The slot writes the counters through this, so it must not outlive the job.
AppContext::SaveJob::~SaveJob() { logConnection.disconnect(); }

// The application object gets the member argc_, not the parameter: Qt keeps a reference to the
// count, which has to stay valid as long as the application object does. An argc of 0 is allowed
// for by passing null instead of argv[0].
AppContext::AppContext(int argc, char** argv, const std::string& aBuildText, Ko::Log& aLog, Ko::Config& aConfig,
                       const std::string& anAppDataDir, const std::string& aFilePath, bool start)
    : filePath(*this),
      project(*this),
      isProjectModified(*this, false),
      isTraceModified(*this, false),
      argc_(argc),
      app(argc_, argv),
      log(aLog),
      config(aConfig),
      applDir(Ko::getApplDir(argc > 0 ? argv[0] : nullptr)),
      applName(fileNameOf(argc > 0 ? argv[0] : nullptr)),
      buildText(aBuildText),
      appDataDir(withIconDir(anAppDataDir)),
      isSaving(*this, false),
      xmlImporter(Trace::Kest::xmlImporterName, Ko::getLocText(Trace::_XmlImporterTitle),
                  Trace::Kest::xmlImporterFileExts, xmlClassMap),
      simManager(*this),
      actOpenFile(icon("document-open.svg"), locText(_CmdOpenFile), locText(_CmdOpenFileTooltip), nullptr),
      actSaveFile(icon("document-save.svg"), locText(_CmdSaveFile), locText(_CmdSaveFileTooltip), nullptr),
      actSaveFileAs(icon("document-save-as.svg"), locText(_CmdSaveFileAs), locText(_CmdSaveFileAsTooltip), nullptr),
      actCloseFile(icon("window-close.svg"), locText(_CmdCloseFile), locText(_CmdCloseFileTooltip), nullptr),
      actExit(icon("application-exit.svg"), locText(_CmdExit), locText(_CmdExitTooltip), nullptr),
      actMenuView(locText(_CmdMenuView), locText(_CmdMenuViewTooltip), nullptr),
      actStart(icon("media-playback-start.svg"), locText(_CmdStart), locText(_CmdStartTooltip), nullptr),
      actStep(icon("media-skip-forward.svg"), locText(_CmdStep), locText(_CmdStepTooltip), nullptr),
      actPause(icon("media-playback-pause.svg"), locText(_CmdPause), locText(_CmdPauseTooltip), nullptr),
      actMenuHelp(locText(_CmdMenuHelp), locText(_CmdMenuHelpTooltip), nullptr),
      actAbout(icon("koTesu.svg"), locText(_CmdAboutLabel), locText(_CmdAboutTooltip), nullptr),
      actHelp(icon("help-contents.svg"), locText(_CmdHelpLabel), locText(_CmdHelpTooltip), nullptr),
      actEdit(icon("document-properties.svg"), locText(_CmdEdit), locText(_CmdEditTooltip), nullptr),
      actDelete(icon("edit-delete.svg"), locText(_CmdDelete), locText(_CmdDeleteTooltip), nullptr),
      actEditTrack(icon("document-properties.svg"), locText(_TreeViewCmdEditTrackLabel),
                   locText(_TreeViewCmdEditTrackTooltip), nullptr),
      actEditViewPos(icon("document-properties.svg"), locText(_TreeViewCmdEditViewPosLabel),
                     locText(_TreeViewCmdEditViewPosTooltip), nullptr),
      actDeleteViewPos(icon("edit-delete.svg"), locText(_TreeViewCmdDeleteViewPosLabel),
                       locText(_TreeViewCmdDeleteViewPosTooltip), nullptr),
      actTreeZoomToViewPos(icon("TesuViewPos.svg"), locText(_TreeViewCmdZoomToViewPosLabel),
                           locText(_TreeViewCmdZoomToViewPosTooltip), nullptr),
      actEditViewTime(icon("document-properties.svg"), locText(_TreeViewCmdEditViewTimeLabel),
                      locText(_TreeViewCmdEditViewTimeTooltip), nullptr),
      actDeleteViewTime(icon("edit-delete.svg"), locText(_TreeViewCmdDeleteViewTimeLabel),
                        locText(_TreeViewCmdDeleteViewTimeTooltip), nullptr),
      actToViewTime(icon("newViewTime.svg"), locText(_TreeViewCmdToViewTimeLabel),
                    locText(_TreeViewCmdToViewTimeTooltip), nullptr),
      actCommonDelete(icon("edit-delete.svg"), locText(_TreeViewCmdCommonDeleteLabel),
                      locText(_TreeViewCmdCommonDeleteTooltip), nullptr),
      trackDialog(&mainWindow),
      viewPosDialog(&mainWindow),
      viewTimeDialog(&mainWindow),
      chkShowHelp(locText(_HelpDlgAlwaysShow)),
      btnCloseHelp(locText(_HelpDlgClose)) {
    actMenuFile.setText(locText(_CmdMenuFile));
    actMenuFile.setToolTip(locText(_CmdMenuFileTooltip));
    Trace::Kest::init(xmlImporter);
    // Plug-ins come from the program's folder; one that fails to load is
    // skipped without a word.
    Ko::Image::Importer::initPlugIns(applDir.c_str());
    Sim::Trace::Exporter::initPlugIns(applDir.c_str());
    buildWindow();
    setupAnnotationDialogs();
    initHelpDialog();
    setupViewPositions();
    // Called by hand, since the initial values of the properties reach no handler that would do
    // it.
    updateTitle();
    updateActions();
    connectHandlers();
    connectTree();
    // Has to follow buildWindow(), whose default size would otherwise overwrite the stored
    // geometry.
    mainWindow.loadIni(config, "app-settings", "geometry");
    loadDialog.loadIni(config, "progress-dlg-load", "geometry");
    saveProjectDialog.loadIni(config, "progress-dlg-save-kest", "geometry");
    saveDialog.loadIni(config, "progress-dlg-save", "geometry");
    loadAnnotationDialogsIni();
    QObject::connect(&timer, &QTimer::timeout, [this] { onTimer(); });
    // In milliseconds, so onTimer() runs at most about twenty times a second, and less often while
    // a command keeps the event loop busy.
    timer.setInterval(50);
    timer.start();
    if (!aFilePath.empty()) {
        // The load waits for the event loop, so it starts with a finished context and a window
        // that can show its progress and errors. The path is captured by value because the
        // caller's string may be gone by then. With mainWindow as context object, the call is
        // dropped if the window goes first.
        QTimer::singleShot(0, &mainWindow, [this, path = aFilePath, start] {
            runCmd([this, &path, start] {
                loadFile(path);
                // The start option plays the trace the load accepted.
                const RefT<PlySimManager> manager = simManager.get();
                // A load that left no manager, a trace without tracks and a reader that has
                // already stopped are not sent a Play.
                if (start && manager && manager->numTracks > 0 &&
                    manager->state.load() < PlyReadManager::State::Stopped)
                    manager->command.store(PlyReadManager::Command::Play);
            });
        });
    }
    // Relies on initHelpDialog() having set the box from the stored choice.
    if (chkShowHelp.isChecked()) onCmdHelp();
}

// Stores the geometries while the windows still exist, then cuts the signals and the timer, whose
// handlers use members that are about to go.
AppContext::~AppContext() {
    QObject::disconnect(focusChangedConn_);
    // The export's writer would post to the window, which goes before the
    // export does.
    if (saveJob.manager) saveJob.manager->dropWake();
    mainWindow.storeIni(config, "app-settings", "geometry");
    loadDialog.storeIni(config, "progress-dlg-load", "geometry");
    saveProjectDialog.storeIni(config, "progress-dlg-save-kest", "geometry");
    saveDialog.storeIni(config, "progress-dlg-save", "geometry");
    storeAnnotationDialogsIni();
    for (Ko::Signal::Connection& conn : projectConns) conn.disconnect();
    firstUpdateConn.disconnect();
    timer.stop();
    // The widgets bound to the manager's properties go before it; unbind
    // them first so that none of them watches a property while it goes.
    timeSlider.setProps(nullptr, nullptr, nullptr, nullptr);
    simTimeEdit.setProp(nullptr);
    trackComboBox.setProp(nullptr);
}

// Most widgets here are members handed to Qt by address. Qt deletes the children that a parent
// still has when it goes, so a member must be declared after the member that becomes its parent:
// it is then destroyed first and leaves the parent's list by itself.
void AppContext::buildWindow() {
    actSeparator.setSeparator(true);
    actMenuFile.setMenu(&menuFile);
    menuBar.addAction(&actMenuFile);
    menuFile.addAction(&actOpenFile);
    menuFile.addAction(&actSaveFile);
    menuFile.addAction(&actSaveFileAs);
    menuFile.addAction(&actCloseFile);
    menuFile.addSeparator();
    menuFile.addAction(&actExit);
    actMenuView.setMenu(&menuView);
    menuBar.addAction(&actMenuView);
    menuView.addAction(&actStart);
    menuView.addAction(&actStep);
    menuView.addAction(&actPause);
    actMenuHelp.setMenu(&menuHelp);
    menuBar.addAction(&actMenuHelp);
    menuHelp.addAction(&actAbout);
    menuHelp.addAction(&actHelp);
    mainWindow.setContextMenuPolicy(Qt::NoContextMenu);
    mainWindow.setMenuBar(&menuBar);

    centralLayout.setContentsMargins(0, 0, 0, 0);
    toolBar.addAction(&actOpenFile);
    toolBar.addAction(&actSaveFile);
    toolBar.addAction(&actCloseFile);
    toolBar.addSeparator();
    toolBar.addAction(&actStart);
    toolBar.addAction(&actStep);
    toolBar.addAction(&actPause);
    trackComboBox.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // One plain text per track: a trace may have a hundred thousand.
    trackComboBox.useTextModel();
    toolBar.addWidget(&trackComboBox);
    // The spacer labels belong to the tool bar.
    toolBar.addWidget(new QLabel(" ", &toolBar));
    toolBar.addWidget(&lblTimeMin);
    toolBar.addWidget(new QLabel(" ", &toolBar));
    timeSlider.setOrientation(Qt::Horizontal);
    timeSlider.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With tracking off, a Qt slider reports a dragged value when the handle is let go, not at
    // each step on the way, so a drag asks for one jump in time instead of many.
    timeSlider.setTracking(false);
    toolBar.addWidget(&timeSlider);
    toolBar.addWidget(new QLabel(" ", &toolBar));
    toolBar.addWidget(&lblTimeMax);
    toolBar.addWidget(new QLabel(" ", &toolBar));
    lblSimTime.setText(locText(_LblSimTime));
    toolBar.addWidget(&lblSimTime);
    simTimeEdit.setMinWidth(5);
    simTimeEdit.setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    toolBar.addWidget(&simTimeEdit);

    treeToolBar.addAction(&actEdit);
    treeToolBar.addAction(&actSeparator);
    treeToolBar.addAction(&actDelete);
    centralLayout.addWidget(&toolBar, 0);
    leftLayout.addWidget(&treeToolBar, 0);

    menuTrack.addAction(&actEditTrack);
    menuViewPos.addAction(&actEditViewPos);
    menuViewPos.addAction(&actDeleteViewPos);
    menuViewPos.addSeparator();
    menuViewPos.addAction(&actTreeZoomToViewPos);
    menuViewTime.addAction(&actEditViewTime);
    menuViewTime.addAction(&actDeleteViewTime);
    menuViewTime.addSeparator();
    menuViewTime.addAction(&actToViewTime);
    menuCommon.addAction(&actCommonDelete);

    // Several entries can be selected at once, which is why updateActions() turns off the commands
    // for a single entry while isMultiSel is set.
    treeView.setSelMode(Ko::GUI::TreeView::SelMulti);
    setupTree();
    leftLayout.addWidget(&treeView, 1);
    // A hidden widget takes no room in its layout, so the tree reaches down to the editor panels
    // until there is something to show.
    lblSelInfo.hide();
    leftLayout.addWidget(&lblSelInfo);
    arrangeEditorPanels();
    leftFrame.setLayout(&leftLayout);
    leftFrame.setContentsMargins(0, 0, 0, 0);
    splitter.addWidget(&leftFrame);
    rightFrame.setContentsMargins(0, 0, 0, 0);
    viewToolbar.set(Ko::RefT<Ko::Object>(view3d));
    rightLayout.addWidget(&viewToolbar, 0);
    rightLayout.addWidget(&view3d, 1);
    rightFrame.setLayout(&rightLayout);
    splitter.addWidget(&rightFrame);
    // The view takes the room the tree does not need.
    splitter.setStretchFactor(0, 0);
    splitter.setStretchFactor(1, 1);
    // These are shares, one to three, which Qt fits to the splitter's real width; they need not
    // add up to it.
    splitter.setSizes({250, 750});
    centralLayout.addWidget(&splitter, 1);
    centralWidget.setLayout(&centralLayout);
    mainWindow.setCentralWidget(&centralWidget);
    // A first start has no stored geometry: room for the tool bar and view.
    mainWindow.resize(1024, 700);
    mainWindow.show();

    errorBox.setIcon(QMessageBox::Critical);
    errorBox.setWindowTitle(locText(_DlgErrorTitle));
    errorBox.setStandardButtons(QMessageBox::Ok);
    // The window flags are passed along with the parent because setting a parent without them
    // would make the box a plain child drawn inside the main window. The progress dialogs below
    // need theirs for the same reason.
    errorBox.setParent(&mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    for (Ko::GUI::ProgressLogDialog* dialog : {&loadDialog, &saveProjectDialog, &saveDialog})
        dialog->setParent(&mainWindow, Qt::Dialog);
    loadDialog.setWindowTitle(locText(_LoadDlgTitle));
    saveProjectDialog.setWindowTitle(locText(_SaveKestDlgTitle));
    saveDialog.setWindowTitle(locText(_SaveDlgTitle));
    // Ends the dialog with the button's own value as its result, so that the code that ran the
    // dialog can tell Retry from Ignore by comparing with the QDialogButtonBox constants.
    const auto addButton = [](Ko::GUI::ProgressLogDialog& dialog, QDialogButtonBox::StandardButton button) {
        QPushButton* pushButton = dialog.addButton(button);
        QObject::connect(pushButton, &QAbstractButton::clicked, &dialog, [&dialog, button] { dialog.done(button); });
    };
    addButton(loadDialog, QDialogButtonBox::Retry);
    addButton(loadDialog, QDialogButtonBox::Ignore);
    addButton(saveProjectDialog, QDialogButtonBox::Retry);
    addButton(saveProjectDialog, QDialogButtonBox::Ignore);
    addButton(saveDialog, QDialogButtonBox::Close);
    // Bound once for good: progress and log are parts of the member saveJob, so their addresses
    // stay the same from one export to the next.
    saveDialog.set(Ko::PtrT<Ko::Progress>(&saveJob.progress), Ko::PtrT<Ko::Log>(&saveJob.log));
}

void AppContext::connectHandlers() {
    filePath.sigSet.connect(*this, &AppContext::onFilePathSigSet);
    isTraceModified.sigSet.connect([this](const auto&) { onModifiedSigSet(); });
    isProjectModified.sigSet.connect([this](const auto&) { onModifiedSigSet(); });
    isSaving.sigSet.connect([this](const auto&) { onSavingSigSet(); });
    simManager.sigSet.connect(*this, &AppContext::onSimManagerSigSet);
    mainWindow.sigClose.connect([this](const Ko::SigVoidData&) { onMainWindowSigClose(); });

    // Drops the checked flag that triggered carries and keeps the handler inside the connection.
    // No receiver object is given, so the connection lasts as long as the action itself.
    const auto onTriggered = [](QAction& action, std::function<void()> handler) {
        QObject::connect(&action, &QAction::triggered, [handler = std::move(handler)] { handler(); });
    };
    onTriggered(actOpenFile, [this] { runCmd([this] { onCmdOpenFile(); }); });
    onTriggered(actSaveFile, [this] { onCmdSaveFile(); });
    onTriggered(actSaveFileAs, [this] { onCmdSaveFileAs(); });
    onTriggered(actCloseFile, [this] { runCmd([this] { onCmdCloseFileWhenFree(); }); });
    onTriggered(actExit, [this] { onCmdExit(); });
    onTriggered(actStart, [this] { onCmdStart(); });
    onTriggered(actStep, [this] { onCmdStep(); });
    onTriggered(actPause, [this] { onCmdPause(); });
    connectSaveHandlers();
    watchPendingEdits();
}

// Keeps exceptions of a command from reaching Qt's event loop, which does not support them passing
// through. The Ko types are caught first, so that a cancelled command stays silent and a Ko::Error
// shows its full text rather than what(). The box opens without blocking, so the caller goes on at
// once after a failure and cannot tell it from success.
void AppContext::runCmd(const std::function<void()>& cmd) {
    try {
        cmd();
    } catch (const Ko::Abort&) {
        // the user cancelled
    } catch (const Ko::Error& error) {
        showError(error.getFullText(), false);
    } catch (const std::exception& error) {
        showError(error.what(), false);
    } catch (...) {
        showError(Ko::getLocText(Ko::_ErrorUnknown), false);
    }
}

// One box serves all errors. If it is still open, the new text replaces the old one, which then
// remains just in the log, and the call returns at once even when modal is set. Otherwise modal
// waits until the user closes the box.
void AppContext::showError(const std::string& text, bool modal) {
    log.log(Ko::LogLevelError, text);
    errorBox.setText(QString::fromStdString(text));
    if (errorBox.isVisible())
        errorBox.raise();
    else if (modal)
        errorBox.exec();
    else
        errorBox.show();
}

// Works everything out afresh from the current state and keeps no count of changes, so it may be
// called at any time and repeatedly. Whatever alters one of its inputs has to lead to a call, or
// the commands show an old state.
void AppContext::updateActions() {
    const bool saving = isSaving.get();
    // A plain pointer is enough here: the property holds its reference throughout the call. It is
    // null while no trace is open, which the conditions below test before any use.
    const PlySimManager* manager = simManager.get().get();
    actOpenFile.setEnabled(!saving);
    // An edit not yet confirmed in an editor counts as a change too; otherwise the user could not
    // save right after typing.
    actSaveFile.setEnabled(!saving && manager &&
                           (isProjectModified.get() || isTraceModified.get() || isAnnotationEditPending()));
    actSaveFileAs.setEnabled(!saving && manager);
    actCloseFile.setEnabled(!saving && manager);

    std::vector<Ko::Kest::Path> sel;
    treeView.getSel(sel);
    std::size_t selTracks = 0;
    for (const Ko::Kest::Path& path : sel)
        if (PtrT<Trace::Kest::Track>(path.getObj())) ++selTracks;
    const std::size_t numTracks = manager && project.get() ? project.get()->tracks.getNum() : 0;
    const bool hasSel = !sel.empty();
    actEdit.setEnabled(hasSel && !isMultiSel);
    // At least one track has to remain. Of three tracks, two selected ones can be deleted but not
    // all three, and a single track never can. A selection without tracks is not limited by this.
    actDelete.setEnabled(!saving && hasSel && (selTracks == 0 || selTracks < numTracks));
    actEditTrack.setEnabled(hasSel && !isMultiSel);
    actEditViewPos.setEnabled(!isMultiSel);
    actTreeZoomToViewPos.setEnabled(hasSel && !isMultiSel);
    actEditViewTime.setEnabled(hasSel && !isMultiSel);
    actToViewTime.setEnabled(hasSel && !isMultiSel);

    // Without a manager the state counts as Stopped, which makes alive false below and so disables
    // the three play commands.
    const PlyReadManager::State state = manager ? manager->simState.get() : PlyReadManager::State::Stopped;
    // The command given last, not the state the reader reached: that
    // follows only with the next tick, and a Pause clicked right after a
    // Start (or a Start right after a Pause) would find its action
    // disabled and be lost.
    actionsShowPlaying_ = manager && isPlayStanding(*simManager.get());
    // Depends on the order of the enumeration: the states declared before Stopped are those in
    // which the reader still takes commands.
    const bool alive = state < PlyReadManager::State::Stopped;
    // Without a track there is nothing to play or step through.
    const bool playable = manager && manager->numTracks > 0 && alive && !actionsShowPlaying_;
    // Start and Step exclude Pause. After a Play command just Pause is enabled; after a Pause
    // command Start and Step are, provided there is a track. A stopped reader leaves all three
    // disabled.
    actStart.setEnabled(playable);
    actStep.setEnabled(playable);
    actPause.setEnabled(manager && alive && actionsShowPlaying_);
}

// Play and Run both count as playing; any other standing command counts as paused.
bool AppContext::isPlayStanding(PlySimManager& manager) {
    const PlyReadManager::Command standing = manager.standingCommand();
    return standing == PlyReadManager::Command::Play || standing == PlyReadManager::Command::Run;
}

// Closing the window instead of quitting sends Exit down the same path as the window's own close
// button.
void AppContext::onCmdExit() { mainWindow.close(); }

} // namespace Ko::Tesu
