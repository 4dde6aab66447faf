/*
 * Keeps a surface material as a set of fields: a colour mode, four colours, shininess and alpha,
 * plus links to the project and to the graphics states. Both constructors build each field anew
 * with this object as its owner and then run init() on the project link. The values take part in
 * copying and in the ordering of less(), the links in neither. less() compares its real numbers
 * through compareReal(), so that NaN values keep a fixed place in the order.
 */
#include <koTesuKest/geometry/Material.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/geometry/GState.h>

#include <cmath>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Material::classInfo = {&Class::classInfo, "TesuMaterial"};
const char* const Material::FieldGStates = "gStates";
const char* const Material::FieldColorMode = "colorMode";
const char* const Material::FieldAmbientColor = "ambientColor";
const char* const Material::FieldDiffuseColor = "diffuseColor";
const char* const Material::FieldSpecularColor = "specularColor";
const char* const Material::FieldEmissionColor = "emissionColor";
const char* const Material::FieldShininess = "shininess";
const char* const Material::FieldAlpha = "alpha";
const char* const Material::FieldProjectBackFields[2] = {"materials", nullptr};
const char* const Material::FieldGStatesBackFields[1] = {nullptr};

namespace {
std::vector<double> xyz(const Vector3T<double>& v) { return {v.x, v.y, v.z}; }
} // namespace

Material::Material(ColorMode mode, const Vector3T<double>& ambient, const Vector3T<double>& diffuse,
                   const Vector3T<double>& specular, const Vector3T<double>& emission, double shine, double a)
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      gStates(*this, FieldGStates, FieldGStatesBackFields, Field::FlagTransient),
      colorMode(*this, FieldColorMode, 0, int(mode)),
      ambientColor(*this, FieldAmbientColor, Field::FlagFix, xyz(ambient)),
      diffuseColor(*this, FieldDiffuseColor, Field::FlagFix, xyz(diffuse)),
      specularColor(*this, FieldSpecularColor, Field::FlagFix, xyz(specular)),
      emissionColor(*this, FieldEmissionColor, Field::FlagFix, xyz(emission)),
      shininess(*this, FieldShininess, 0, shine),
      alpha(*this, FieldAlpha, 0, a) {
    init();
}

// The copy takes over the values, but its project and gStates fields start without a target, so it
// belongs to no project until it is linked to one.
Material::Material(const Material& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      gStates(*this, FieldGStates, FieldGStatesBackFields, Field::FlagTransient),
      colorMode(*this, FieldColorMode, 0, src.colorMode.get()),
      ambientColor(*this, FieldAmbientColor, Field::FlagFix, src.ambientColor.get()),
      diffuseColor(*this, FieldDiffuseColor, Field::FlagFix, src.diffuseColor.get()),
      specularColor(*this, FieldSpecularColor, Field::FlagFix, src.specularColor.get()),
      emissionColor(*this, FieldEmissionColor, Field::FlagFix, src.emissionColor.get()),
      shininess(*this, FieldShininess, 0, src.shininess.get()),
      alpha(*this, FieldAlpha, 0, src.alpha.get()) {
    init();
}

Material::~Material() = default;

// Called from both constructors, because a copy has a project field of its own that needs the same
// treatment.
void Material::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Material::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Material::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Material::getClassId() const { return ClassId::Material; }

RefT<DataClass> Material::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

// Orders all doubles, with NaN after every number and equal to any other NaN: (NaN, 1.0) gives 1,
// (1.0, NaN) gives -1. With a plain < a NaN would seem equal to every number, which breaks the
// strict ordering that sorted containers need. 0.0 and -0.0 count as equal.
int detail::compareReal(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first difference decides, in the order colour mode, ambient, diffuse, specular, emission,
// shininess, alpha. Two materials with equal values are equivalent even when they belong to
// different projects.
bool Material::less(const Material& a, const Material& b) {
    if (a.colorMode.get() != b.colorMode.get()) return a.colorMode.get() < b.colorMode.get();
    const Ko::Kest::MFieldReals* colours[2][4] = {
        {&a.ambientColor, &a.diffuseColor, &a.specularColor, &a.emissionColor},
        {&b.ambientColor, &b.diffuseColor, &b.specularColor, &b.emissionColor}};
    for (unsigned c = 0; c < 4; ++c) {
        const auto& x = colours[0][c]->get();
        const auto& y = colours[1][c]->get();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (const int r = detail::compareReal(x[i], y[i])) return r < 0;
        // Reached when the common components are equal; the shorter list then comes first, so {1,
        // 0} sorts before {1, 0, 0}.
        if (x.size() != y.size()) return x.size() < y.size();
    }
    if (const int r = detail::compareReal(a.shininess.get(), b.shininess.get())) return r < 0;
    return detail::compareReal(a.alpha.get(), b.alpha.get()) < 0;
}

} // namespace Ko::Tesu::Kest
