// Wrapping a value into [0, length) as repeated adding or subtracting of the
// length would, without its unbounded number of steps.
#pragma once

namespace Ko::Tesu::Sim::detail {

/// Adds `length` to `value` while it is below 0, then subtracts it while it
/// is not below `length`, each sum rounded as one addition is: the result of
/// that loop wherever the loop ends, in a number of steps bounded by the
/// binades that the value crosses. False, with `value` unchanged, where the
/// loop would not end (a sum that no longer changes the value, an infinite
/// value) or for a length that is not positive and finite.
bool wrapRepeated(double& value, double length) noexcept;

} // namespace Ko::Tesu::Sim::detail
