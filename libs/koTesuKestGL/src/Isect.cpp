// The pick context.
#include <koTesuKestGL/Isect.h>

#include <utility>

namespace Ko::Tesu::Kest::GL::Isect {

// Holds one pick's highlight mode, draw mode, flags and filter, moving the filter to spare a copy.
Context::Context(HLMode hlMode, unsigned drawMode, Flags flags, Filter filter)
    : hlMode_(hlMode), drawMode_(drawMode), flags_(flags), filter_(std::move(filter)) {}

} // namespace Ko::Tesu::Kest::GL::Isect
