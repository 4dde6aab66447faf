// The coordinate-system corner: three lines from one screen point along the
// projections of the world axes, coloured per axis, optionally labelled,
// painted with a QPainter (no OpenGL).
//
//     painter.setPen(QPen(Qt::black, 2));
//     Ko::GL::GUI::drawLabeledCoordSys(painter, 40, 40, Ko::Matrix4x4T<float>(viewMatrix),
//                                      Ko::GL::GUI::DrawCoordSys::labelsDefault,
//                                      Ko::GL::GUI::DrawCoordSys::colorsDefault, 1, 1, 1);
#pragma once

#include <koMath3d/Matrix4x4.h>

class QPainter;

namespace Ko::GL::GUI {

namespace DrawCoordSys {

/// RGBA in 0 … 255 of the x, y and z axes: (178, 0, 0, 255), (0, 153, 0,
/// 255), (0, 0, 204, 255), computed while the library loads from koGL's
/// Ko::GL::DrawCoordSys::colorsDefault (each component × 255, truncated).
extern const int colorsDefault[3][4];
/// "X", "Y", "Z" (UTF-8).
extern const char* const labelsDefault[3];

} // namespace DrawCoordSys

/// Draws the three axis lines from (x, y). `m` is normally the view matrix:
/// for world axis k, m[k] is its screen-right, m[4 + k] its screen-up and
/// m[8 + k] its toward-the-viewer component (only these nine are read).
/// Lines are 20 · factorLength pixels per unit (truncated), drawn from the
/// axis farthest from the viewer to the nearest (ties in the order x, y, z)
/// with the painter's pen in the axis colour: red, green and blue of
/// `colors` times factorColor, alpha times factorAlpha, each clamped to
/// 0 … 255. The painter's pen is the same afterwards; the font is not used.
void drawCoordSys(QPainter& painter, int x, int y, const Matrix4x4T<float>& m, const int colors[][4], float factorColor,
                  float factorLength, float factorAlpha);

/// drawCoordSys with the three UTF-8 `labels` centred one space and half a
/// line height (of the painter's font) beyond the line ends, in the axis
/// colours. With null labels, exactly drawCoordSys.
void drawLabeledCoordSys(QPainter& painter, int x, int y, const Matrix4x4T<float>& m, const char* const labels[],
                         const int colors[][4], float factorColor, float factorLength, float factorAlpha);

} // namespace Ko::GL::GUI
