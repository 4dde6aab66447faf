// Ko::Tesu::Kest::GL::GState: the drawer of a model graphics state.
//
// It keeps the state's switches as one flag word in the bit layout of the
// lighting and shadow-map shaders (0x01 front faces, 0x02 back faces, 0x04
// lighting, 0x08 a texture drawer is held) and holds the drawers of its
// materials and its texture, with one GL use on each, re-emitting their
// update signals as its own. It decides whether a primitive drawn under it
// is transparent.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <array>

namespace Ko::Tesu::Kest {
class GState;
}

namespace Ko::Tesu::Kest::GL {

class Material;
class Texture;

class GState : public Class {
public:
    /// Bits of getFlags.
    enum Flags : int { FlagFront = 0x01, FlagBack = 0x02, FlagLighting = 0x04, FlagTexture = 0x08 };

    /// Made by the registry only.
    GState(ClassMap& map, Kest::GState& model);
    /// Returns its GL uses on the held drawers.
    ~GState() override;

    PtrT<Kest::GState> get() const;
    int getFlags() const { return flags_; }
    const RefT<Material>& getFrontMtl() const { return frontMtl_; }
    const RefT<Material>& getBackMtl() const { return backMtl_; }
    const RefT<Texture>& getTex() const { return tex_; }

    /// Highlighted itself, or something it holds is, in mode 0 or 1.
    bool isHighlighted() const;
    /// The same for one mode; false for modes other than 0 and 1.
    bool isHighlighted(HLMode mode) const;
    /// Modes 0 and 1; with `recursive` also the held material and texture
    /// drawers. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Holds no GL object.
    void release() override;

    /// Whether a primitive drawn under the state is transparent: a shown
    /// face's material has an alpha below 1, or takes vertex colours
    /// (colour mode other than 0) from a primitive whose vertices are
    /// transparent (`vertexTransp`); or the held texture has transparent
    /// pixels.
    bool hasTransp(bool vertexTransp) const;

private:
    enum Field { FrontMaterial, BackMaterial, TextureField, Front, Back, Lighting, NumFields };

    void followMaterial(bool front);
    void followTexture();
    void followSwitch(Field field);

    RefT<Material> frontMtl_;
    RefT<Material> backMtl_;
    RefT<Texture> tex_;
    int flags_ = 0;
    std::uint32_t hlFlags_ = 0;
    /// The model's six fields in Field order.
    std::array<Ko::Kest::ScopedConnection, NumFields> conns_;
    /// The update signals of the front and back material and texture drawers.
    std::array<Ko::Kest::ScopedConnection, 3> subConns_;
};

} // namespace Ko::Tesu::Kest::GL
