// Pastes of the clipboard's 3-D math forms into the 16 values of a matrix
// field, beside the object and value pastes of koKestGUI's Clipboard.
// GUI thread only.
#pragma once

#include <vector>

namespace Ko::Kest::GUI::Clipboard {

/// Each paste takes the 16 values of a matrix, row by row (vectors are
/// columns, the translation is values 3, 7 and 11). An empty vector is a
/// dry run: true when the clipboard holds the form the paste reads, the
/// vector stays empty. With 16 values the part the paste stands for is
/// replaced and true returned. Any other length, or a clipboard value that
/// is missing or unusable (not finite, a zero quaternion), gives false with
/// the vector unchanged.

/// The translation from a 3-vector.
bool pasteMat4x4T(std::vector<double>& values);
/// The upper-left 3x3 block from a quaternion, normalised first.
bool pasteMat4x4R(std::vector<double>& values);
/// All 16 values from a 4x4 matrix.
bool pasteMat4x4TR(std::vector<double>& values);

} // namespace Ko::Kest::GUI::Clipboard
