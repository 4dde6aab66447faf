// The tint of highlighted glyphs, shared by the drawers that draw grips.
#pragma once
#include <koMath3d/Vector.h>

namespace Ko::Tesu::Sim::GL {

/// The weight of the highlight colour in a highlighted grip.
inline constexpr float gripHLWeight = 0.5f;

/// color·(1 − t) + hl·t in all four components.
inline Vector4T<float> blendHL(const Vector4T<float>& color, const Vector4T<float>& hl, float t) {
    return Vector4T<float>(color.x * (1 - t) + hl.x * t, color.y * (1 - t) + hl.y * t, color.z * (1 - t) + hl.z * t,
                           color.w * (1 - t) + hl.w * t);
}

} // namespace Ko::Tesu::Sim::GL
