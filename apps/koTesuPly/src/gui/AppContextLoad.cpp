// Opening, loading and closing a trace in the application context.
#include <koTesuPly/AppContext.h>
#include <koTesuPly/FitProject.h>

#include "AppTexts.h"
#include "DialogAttempt.h"
#include "LocText.h"
#include "SyncWork.h"

#include <koGUI/UpdatesOff.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <exception>

namespace Ko::Tesu {

namespace {

constexpr const char* SectionApp = "app-settings";
constexpr const char* EntryFilePath = "file-path";
constexpr int ResultRetry = QDialogButtonBox::Retry;

/// Fits the annotations to the tracks of the trace that `manager` reads.
/// Only the tracks that view times may fall into have their ranges read.
bool fitToTrace(const RefT<PlySimManager>& manager, RefT<Trace::Kest::Project>& annotations) {
    const PlyReadManager::TrackTable& ranges = manager->trackRanges;
    return fitProjectToTrace(annotations, TraceTracks{manager->numTracks, [&](std::uint32_t i) { return ranges[i]; }});
}

} // namespace

std::string AppContext::fileDialogDir() const {
    std::string lastPath;
    try {
        lastPath = config.getString(SectionApp, EntryFilePath);
    } catch (const Ko::ErrorConfig&) {}
    std::string dir, name;
    if (lastPath.empty())
        dir = Ko::getHomeDir();
    else
        Ko::splitFilePath(lastPath.c_str(), dir, name);
    return dir;
}

void AppContext::onCmdOpenFile() {
    const std::string path =
        openFileChooser(&mainWindow, Ko::GUI::detail::locText(_FileDlgOpenFileTitle),
                        QString::fromStdString(fileDialogDir()), Ko::GUI::detail::locText(_FileDlgOpenFileFilter));
    if (path.empty()) throw Ko::Abort();
    loadFile(path);
}

void AppContext::loadFile(const std::string& pathIn) {
    // Loading now would close the trace under the running work, which then
    // ends into the trace it had or puts its own over the one opened.
    if (syncWork_ != 0) {
        cmdAfterSyncWork_ = [this, pathIn] { loadFile(pathIn); };
        return;
    }
    SyncWork work(*this);
    onCmdCloseFile();
    const std::string path = Ko::filePathExpand(pathIn);
    RefT<PlySimManager> manager;
    RefT<Trace::Kest::Project> annotations;
    bool fromFile = false;
    bool changed = false;
    bool hasErrors = false;
    for (;;) {
        // A retry releases what the last attempt made first.
        manager = nullptr;
        annotations = nullptr;
        fromFile = false;
        changed = false;
        bool fitted = false;
        detail::DialogAttempt attempt(loadDialog);
        Ko::ErrorManager& errors = attempt.errors;
        Ko::Progress& progress = attempt.progress;
        try {
            {
                Ko::Progress::Push push(progress, 0, 0.5, Ko::getLocText(_LoadTraceData));
                Sim::Trace::FileReader reader(path, errors, progress);
                manager = new PlySimManager(reader);
            }
            progress.update(0.5);
            const std::string annoPath = path + ".a";
            // Taken before the file is read: a file written meanwhile then
            // shows as changed when the annotations are saved.
            annotationFileStamp_ = Ko::getFileStamp(annoPath.c_str());
            annotationFileUnread_ = false;
            if (Ko::fileTest(annoPath.c_str(), Ko::FileTest::IsRegular)) {
                Ko::Progress::Push push(progress, 0.5, 1, Ko::getLocText(_LoadTraceAnno));
                // Until it has read, the file holds what the window lacks;
                // so it does when the reader reported what it left out.
                annotationFileUnread_ = true;
                const std::uint32_t errorsBefore = errors.getNum();
                annotations = Trace::Kest::load(xmlImporter, annoPath, errors, progress);
                fromFile = bool(annotations);
                // An emptied file holds nothing to lose.
                annotationFileUnread_ =
                    (!fromFile || errors.getNum() != errorsBefore) && annotationFileStamp_.size != 0;
            } else {
                Ko::ErrorOpenFile(annoPath).log(attempt.log, Ko::LogLevelWarn);
            }
            progress.update(1);
            changed = fitToTrace(manager, annotations);
            fitted = true;
        } catch (const Ko::Abort&) {
            // A cancel is no error of the load; the attempt unbinds the dialog.
            throw;
        } catch (const Ko::ErrorFile& error) {
            errors.add(error);
        } catch (const Ko::Error& error) {
            errors.add(Ko::ErrorLoadFile(path, error.getFullText()));
        } catch (const std::exception& error) {
            // The reader's stream failures among them: it says where the
            // file ends early, which errno would not (it holds what some
            // earlier call left).
            errors.add(Ko::ErrorLoadFile(path, error.what()));
        }
        // An annotation file that did not load leaves the trace without a
        // track to choose: new ones are made, as for a trace without a file.
        // They read no track's range, so that nothing can fail now.
        if (manager && !annotations && !fitted) changed = fitToTrace(manager, annotations);
        hasErrors = errors.getNum() != 0;
        if (attempt.conclude() != ResultRetry) break;
    }

    loadDialog.hide();
    // Each step below lets Qt process its events, and each would compose
    // the whole window anew for a state that the next step replaces at
    // once: the trace, its annotations, its path and its first frame reach
    // the window in one paint. The title and the dialogs are not held.
    const Ko::GUI::UpdatesOff held(mainWindow);
    config.set(SectionApp, EntryFilePath, path);
    simManager.set(manager);
    project.set(annotations ? annotations : RefT<Trace::Kest::Project>(new Trace::Kest::Project()));
    if (manager) {
        filePath.set(path);
        // A trace without tracks opens with nothing to show: no first frame
        // to decode, and none to wait for.
        const bool hasTrack = manager->numTracks > 0;
        if (hasTrack && manager->state.load() < PlyReadManager::State::Stopped)
            manager->command.store(PlyReadManager::Command::Step);
        if (hasTrack && !hasFirstTrackViewPos(project.get())) {
            manager->waitUntilCommandDone();
            firstUpdateConn.disconnect();
            firstUpdateConn =
                manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) { onFirstUpdate(); });
            // The first frame is decoded by now: it goes to the view at
            // once, as the next tick would take it, rather than up to a
            // tick later. A reader that failed is left to the tick, which
            // reports it.
            if (manager->state.load() < PlyReadManager::State::Stopped) manager->update();
        }
    }
    isProjectModified.set(!fromFile || hasErrors || changed);
}

void AppContext::onFirstUpdate() {
    view3d.update(0, Sim::ManagerImg::Stats());
    view3d.zoomToFit3D(Ko::Time(view3d.timeZoomTo.get()));
    firstUpdateConn.disconnect();
}

void AppContext::onCmdCloseFileWhenFree() {
    // Closing now would ask about annotations that are being saved, or let
    // a load end into the trace it was to replace.
    if (syncWork_ != 0)
        cmdAfterSyncWork_ = [this] { onCmdCloseFile(); };
    else
        onCmdCloseFile();
}

void AppContext::onCmdCloseFile() {
    // An export of this trace ends before the trace goes, or the close does
    // not happen: quitting would cut it short.
    waitForExport();
    confirmPendingEdit();
    if (isTraceModified.get()) askSaveTrace();
    if (isProjectModified.get()) askSaveProject();
    firstUpdateConn.disconnect();
    simManager.set(RefT<PlySimManager>());
    project.set(RefT<Trace::Kest::Project>());
    filePath.set(std::string());
    annotationFileStamp_ = Ko::FileStamp();
    annotationFileUnread_ = false;
    isProjectModified.set(false);
    isTraceModified.set(false);
}

} // namespace Ko::Tesu
