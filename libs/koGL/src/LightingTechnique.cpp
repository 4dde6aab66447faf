// The lighting technique: the solid pass's program.
#include <koGL/LightingTechnique.h>

#include "Uniforms.h"

#include <cmath>

namespace Ko::GL {

namespace {

// Shades surfaces with one directional light, separate front and back materials, and optional
// texture, shadow map, depth peeling and highlight colour. The vertex stage passes on world
// positions and normals, and the fragment stage does the lighting there, so the eye position and
// light direction must be in world space too. The setters write single uniforms of the current
// program, which therefore has to be in use, and the values last until replaced. Each sampler has
// its own texture unit: 0 for the surface, 1 for the shadow map, 2 and 3 for the peeling depths.
const char* const lightingVertexShader = R"(#version 330
layout(location = 0) in vec3 coord;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 texCoord;

uniform mat4 matMVP;
uniform mat4 matM;
uniform mat4 matMVPShadow;

out vec3 coordVtx;
out vec3 normalVtx;
out vec4 colorVtx;
out vec2 texCoordVtx;
out vec3 coordVtxShadow;

void main() {
    gl_Position = matMVP * vec4(coord, 1.0);
    coordVtx = (matM * vec4(coord, 1.0)).xyz;
    // The model matrix itself turns the normal.
    normalVtx = (matM * vec4(normal, 0.0)).xyz;
    colorVtx = color;
    texCoordVtx = texCoord;
    coordVtxShadow = (matMVPShadow * vec4(coord, 1.0)).xyz;
}
)";

// Peeling comes first, so that even a fully highlighted fragment is dropped when it belongs to
// another layer. A highlight mix of 1 or more then skips the lighting. Without the lighting flag
// the plain vertex colour is used and the material, its alpha included, has no effect. The shadow
// bias is 0 where the light falls straight on, 0.005 * tan(60°) = 0.0087 at a cosine of 0.5, and
// reaches its limit of 0.01 at about 63 degrees. Shadow dims the diffuse and specular parts only.
const char* const lightingFragmentShader = R"(#version 330
const int ColorModeOff = 0;
const int ColorModeAmbientDiffuse = 1;
const int ColorModeAmbient = 2;
const int ColorModeDiffuse = 3;
const int ColorModeEmission = 4;
const int ColorModeSpecular = 5;
const int NColorModes = 6;

const int FlagFront = 0x01;
const int FlagBack = 0x02;
const int FlagLighting = 0x04;
const int FlagTexture = 0x08;

struct Material {
    int colorMode;
    vec3 colorAmbient;
    vec3 colorDiffuse;
    vec3 colorSpecular;
    vec3 colorEmission;
    float shininess;
    float alpha;
};

struct DirectionalLight {
    vec3 colorAmbient;
    vec3 colorDiffuse;
    vec3 colorSpecular;
    vec3 dir;
};

in vec3 coordVtx;
in vec3 normalVtx;
in vec4 colorVtx;
in vec2 texCoordVtx;
in vec3 coordVtxShadow;

uniform int wView;
uniform int hView;
uniform vec3 posEye;
uniform int flags;
uniform Material fMtl;
uniform Material bMtl;
uniform sampler2D tex;
uniform DirectionalLight light;
uniform bool shadow;
uniform sampler2D texShadow;
uniform int depthPeel;
uniform sampler2D texZPeelOpaque;
uniform sampler2D texZPeel;
uniform float mixHL;
uniform vec4 colorHL;

out vec4 colorFrag;

void main() {
    if (depthPeel > 0) {
        vec2 screen = vec2(gl_FragCoord.x / float(wView), gl_FragCoord.y / float(hView));
        // At or behind the opaque surface.
        if (gl_FragCoord.z >= texture(texZPeelOpaque, screen).r) discard;
        // Peeled in an earlier layer.
        if (depthPeel > 1 && gl_FragCoord.z <= texture(texZPeel, screen).r) discard;
    }
    if (mixHL >= 1.0) {
        colorFrag = colorHL;
        return;
    }

    Material mtl;
    if (gl_FrontFacing) mtl = fMtl; else mtl = bMtl;
    vec3 ambient = mtl.colorAmbient;
    vec3 diffuse = mtl.colorDiffuse;
    vec3 specular = mtl.colorSpecular;
    vec3 emission = mtl.colorEmission;
    float alpha = mtl.alpha;
    if (mtl.colorMode == ColorModeAmbientDiffuse) {
        ambient = colorVtx.rgb;
        diffuse = colorVtx.rgb;
    } else if (mtl.colorMode == ColorModeAmbient) {
        ambient = colorVtx.rgb;
    } else if (mtl.colorMode == ColorModeDiffuse) {
        diffuse = colorVtx.rgb;
    } else if (mtl.colorMode == ColorModeEmission) {
        emission = colorVtx.rgb;
    } else if (mtl.colorMode == ColorModeSpecular) {
        specular = colorVtx.rgb;
    }
    if (mtl.colorMode != ColorModeOff) alpha *= colorVtx.a;

    vec3 N = gl_FrontFacing ? normalize(normalVtx) : normalize(-normalVtx);
    vec3 E = normalize(posEye - coordVtx);
    vec3 R = normalize(reflect(light.dir, N));
    float fDiff = max(dot(N, -light.dir), 0.0);
    float fSpec = 0.0;
    if (fDiff > 0.0 && mtl.shininess > 0.0) fSpec = clamp(pow(max(dot(E, R), 0.0), mtl.shininess), 0.0, 1.0);

    float fShadow = 1.0;
    if (shadow) {
        float d = texture(texShadow, coordVtxShadow.xy).r;
        // More bias where the light grazes the surface, at most 0.01.
        float bias = clamp(0.005 * tan(acos(fDiff)), 0.0, 0.01);
        fShadow = d >= coordVtxShadow.z - bias ? 1.0 : 0.0;
    }

    vec4 result;
    if ((flags & FlagLighting) != 0) {
        result = vec4(light.colorAmbient * ambient + fShadow * fDiff * light.colorDiffuse * diffuse +
                          fShadow * fSpec * light.colorSpecular * specular + emission,
                      alpha);
    } else {
        result = colorVtx;
    }
    if ((flags & FlagTexture) != 0) result *= texture(tex, texCoordVtx);

    if (mixHL < 0.0)
        result *= colorHL;
    else
        result = mix(result, colorHL, mixHL);
    colorFrag = result;
}
)";

} // namespace

