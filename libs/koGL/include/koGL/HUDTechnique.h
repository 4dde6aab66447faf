// Ko::GL::HUDTechnique: unlit overlay geometry (glyphs, grips, grids,
// highlight masks, labels).
//
// The colour is one overall colour mixed with the vertex colours
// (setColorPerVtx), optionally combined with a texture (setTex). With
// rescale on, the geometry is scaled by its distance from the eye, so that
// it keeps its size on the screen. Vertex attributes: 0 position, 2 RGBA
// colour, 3 texture coordinate. Every setter needs the program current
// (use); the values persist in the program, so each caller sets what it
// relies on.
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

namespace Ko::GL {

class HUDTechnique : public Technique {
public:
    /// How the texture enters the colour ("texMode").
    enum TexMode : int {
        TexModeOff = 0,      //!< the vertex colour; the texture is ignored (also any unknown value)
        TexModeReplace = 1,  //!< the texture sample alone
        TexModeModulate = 2, //!< vertex colour times texture sample
    };

    HUDTechnique() = default;
    ~HUDTechnique() override = default;

    using Technique::init;
    bool init(ErrorManager& errors) override;

    /// "matMVP".
    void setMVPMatrix(const Matrix4x4T<float>& mvp);
    void setMVPMatrix(const Matrix4x4T<double>& mvp);
    /// "matMVP" for geometry that faces the viewer: drawn at the model
    /// matrix's position, with its scale and shear but without its rotation
    /// (P · V · T · U, T placing the origin with the view's rotation undone,
    /// U the scale and shear of `model`).
    void setSpriteMVPMatrix(const Matrix4x4T<float>& model, const Matrix4x4T<float>& view,
                            const Matrix4x4T<float>& projection);
    void setSpriteMVPMatrix(const Matrix4x4T<double>& model, const Matrix4x4T<double>& view,
                            const Matrix4x4T<double>& projection);
    /// "colorAll": the overall colour, RGBA.
    void setColor(const Vector4T<float>& color);
    /// "colorPerVtx": the weight w of the vertex colour; w ≥ 0 mixes
    /// overall and vertex colour, w < 0 multiplies them.
    void setColorPerVtx(float w);
    /// Binds the texture on unit 0 (which stays active) and sets the mode.
    void setTex(GLuint texture, TexMode mode);
    /// Ignores the texture from now on (the binding stays).
    void unsetTex();
    /// "rescale".
    void setRescale(bool rescale);

private:
    template <class T>
    static Matrix4x4T<T> makeSpriteMVP(const Matrix4x4T<T>& model, const Matrix4x4T<T>& view,
                                       const Matrix4x4T<T>& projection);

    GLint matMVP_ = -1;
    GLint colorPerVtx_ = -1;
    GLint colorAll_ = -1;
    GLint texMode_ = -1;
    GLint tex_ = -1;
    GLint rescale_ = -1;
};

} // namespace Ko::GL
