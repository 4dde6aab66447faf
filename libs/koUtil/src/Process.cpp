/*
 * Forwards the process id query and the pinning of libraries to the platform layer.
 */
#include <koUtil/Process.h>

#include "platform/Library.h"
#include "platform/Process.h"

namespace Ko {

std::int32_t getProcessId() noexcept { return Platform::processId(); }

int keepLibrariesLoaded(const char* nameEnd) { return Platform::pinLibraries(nameEnd); }

} // namespace Ko
