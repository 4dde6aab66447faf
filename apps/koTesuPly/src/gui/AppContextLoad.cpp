// Opening, loading and closing a trace in the application context.
#include <koTesuPly/AppContext.h>
#include <koTesuPly/FitProject.h>

#include "AppTexts.h"
#include "LocText.h"

#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <ios>

namespace Ko::Tesu {

namespace {

constexpr const char* SectionApp = "app-settings";
constexpr const char* EntryFilePath = "file-path";
constexpr int ResultRetry = QDialogButtonBox::Retry;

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
        Ko::Log loadLog;
        Ko::ErrorManager errors(loadLog);
        int numWarnings = 0;
        Ko::Signal::Connection countConn = loadLog.sigAdd.connect([&numWarnings](const Ko::Log::SigAddData& data) {
            if (data.msg.level == Ko::LogLevelWarn) ++numWarnings;
        });
        Ko::Progress progress;
        loadDialog.clear();
        loadDialog.setProgressMode(true, false);
        loadDialog.set(Ko::PtrT<Ko::Progress>(&progress), Ko::PtrT<Ko::Log>(&loadLog));
        if (loadDialog.isVisible())
            loadDialog.raise();
        else
            loadDialog.show();
        try {
            {
                Ko::Progress::Push push(progress, 0, 0.5, Ko::getLocText(_LoadTraceData));
                Sim::Trace::FileReader reader(path, errors, progress);
                manager = new PlySimManager(reader);
            }
            progress.update(0.5);
            const std::string annoPath = path + ".a";
            if (Ko::fileTest(annoPath.c_str(), Ko::FileTest::IsRegular)) {
                Ko::Progress::Push push(progress, 0.5, 1, Ko::getLocText(_LoadTraceAnno));
                annotations = Trace::Kest::load(xmlImporter, annoPath, errors, progress);
                fromFile = bool(annotations);
            } else {
                Ko::ErrorOpenFile(annoPath).log(loadLog, Ko::LogLevelWarn);
            }
            progress.update(1);
            changed = fitProjectToTrace(annotations, manager ? &manager->trackRanges : nullptr);
        } catch (const Ko::Abort&) {
            loadDialog.set(Ko::PtrT<Ko::Progress>(), Ko::PtrT<Ko::Log>());
            countConn.disconnect();
            throw;
        } catch (const Ko::ErrorFile& error) {
            errors.add(error);
        } catch (const Ko::Error& error) {
            errors.add(Ko::ErrorLoadFile(path, error.getFullText()));
        } catch (const std::ios_base::failure&) {
            errors.add(Ko::ErrorLoadFile(path, Ko::CheckErrNo));
        } catch (const std::exception& error) {
            errors.add(Ko::ErrorLoadFile(path, error.what()));
        }
        loadDialog.setProgressMode(false, false);
        hasErrors = errors.getNum() != 0;
        int result = 0;
        if (hasErrors || numWarnings != 0) {
            // Qt makes a dialog modal only as exec shows it; the dialog is
            // on screen already since the attempt began.
            loadDialog.hide();
            result = loadDialog.exec();
        }
        loadDialog.set(Ko::PtrT<Ko::Progress>(), Ko::PtrT<Ko::Log>());
        countConn.disconnect();
        if (result != ResultRetry) break;
    }

    loadDialog.hide();
    config.set(SectionApp, EntryFilePath, path);
    simManager.set(manager);
    project.set(annotations ? annotations : RefT<Trace::Kest::Project>(new Trace::Kest::Project()));
    if (manager) {
        filePath.set(path);
        if (manager->state.load() < PlyReadManager::State::Stopped)
            manager->command.store(PlyReadManager::Command::Step);
        if (!hasFirstTrackViewPos(project.get())) {
            manager->waitUntilCommandDone();
            firstUpdateConn.disconnect();
            firstUpdateConn =
                manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) { onFirstUpdate(); });
        }
    }
    isProjectModified.set(!fromFile || hasErrors || changed);
}

void AppContext::onFirstUpdate() {
    view3d.update(0, Sim::ManagerImg::Stats());
    view3d.zoomToFit3D(Ko::Time(view3d.timeZoomTo.get()));
    firstUpdateConn.disconnect();
}

void AppContext::onCmdCloseFile() {
    // An export of this trace ends before the trace goes, or the close does
    // not happen: quitting would cut it short.
    waitForExport();
    if (isTraceModified.get()) askSaveTrace();
    if (isProjectModified.get()) askSaveProject();
    firstUpdateConn.disconnect();
    simManager.set(RefT<PlySimManager>());
    project.set(RefT<Trace::Kest::Project>());
    filePath.set(std::string());
    isProjectModified.set(false);
    isTraceModified.set(false);
}

} // namespace Ko::Tesu
