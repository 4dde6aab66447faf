// How a child row comes to be hidden or shown, as both tree views' rows
// must count it: a row a holds y, h (three children of its own) and x; a
// hidden h adds its children and takes away its own line.
#pragma once

#include <cstddef>

namespace KoTest {

enum class HideStep {
    InPlace,       //!< h hidden once a holds it
    BornHidden,    //!< h hidden before a holds it
    HideAndShow,   //!< h hidden once a holds it, then shown
    TakeOutHiddenY //!< h born hidden; y hidden, taken out of a, then shown
};

struct HiddenChildCase {
    const char* how;
    HideStep step;
    std::size_t shownChildRows; //!< a's children as the paint counts them
};

inline constexpr HiddenChildCase hiddenChildCases[] = {
    {"hidden in place", HideStep::InPlace, 5},
    {"hidden before it is placed", HideStep::BornHidden, 5},
    {"hidden, then shown", HideStep::HideAndShow, 3},
    // y names a still: showing it must not take h's place in the count.
    {"a hidden row taken out is shown", HideStep::TakeOutHiddenY, 4},
};

} // namespace KoTest
