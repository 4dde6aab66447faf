// Ko::GL::LightingTechnique: the shader program of the solid pass, and the
// material and light records it takes.
//
// It draws lit, optionally textured, two-sided geometry with one directional
// light, front and back materials, vertex colours that may replace material
// colours, shadows from a shadow map (ShadowMapTechnique), the depth-peeling
// test of transparent layers (DepthPeelingTechnique) and a highlight colour
// mixed over the result.
//
// Vertex attributes: 0 position (3 floats), 1 normal (3), 2 RGBA colour (4),
// 3 texture coordinate (2). Texture units: 0 object texture, 1 shadow map,
// 2 opaque depth, 3 previous layer's depth. Matrices are row-major and used
// with column vectors; they are converted to float and passed transposed.
// Every setter needs the program current (use).
#pragma once

#include <koGL/Technique.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <cstdint>

namespace Ko::GL {

/// Material values, filled by the caller.
struct Material {
    /// Which material colour the vertex colour replaces.
    enum ColorMode : std::int32_t {
        ColorModeOff = 0,            //!< none; the vertex alpha is not used either
        ColorModeAmbientDiffuse = 1, //!< ambient and diffuse
        ColorModeAmbient = 2,
        ColorModeDiffuse = 3,
        ColorModeEmission = 4,
        ColorModeSpecular = 5,
        NColorModes = 6
    };

    /// A ColorMode value; any value other than ColorModeOff also multiplies
    /// the alpha by the vertex alpha, unknown values replace nothing.
    std::int32_t colorMode;
    Vector3T<float> colorAmbient;  //!< RGB
    Vector3T<float> colorDiffuse;  //!< RGB
    Vector3T<float> colorSpecular; //!< RGB
    Vector3T<float> colorEmission; //!< RGB
    float shininess;               //!< specular exponent; 0 or less: no specular light
    float alpha;                   //!< opacity
};

/// The colours of a light.
struct Light {
    Vector3T<float> colorAmbient;
    Vector3T<float> colorDiffuse;
    Vector3T<float> colorSpecular;

    Light(const Vector3T<float>& ambient = {0.4f, 0.4f, 0.4f}, const Vector3T<float>& diffuse = {0.6f, 0.6f, 0.6f},
          const Vector3T<float>& specular = {0.0f, 0.0f, 0.0f})
        : colorAmbient(ambient), colorDiffuse(diffuse), colorSpecular(specular) {}
};

/// A light from one direction.
struct DirectionalLight : Light {
    Vector3T<float> dir; //!< the direction in which the light shines, into the scene

    DirectionalLight(const Vector3T<float>& aDir = {1.0f, 1.0f, 1.0f},
                     const Vector3T<float>& ambient = {0.4f, 0.4f, 0.4f},
                     const Vector3T<float>& diffuse = {0.6f, 0.6f, 0.6f},
                     const Vector3T<float>& specular = {0.0f, 0.0f, 0.0f})
        : Light(ambient, diffuse, specular), dir(aDir) {}
};

class LightingTechnique : public Technique {
public:
    /// Bits of the flags word.
    enum Flags : int {
        FlagFront = 0x01,    //!< front faces are drawn
        FlagBack = 0x02,     //!< back faces are drawn
        FlagLighting = 0x04, //!< lit from material and light; else the vertex colour as it is
        FlagTexture = 0x08,  //!< multiplied by the texture on unit 0
    };

    LightingTechnique() = default;
    ~LightingTechnique() override = default;

    using Technique::init;
    /// Compiles the program and looks up its 33 uniforms.
    bool init(ErrorManager& errors) override;

    /// "wView", "hView": the size of the target in pixels.
    void setViewSize(GLuint width, GLuint height);
    /// "matMVP" and "matM" (the model matrix, which also turns the normals).
    void setMVPMatrices(const Matrix4x4T<double>& mvp, const Matrix4x4T<double>& model);
    /// "posEye": the eye's world position.
    void setEyePos(const Vector3T<float>& pos);
    /// "mixHL": 1 or more draws colorHL alone, below 0 multiplies by it,
    /// between mixes it in by that share.
    void setHLRenderMix(float mix);
    /// "colorHL", RGBA.
    void setHLRenderColor(const Vector4T<float>& color);
    /// "flags", and face culling from the two low bits: 1 culls back faces,
    /// 2 front faces, 0 both, 3 none.
    void setFlags(int flags);
    void setFrontMaterial(const Material& material);
    void setBackMaterial(const Material& material);
    /// Binds the object texture on unit 0 (which stays active).
    void setTexture(GLuint texture);
    /// The light, its direction normalised ((0, 0, 0) when shorter than 1e-10).
    void setLight(const DirectionalLight& light);
    /// Turns shadows on with the shadow map bound on unit 1 (which stays
    /// active).
    void enableShadow(GLuint shadowMap);
    void disableShadow();
    /// The light's view-projection times the model matrix, mapped to 0 … 1.
    void setShadowMVPMatrix(const Matrix4x4T<double>& lightMVP);
    /// Peeling of layer 1: fragments at or behind the opaque depth (unit 2)
    /// are dropped.
    void enableDepthPeeling(GLuint opaqueDepth);
    /// Peeling of layers 2 and up: also fragments at or before the previous
    /// layer's depth (unit 3, which stays active) are dropped.
    void enableDepthPeeling(GLuint opaqueDepth, GLuint previousDepth);
    void disableDepthPeeling();

private:
    void setMaterial(const GLint (&locations)[7], const Material& material);

    GLint wView_ = -1;
    GLint hView_ = -1;
    GLint matM_ = -1;
    GLint matMVP_ = -1;
    GLint posEye_ = -1;
    GLint mixHL_ = -1;
    GLint colorHL_ = -1;
    GLint flags_ = -1;
    GLint fMtl_[7] = {-1, -1, -1, -1, -1, -1, -1}; //!< colorMode, the four colours, shininess, alpha
    GLint bMtl_[7] = {-1, -1, -1, -1, -1, -1, -1};
    GLint tex_ = -1;
    GLint lightAmbient_ = -1;
    GLint lightDiffuse_ = -1;
    GLint lightSpecular_ = -1;
    GLint lightDir_ = -1;
    GLint shadow_ = -1;
    GLint texShadow_ = -1;
    GLint matMVPShadow_ = -1;
    GLint depthPeel_ = -1;
    GLint texZPeelOpaque_ = -1;
    GLint texZPeel_ = -1;
};

} // namespace Ko::GL
