// The colours of the coordinate-system axes.
#pragma once

namespace Ko::GL::DrawCoordSys {

/// RGBA of the x, y and z axes: (0.7, 0, 0, 1), (0, 0.6, 0, 1), (0, 0, 0.8, 1).
/// Constant-initialised, so code that runs while libraries load may read it.
extern const float colorsDefault[3][4];

} // namespace Ko::GL::DrawCoordSys
