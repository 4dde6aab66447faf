// Ko::GL::GradientBgTechnique: a vertical colour gradient behind the scene.
//
// The caller draws a quad over (−1, −1) … (1, 1) (attribute 0, two floats,
// normalised device coordinates) with the program current and a depth test
// that lets depth 1 pass (GL_LEQUAL): every vertex lies on the far plane.
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

class GradientBgTechnique : public Technique {
public:
    GradientBgTechnique() = default;
    ~GradientBgTechnique() override = default;

    using Technique::init;
    bool init(ErrorManager& errors) override;

    /// "color0" at the top edge, "color1" at the bottom edge, linear between.
    void setColors(const Vector4T<float>& top, const Vector4T<float>& bottom);

private:
    GLint color0_ = -1;
    GLint color1_ = -1;
};

} // namespace Ko::GL
