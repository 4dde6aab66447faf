// Recording a cell into a trace file: the model is compiled into a manager
// of its own, stepped for the simulated seconds of each track, and every
// step goes through the built-in trace file exporter. The player's sample
// trace, the fixtures of its tests and the long trace of its benchmarks are
// all made here, so they follow the trace format and the model as they are.
#pragma once

#include <koUtil/Ptr.h>
#include <koUtil/Time.h>

#include <functional>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Record {

/// What to record: one entry of `trackSeconds` per track, each the
/// simulated time of that track; steps of `dtStep` each, one frame per step.
struct Settings {
    std::vector<double> trackSeconds;
    Ko::Time dtStep{Ko::Time::InitMS, 20};
    /// Asked before each step; true stops the recording as a failure
    /// ("The recording was stopped."): nothing is written, the old trace
    /// stays. The command line stops on SIGINT and SIGTERM.
    std::function<bool()> stop;
};

/// Loads the model project of the cell file `cellPath` (UTF-8). Load errors
/// go to `errors`; Ko::ErrorLoadFile when no project came of it.
RefT<Ko::Tesu::Kest::Project> loadCell(const std::string& cellPath, Ko::ErrorManager& errors, Ko::Progress& progress);
/// The same without reading the data files: the project as its text alone
/// describes it.
RefT<Ko::Tesu::Kest::Project> loadCellText(const std::string& cellPath, Ko::ErrorManager& errors,
                                           Ko::Progress& progress);

/// Compiles `model` and records it into the trace file `tracePath` (its
/// data file and annotation file beside it). Without tracks the trace holds
/// the cell's data and geometry only, and no annotation file is written. The tracks run one after the
/// other on one manager, so the second goes on where the first ended.
/// Compile errors are reported into `errors` and end the recording with
/// Ko::Error before anything is written; a track of no steps is refused
/// with Ko::ErrorOutOfRange. The trace and its annotation file replace
/// those that were there only once the recording is complete: one that
/// fails (Ko::ErrorSaveFile when the disk is full) or is killed leaves them.
/// A step that fails in the cell's own simulation (a script error, Ko::Error)
/// ends the recording there: the trace keeps the steps before it and replaces the old
/// one all the same, and Ko::Error then names the error and the step.
void record(Ko::Tesu::Kest::Project& model, const std::string& tracePath, const Settings& settings,
            Ko::ErrorManager& errors, Ko::Progress& progress);

/// A cell of `numBodies` arms, each turned on a revolute joint of a fixed
/// base by an axis controller of its own, so that every body moves in every
/// step. The bodies have no geometry.
RefT<Ko::Tesu::Kest::Project> makeTurningCell(unsigned numBodies);

/// The command line of the program: CELL OUT SECONDS... records CELL into
/// OUT.tesu.trace with one track per SECONDS; --sample-data CELL writes the
/// data file of the sample cell CELL (makeSampleCellData). Returns the exit
/// code; prints errors and the log to standard error. A cell whose load
/// reports an error is not recorded, nor one whose trace or annotation file
/// would be the cell's own file or one of its data files.
int runCmdLine(int argc, const char* const* argv);

} // namespace Ko::Tesu::Record
