// Collision bodies: simple shapes attached to a body prototype for volume
// collision detection.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class BodyProto;

/// Abstract base: the placement of the shape in its prototype's coordinates.
class VCDBody : public DataClass {
public:
    enum Type : int { Sphere = 0 };

    /// "TesuVCDBody", below "TesuCoordSys".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldBodyProto;              //!< "bodyProto"
    static const char* const FieldMatL;                   //!< "matL"
    static const char* const FieldBodyProtoBackFields[2]; //!< {"vcdBodies"}

    VCDBody();
    /// "matL"; no prototype.
    VCDBody(const VCDBody& src);
    ~VCDBody() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the prototype; empty without one.
    RefT<DataClass> getProject() const override;
    virtual Type getType() const = 0;

    FieldPtrDblLinkT<BodyProto> bodyProto; //!< owning prototype (not saved)
    Ko::Kest::MFieldReals matL;            //!< 4x4 placement, row by row
};

class VCDBodySphere : public VCDBody {
public:
    /// "TesuVCDBodySphere".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldR; //!< "r"

    VCDBodySphere();
    VCDBodySphere(const VCDBodySphere& src);
    ~VCDBodySphere() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    Type getType() const override;

    Ko::Kest::FieldReal r; //!< radius
};

} // namespace Ko::Tesu::Kest
