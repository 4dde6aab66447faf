// The player's one controller: the Qt application, the main window with its
// menus, tool bars, time slider and 3-D view, the dialogs, the open trace and
// its playback, and the 50 ms timer that drives playback on the GUI thread.
//
// main constructs exactly one on its stack, runs the event loop and destroys
// it; the destructor stores the window geometries into the configuration.
#pragma once

#include <koTesuPly/AnnotationWatch.h>
#include <koTesuPly/CheckBoxT.h>
#include <koTesuPly/ListMenu.h>
#include <koTesuPly/PlySimManager.h>
#include <koTesuPly/PropSliderT.h>
#include <koTesuPly/PropWidgetT.h>
#include <koTesuPly/RichTextLabel.h>
#include <koTesuPly/SortedViewTimes.h>
#include <koTesuPly/TimeSlider.h>
#include <koTesuPly/editors/TrackEditor.h>
#include <koTesuPly/editors/ViewPosEditor.h>
#include <koTesuPly/editors/ViewTimeEditor.h>
#include <koTesuPly/toolbar/View3dToolbar.h>

#include <koGUI/Action.h>
#include <koGUI/Application.h>
#include <koGUI/Dialog.h>
#include <koGUI/LineEdit.h>
#include <koGUI/MainWindow.h>
#include <koKest/ScopedConnection.h>
#include <koKest/XmlImporter.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectTreeView.h>
#include <koMath3dGUI/ComboBoxT.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuSimGUI/View3d.h>
#include <koTesuTrace/Project.h>
#include <koUtil/Config.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/InFileStream.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtil/Prop.h>
#include <koUtilGUI/ProgressLogDialog.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu {

class PlySaveManager;
namespace Sim::Trace {
class Exporter;
} // namespace Sim::Trace

