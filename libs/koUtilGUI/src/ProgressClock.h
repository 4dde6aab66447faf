// The clock of the progress view's redraw interval, replaceable by tests.
#pragma once

#include <koUtil/Time.h>

namespace Ko::GUI::detail {

using ProgressClock = Ko::Time (*)();

/// The monotonic clock as a time: a wall clock stepping back would stop the
/// redraws.
Ko::Time steadyNow();
/// The time of the progress view's clock.
Ko::Time progressNow();
/// Replaces the progress view's clock (null: the monotonic clock); returns
/// the one before.
ProgressClock setProgressClock(ProgressClock clock);

} // namespace Ko::GUI::detail
