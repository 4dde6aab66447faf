#include <koTesuRecord/Recorder.h>

#include <koTesuRecord/SampleCell.h>

#include <koKest/XmlImporter.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include <cmath>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

namespace Ko::Tesu::Record {

namespace K = Ko::Tesu::Kest;

namespace {

const char* const CellExts[] = {"tesu", nullptr};

template <class T>
PtrT<Ko::Kest::Object> asObject(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// The number of steps of `seconds` of simulated time; at least one.
std::uint64_t stepsOf(double seconds, const Ko::Time& dtStep) {
    const double steps = std::round(seconds / dtStep.get());
    // Also refuses NaN and a track too long to be meant.
    if (!(steps >= 1 && steps <= 1e9)) throw Ko::ErrorOutOfRange(seconds);
    return std::uint64_t(steps);
}

/// The project of the cell file `cellPath` as `load` reads it from the
/// model's importer; Ko::ErrorLoadFile when there is none.
template <class Load>
RefT<K::Project> loadWith(const std::string& cellPath, const Load& load) {
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", CellExts, classes));
    K::init(*importer);
    RefT<K::Project> model = load(*importer);
    if (!model) throw Ko::ErrorLoadFile(cellPath);
    return model;
}

// Set by SIGINT or SIGTERM while runCmdLine records.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) { stopSignal = signal; }

/// While it lives, `handler` takes `signal`; the handler before comes back
/// at its end.
class ScopedSignal {
public:
    ScopedSignal(int signal, void (*handler)(int)) : signal_(signal), old_(std::signal(signal, handler)) {}
    ~ScopedSignal() { std::signal(signal_, old_); }
    ScopedSignal(const ScopedSignal&) = delete;
    ScopedSignal& operator=(const ScopedSignal&) = delete;

private:
    int signal_;
    void (*old_)(int);
};

/// The handler for `signal` while it lives, or none when the signal is
/// ignored: a shell script starts its background jobs so, and the Ctrl+C
/// that its terminal sends to all of its processes is not for them.
std::optional<ScopedSignal> unlessIgnored(int signal, void (*handler)(int)) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return std::nullopt;
    return std::optional<ScopedSignal>(std::in_place, signal, handler);
}

/// While it lives, SIGINT and SIGTERM ask the recording to stop instead of
/// ending the process: a recording killed there would leave its unfinished
/// trace beside the old one, gigabytes of it after a long run.
class StopSignals {
public:
    StopSignals() { stopSignal = 0; }

private:
    std::optional<ScopedSignal> int_ = unlessIgnored(SIGINT, onStopSignal);
    std::optional<ScopedSignal> term_ = unlessIgnored(SIGTERM, onStopSignal);
};

/// Refuses a trace or annotation file `tracePath` that would replace a file
/// the cell `model` was read from: its own file `cellPath` or a data file.
/// Links and second names of one file count as that file.
void checkOutputsAreNoInputs(const K::Project& model, const std::string& cellPath, const std::string& tracePath) {
    std::vector<std::string> inputs{cellPath};
    for (std::uint64_t i = 0; i < model.dataFilePaths.getNum(); ++i)
        if (const RefT<K::FilePath> data = model.dataFilePaths.get(i)) inputs.push_back(data->absFilePath.get());
    for (const std::string& output : {tracePath, tracePath + ".a"})
        for (const std::string& input : inputs) {
            std::error_code ec;
            if (std::filesystem::equivalent(output, input, ec))
                throw Ko::Error("The output '" + output + "' is the file '" + input + "' that the cell is read from.");
        }
}

} // namespace

RefT<K::Project> loadCell(const std::string& cellPath, Ko::ErrorManager& errors, Ko::Progress& progress) {
    return loadWith(cellPath,
                    [&](Ko::Kest::Xml::Importer& importer) { return K::load(importer, cellPath, errors, progress); });
}

RefT<K::Project> loadCellText(const std::string& cellPath, Ko::ErrorManager& errors, Ko::Progress& progress) {
    return loadWith(
        cellPath, [&](Ko::Kest::Xml::Importer& importer) { return K::loadXml(importer, cellPath, errors, progress); });
}

void record(K::Project& model, const std::string& tracePath, const Settings& settings, Ko::ErrorManager& errors,
            Ko::Progress& progress) {
    std::vector<std::uint64_t> steps;
    for (double seconds : settings.trackSeconds) steps.push_back(stepsOf(seconds, settings.dtStep));

    RefT<Sim::Manager> manager(new Sim::Manager(1));
    const std::uint32_t errorsBefore = errors.getNum();
    manager->compile(model, errors, progress);
    // What failed is the cell, named in the errors reported; the trace was
    // never opened.
    if (errors.getNum() != errorsBefore) throw Ko::Error("The cell does not compile.");
    manager->dtSimStep.set(settings.dtStep);
    if (steps.empty()) {
        // The exporter makes its file with the first frame: a trace without
        // tracks is written by hand, header, data and geometry only, and
        // replaces the old file only once it is whole.
        std::ostringstream os;
        os.exceptions(std::ios::failbit | std::ios::badbit);
        { Sim::Trace::Writer writer(os, Sim::Trace::V1_1, true, tracePath, model, Sim::Trace::KestObjMap()); }
        if (!Ko::writeFileAtomic(tracePath, os.view())) throw Ko::ErrorSaveFile(tracePath, Ko::CheckErrNo);
        return;
    }

    RefT<Sim::Trace::FileExporter> exporter(new Sim::Trace::FileExporter(Sim::Trace::V1_1));
    RefT<Sim::Trace::Exporter::Context> run = exporter->open(model);
    run->filePath.set(tracePath);
    auto& file = static_cast<Sim::Trace::FileExporter::Context&>(*run);
    // Every list the encoder knows, so that the player shows all of the cell.
    file.flags.set(0xFF);
    // A recording cut short by a full disk or a kill leaves the trace that
    // was there, not the start of a new one under its name.
    file.setPlaceAtCommit();
    std::string stopped;
    for (std::size_t track = 0; track < steps.size() && stopped.empty(); ++track) {
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        for (std::uint64_t i = 0; i < steps[track]; ++i) {
            // Unfinished, the trace is dropped and the old one stays.
            if (settings.stop && settings.stop()) throw Ko::Error("The recording was stopped.");
            try {
                // As the cell runs: what a binding reads is of this step.
                manager->stepRunning();
            } catch (const Ko::Error& e) {
                // The cell failed, not the file (a script error, a joint
                // driven to a matrix that maps to infinity): what it did up
                // to here is what its author needs to see, so the steps
                // before stay.
                stopped = e.getFullText() + "\nThe recording stopped in step " + std::to_string(i + 1) + " of track " +
                          std::to_string(track + 1) + "; the trace holds the steps before it.";
                break;
            }
            run->record(manager->tSim.get(), manager->dtSimStep.get(), manager->tLate.get(), manager->getProject());
            // One thread does both sides: what was recorded is written at
            // once, so the buffers stay one step long.
            if (run->swapBuffers()) run->write();
        }
        run->stop();
    }
    file.commit(RefT<Ko::Tesu::Trace::Kest::Project>());
    if (!stopped.empty()) throw Ko::Error(stopped);
}

RefT<K::Project> makeTurningCell(unsigned numBodies) {
    RefT<K::Project> model(new K::Project());
    RefT<K::Body> base(new K::Body());
    base->id.set("base");
    base->name.set("base");
    base->fix.set(true);
    base->role.set(1);
    model->bodies.add(asObject(base));
    for (unsigned i = 0; i < numBodies; ++i) {
        const std::string name = "arm" + Ko::uintToStr(i + 1);
        RefT<K::Body> arm(new K::Body());
        arm->id.set(name);
        arm->name.set(name);
        arm->role.set(1);
        model->bodies.add(asObject(arm));
        RefT<K::JointRevolute> joint(new K::JointRevolute());
        joint->id.set(name + "-joint");
        joint->name.set(name + "-joint");
        joint->body1.set(asObject(base));
        joint->body2.set(asObject(arm));
        model->joints.add(asObject(joint));
        RefT<K::CtrlJointAxis> drive(new K::CtrlJointAxis());
        drive->name.set(name + "-drive");
        drive->joint.set(joint);
        // Each at its own speed, so that no two bodies share a matrix.
        drive->vMax.set(0.1 + 0.01 * double(i));
        model->actions.add(asObject(drive));
    }
    return model;
}

int runCmdLine(int argc, const char* const* argv) {
    const bool sampleData = argc == 3 && std::string(argv[1]) == "--sample-data";
    if (argc < 4 && !sampleData) {
        std::cerr << "usage: koTesuRecord CELL OUT SECONDS...\n"
                     "       koTesuRecord --sample-data CELL\n"
                     "Records the cell file CELL into OUT.tesu.trace, one track of SECONDS simulated\n"
                     "seconds per SECONDS argument. With --sample-data, writes the data file that the\n"
                     "sample cell CELL names: a box of its bounding box for each body prototype.\n";
        return 2;
    }
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::Signal::Connection print = Ko::connectStreamToLog(log, std::cerr);
    // A write past a limit of the file size (ulimit -f) then fails with
    // EFBIG, as on a full disk, instead of ending the process by SIGXFSZ:
    // the run says which file it could not save.
    const ScopedSignal fileSizeSignal(SIGXFSZ, SIG_IGN);
    try {
        if (sampleData) {
            makeSampleCellData(argv[2], errors, progress);
            return 0;
        }
        Settings settings;
        for (int i = 3; i < argc; ++i) {
            const char* end = nullptr;
            const double seconds = Ko::strToD(argv[i], &end);
            if (end == argv[i] || *end) throw Ko::Error(std::string("Not a number of seconds: ") + argv[i]);
            settings.trackSeconds.push_back(seconds);
        }
        // What loaded is not the cell that the file describes (a reference
        // to an object that is not there, a parent cycle broken): recorded,
        // the trace would pass for that cell's. A collision matrix that does
        // not fit the bodies is the exception: the load sets it aside with
        // its message and the cell runs without it, as a cell edited by hand
        // after its data was written must.
        std::uint32_t loadErrors = 0;
        RefT<K::Project> model;
        {
            Ko::Signal::Connection count = errors.sigAdd.connect([&loadErrors](const Ko::ErrorManager::SigAddData& d) {
                if (d.error.text != Ko::getLocText(K::_ErrorWrongVCDMatrixSize)) ++loadErrors;
            });
            // A handle going out of scope leaves its slot connected.
            try {
                model = loadCell(argv[1], errors, progress);
            } catch (...) {
                count.disconnect();
                throw;
            }
            count.disconnect();
        }
        if (loadErrors != 0) throw Ko::Error("The cell does not load as it is written.");
        const std::string tracePath = std::string(argv[2]) + ".tesu.trace";
        checkOutputsAreNoInputs(*model, argv[1], tracePath);
        StopSignals signals;
        settings.stop = [] { return stopSignal != 0; };
        record(*model, tracePath, settings, errors, progress);
        return 0;
    } catch (const Ko::Error& e) {
        std::cerr << "koTesuRecord: " << e.getFullText() << "\n";
    } catch (const std::bad_alloc&) {
        // The library's text names its class, not what happened. The request
        // refused is mostly a large one, so the message's few bytes are still
        // to be had; when they are not, it goes out untranslated.
        std::string text;
        try {
            text = Ko::ErrorBadAlloc().getFullText();
        } catch (const std::bad_alloc&) {}
        std::cerr << "koTesuRecord: " << (text.empty() ? "Out of memory!" : text.c_str()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "koTesuRecord: " << e.what() << "\n";
    }
    return 1;
}

} // namespace Ko::Tesu::Record
