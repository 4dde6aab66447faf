// Slider scales and the azimuth and elevation of a direction.
#include "koTesuPly/ValueConversions.h"

#include <koUtil/Numeric.h>

#include <algorithm>
#include <cmath>

namespace Ko::GUI {

int sliderPosOfValue(float v, float lo, float hi, int p0, int p1, bool logarithmic) {
    if (logarithmic) {
        v = std::log10(v);
        lo = std::log10(lo);
        hi = std::log10(hi);
    }
    const double pos = std::floor(p1 - (double(hi) - v) * (p1 - p0) / (double(hi) - lo) + 0.5);
    // NaN and infinities (an empty range, the logarithm of 0 or less) have
    // no position; converting them to int would be undefined.
    if (!std::isfinite(pos)) return p0;
    return int(std::clamp(pos, double(std::min(p0, p1)), double(std::max(p0, p1))));
}

float sliderValueOfPos(int p, float lo, float hi, int p0, int p1, bool logarithmic) {
    if (p1 == p0) return lo;
    if (logarithmic) {
        lo = std::log10(lo);
        hi = std::log10(hi);
    }
    const float x = hi - float(p1 - p) * (hi - lo) / float(p1 - p0);
    return logarithmic ? std::pow(10.0f, x) : x;
}

AzimElev azimElevOfDir(const Ko::Vector3T<float>& dir) {
    constexpr float Eps = 1e-10f;
    const float r = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    AzimElev result;
    if (dir.x < -Eps || dir.x > Eps || dir.y < -Eps || dir.y > Eps) {
        result.azimuth = std::atan2(dir.y, dir.x) * Ko::RadToDegf;
        if (result.azimuth < 0) result.azimuth += 360;
    }
    if (r > Eps) result.elevation = std::acos(std::clamp(dir.z / r, -1.0f, 1.0f)) * Ko::RadToDegf;
    return result;
}

Ko::Vector3T<float> dirOfAzimElev(float azimuth, float elevation) {
    const float a = azimuth * Ko::DegToRadf;
    const float e = elevation * Ko::DegToRadf;
    return Ko::Vector3T<float>(std::sin(e) * std::cos(a), std::sin(e) * std::sin(a), std::cos(e));
}

} // namespace Ko::GUI
