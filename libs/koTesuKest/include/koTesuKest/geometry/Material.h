// Material: the colours of a group of primitives, shared by graphics states.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class GState;

class Material : public Class {
public:
    /// Which material colours the interpolated vertex colour replaces when
    /// drawing; with every mode but Off the material alpha is also multiplied
    /// by the vertex alpha.
    enum ColorMode : int {
        Off = 0,            //!< vertex colours are ignored
        AmbientDiffuse = 1, //!< ambient and diffuse
        Ambient = 2,
        Diffuse = 3,
        Emission = 4,
        Specular = 5,
    };

    /// "TesuMaterial".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldGStates;              //!< "gStates"
    static const char* const FieldColorMode;            //!< "colorMode"
    static const char* const FieldAmbientColor;         //!< "ambientColor"
    static const char* const FieldDiffuseColor;         //!< "diffuseColor"
    static const char* const FieldSpecularColor;        //!< "specularColor"
    static const char* const FieldEmissionColor;        //!< "emissionColor"
    static const char* const FieldShininess;            //!< "shininess"
    static const char* const FieldAlpha;                //!< "alpha"
    static const char* const FieldProjectBackFields[2]; //!< {"materials"}
    /// None: the graphics states' material fields keep this list.
    static const char* const FieldGStatesBackFields[1];

    explicit Material(ColorMode colorMode = Off, const Vector3T<double>& ambient = {0.4, 0.4, 0.4},
                      const Vector3T<double>& diffuse = {0.6, 0.6, 0.6}, const Vector3T<double>& specular = {0, 0, 0},
                      const Vector3T<double>& emission = {0, 0, 0}, double shininess = 0.0, double alpha = 1.0);
    /// The values; "project" and "gStates" start empty.
    Material(const Material& src);
    ~Material() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Sharing order: colour mode, the four colours component by component,
    /// shininess, alpha. Reals compare with NaN above every number and equal
    /// to NaN, so the order is a strict weak order for every value.
    static bool less(const Material& a, const Material& b);

    FieldPtrDblLinkT<Class> project;     //!< back side of the project's "materials"
    MFieldPtrDblLinkT<GState> gStates;   //!< graphics states that use the material (not saved)
    Ko::Kest::FieldInt colorMode;        //!< ColorMode
    Ko::Kest::MFieldReals ambientColor;  //!< r, g, b
    Ko::Kest::MFieldReals diffuseColor;  //!< r, g, b
    Ko::Kest::MFieldReals specularColor; //!< r, g, b
    Ko::Kest::MFieldReals emissionColor; //!< r, g, b
    Ko::Kest::FieldReal shininess;       //!< specular exponent
    Ko::Kest::FieldReal alpha;           //!< opacity, 1 opaque

private:
    void init();
};

namespace detail {
/// Three-way comparison of reals for sharing keys: NaN equals NaN and lies
/// above every number, so sets ordered by it stay consistent.
int compareReal(double a, double b);
} // namespace detail

} // namespace Ko::Tesu::Kest
