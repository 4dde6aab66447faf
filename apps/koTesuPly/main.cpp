// koTesuPly [OPTIONS] [FILE]: the trace player. Reads the configuration and
// the command line, runs the application context's event loop and stores the
// configuration afterwards; the only place that decides the exit code.
#include <koTesuPly/AppContext.h>
#include <koTesuPly/CmdLine.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/MoFile.h>
#include <koUtil/Path.h>
#include <koUtil/Process.h>
#include <koUtil/Progress.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const _Version_BuildTime_1 =
    "[Ko::Tesu::Version_BuildTime_1]koTesuPly\nBuild %1\nCopyright (C) 2024 the koTesu developers";
const char* const _Help =
    "[Ko::Tesu::Help]NAME\n"
    "\tKo::Tesu Trace Viewer (Ko::TesuPly)\n"
    "\n"
    "SYNOPSIS\n"
    "\tkoTesuPly [OPTIONS] [FILE]\n"
    "\n"
    "DESCRIPTION\n"
    "\tIf FILE is provided the trace is loaded from FILE.\n"
    "\t-s, --start\n"
    "\t\tstarts playing trace immediately\n"
    "\t\tafter loading the file FILE.\n"
    "\t-v, --version\n"
    "\t\tprints version on console.\n"
    "\n"
    "\t-h, --help\n"
    "\t\tprints this help and exits.\n"
    "\n"
    "\t--app-data-dir=DIR\n"
    "\t\tuses directory DIR as app. data dir.\n"
    "\t\tDIR may be provided relative (to application binary\n"
    "\t\tdirectory) or absolute.\n"
    "\t\tPlease, do not use this option if you do not know\n"
    "\t\twhat it is good for.\n"
    "\n"
    "AUTHOR\n"
    "\tThe koTesu developers, 2024.";
const char* const _ErrorPrefix = "[Ko::Tesu::ErrorPrefix]ERROR in koTesuPly: ";
const char* const _ErrorSuffix = "[Ko::Tesu::ErrorSuffix]\nExecution aborted.";

int run(int argc, char** argv) {
    const std::string buildText = "2024.01.31-V23.2";
    const char* const argv0 = argc > 0 ? argv[0] : "koTesuPly";
    Ko::initAppLocTexts(argv0, "share/locale");
    std::string dir, name;
    Ko::splitFilePath(argv0, dir, name);
    const std::string configPath = Ko::Config::makeFilePath(name);
    Ko::Log log;
    log.sigAdd.connect(&Ko::onLogSigAddPrint);
    Ko::Config config;
    bool writeSettingsOver = true;
    {
        Ko::ErrorManager errors(log);
        Ko::Progress progress;
        writeSettingsOver = Ko::Tesu::loadSettings(config, configPath, errors, progress);
    }
    // "debug" would keep a console open; there is none to detach here.
    (void)Ko::Tesu::readDebugFlag(config);
    const Ko::Tesu::CmdLine cmdLine = Ko::Tesu::parseCmdLine(argc, argv);
    if (cmdLine.isVersion) std::cout << Ko::compose(Ko::getLocText(_Version_BuildTime_1), buildText) << std::endl;
    if (cmdLine.isHelp) {
        std::cout << Ko::getLocText(_Help) << std::endl;
        return 0;
    }
    const std::string appDataDir = Ko::Tesu::resolveAppDataDir(Ko::getApplDir(argv0), cmdLine.appDataDir);
    {
        Ko::Tesu::AppContext context(argc, argv, buildText, log, config, appDataDir, cmdLine.filePath,
                                     !cmdLine.filePath.empty() && cmdLine.isStart);
        // The program ends with its window. Qt's own quit on the last
        // window closed is lost when the close comes while a command still
        // runs (the load of the start, which lets the window's events in):
        // the program would stay without a window.
        context.mainWindow.sigExit.connect([&context](const Ko::SigVoidData&) { context.app.quit(); });
        context.app.exec();
        // Mesa's GLX unloads its driver when the application closes the
        // display, and the driver's globals hold what it keeps for the
        // process: gone before the leak check of a sanitizer run at exit,
        // they would leave those blocks reading as leaks of unknown modules.
        Ko::keepLibrariesLoaded("_dri.so");
    }
    // A failed save of the settings is logged: the run, whose traces and
    // annotations were saved on their own, ended well and must not end in
    // an abort that waits for a key.
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::Tesu::saveSettings(config, configPath, writeSettingsOver, errors, progress);
    return 0;
}

void report(const std::string& text) {
    std::cerr << Ko::getLocText(_ErrorPrefix) << text << Ko::getLocText(_ErrorSuffix) << std::endl;
    std::cout << "\nPress [ENTER] to continue..." << std::flush;
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char** argv) {
    // A write past a limit of the file size (ulimit -f) would end the program
    // with SIGXFSZ, losing the unsaved annotations with no word; ignored, the
    // write fails with EFBIG like one on a full disk, and the save that made
    // it is reported while the old file stays.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const Ko::Error& error) {
        report(error.text);
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report(Ko::getLocText(Ko::_ErrorUnknown));
    }
    return 1;
}
