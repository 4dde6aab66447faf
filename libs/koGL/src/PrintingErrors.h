// The error manager of the forms that print instead of reporting.
#pragma once

#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

namespace Ko::GL::detail {

/// A log that prints every message ("ERROR: text") to the standard output,
/// with an error manager on it. Nothing is kept.
struct PrintingErrors {
    Log log;
    ErrorManager errors{log};

    PrintingErrors() { log.sigAdd.connect(onLogSigAddPrint); }
    PrintingErrors(const PrintingErrors&) = delete;
    PrintingErrors& operator=(const PrintingErrors&) = delete;
};

} // namespace Ko::GL::detail
