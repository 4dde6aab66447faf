// The two writes of a body's contact states that the collision pass and a
// body leaving the collision world share.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuSim/core/Step.h>

#include <cstddef>

namespace Ko::Tesu::Sim {
class Body;
}

namespace Ko::Tesu::Sim::VCD::detail {

/// Records `b` in `a`'s "collisions" at `pos`: a new entry (with its hint,
/// and `b` appended to "touches") at its sorted place, or the hint of the
/// entry there set to `pos`.
void recordContact(Body& a, Body& b, const Vector3T<double>& pos, const Step& step);
/// Erases element `i` of `a`'s "collisionHints" and "collisions", and
/// appends `b` (the body that stood there) to its "untouches".
void dropContact(Body& a, std::size_t i, Body& b, const Step& step);
/// Drops `b` from `a`'s "collisions" where it is recorded.
void dropContact(Body& a, Body& b, const Step& step);

} // namespace Ko::Tesu::Sim::VCD::detail
