/*
 * Holds a requested platform timer period for the object's lifetime, ending only granted ones.
 */
#include <koUtil/TimerPeriod.h>

#include "platform/Time.h"

namespace Ko {

TimerPeriod::TimerPeriod(unsigned ms) : ms_(ms), granted_(Platform::beginTimerPeriod(ms)) {}

TimerPeriod::~TimerPeriod() {
    if (granted_) Platform::endTimerPeriod(ms_);
}

} // namespace Ko
