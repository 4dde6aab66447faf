// Collects the errors of a long operation that goes on after a failure.
#pragma once

#include <koUtil/Error.h>
#include <koUtil/Log.h>
#include <koUtil/Signal.h>

#include <cstdint>

namespace Ko {

/// Counts the errors added to it, tells its own slots about each, and logs
/// each at the level Error into its log (file errors with their position).
/// The log must outlive the manager.
class ErrorManager {
public:
    struct SigAddData : SigVoidData {
        const Error& error;
        explicit SigAddData(const Error& aError) : error(aError) {}
    };

    SignalT<SigAddData> sigAdd;    //!< every added error, before it is logged
    SignalT<SigVoidData> sigClear; //!< the count was reset

    Log& log; //!< where every added error is written; outlives the manager

    explicit ErrorManager(Log& aLog) : log(aLog) {}
    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

    /// Counts the error, emits sigAdd and logs the error at LogLevelError. An
    /// exception from a slot reaches the caller; the error is counted then.
    void add(const Error& error);
    /// Resets the count and emits sigClear; the log is left as it is.
    void clear();

    std::uint32_t getNum() const { return num; }
    Log& getLog() const { return log; }

private:
    std::uint32_t num = 0; //!< errors added since construction or the last clear
};

} // namespace Ko
