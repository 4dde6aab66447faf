// A trace opened a second time, apart from playback: with a log, an error
// manager and a progress of its own, so that what its reader reports can be
// collected on whichever thread reads and handed to the owner later.
#pragma once

#include <koTesuKest/model/Project.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtil/Signal.h>

#include <mutex>
#include <string>
#include <vector>

namespace Ko::Tesu {

/// Neither copyable nor movable: the reader keeps references to the error
/// manager and the progress, and the log's slot to this object.
class TraceFileReader {
public:
    /// Opens the trace at `path` (its header and model); what the reader
    /// throws propagates. With `sameAs`, only the file of that stamp as it
    /// was then, and so its data file (Sim::Trace::FileReader).
    explicit TraceFileReader(const std::string& path, const Sim::Trace::FileStamps* sameAs = nullptr);
    TraceFileReader(const TraceFileReader&) = delete;
    TraceFileReader& operator=(const TraceFileReader&) = delete;
    ~TraceFileReader();

    /// Moves the messages collected since the last call out.
    std::vector<RefT<Ko::LogMsg>> takeLogMsgs();
    /// Hands the collected messages on to `errors`: warnings and infos into
    /// its log as they came, errors and fatal ones as errors with their text.
    void reportLogMsgs(Ko::ErrorManager& errors);

private:
    void onLogSigAdd(const Ko::Log::SigAddData& data);

    // The collector comes before the reader, which may log while it opens.
    std::mutex logMutex_;
    std::vector<RefT<Ko::LogMsg>> logMsgs_;

public:
    Ko::Log log;
    Ko::ErrorManager errorManager; //!< over log
    Ko::Progress progress;         //!< empty title

private:
    Ko::Signal::Connection logConn_;

public:
    /// The opened trace; a read manager usually takes it over (moves it).
    Sim::Trace::FileReader fileReader;
    /// The simulation model read from the trace.
    RefT<Ko::Tesu::Kest::Project> kestProject;
};

} // namespace Ko::Tesu
