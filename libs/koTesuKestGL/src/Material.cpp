// The material drawer.
#include <koTesuKestGL/Material.h>

#include <koTesuKest/geometry/Material.h>

namespace Ko::Tesu::Kest::GL {

// Turns each change to a material's colour mode, colours, shininess or alpha into one update
// signal, so that whatever shows the material is repainted. It keeps no copy of the values, only
// the seven connections and the highlight bits.
Material::Material(ClassMap& map, Kest::Material& model) : Class(map, model) {
    const auto update = [this](const auto&) { emitUpdate(); };
    conns_[0] = model.colorMode.sigSet.connect(update);
    conns_[1] = model.ambientColor.sigReplace.connect(update);
    conns_[2] = model.diffuseColor.sigReplace.connect(update);
    conns_[3] = model.specularColor.sigReplace.connect(update);
    conns_[4] = model.emissionColor.sigReplace.connect(update);
    conns_[5] = model.shininess.sigSet.connect(update);
    conns_[6] = model.alpha.sigSet.connect(update);
}

Material::~Material() = default;

PtrT<Kest::Material> Material::get() const { return PtrT<Kest::Material>(DataClass::get()); }

void Material::setHighlight(HLMode mode, bool on, bool) {
    hlFlags_ = on ? hlFlags_ | getHLBit01(mode) : hlFlags_ & ~getHLBit01(mode);
}

// A material has no shape of its own, so a segment cannot hit it.
bool Material::isect(Segment3T<double>&, FrustumT<double>&, Isect::Context&, Isect::Hit&) { return false; }

void Material::release() {}

} // namespace Ko::Tesu::Kest::GL
