// BodyProto: the geometry that bodies share.
//
// Only its relations are here yet; buffers, primitives and the geometry
// manager join with the geometry.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Body;

class BodyProto : public Class {
public:
    /// "TesuBodyProto".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldBodies; //!< "bodies"
    static const char* const FieldProjectBackFields[2];
    static const char* const FieldBodiesBackFields[2];

    BodyProto();
    BodyProto(const BodyProto& src);
    ~BodyProto() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "bodyProtos"
    MFieldPtrDblLinkT<Body> bodies;  //!< back side of the bodies' "bodyProto"

private:
    void init();
};

} // namespace Ko::Tesu::Kest
