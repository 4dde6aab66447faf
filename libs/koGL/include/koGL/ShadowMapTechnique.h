// Ko::GL::ShadowMapTechnique: renders the scene's depth as the directional
// light sees it into a 2048 × 2048 depth texture of its own, which the
// lighting technique samples (LightingTechnique::enableShadow).
//
// Per frame: initRenderMap (binds the map's frame buffer and gives the
// light's view-projection), use, then per object setFlags, the alpha setters,
// setTexture when textured, setMVPMatrix (the view-projection times the
// model matrix) and the draw. Fragments whose alpha is below 0.5 cast no
// shadow. Vertex attributes are those of the lighting technique (0 position,
// 2 colour, 3 texture coordinate).
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/BSphere.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

class ShadowMapTechnique : public Technique {
public:
    /// Width and height of the map in texels.
    static constexpr GLsizei MapSize = 2048;

    ShadowMapTechnique() = default;
    /// release, when the entry points were loaded.
    ~ShadowMapTechnique() override;

    using Technique::init;
    /// The program, then the depth texture (bound on the active unit) and its
    /// frame buffer. False without a message when the frame buffer is
    /// incomplete (it then stays bound); otherwise the draw frame buffer
    /// bound before is bound again.
    bool init(ErrorManager& errors) override;
    /// Deletes the frame buffer, the texture and the program.
    void release() override;

    /// The depth texture; 0 before init and after release.
    GLuint getMapTex() const { return mapTex_; }

    /// Starts the shadow pass: the viewport over the map, its frame buffer
    /// bound for drawing, depth cleared, depth test on (neither is restored).
    /// Returns the light's view-projection P·V·T: T moves the sphere's centre
    /// to the origin, V turns `lightDir` onto (0, 0, −1) (the identity for a
    /// direction shorter than 1e-10) and P is the orthographic projection of
    /// the cube of the sphere's radius. The radius must be positive. Does not
    /// make the program current.
    Matrix4x4T<double> initRenderMap(const Vector3T<double>& lightDir, const SphereT<double>& bounds);

    /// "matMVP".
    void setMVPMatrix(const Matrix4x4T<float>& mvp);
    void setMVPMatrix(const Matrix4x4T<double>& mvp);
    /// "flags" and face culling, as LightingTechnique::setFlags; the texture
    /// bit (0x08) takes the texture's alpha into account.
    void setFlags(int flags);
    /// "alphaFront", "alphaBack": the overall alpha of front and back faces.
    void setFrontAlpha(float alpha);
    void setBackAlpha(float alpha);
    /// "alphaPerVtxFront", "alphaPerVtxBack": the weight w of the vertex
    /// alpha; w ≥ 0 mixes overall and vertex alpha, w < 0 multiplies them.
    void setFrontAlphaPerVtx(float w);
    void setBackAlphaPerVtx(float w);
    /// Binds the texture on unit 0 (which stays active).
    void setTexture(GLuint texture);

private:
    GLint matMVP_ = -1;
    GLint flags_ = -1;
    GLint alphaFront_ = -1;
    GLint alphaBack_ = -1;
    GLint alphaPerVtxFront_ = -1;
    GLint alphaPerVtxBack_ = -1;
    GLint tex_ = -1;
    GLuint mapTex_ = 0;
    GLuint fbo_ = 0;
};

} // namespace Ko::GL
