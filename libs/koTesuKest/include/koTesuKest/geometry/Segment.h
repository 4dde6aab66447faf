// A line segment of a body prototype, as the collision code reads it.
#pragma once

namespace Ko::Tesu::Kest::VCD {

/// Origin (the line's first vertex) and the vector to its end.
struct Segment {
    float origin[3];
    float delta[3];
};
static_assert(sizeof(Segment) == 24);

} // namespace Ko::Tesu::Kest::VCD
