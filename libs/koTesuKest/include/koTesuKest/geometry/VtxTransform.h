// Moving vertex positions into another space when geometry is merged.
#pragma once

namespace Ko::Tesu::Kest {

/// Carries the position (the first three floats) of the vertex at `v` by the
/// affine matrix `m` (16 floats, row by row, translation in elements 3, 7
/// and 11; the fourth row is not read) and returns `v`. The rest of the
/// vertex stays as it is. Computed in single precision, each row summed
/// from the left, so merged geometry is the same on every machine.
float* transformVtxPos(const float* m, float* v);

} // namespace Ko::Tesu::Kest
