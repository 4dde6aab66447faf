// Saving in the application context: the annotations into the file beside
// the trace, Save as through a trace exporter on the save manager's threads,
// the questions about unsaved changes before a trace goes, and the watch that
// marks the annotations modified.
#include <koTesuPly/AppContext.h>
#include <koTesuPly/PlySaveManager.h>

#include "DialogAttempt.h"
#include "LocText.h"
#include "SyncWork.h"

#include <koTesuSim/trace/Exporter.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace Ko::Tesu {

namespace {

using Ko::GUI::detail::locText;
using SaveState = PlyReadManager::State;

const char* const _FileDlgSaveFileAsTitle = "[Ko::Tesu::FileDlgSaveFileAsTitle]Save Trace File";
const char* const _AllFiles = "[Ko::Tesu::AllFiles]All Files";
const char* const _ErrorSaveInFile =
    "[Ko::Tesu::ErrorSaveInFile]Cannot overwrite input file!\nPlease, choose another file path.";
const char* const _ErrorUnknownExporter =
    "[Ko::Tesu::ErrorUnknownExporter]Unknown trace file format!\nPlease, choose another file format.";
const char* const _ErrorAnnoFileChanged =
    "[Ko::Tesu::ErrorAnnoFileChanged]Another program wrote the file since this "
    "window read it. Retry writes over it.";
const char* const _ErrorAnnoFileUnread =
    "[Ko::Tesu::ErrorAnnoFileUnread]This window could not read all of the file, and "
    "a save would lose what it left out. Retry writes over it.";
const char* const _ErrorExportRunning =
    "[Ko::Tesu::ErrorExportRunning]An export is still running!\nPlease, wait until it has ended.";
const char* const _MsgDlgModifiedTitle = "[Ko::Tesu::MsgDlgModifiedTitle]Contents modified.";
const char* const _MsgDlgModifiedTraceText =
    "[Ko::Tesu::MsgDlgModifiedTraceText]The current trace has been modified.\nSave new trace file before continuing?";
const char* const _MsgDlgModifiedKestText =
    "[Ko::Tesu::MsgDlgModifiedKestText]The current trace has been annotated.\nSave annotations before continuing?";

/// Absolute, canonical, with '/' separators. Made absolute first, so that
/// ".." parts of a relative path resolve too.
std::string canonicalOutPath(const std::string& path) {
    return Ko::filePathDosToUnix(Ko::filePathCanonize(Ko::filePathExpand(path)));
}

/// Both paths exist and name one file: a symbolic or a hard link to a file
/// is spelt differently from the file itself.
bool isSameFileOnDisk(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(Ko::getLocFilePath(a).c_str(), &sa) == 0 && ::stat(Ko::getLocFilePath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/// `outPath` names the trace at `tracePath` or its annotation file, under
/// any spelling or through a link. An export would replace a file that the
/// export reads, or the annotations that belong to it.
bool isInputFile(const std::string& outPath, const std::string& tracePath) {
    const std::string out = canonicalOutPath(outPath);
    for (const std::string& input : {tracePath, tracePath + ".a"})
        if (out == canonicalOutPath(input) || isSameFileOnDisk(outPath, input)) return true;
    return false;
}

/// A question with Save, Discard and Cancel; Cancel is the default and what
/// Escape answers.
QMessageBox::StandardButton askModified(QWidget& parent, const char* text) {
    QMessageBox box(QMessageBox::Question, locText(_MsgDlgModifiedTitle), locText(text),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

/// The save dialog's filter: "All Files (*)", then one entry per exporter
/// that names file extensions, in the exporters' order.
struct AppContext::ExportFilter {
    explicit ExportFilter(const std::vector<RefT<Sim::Trace::Exporter>>& exporters);
    /// The exporter of a filter entry; empty for "All Files" or an unknown
    /// entry.
    RefT<Sim::Trace::Exporter> find(const QString& entry) const;

    QString filter;
    std::vector<std::pair<QString, RefT<Sim::Trace::Exporter>>> entries;
};

AppContext::ExportFilter::ExportFilter(const std::vector<RefT<Sim::Trace::Exporter>>& exporters)
    : filter(locText(_AllFiles) + " (*)") {
    for (const RefT<Sim::Trace::Exporter>& exporter : exporters) {
        const std::vector<std::string> exts = exporter->getFileExts();
        if (exts.empty()) continue;
        std::string entry = exporter->getTitle() + " (";
        for (std::size_t i = 0; i < exts.size(); ++i) entry += (i == 0 ? "*." : " *.") + exts[i];
        entry += ")";
        const QString text = QString::fromStdString(entry);
        entries.emplace_back(text, exporter);
        filter += ";;" + text;
    }
}

RefT<Sim::Trace::Exporter> AppContext::ExportFilter::find(const QString& entry) const {
    for (const auto& [text, exporter] : entries)
        if (text == entry) return exporter;
    return RefT<Sim::Trace::Exporter>();
}

AppContext::SaveFileChooser AppContext::saveFileChooser = [](QWidget* parent, const QString& caption,
                                                             const QString& dir, const QString& filter,
                                                             QString& selectedFilter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, &selectedFilter, QFileDialog::DontUseNativeDialog)
        .toStdString();
};

void AppContext::connectSaveHandlers() {
    QObject::connect(&saveDialog, &QDialog::finished, &saveDialog, [this](int) { onSaveDialogFinished(); });
}

// The project's set handler lets the old annotations go while they still
// live (the signal holds the old value), then watches every object of the
// new ones.
void AppContext::stopWatchingProject() { annotationWatch.clear(); }

void AppContext::startWatchingProject() { annotationWatch.watchObject(PtrT<Ko::Kest::Object>(project.get().get())); }

void AppContext::onAnnotationChanged(const Ko::Kest::Field& field) {
    // The combo box learns of a renamed track first, as it did from a slot
    // of its own connected before the watch.
    if (field.getType() == Ko::Kest::Field::TypeString)
        if (const auto* track = dynamic_cast<const Trace::Kest::Track*>(&field.getObj());
            track && &track->name == &field)
            renameInTrackComboBox(*track);
    ++annotationChanges_;
    viewTimes.markStale();
    if (!isProjectModified.get()) isProjectModified.set(true);
}

void AppContext::confirmPendingEdit() {
    // The tool bars' buttons take no focus and a window manager's close
    // leaves it where it is: an edit typed and not yet confirmed would be
    // missing from the questions before a close.
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (edit && edit->isModified()) Q_EMIT edit->editingFinished();
}

std::array<const QWidget*, 6> AppContext::getAnnotationEditors() const {
    return {&trackFrame, &viewPosFrame, &viewTimeFrame, &trackDialog, &viewPosDialog, &viewTimeDialog};
}

bool AppContext::isAnnotationEditPending() const {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!edit || !edit->isModified()) return false;
    const auto editors = getAnnotationEditors();
    return std::any_of(editors.begin(), editors.end(), [&](const QWidget* w) { return w->isAncestorOf(edit); });
}

void AppContext::watchPendingEdits() {
    // A click on a disabled Save would only confirm the edit and be lost:
    // Save is offered while the edit is typed, and confirms it first. The
    // text changes also when it is shown anew, which ends the edit.
    for (const QWidget* editor : getAnnotationEditors())
        for (QLineEdit* edit : editor->findChildren<QLineEdit*>())
            QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { updateActions(); });
    focusChangedConn_ = QObject::connect(qApp, &QApplication::focusChanged, &mainWindow, [this] { updateActions(); });
}

/// The writing of the annotations, for deferWhileWriting. The commands kept
/// meanwhile come from the event loop once the last writing ended, after
/// the save's own flag.
class AppContext::AnnotationWrite {
public:
    explicit AnnotationWrite(AppContext& ctx) : ctx_(ctx) { ++ctx_.annotationWrites_; }
    ~AnnotationWrite() {
        if (--ctx_.annotationWrites_ != 0 || ctx_.cmdsAfterWrite_.empty()) return;
        QTimer::singleShot(0, &ctx_.mainWindow, [cmds = std::exchange(ctx_.cmdsAfterWrite_, {})] {
            for (const std::function<void()>& cmd : cmds) cmd();
        });
    }
    AnnotationWrite(const AnnotationWrite&) = delete;
    AnnotationWrite& operator=(const AnnotationWrite&) = delete;

private:
    AppContext& ctx_;
};

bool AppContext::deferWhileWriting(std::function<void()> cmd) {
    if (annotationWrites_ == 0) return false;
    cmdsAfterWrite_.push_back(std::move(cmd));
    return true;
}

void AppContext::onCmdSaveFile() {
    // A second save in the middle of one would share its dialog and write
    // beside it.
    if (deferWhileWriting([this] { onCmdSaveFile(); })) return;
    runCmd([this] {
        confirmPendingEdit();
        // A changed trace is kept only as a new trace file.
        if (isTraceModified.get())
            saveTraceAs();
        else
            saveAnnotations();
    });
}

void AppContext::onCmdSaveFileAs() {
    runCmd([this] { saveTraceAs(); });
}

void AppContext::onMainWindowSigClose() {
    if (syncWork_ != 0) {
        closeAfterSyncWork_ = true;
        throw Ko::Abort();
    }
    bool closed = false;
    runCmd([this, &closed] {
        onCmdCloseFile();
        closed = true;
    });
    if (!closed) throw Ko::Abort();
}

void AppContext::saveAnnotations() {
    const RefT<Trace::Kest::Project> annotations = project.get();
    // Without a trace there is no file to save beside.
    if (!annotations || filePath.get().empty()) return;
    const std::string path = filePath.get() + ".a";
    const RefT<PlySimManager> played = simManager.get();
    SyncWork work(*this);
    // Set once the user was told of another program's file: the Retry
    // that follows writes over it.
    bool writeOver = false;
    for (;;) {
        int result = 0;
        {
            detail::DialogAttempt attempt(saveProjectDialog);
            try {
                const std::uint64_t changesBefore = annotationChanges_;
                // While another program writes this trace anew, the
                // annotations saved now would pass for those of its trace,
                // or be replaced by them at its end without a word.
                Ko::SaveLock lock;
                if (!lock.lock(filePath.get())) throw Ko::ErrorSaveFile(path, Ko::CheckErrNo);
                // Written beside another recording put in the trace's place
                // since it was opened, the annotations of the trace shown
                // would pass for that recording's and replace its own.
                if (played) Sim::Trace::checkTraceFileUnchanged(filePath.get(), played->fileStamps.trace);
                // Another player on this trace saved its annotations since
                // this one read them: this window's older copy would replace
                // them without a word. A file removed meanwhile holds nothing
                // to lose.
                const Ko::FileStamp now = Ko::getFileStamp(path.c_str());
                if (!writeOver && now != annotationFileStamp_ && now != Ko::FileStamp()) {
                    writeOver = true;
                    throw Ko::ErrorSaveFile(path, Ko::getLocText(_ErrorAnnoFileChanged));
                }
                // The file this window could not read, or read only in part,
                // holds annotations of before that the window lacks.
                if (!writeOver && annotationFileUnread_ && now != Ko::FileStamp()) {
                    writeOver = true;
                    throw Ko::ErrorSaveFile(path, Ko::getLocText(_ErrorAnnoFileUnread));
                }
                const AnnotationWrite writing(*this);
                Trace::Kest::save(*annotations, path, attempt.errors, attempt.progress);
                if (attempt.errors.getNum() == 0) {
                    annotationFileStamp_ = Ko::getFileStamp(path.c_str());
                    annotationFileUnread_ = false;
                }
                // What could not be written is still to be saved, and so is
                // a change made while the save let the window's events
                // through: it may have come after its object was written.
                isProjectModified.set(attempt.errors.getNum() != 0 || annotationChanges_ != changesBefore);
            } catch (const Ko::Abort&) {
                saveProjectDialog.hide();
                throw;
            } catch (const Ko::Error& error) {
                attempt.errors.add(error);
            } catch (const std::exception& error) {
                attempt.errors.add(Ko::ErrorSaveFile(path, error.what()));
            }
            result = attempt.conclude();
        }
        saveProjectDialog.hide();
        if (result != QDialogButtonBox::Retry) return;
    }
}

void AppContext::saveTraceAs() {
    // One export at a time: the user learns that this Save as did not
    // happen, rather than wait for a file that never comes.
    if (isExportRunning()) throw Ko::Error(Ko::getLocText(_ErrorExportRunning));
    Ko::LockPropBool saving(isSaving);
    saveFileAs();
}

void AppContext::saveFileAs() {
    const QString dir = QString::fromStdString(fileDialogDir());
    const ExportFilter filter(Sim::Trace::Exporter::getPlugIns());
    std::string outPath;
    const RefT<Sim::Trace::Exporter> exporter = chooseExporter(dir, filter, canonicalOutPath(filePath.get()), outPath);
    if (!exporter) throw Ko::Abort();
    startExport(outPath, *exporter);
}

RefT<Sim::Trace::Exporter> AppContext::chooseExporter(const QString& dir, const ExportFilter& filter,
                                                      const std::string& traceCanonical, std::string& outPath) {
    for (;;) {
        QString selected;
        outPath = saveFileChooser(&mainWindow, locText(_FileDlgSaveFileAsTitle), dir, filter.filter, selected);
        if (outPath.empty()) return RefT<Sim::Trace::Exporter>();
        if (canonicalOutPath(outPath) == traceCanonical || isInputFile(outPath, filePath.get())) {
            showError(Ko::getLocText(_ErrorSaveInFile), true);
            continue;
        }
        if (RefT<Sim::Trace::Exporter> exporter = filter.find(selected)) return exporter;
        if (RefT<Sim::Trace::Exporter> exporter = Sim::Trace::Exporter::guess(outPath)) return exporter;
        showError(Ko::getLocText(_ErrorUnknownExporter), true);
    }
}

void AppContext::startExport(const std::string& outPath, Sim::Trace::Exporter& exporter) {
    const RefT<Trace::Kest::Project> annotations = project.get();
    if (!annotations || isExportRunning()) return;
    // The last export, still held while its dialog shows its log, goes
    // before the new one takes the progress.
    saveJob.manager = RefT<PlySaveManager>();
    saveJob.errorManager.clear();
    saveJob.numWarnings = 0;
    saveJob.numProblems = 0;
    // An Abort pressed for the last export is not meant for this one.
    saveDialog.reset();
    detail::openProgressDialog(saveDialog);
    // The export reads the trace again by its name: only the file played,
    // as it was opened.
    const RefT<PlySimManager> played = simManager.get();
    RefT<PlySaveManager> manager;
    try {
        // A track written: the next one starts now rather than at the next
        // tick, which an export of many short tracks would wait for once
        // per track.
        const auto wake = [this] {
            QMetaObject::invokeMethod(
                &mainWindow, [this] { updateExport(); }, Qt::QueuedConnection);
        };
        manager = RefT<PlySaveManager>(new PlySaveManager(filePath.get(), *annotations, outPath, exporter,
                                                          saveJob.errorManager, saveJob.progress,
                                                          played ? &played->fileStamps : nullptr, nullptr, wake));
    } catch (...) {
        // Nothing runs that the dialog's progress and Abort could stand for;
        // the command's error box tells why.
        saveDialog.hide();
        throw;
    }
    saveJob.manager = manager;
    // Ends with the manager's property.
    PlySaveManager* const m = manager.get();
    m->saveState.sigSet.connect([this, m](const Ko::PropT<SaveState>::SigSetData&) { onSaveStateSigSet(*m); });
}

bool AppContext::isExportRunning() const {
    return saveJob.manager && saveJob.manager->saveState.get() < SaveState::Stopped;
}

void AppContext::waitForExport() {
    const RefT<PlySaveManager> manager = saveJob.manager;
    if (!manager || manager->saveState.get() >= SaveState::Stopped) return;
    // Qt makes a dialog modal only as exec shows it. The end of the export
    // hides the dialog unless it has something to show.
    saveDialog.hide();
    saveDialog.exec();
    // Closed while the export ran (Abort, Escape): the user cancelled it.
    if (manager->saveState.get() < SaveState::Stopped) manager->cancel();
    if (manager->saveState.get() != SaveState::Stopped) throw Ko::Abort();
}

void AppContext::updateExport() {
    if (const RefT<PlySaveManager> manager = saveJob.manager) runCmd([&manager] { manager->update(); });
}

void AppContext::onSaveStateSigSet(const PlySaveManager& manager) {
    if (saveJob.manager.get() != &manager) return;
    const bool running = manager.saveState.get() < SaveState::Stopped;
    saveDialog.setProgressMode(running, false);
    if (!running && saveJob.errorManager.getNum() == 0 && saveJob.numWarnings == 0) {
        saveDialog.hide();
        saveJob.manager = RefT<PlySaveManager>();
    }
}

void AppContext::onSaveDialogFinished() {
    if (isExportRunning()) return;
    saveDialog.hide();
    saveJob.manager = RefT<PlySaveManager>();
}

void AppContext::askSaveTrace() {
    switch (askModified(mainWindow, _MsgDlgModifiedTraceText)) {
        case QMessageBox::Save:
            // The changed trace is kept only once the export wrote all of it.
            saveTraceAs();
            waitForExport();
            break;
        case QMessageBox::Discard: break;
        default: throw Ko::Abort();
    }
}

void AppContext::askSaveProject() {
    switch (askModified(mainWindow, _MsgDlgModifiedKestText)) {
        case QMessageBox::Save:
            saveAnnotations();
            // Not all written (refused, failed, or edited meanwhile): the
            // trace stays with its annotations rather than lose them.
            if (isProjectModified.get()) throw Ko::Abort();
            break;
        case QMessageBox::Discard: break;
        default: throw Ko::Abort();
    }
}

} // namespace Ko::Tesu