// The dotted names address members of the shader's structs. The index of each material entry is a
// contract with setMaterial, which writes through the same seven positions; a new material field
// has to be added in both places and in the GLSL struct.
bool LightingTechnique::init(ErrorManager& errors) {
    return initProgram(errors, lightingVertexShader, lightingFragmentShader,
                       {{"wView", &wView_},
                        {"hView", &hView_},
                        {"matM", &matM_},
                        {"matMVP", &matMVP_},
                        {"posEye", &posEye_},
                        {"mixHL", &mixHL_},
                        {"colorHL", &colorHL_},
                        {"flags", &flags_},
                        {"fMtl.colorMode", &fMtl_[0]},
                        {"fMtl.colorAmbient", &fMtl_[1]},
                        {"fMtl.colorDiffuse", &fMtl_[2]},
                        {"fMtl.colorSpecular", &fMtl_[3]},
                        {"fMtl.colorEmission", &fMtl_[4]},
                        {"fMtl.shininess", &fMtl_[5]},
                        {"fMtl.alpha", &fMtl_[6]},
                        {"bMtl.colorMode", &bMtl_[0]},
                        {"bMtl.colorAmbient", &bMtl_[1]},
                        {"bMtl.colorDiffuse", &bMtl_[2]},
                        {"bMtl.colorSpecular", &bMtl_[3]},
                        {"bMtl.colorEmission", &bMtl_[4]},
                        {"bMtl.shininess", &bMtl_[5]},
                        {"bMtl.alpha", &bMtl_[6]},
                        {"tex", &tex_},
                        {"light.colorAmbient", &lightAmbient_},
                        {"light.colorDiffuse", &lightDiffuse_},
                        {"light.colorSpecular", &lightSpecular_},
                        {"light.dir", &lightDir_},
                        {"shadow", &shadow_},
                        {"texShadow", &texShadow_},
                        {"matMVPShadow", &matMVPShadow_},
                        {"depthPeel", &depthPeel_},
                        {"texZPeelOpaque", &texZPeelOpaque_},
                        {"texZPeel", &texZPeel_}});
}

// Depth peeling divides gl_FragCoord by this size to look up the depth textures, so it has to
// match the viewport and the size of those textures. The uniforms are declared int, which is why
// the unsigned values are cast: glUniform1ui would raise an error on them.
void LightingTechnique::setViewSize(GLuint width, GLuint height) {
    glUniform1i(wView_, static_cast<GLint>(width));
    glUniform1i(hView_, static_cast<GLint>(height));
}

// The first matrix must already contain the second. The model matrix goes in separately because
// lighting needs positions and normals in world space, before view and projection. Both change
// with each object that has its own model matrix.
void LightingTechnique::setMVPMatrices(const Matrix4x4T<double>& mvp, const Matrix4x4T<double>& model) {
    detail::setUniformMatrix(matMVP_, mvp);
    detail::setUniformMatrix(matM_, model);
}

// World coordinates, as the shader subtracts the position transformed by the model matrix from it
// to get the viewing direction for the highlights.
void LightingTechnique::setEyePos(const Vector3T<float>& pos) { glUniform3fv(posEye_, 1, &pos.x); }

