// Ko::GL::SkyBoxTechnique: a cube-map environment around the camera.
//
// The caller draws a closed mesh around the origin (attribute 0, three
// floats) with the program current, a view-projection without the camera's
// translation, the cube map bound on the unit given to setTextureUnit and
// the depth function GL_LEQUAL. Whatever the mesh's size, it lands on the
// far plane (depth 1); the cube map is sampled in the direction of each
// mesh point.
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/Matrix4x4.h>

namespace Ko::GL {

class SkyBoxTechnique : public Technique {
public:
    SkyBoxTechnique() = default;
    ~SkyBoxTechnique() override = default;

    using Technique::init;
    bool init(ErrorManager& errors) override;

    /// "matVP".
    void setVPMatrix(const Matrix4x4T<float>& vp);
    /// "texCubeMap": the unit on which the caller binds the cube map.
    void setTextureUnit(GLuint unit);

private:
    GLint matVP_ = -1;
    GLint texCubeMap_ = -1;
};

} // namespace Ko::GL
