// Repeated subtraction of a length, one binade at a time: inside a binade
// every rounded difference takes off the same amount, so the steps there are
// counted instead of taken.
#include "kinematics/kin/WrapRepeated.h"

#include <cmath>

namespace Ko::Tesu::Sim::detail {

namespace {

/// Subtracts `len` from `w` while `more(w)` holds, as the plain loop would.
/// False where a difference no longer changes `w`.
template <class More>
bool subtractWhile(double& w, double len, More more) noexcept {
    while (more(w)) {
        const double y = w - len;
        if (!(y < w)) return false;
        w = y;
        if (!(y > 0) || !std::isnormal(y)) continue;
        // y came from a rounded difference, so from here on the differences
        // inside y's binade [lo, 2·lo) all take off d = y − (y − len): a tie
        // rounds to the even neighbour, and y is even already. The jump stops
        // one spacing above lo, where a difference may round on the finer
        // spacing of the binade below; the loop finishes from there.
        int e = 0;
        std::frexp(y, &e);
        const double lo = std::ldexp(0.5, e);
        const double u = std::ldexp(1.0, e - 53);
        const double z = y - len;
        if (!(z >= lo + u) || !more(y)) continue;
        const double d = y - z; // exact: both lie on the binade's spacing
        double n = std::floor((y - (lo + u)) / d);
        while (n > 0 && !(y - n * d >= lo + u)) --n;
        if (n > 0) w = y - n * d; // exact: a multiple of the spacing inside the binade
    }
    return true;
}

} // namespace

bool wrapRepeated(double& value, double length) noexcept {
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(value)) return false;
    double x = value;
    if (x < 0) {
        // x + len is −((−x) − len) exactly: rounding is symmetric.
        double w = -x;
        if (!subtractWhile(w, length, [](double v) { return v > 0; })) return false;
        x = -w;
    }
    if (!subtractWhile(x, length, [length](double v) { return v >= length; })) return false;
    value = x;
    return true;
}

} // namespace Ko::Tesu::Sim::detail
