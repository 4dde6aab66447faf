// The lighting and shadow-map techniques with graphics-state drawers.
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/GState.h>
#include <koTesuKestGL/Material.h>
#include <koTesuKestGL/Texture.h>

namespace Ko::Tesu::Kest::GL {

namespace {

/// The model material behind a material drawer, if both exist.
RefT<Kest::Material> getModelMaterial(const RefT<Material>& drawer) {
    // Null when there is no drawer or its model is gone; the callers then leave that side's
    // settings as they were.
    return drawer ? RefT<Kest::Material>(drawer->get()) : RefT<Kest::Material>();
}

// The caller's alpha scales the material's own: 0.5 on a material of 0.5 gives 0.25.
Ko::GL::Material toGLMaterial(const Kest::Material& m, float alpha) {
    const int mode = m.colorMode.get();
    Ko::GL::Material r;
    // Modes outside 1 to 5 fall back to 0, so 7 and −1 both become 0.
    r.colorMode = mode >= 1 && mode <= 5 ? mode : 0;
    r.colorAmbient = getVec3F(m.ambientColor);
    r.colorDiffuse = getVec3F(m.diffuseColor);
    r.colorSpecular = getVec3F(m.specularColor);
    r.colorEmission = getVec3F(m.emissionColor);
    r.shininess = static_cast<float>(m.shininess.get());
    r.alpha = static_cast<float>(m.alpha.get()) * alpha;
    return r;
}

} // namespace

void LightingTechnique::setGState(const RefT<GState>& gstate, float alpha) {
    // Without a state both sides are enabled, and the materials and texture set earlier stay in
    // force.
    if (!gstate) {
        setFlags(FlagFront | FlagBack);
        return;
    }
    // Only the low four bits of the state's flags are meant for the technique.
    setFlags(gstate->getFlags() & 0x0F);
    if (const RefT<Kest::Material> front = getModelMaterial(gstate->getFrontMtl()))
        setFrontMaterial(toGLMaterial(*front, alpha));
    if (const RefT<Kest::Material> back = getModelMaterial(gstate->getBackMtl()))
        setBackMaterial(toGLMaterial(*back, alpha));
    // getTex may upload here, so a GL context must be current.
    if (const RefT<Texture>& tex = gstate->getTex()) setTexture(tex->getTex());
}

void ShadowMapTechnique::setGState(const RefT<GState>& gstate, float alpha) {
    if (!gstate) {
        setFlags(3);
        setFrontAlphaPerVtx(1.0f);
        setBackAlphaPerVtx(1.0f);
        return;
    }
    setFlags(gstate->getFlags() & 0x0F);
    if (const RefT<Kest::Material> front = getModelMaterial(gstate->getFrontMtl())) {
        // The same product as in toGLMaterial, so a surface has one alpha in the shadow map and in
        // the lit picture.
        setFrontAlpha(static_cast<float>(front->alpha.get()) * alpha);
        setFrontAlphaPerVtx(front->colorMode.get() == 0 ? -1.0f : 0.0f);
    }
    if (const RefT<Kest::Material> back = getModelMaterial(gstate->getBackMtl())) {
        setBackAlpha(static_cast<float>(back->alpha.get()) * alpha);
        setBackAlphaPerVtx(back->colorMode.get() == 0 ? -1.0f : 0.0f);
    }
    // The texture is set here too, by the same upload on demand as for lighting.
    if (const RefT<Texture>& tex = gstate->getTex()) setTexture(tex->getTex());
}

} // namespace Ko::Tesu::Kest::GL
