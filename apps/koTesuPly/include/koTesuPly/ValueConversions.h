// The numbers behind the view toolbar's value widgets, without Qt: slider
// positions on a linear or logarithmic scale, and a direction as azimuth and
// elevation.
#pragma once

#include <koMath3d/Vector.h>

namespace Ko::GUI {

/// The slider position of value v between lo and hi on the integer range
/// p0 to p1: floor(p1 - (hi - v) * (p1 - p0) / (hi - lo) + 0.5), with v, lo
/// and hi taken as base-10 logarithms when `logarithmic`. Clamped to
/// [p0, p1]; an empty range, a non-positive value on a logarithmic scale or
/// any other undefined result gives p0.
int sliderPosOfValue(float v, float lo, float hi, int p0, int p1, bool logarithmic);
/// The value at position p: hi - (p1 - p) * (hi - lo) / (p1 - p0), and 10 to
/// that power on a logarithmic scale (lo and hi then as logarithms). An
/// empty position range gives lo.
float sliderValueOfPos(int p, float lo, float hi, int p0, int p1, bool logarithmic);

/// Azimuth and elevation of a direction, in degrees (float arithmetic,
/// epsilon 1e-10): the azimuth atan2(y, x) in [0, 360), 0 when x and y are
/// both about 0; the elevation acos(z / length) measured from +z, 0 for a
/// vector of about zero length.
struct AzimElev {
    float azimuth = 0;
    float elevation = 0;
};
AzimElev azimElevOfDir(const Ko::Vector3T<float>& dir);
/// The unit vector (sin e cos a, sin e sin a, cos e) of azimuth a and
/// elevation e in degrees.
Ko::Vector3T<float> dirOfAzimElev(float azimuth, float elevation);

} // namespace Ko::GUI
