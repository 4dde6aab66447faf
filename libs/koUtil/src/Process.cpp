#include <koUtil/Process.h>

#include "platform/Process.h"

namespace Ko {

std::int32_t getProcessId() noexcept { return Platform::processId(); }

} // namespace Ko
