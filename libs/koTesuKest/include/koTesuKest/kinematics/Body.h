// Body: a rigid part of the cell, placed by its matrix and shaped by its
// prototype.
//
// Only its relations are here yet; placement, bounds and the rest join with
// the kinematics.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/BSphere.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>

namespace Ko::Tesu::Kest {

class BodyProto;
class Frame;
class Object;
class State;

class Body : public CoordSys {
public:
    /// "TesuBody", below CoordSys.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldBodyProto;           //!< "bodyProto"
    static const char* const FieldFrames;              //!< "frames"
    static const char* const FieldObject;              //!< "object"
    static const char* const FieldMat;                 //!< "mat"
    static const char* const FieldRole;                //!< "role"
    static const char* const FieldObjectBackFields[2]; //!< {"bodies"}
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

    /// Position in the project's "bodies" (and row and column in its
    /// collision matrices), written by the project.
    std::uint64_t getI() const { return i_; }
    void setI(std::uint64_t i) { i_ = i; }
    /// The bounds of the prototype's box placed by "mat"; not valid without
    /// geometry.
    BSphereT<float>& getBSphere();
    /// Marks the bounds out of date and emits sigBoundSet, unless they are
    /// marked already.
    void onBodyProtoSigGeo(const SigVoidData& data);

    FieldPtrDblLinkT<Class> project;                 //!< back side of the project's "bodies"
    FieldPtrDblLinkT<Ko::Tesu::Kest::Object> object; //!< the owning object (back side of its "bodies")
    FieldPtrDblLinkT<BodyProto> bodyProto;           //!< the shared geometry
    MFieldRefDblLinkT<Frame> frames;                 //!< owned frames
    MFieldRefDblLinkT<State> states;                 //!< owned states
    Ko::Kest::MFieldReals mat;                       //!< placement, 16 values row by row
    Ko::Kest::FieldBool visible;                     //!< the body is drawn
    Ko::Kest::FieldInt role;                         //!< Role, written by the owning object

    /// Emitted when the bounding sphere becomes out of date.
    SignalT<SigVoidData> sigBoundSet;

private:
    void init();
    void onBodyProtoSigSet();

    std::uint64_t i_ = 0;
    bool boundsChanged_ = true;
    BSphereT<float> bSphere_;
    Ko::Kest::ScopedConnection protoGeoConn_;
};

} // namespace Ko::Tesu::Kest
