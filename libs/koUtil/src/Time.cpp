#include <koUtil/Time.h>

#include "platform/Time.h"

namespace Ko {

Time::Time(ArgNow) {
    int64_t s = 0;
    int32_t ns = 0;
    Platform::wallClock(s, ns);
    _s = wrap(s); // 32-bit seconds, as stored in every file of the system
    _ns = ns;
}

} // namespace Ko
