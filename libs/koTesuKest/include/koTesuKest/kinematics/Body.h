// Body: a rigid part of the cell, placed by its pose and shaped by a shared
// prototype.
//
// A body is the end point of joints, owns its frames and states, carries
// the material-flow role of the object it belongs to, the highlight and
// snapping settings, and a bounding sphere that is computed when asked for
// and cached until the pose, the prototype or the prototype's geometry
// changes.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/BSphere.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <limits>

namespace Ko::Tesu::Kest {

class BodyProto;
class Buffer;
class Frame;
class Joint;
class Object;
class State;

class Body : public CoordSys {
public:
    /// "TesuBody", below CoordSys.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldObject;         //!< "object"
    static const char* const FieldRole;           //!< "role"
    static const char* const FieldFix;            //!< "fix"
    static const char* const FieldAlpha;          //!< "alpha"
    static const char* const FieldHighlight;      //!< "highlight"
    static const char* const FieldColorHighlight; //!< "colorHighlight"
    static const char* const FieldMixHighlight;   //!< "mixHighlight"
    static const char* const FieldBodyProto;      //!< "bodyProto"
    static const char* const FieldMatProto;       //!< "matProto"
    static const char* const FieldJoints;         //!< "joints"
    static const char* const FieldBuffers;        //!< "buffers"
    static const char* const FieldFrames;         //!< "frames"
    static const char* const FieldSnap;           //!< "snap"
    static const char* const FieldSnapAll;        //!< "snapAll"
    static const char* const FieldSnapJoints;     //!< "snapJoints"

    static const char* const FieldProjectBackFields[2];   //!< {"bodies"}
    static const char* const FieldObjectBackFields[2];    //!< {"bodies"}
    static const char* const FieldBodyProtoBackFields[2]; //!< {"bodies"}
    static const char* const FieldBuffersBackFields[2];   //!< {"resource"}
    static const char* const FieldFramesBackFields[2];    //!< {"refCS"}

    /// The index of a body that no project has numbered.
    static constexpr std::uint64_t NoIndex = std::numeric_limits<std::uint64_t>::max();

    /// "role": refuses values other than the three roles (ErrorWrongValue);
    /// the body keeps its object's role before the slots of the set signal
    /// run.
    class RoleField : public Ko::Kest::FieldInt {
    public:
        using Ko::Kest::FieldInt::FieldInt;

    protected:
        void checkSet(const int& value) const override;
        void onSetSignal(const SigSetData& data) override;
    };

    /// "bodyProto": the body follows its prototype's geometry, told before
    /// the slots of the set signal.
    class ProtoField : public FieldPtrDblLinkT<BodyProto> {
    public:
        using FieldPtrDblLinkT<BodyProto>::FieldPtrDblLinkT;

    protected:
        void onSetSignal(const SigSetData& data) override;
    };

    /// "snapJoints": joints only, and of a plain body attaching joints only
    /// (ErrorTypeMismatch); a derived class may check for itself instead.
    class SnapJointsField : public Ko::Kest::MFieldPtrT<Joint> {
    public:
        using Ko::Kest::MFieldPtrT<Joint>::MFieldPtrT;

    protected:
        void checkValues(const SigCanReplaceData& data) const override;

    private:
        friend class Body;
        bool attachingOnly_ = false;
    };

    /// A project holds its bodies by the thousand, and loading, saving and
    /// destroying it walk them one after the other: their blocks are packed
    /// in the order in which they were made.
    static void* operator new(std::size_t size) { return newPooled(size); }
    static void operator delete(void* block, std::size_t size) noexcept { deletePooled(block, size); }

    Body();
    /// Plain values are copied ("highlight" excepted); relations start empty
    /// and the bounding sphere out of date.
    Body(const Body& src);
    ~Body() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Position in the project's "bodies" (and row and column in its
    /// collision matrices); NoIndex until the project numbers it.
    std::uint64_t getI() const { return i_; }
    /// Written by the project after every change of its "bodies".
    void setI(std::uint64_t i) { i_ = i; }

    /// The circumsphere of the prototype's box placed by "mat" ("matProto"
    /// takes no part), in world coordinates; empty without geometry.
    /// Recomputed first when out of date.
    const BSphereT<float>& getBSphere();

    FieldPtrDblLinkT<Class> project;                 //!< back side of the project's "bodies"
    FieldPtrDblLinkT<Ko::Tesu::Kest::Object> object; //!< back side of the object's "bodies"
    RoleField role;                                  //!< Role: 0, 1 or 2; the object's while it has one
    Ko::Kest::FieldBool fix;                         //!< fixed to the world (grounds its component)
    Ko::Kest::FieldReal alpha;                       //!< opacity when drawn
    Ko::Kest::FieldBool highlight;                   //!< shown highlighted (not saved)
    Ko::Kest::MFieldReals colorHighlight;            //!< highlight colour, red, green, blue
    Ko::Kest::FieldReal mixHighlight;                //!< weight of the highlight colour
    ProtoField bodyProto;                            //!< the shared geometry drawn
    Ko::Kest::MFieldReals matProto;                  //!< placement of the geometry inside the body
    MFieldPtrDblLinkT<Joint> joints;                 //!< joints ending here, kept by their "body1"/"body2"
    MFieldPtrDblLinkT<Buffer> buffers;               //!< buffers with this body as resource
    MFieldRefDblLinkT<Frame> frames;                 //!< owned frames
    MFieldRefDblLinkT<State> states;                 //!< owned states
    Ko::Kest::FieldBool visible;                     //!< drawn
    Ko::Kest::FieldBool clickable;                   //!< can be picked
    Ko::Kest::FieldBool snap;                        //!< snapping joints may catch the body
    Ko::Kest::FieldBool snapAll;                     //!< any snapping joint, else only "snapJoints"
    SnapJointsField snapJoints;                      //!< the joints allowed when "snapAll" is false
    Ko::Kest::FieldBool disable;                     //!< skipped by the simulation

    /// Emitted when the bounding sphere turns out of date (once per burst
    /// of changes: not again until getBSphere made it current).
    SignalT<SigVoidData> sigBoundSet;

    /// The fields of CoordSys and those above: a project may hold tens of
    /// thousands of bodies.
    static constexpr std::uint32_t NumMemberFields = CoordSys::NumMemberFields + 20;

protected:
    /// `withSnapCheck` false leaves the check of "snapJoints" to the derived
    /// class; `numMemberFields` counts the derived class's fields with these
    /// (see DataClass(numMemberFields)).
    Body(bool withSnapCheck, std::uint32_t numMemberFields);
    Body(const Body& src, bool withSnapCheck);

    /// Marks the sphere out of date; emits sigBoundSet when it was current.
    void setBoundsStale();
    /// The pose changed: the sphere is out of date.
    void onMatSigReplace() override;

private:
    void init(bool withSnapCheck);
    void onRoleSigSet();
    void onBodyProtoSigSet(const FieldPtrDblLink::SigSetData& data);

    bool stale_ = false;
    BSphereT<float> bSphere_;
    std::uint64_t i_ = NoIndex;
    Ko::Kest::ScopedConnection protoGeoConn_;
};

} // namespace Ko::Tesu::Kest
