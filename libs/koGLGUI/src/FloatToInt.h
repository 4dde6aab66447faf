// Float-to-int conversion with a defined result for every value.
#pragma once

#include <climits>

namespace Ko::GL::GUI::detail {

/// Truncated toward zero; NaN gives 0, values beyond int's range its
/// nearest end (a plain conversion would be undefined for them).
inline int truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return int(v);
}

} // namespace Ko::GL::GUI::detail
