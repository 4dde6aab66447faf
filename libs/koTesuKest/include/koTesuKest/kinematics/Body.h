// Body: a rigid part of the cell, placed by its matrix and shaped by its
// prototype.
//
// Only its relations are here yet; placement, bounds and the rest join with
// the kinematics.
#pragma once

#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class BodyProto;
class Frame;
class State;

class Body : public CoordSys {
public:
    /// "TesuBody", below CoordSys.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldBodyProto; //!< "bodyProto"
    static const char* const FieldFrames;    //!< "frames"
    static const char* const FieldProjectBackFields[2];
    static const char* const FieldBodyProtoBackFields[2];
    static const char* const FieldFramesBackFields[2];

    Body();
    /// Relations start empty.
    Body(const Body& src);
    ~Body() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;       //!< back side of the project's "bodies"
    FieldPtrDblLinkT<BodyProto> bodyProto; //!< the shared geometry
    MFieldRefDblLinkT<Frame> frames;       //!< owned frames
    MFieldRefDblLinkT<State> states;       //!< owned states

private:
    void init();
};

} // namespace Ko::Tesu::Kest
