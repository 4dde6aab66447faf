// Joint: the link between two bodies of the cell (abstract base of the
// joint kinds in JointKinds.h).
//
// A joint has a pose of its own, the two body relations, lock flags and a
// bounding sphere that encloses its origin and both bodies. The sphere is
// computed when asked for and cached until the pose changes or one of the
// bodies reports that its own sphere went out of date.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/BSphere.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <limits>

namespace Ko::Tesu::Kest {

class Body;
class State;

class Joint : public CoordSys {
public:
    /// "TesuJoint", below CoordSys.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldBody1;                //!< "body1"
    static const char* const FieldBody2;                //!< "body2"
    static const char* const FieldLockMat1;             //!< "lockMat1"
    static const char* const FieldLockMat2;             //!< "lockMat2"
    static const char* const FieldProjectBackFields[2]; //!< {"joints"}
    static const char* const FieldBody1BackFields[2];   //!< {"joints"}
    static const char* const FieldBody2BackFields[2];   //!< {"joints"}

    /// The index of a joint that no project has numbered.
    static constexpr std::uint64_t NoIndex = std::numeric_limits<std::uint64_t>::max();

    Joint();
    /// "lockMat1", "lockMat2" and "disable" from the source; relations start
    /// empty and the bounding sphere out of date.
    Joint(const Joint& src);
    ~Joint() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Position in the project's "joints"; NoIndex until the project numbers
    /// it.
    std::uint64_t getI() const { return i_; }
    /// Written by the project after every change of its "joints".
    void setI(std::uint64_t i) { i_ = i; }

    /// The sphere around the joint's origin and the spheres of both bodies;
    /// recomputed first when out of date.
    const BSphereT<float>& getBSphere();

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "joints"
    FieldPtrDblLinkT<Body> body1;    //!< first body (upstream)
    FieldPtrDblLinkT<Body> body2;    //!< second body (downstream)
    Ko::Kest::FieldBool lockMat1;    //!< the simulation keeps the joint's pose when body1 changes
    Ko::Kest::FieldBool lockMat2;    //!< the same for body2
    Ko::Kest::FieldBool disable;     //!< skipped by the simulation
    MFieldRefDblLinkT<State> states; //!< owned states

    /// Emitted when the bounding sphere turns out of date (once per burst
    /// of changes).
    SignalT<SigVoidData> sigBoundSet;

    /// The fields of CoordSys and those above.
    static constexpr std::uint32_t NumMemberFields = CoordSys::NumMemberFields + 7;

protected:
    /// As Joint(), for a derived class that counts its fields with these:
    /// see DataClass(numMemberFields).
    explicit Joint(std::uint32_t numMemberFields);

private:
    void init();
    void onBodySigSet(const FieldPtrDblLink::SigSetData& data, FieldPtrDblLinkT<Body>& field,
                      Ko::Kest::ScopedConnection& conn);
    void setBoundsStale();
    /// The pose changed: the sphere is out of date.
    void onMatSigReplace() override;

    bool stale_ = false;
    BSphereT<float> bSphere_;
    std::uint64_t i_ = NoIndex;
    Ko::Kest::ScopedConnection body1Conn_;
    Ko::Kest::ScopedConnection body2Conn_;
};

} // namespace Ko::Tesu::Kest