/// GUI thread only. Neither copied nor moved.
class AppContext : public Ko::Object {
public:
    /// The file chooser of the Open command: parent, caption, start folder
    /// and filter in; the chosen path (UTF-8) out, empty when cancelled.
    using OpenFileChooser =
        std::function<std::string(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>;
    /// Qt's own (non-native) open dialog. Tests replace it.
    static OpenFileChooser openFileChooser;
    /// The file chooser of Save as: parent, caption, start folder and filter
    /// in; the chosen filter entry out through `selectedFilter`; the chosen
    /// path (UTF-8) out, empty when cancelled.
    using SaveFileChooser = std::function<std::string(QWidget* parent, const QString& caption, const QString& dir,
                                                      const QString& filter, QString& selectedFilter)>;
    /// Qt's own (non-native) save dialog. Tests replace it.
    static SaveFileChooser saveFileChooser;

    /// Builds everything and shows the main window. A non-empty `filePath`
    /// is opened once the event loop runs; with `start` playback then starts.
    AppContext(int argc, char** argv, const std::string& buildText, Ko::Log& log, Ko::Config& config,
               const std::string& appDataDir, const std::string& filePath, bool start);
    /// Stores the window geometries into the configuration, then tears
    /// everything down in the reverse order of construction.
    ~AppContext() override;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // ---- properties ----
    Ko::PropT<std::string> filePath;                   //!< the open trace; empty when none
    Ko::PropT<Ko::RefT<Trace::Kest::Project>> project; //!< its annotations
    Ko::PropT<bool> isProjectModified;                 //!< annotations changed since load or save
    Ko::PropT<bool> isTraceModified;                   //!< the trace itself changed

private:
    int argc_; // Qt keeps a reference to the count
public:
    Ko::GUI::Application app;
    Ko::Log& log;
    Ko::Config& config;
    const std::string applDir;
    const std::string applName;
    const std::string buildText;
    bool isMultiSel = false;
    const std::string appDataDir;
    Ko::PropT<bool> isSaving; //!< while Save as runs

    Ko::Kest::NameNewObjMap xmlClassMap; //!< the annotation classes
    Ko::Kest::Xml::Importer xmlImporter; //!< of annotation files
    Ko::PropT<Ko::RefT<PlySimManager>> simManager;
    /// Every view time of every track, sorted by time; equal times keep
    /// their order in the tracks. Any change of the annotations marks it
    /// stale, and the next read sorts it.
    SortedViewTimes viewTimes{project};

    /// Log, errors, counters and progress of a running save or export.
    struct SaveJob {
        SaveJob();
        ~SaveJob();
        Ko::Log log;
        Ko::ErrorManager errorManager{log};
        int numWarnings = 0;
        int numProblems = 0;
        Ko::Signal::Connection logConnection;
        Ko::Progress progress;
        Ko::RefT<PlySaveManager> manager;
    };
    SaveJob saveJob;
    Ko::Kest::GUI::ObjectClassIconDB iconDB;

    // ---- widgets, in the order of construction ----
    QAction actSeparator;
    Ko::GUI::MainWindow mainWindow;
    QMenuBar menuBar;
    Ko::GUI::Action actMenuFile;
    QMenu menuFile;
    Ko::GUI::Action actOpenFile, actSaveFile, actSaveFileAs, actCloseFile, actExit;
    Ko::GUI::Action actMenuView;
    QMenu menuView;
    Ko::GUI::Action actStart, actStep, actPause;
    Ko::GUI::Action actMenuHelp;
    QMenu menuHelp;
    Ko::GUI::Action actAbout, actHelp;
    QWidget centralWidget;
    QVBoxLayout centralLayout;
    QToolBar toolBar;
    Ko::GUI::PropWidgetT<Ko::GUI::ComboBoxT<std::uint32_t, 1>, std::uint32_t> trackComboBox;
    QLabel lblTimeMin;
    Ko::GUI::PropSliderT<Trace::Kest::GUI::TimeSlider, double> timeSlider;
    QLabel lblTimeMax;
    RichTextLabel lblSimTime; //!< its caption is rich text
    Ko::GUI::PropWidgetT<Ko::GUI::LineEdit, double> simTimeEdit;
    QSplitter splitter;
    QFrame leftFrame;
    QVBoxLayout leftLayout;
    Ko::GUI::Action actEdit, actDelete;
    QToolBar treeToolBar;
    Ko::Kest::GUI::ObjectTreeView treeView;
    QMenu menuTrack;
    Ko::GUI::Action actEditTrack;
    QMenu menuViewPos;
    Ko::GUI::Action actEditViewPos, actDeleteViewPos, actTreeZoomToViewPos;
    QMenu menuViewTime;
    Ko::GUI::Action actEditViewTime, actDeleteViewTime, actToViewTime;
    QMenu menuCommon;
    Ko::GUI::Action actCommonDelete;
    QLabel lblSelInfo;
    QFrame trackFrame;
    Trace::Kest::GUI::Track trackEditor;
    QFrame viewPosFrame;
    Trace::Kest::GUI::ViewPos viewPosEditor;
    QFrame viewTimeFrame;
    Trace::Kest::GUI::ViewTime viewTimeEditor;
    /// New View Position in the view-position menus of the two panels.
    Ko::GUI::Action actNewViewPosTrack, actNewViewPosViewTime;
    QFrame rightFrame;
    QVBoxLayout rightLayout;
    Sim::GUI::View3dToolbar viewToolbar; //!< above the view; bound to it once
    /// In the view tool bar, right after Zoom to Fit; the menu holds one
    /// entry per view position of the project, in its order.
    Ko::GUI::Action actNewViewPos, actZoomToViewPos;
    ListMenu menuZoomToViewPos;
    /// The icon of every entry of menuZoomToViewPos, read once: the entries
    /// share it.
    QIcon viewPosIcon;
    Ko::GUI::Action actNewViewTime;
    Sim::GUI::View3d view3d;
    QMessageBox errorBox;
    Ko::GUI::ProgressLogDialog loadDialog, saveProjectDialog, saveDialog;
    Trace::Kest::GUI::TrackDialog trackDialog;
    Trace::Kest::GUI::ViewPosDialog viewPosDialog;
    Trace::Kest::GUI::ViewTimeDialog viewTimeDialog;
    /// New View Position in the view-position menus of the two dialogs.
    Ko::GUI::Action actNewViewPosTrackDlg, actNewViewPosViewTimeDlg;
    Ko::GUI::Dialog helpDialog;
    Ko::GUI::CheckBoxT<bool, bool, false, true> chkShowHelp;
    QPushButton btnCloseHelp;
    QVBoxLayout helpLayout;
    QGridLayout helpGrid;
    QHBoxLayout helpButtons;
    QTimer timer;
    /// Connections held while a project or a manager is set, and the three
    /// kept connections of the tree; all are cut before any widget goes.
    std::vector<Ko::Signal::Connection> projectConns;
    Ko::Signal::Connection firstUpdateConn;
    /// The tree's selection, confirm and context-menu connections.
    Ko::Kest::ScopedConnection treeSelConn, treeConfirmConn, treeMenuConn;
    /// To the project's "tracks" and "viewPoses" replace signals.
    Ko::Kest::ScopedConnection tracksConn, viewPosesConn;
    /// Watches every field of the annotations: a change marks them modified.
    /// A track's "name" relabels the combo box, and a track's "viewTimes"
    /// reorders the view times, through the watch too: a trace of many
    /// tracks then costs one slot per field, not two.
    AnnotationWatch annotationWatch{[this](const Ko::Kest::Field& field) { onAnnotationChanged(field); }};
    /// Per view position of the project, in its order: its "name" set
    /// connection, which relabels its menu entry.
    std::vector<Ko::Kest::ScopedConnection> viewPosConns;
    /// Per view time of the current track, in its order (as the time
    /// slider's markers): its "name", "time" and "comment" set connections.
    struct MarkerConns {
        Ko::Kest::ScopedConnection name, time, comment;
    };
    std::vector<MarkerConns> markerConns;
    /// To the current track's "viewTimes" replace signal.
    Ko::Kest::ScopedConnection markerTrackConn;
    /// While it lives, the markers wait: a change of the current track's
    /// "viewTimes" is only remembered, and when it ends (also by an error)
    /// the markers from the lowest changed position on are redone once, as
    /// the changes one by one would have left them. A Delete of many view
    /// times so costs one refill instead of one per view time.
    class MarkerHold {
    public:
        explicit MarkerHold(AppContext& ctx) : ctx_(ctx), outer_(ctx.markersHeld_) { ctx_.markersHeld_ = true; }
        /// The outermost hold refills; one that a command started from the
        /// events of another leaves it to that one.
        ~MarkerHold() {
            ctx_.markersHeld_ = outer_;
            if (!outer_) ctx_.refillHeldMarkers();
        }
        MarkerHold(const MarkerHold&) = delete;
        MarkerHold& operator=(const MarkerHold&) = delete;

    private:
        AppContext& ctx_;
        const bool outer_;
    };

    // ---- commands and handlers ----
    /// Runs `cmd`; a Ko::Abort ends it silently, any other error is shown.
    void runCmd(const std::function<void()>& cmd);
    /// Logs `text` at level Error and shows it in the error box (raised when
    /// it already shows, run modally when `modal`).
    void showError(const std::string& text, bool modal);
    /// Enables or disables the commands after a change of state.
    void updateActions();

    void onCmdOpenFile();
    /// Closes the open trace, then reads the trace at `path` with its
    /// annotations; the load dialog reports problems and offers Retry.
    /// Asked for while a load or an annotation save runs (see SyncWork), it
    /// comes once that work ends, the last such request winning.
    void loadFile(const std::string& path);
    /// Asks about unsaved changes (Ko::Abort when cancelled), then releases
    /// the trace.
    void onCmdCloseFile();
    /// The Close command: onCmdCloseFile, or once a load or an annotation
    /// save that runs has ended.
    void onCmdCloseFileWhenFree();
    void onCmdSaveFile();
    void onCmdSaveFileAs();
    void onCmdExit();
    void onCmdStart();
    void onCmdStep();
    void onCmdPause();
    void onTimer();
    /// Shows the help dialog, or raises it when it shows already.
    void onCmdHelp();
    /// The about box with the application's title and build text (modal).
    void onCmdAbout();
    /// The window title: modification marks and file name of the open trace,
    /// then the application's title.
    void updateTitle();

    // The annotation tree and its commands. Errors of the model's fields
    // that the commands raise are shown in the error box.
    /// One selected track, view position or view time shows its editor in
    /// the left panel; any other selection the number of items.
    void onTreeSigSel();
    /// The context menu of the selection's kind at `pos` (tree viewport).
    void onTreeSigContextMenu(const QPoint& pos);
    /// Opens the dialog of a selection of one kind.
    void onCmdEdit();
    /// Removes the selected objects; a track takes the project's view times
    /// in its recorded time span with it and marks the trace modified.
    void onCmdDelete();
    /// Delete of the objects that `paths` name.
    void deletePaths(std::vector<Ko::Kest::Path> paths);
    /// The annotation dialogs keep only the objects that the project still
    /// holds; a dialog left with none is closed.
    void dropGoneFromDialogs();
    void fillTree();
    /// One item per track of the project, bound to the playback's track.
    void updateTrackComboBox();
    /// The combo box's item of a renamed track takes its new label.
    void renameInTrackComboBox(const Trace::Kest::Track& track);
    void onProjectSigSet();
    void onTracksSigReplace(const Ko::Kest::MFieldRefs::SigReplaceData& data);
    /// The index of the project's first track; 0 without one.
    std::uint32_t firstTrackIndex() const;
    /// The project's first track of that index, or null.
    RefT<Trace::Kest::Track> findTrack(std::uint32_t index) const;

    // View positions and view times, the time slider's markers. To zoom to
    // a view position moves the camera (animated) to its "mat". Errors of
    // the handlers that no command runs are shown in the error box.
    /// Stores the camera as a new view position at the end of the
    /// project's and opens its dialog; null without a project or when the
    /// model refused it.
    RefT<Trace::Kest::ViewPos> onCmdNewViewPos();
    /// New View Position with the camera pose `camera`.
    RefT<Trace::Kest::ViewPos> newViewPosAt(const Ko::Matrix4x4T<double>& camera);
    /// A view time at the playback's time in the current track's
    /// annotation, with its dialog; nothing without one.
    void onCmdNewViewTime();
    /// Zooms to the view positions of the tree's selection (the last wins).
    void onCmdZoomToViewPos();
    /// Plays from the first selected view time: the lowest recorded track
    /// whose span holds its time, then that time. Nothing when none does.
    void onCmdToViewTime();
    void onTimeSliderSigEditMarker(const Trace::Kest::GUI::TimeSlider::SigMarkerData& data);
    void onTimeSliderSigZoomToViewPos(const Trace::Kest::GUI::TimeSlider::SigMarkerData& data);
    /// The editors' New View Position: a new view position for each track
    /// or view time that the editor shows.
    void onCmdNewViewPosTrack();
    void onCmdNewViewPosTrackDlg();
    void onCmdNewViewPosViewTime();
    void onCmdNewViewPosViewTimeDlg();
    /// Marks the sorted list of every track's view times stale: its next
    /// read sorts it from scratch.
    void updateViewTimes();
    /// Keeps the Zoom to View Position menu in step with "viewPoses".
    void onViewPosesSigReplace(const Ko::Kest::MFieldRefs::SigReplaceData& data);
    /// Empties the Zoom to View Position menu and its name connections.
    void clearZoomToViewPosMenu();
    /// Playing forward, the camera goes to the view of the last view time
    /// passed; otherwise only view times at the new time count.
    void onSimTimeSigSet(const Ko::PropT<double>::SigSetData& data);
    /// Zooms to the view position of the last view time in [from, to] that
    /// has one.
    void followViewTimes(double from, double to);
    /// The markers of the playback's track, and its start view.
    void onCurrentTrackSigSet();
    /// Keeps the markers in step with the current track's "viewTimes";
    /// under a MarkerHold only remembers where they changed.
    void onTrackViewTimesSigReplace(Trace::Kest::Track& track, const Ko::Kest::MFieldRefs::SigReplaceData& data);
    /// Redoes the markers that a MarkerHold kept waiting, from the lowest
    /// changed position on; nothing when none changed.
    void refillHeldMarkers();

private:
    void buildWindow();
    void connectHandlers();
    /// Fills the help dialog from the configuration's "show-help-dialog" and
    /// connects its check box and Close button and the Help menu's actions.
    void initHelpDialog();
    void onHelpShowSigChanged();
    void onHelpCloseSigPressed();
    void onFilePathSigSet(const Ko::PropT<std::string>::SigSetData& data);
    void onSavingSigSet();
    /// Vetoes the close while a load or an annotation save runs (see
    /// SyncWork) and closes the window when the last of them ends.
    void onMainWindowSigClose();
    /// A load or an annotation save on this thread: its progress dialog
    /// lets the window's events through while it runs, so a window close, a
    /// quit, an Open or a Close can come in the middle of it. Carried out
    /// then, it would leave the work to finish into a closed window (the
    /// trace loaded behind it, the application without a window that could
    /// end it), or into the trace that another one replaced.
    class SyncWork;
    int syncWork_ = 0;
    /// See MarkerHold: whether markers wait, whether the current track's
    /// view times changed meanwhile, and the lowest position that did.
    bool markersHeld_ = false;
    bool heldMarkersChanged_ = false;
    std::size_t heldMarkersPos_ = 0;
    bool closeAfterSyncWork_ = false;
    /// The last Open or Close asked for meanwhile, run when the work ends.
    std::function<void()> cmdAfterSyncWork_;
    void onSimManagerSigSet(const Ko::PropT<Ko::RefT<PlySimManager>>::SigSetData& data);
    void onSimStateSigSet(const Ko::PropT<PlyReadManager::State>::SigSetData& data);
    void onModifiedSigSet();
    void refreshTimeLabels();
    void onFirstUpdate();
    /// Gives the manager a playback command; during a seek it follows the
    /// seek. A trace without tracks takes only Pause.
    void setPlayCommand(PlyReadManager::Command command);
    /// Whether the command standing for the reader plays (a Start given,
    /// maybe not yet taken up), which the playback commands follow.
    static bool isPlayStanding(PlySimManager& manager);
    /// Whether updateActions last found a Start standing.
    bool actionsShowPlaying_ = false;

    // ---- saving the annotations, Save as and export ----
    struct ExportFilter;
    void connectSaveHandlers();
    void onAnnotationChanged(const Ko::Kest::Field& field);
    /// Counts the annotation changes: a save tells from it whether the
    /// user changed the annotations while they were being written.
    std::uint64_t annotationChanges_ = 0;
    /// The track combo box lists every track of the project, none empty:
    /// item i is the project's track i.
    bool trackComboDense_ = false;
    /// While the annotations are being written (the save lets the window's
    /// events through), a command that adds or removes annotation objects,
    /// or saves them again, waits: the writer walks the very lists that it
    /// would change. The commands then come in their order from the event
    /// loop, each with what it was given for (track, time, camera, items).
    class AnnotationWrite;
    int annotationWrites_ = 0;
    std::vector<std::function<void()>> cmdsAfterWrite_;
    /// Keeps `cmd` for the end of the writing and returns true while the
    /// annotations are being written; false otherwise.
    bool deferWhileWriting(std::function<void()> cmd);
    /// The annotations into the file beside the trace; the save dialog
    /// reports problems and offers Retry. A file that another program
    /// (another player on the same trace) wrote since this window last read
    /// or wrote it, or one that did not load, is not written over unseen:
    /// the dialog says so, and its Retry writes over it.
    void saveAnnotations();
    /// The annotation file beside the trace as this window last read or
    /// wrote it; all zero when there was none.
    Ko::FileStamp annotationFileStamp_;
    /// The annotation file beside the trace was there but gave no
    /// annotations (a hand edit the reader refused, another class) or only
    /// some (the reader reported what it left out): a save would replace
    /// what the window lacks unseen.
    bool annotationFileUnread_ = false;
    /// Save as with isSaving held. While an export runs it asks nothing and
    /// raises Ko::Error with "An export is still running!"; Ko::Abort when
    /// the file dialog was cancelled.
    void saveTraceAs();
    void saveFileAs();
    /// The folder the file dialogs start in: that of the last trace, else
    /// the user's documents.
    std::string fileDialogDir() const;
    /// Asks for the output until it is acceptable; empty when cancelled.
    RefT<Sim::Trace::Exporter> chooseExporter(const QString& dir, const ExportFilter& filter,
                                              const std::string& traceCanonical, std::string& outPath);
    void startExport(const std::string& outPath, Sim::Trace::Exporter& exporter);
    bool isExportRunning() const;
    /// Runs the save dialog modally while an export runs (the timer drives
    /// it); Ko::Abort unless it ended as Stopped. A dialog closed before the
    /// end cancels the export.
    void waitForExport();
    /// The timer's tick of the export.
    void updateExport();
    void onSaveStateSigSet(const PlySaveManager& manager);
    void onSaveDialogFinished();
    /// Confirms the edit that the focused line edit holds, as leaving it
    /// would; throws what the edited field's veto throws.
    static void confirmPendingEdit();
    /// Lets Qt process the pending events of `flags`, so that a new title
    /// and new command states show while a long command still runs; not
    /// while a mouse button is held.
    static void processPendingEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    /// Whether the focused line edit holds an edit of the annotations that
    /// is not yet confirmed: one in an editor panel or an editor dialog.
    bool isAnnotationEditPending() const;
    /// Has Save follow the edits typed into the annotation editors, which
    /// reach the model only when confirmed.
    void watchPendingEdits();
    /// The panels and dialogs that hold the annotation editors.
    std::array<const QWidget*, 6> getAnnotationEditors() const;
    /// Of the application's focus changes; cut first at destruction, while
    /// the focus moves as the widgets go.
    QMetaObject::Connection focusChangedConn_;
    /// The unsaved-changes questions; Ko::Abort when cancelled.
    void askSaveTrace();
    void askSaveProject();
    /// The tree's settings and the annotation classes' icons.
    void setupTree();
    /// The three editor panels below the tree.
    void arrangeEditorPanels();
    void setupAnnotationDialogs();
    void connectTree();
    /// The annotation dialogs' geometry, in their order.
    void loadAnnotationDialogsIni();
    void storeAnnotationDialogsIni();
    /// The view-position actions in the view tool bar and the editors,
    /// the time slider's requests.
    void setupViewPositions();
    void zoomToViewPos(const Trace::Kest::ViewPos& viewPos);
    /// Sets "viewPos" of every object of class T in `objs` to a new view
    /// position.
    template <class T>
    void newViewPosFor(const Ko::Kest::GUI::ObjsManager::Objs& objs);
    /// The modification watch of the annotations.
    void stopWatchingProject();
    void startWatchingProject();
};

} // namespace Ko::Tesu
