// Ko::Tesu::Kest::GL::Material: the drawer of a model material.
//
// It draws nothing and keeps no copy of the material's values: the render
// context reads the model material whenever a graphics state is applied.
// Every change of the material's fields becomes one update signal, so that
// what shows the material redraws.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <array>

namespace Ko::Tesu::Kest {
class Material;
}

namespace Ko::Tesu::Kest::GL {

class Material : public Class {
public:
    /// Made by the registry only.
    Material(ClassMap& map, Kest::Material& model);
    ~Material() override;

    PtrT<Kest::Material> get() const;

    /// Highlighted in mode 0 or 1.
    bool isHighlighted() const { return hlFlags_ != 0; }
    /// Highlighted in `mode`; false for modes other than 0 and 1.
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1 only; `recursive` has no children to reach.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Holds no GL object.
    void release() override;

private:
    std::uint32_t hlFlags_ = 0;
    /// colorMode, the four colours, shininess, alpha.
    std::array<Ko::Kest::ScopedConnection, 7> conns_;
};

} // namespace Ko::Tesu::Kest::GL