// 0 leaves the shaded colour as it is, values up to 1 blend towards the highlight colour, and 1 or
// more shows that colour alone. A negative value multiplies the shaded colour by it.
void LightingTechnique::setHLRenderMix(float mix) { glUniform1f(mixHL_, mix); }

void LightingTechnique::setHLRenderColor(const Vector4T<float>& color) { glUniform4fv(colorHL_, 1, &color.x); }

// The shader acts on the bits 0x04 for lighting and 0x08 for the texture. Setting a texture
// without the second bit therefore shows nothing of it.
void LightingTechnique::setFlags(int flags) { detail::setUniformFlags(flags_, flags); }

// A colour mode other than 0 lets the vertex colour replace the material colour it names and
// multiplies the material's alpha by the vertex alpha. The matching colour uploaded here is then
// ignored.
void LightingTechnique::setMaterial(const GLint (&locations)[7], const Material& material) {
    glUniform1i(locations[0], material.colorMode);
    glUniform3fv(locations[1], 1, &material.colorAmbient.x);
    glUniform3fv(locations[2], 1, &material.colorDiffuse.x);
    glUniform3fv(locations[3], 1, &material.colorSpecular.x);
    glUniform3fv(locations[4], 1, &material.colorEmission.x);
    glUniform1f(locations[5], material.shininess);
    glUniform1f(locations[6], material.alpha);
}

void LightingTechnique::setFrontMaterial(const Material& material) { setMaterial(fMtl_, material); }

// The shader picks the material by gl_FrontFacing, so a surface seen from both sides needs both
// materials set, even when they are equal.
void LightingTechnique::setBackMaterial(const Material& material) { setMaterial(bMtl_, material); }

void LightingTechnique::setTexture(GLuint texture) { detail::setUniformTexture(tex_, 0, texture); }

// The direction is the one the light travels in, from the light into the scene; the shader negates
// it for the diffuse term.
void LightingTechnique::setLight(const DirectionalLight& light) {
    const Vector3T<float>& d = light.dir;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The shader takes dot products with this vector as cosines, so it needs unit length: (0, 0,
    // -2) becomes (0, 0, -1). Left at length 2 it would double the diffuse term and push the
    // argument of acos beyond 1. A length near 0 is caught to avoid dividing by it.
    const Vector3T<float> dir = length < 1e-10f ? Vector3T<float>() : d / length;
    glUniform3fv(lightDir_, 1, &dir.x);
    glUniform3fv(lightAmbient_, 1, &light.colorAmbient.x);
    glUniform3fv(lightDiffuse_, 1, &light.colorDiffuse.x);
    glUniform3fv(lightSpecular_, 1, &light.colorSpecular.x);
}

// The lookup also needs the matrix from setShadowMVPMatrix, which depends on the object's model
// matrix.
void LightingTechnique::enableShadow(GLuint shadowMap) {
    glUniform1i(shadow_, 1);
    detail::setUniformTexture(texShadow_, 1, shadowMap);
}

void LightingTechnique::disableShadow() { glUniform1i(shadow_, 0); }

void LightingTechnique::setShadowMVPMatrix(const Matrix4x4T<double>& lightMVP) {
    // From the light's device coordinates (-1 … 1) to texture and depth
    // coordinates (0 … 1).
    const Matrix4x4T<double> bias(0.5, 0, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0, 1);
    // The bias stands on the left because it acts after the light's projection. The shader uses
    // xyz without dividing by w, so lightMVP has to keep w at 1, as an orthographic projection
    // does.
    detail::setUniformMatrix(matMVPShadow_, bias * lightMVP);
}

// Mode 1 is for the first layer: fragments are tested against the opaque depth only, since no
// earlier layer exists.
void LightingTechnique::enableDepthPeeling(GLuint opaqueDepth) {
    glUniform1i(depthPeel_, 1);
    detail::setUniformTexture(texZPeelOpaque_, 2, opaqueDepth);
}

// Mode 2 is for the later layers. With an opaque depth of 0.9 and a previous depth of 0.4, only
// fragments strictly between the two survive. Equal depths are dropped on both sides, so the layer
// just peeled does not come back.
void LightingTechnique::enableDepthPeeling(GLuint opaqueDepth, GLuint previousDepth) {
    glUniform1i(depthPeel_, 2);
    detail::setUniformTexture(texZPeelOpaque_, 2, opaqueDepth);
    detail::setUniformTexture(texZPeel_, 3, previousDepth);
}

// Mode 0 skips both depth lookups, so the textures left on units 2 and 3 have no influence.
void LightingTechnique::disableDepthPeeling() { glUniform1i(depthPeel_, 0); }

} // namespace Ko::GL
