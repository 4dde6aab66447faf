// Carrying one vertex into another space: the position through the affine
// part of a 4x4 matrix, the other attributes as they are.
#pragma once

namespace Ko::Tesu::Kest {

/// Transforms the position (the first three floats) of the vertex at `v` in
/// place by the first three rows of `m` (16 floats, row by row, translation
/// in elements 3, 7 and 11), in single precision, adding the terms from left
/// to right; the fourth row is not read. Returns `v`.
float* transformVtxPos(const float* m, float* v);

} // namespace Ko::Tesu::Kest
