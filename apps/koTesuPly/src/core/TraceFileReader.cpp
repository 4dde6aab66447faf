/*
 * Sets up a file reader whose log messages are cloned into a list guarded by a mutex, from which
 * they are taken in one go or passed on to another error manager.
 */
#include <koTesuPly/TraceFileReader.h>

#include <utility>

namespace Ko::Tesu {

TraceFileReader::TraceFileReader(const std::string& path, const Sim::Trace::FileStamps* sameAs)
    : errorManager(log),
      progress(std::string()),
      logConn_(log.sigAdd.connect(*this, &TraceFileReader::onLogSigAdd)),
      fileReader(path, errorManager, progress, sameAs),
      kestProject(fileReader.getKestProject()) {}

TraceFileReader::~TraceFileReader() { logConn_.disconnect(); }

void TraceFileReader::onLogSigAdd(const Ko::Log::SigAddData& data) {
    // The message lives only during the emission.
    RefT<Ko::LogMsg> copy = data.msg.clone();
    std::lock_guard lock(logMutex_);
    logMsgs_.push_back(std::move(copy));
}

std::vector<RefT<Ko::LogMsg>> TraceFileReader::takeLogMsgs() {
    std::vector<RefT<Ko::LogMsg>> taken;
    std::lock_guard lock(logMutex_);
    taken.swap(logMsgs_);
    return taken;
}

// Empties the list, so a second call reports just what was logged since. Warnings and infos keep
// their level; others become errors made from the text alone.
void TraceFileReader::reportLogMsgs(Ko::ErrorManager& errors) {
    for (const RefT<Ko::LogMsg>& msg : takeLogMsgs()) {
        if (msg->level == Ko::LogLevelWarn || msg->level == Ko::LogLevelInfo)
            errors.getLog().add(*msg);
        else
            errors.add(Ko::Error(msg->text));
    }
}

} // namespace Ko::Tesu
