// The joint kinds: attachments with snapping rules, rigid connections,
// prismatic and revolute joints along or about an axis, and the joint of a
// body moving along a track.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/kinematics/Joint.h>

namespace Ko::Tesu::Kest {

class Track;

/// Attaches body2 to body1; in the simulation it may catch ("snap") bodies.
class JointAttach : public Joint {
public:
    /// "TesuJointAttach", below Joint.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldSnap;       //!< "snap"
    static const char* const FieldSnapAll;    //!< "snapAll"
    static const char* const FieldSnapBodies; //!< "snapBodies"

    JointAttach();
    JointAttach(const JointAttach& src);
    ~JointAttach() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldBool snap;              //!< the joint may snap to bodies
    Ko::Kest::FieldBool snapAll;           //!< any body, else only "snapBodies"
    Ko::Kest::MFieldPtrT<Body> snapBodies; //!< the bodies that qualify when "snapAll" is false

    /// The fields of Joint and those above.
    static constexpr std::uint32_t NumMemberFields = Joint::NumMemberFields + 3;
};

/// Base of the joints with one degree of freedom along or about "axis".
class JointAxis : public Joint {
public:
    /// "TesuJointAxis", below Joint.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldAxis;   //!< "axis"
    static const char* const FieldMin;    //!< "min"
    static const char* const FieldMax;    //!< "max"
    static const char* const FieldValue0; //!< "value0"
    static const char* const FieldActive; //!< "active"
    static const char* const FieldSplit;  //!< "split"
    static const char* const FieldEps;    //!< "eps"

    JointAxis();
    JointAxis(const JointAxis& src);
    ~JointAxis() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    Ko::Kest::MFieldReals axis; //!< direction of the axis, (0, 0, 1) by default
    Ko::Kest::FieldReal min;    //!< lower limit of the joint value
    Ko::Kest::FieldReal max;    //!< upper limit of the joint value
    Ko::Kest::FieldReal value0; //!< joint value at the start of a simulation
    Ko::Kest::FieldBool active; //!< the joint moves
    Ko::Kest::FieldBool split;  //!< carried into the simulated joint
    Ko::Kest::FieldReal eps;    //!< tolerance of the joint value

    /// The fields of Joint and those above.
    static constexpr std::uint32_t NumMemberFields = Joint::NumMemberFields + 7;

protected:
    /// As JointAxis(), for a derived class that counts its fields with
    /// these: see DataClass(numMemberFields).
    explicit JointAxis(std::uint32_t numMemberFields);
};

/// A rigid connection.
class JointFix : public Joint {
public:
    /// "TesuJointFix", below Joint.
    static const Ko::Kest::ClassInfo classInfo;

    JointFix();
    JointFix(const JointFix& src);
    ~JointFix() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

/// Motion along the axis.
class JointPrismatic : public JointAxis {
public:
    /// "TesuJointPrismatic", below JointAxis.
    static const Ko::Kest::ClassInfo classInfo;

    JointPrismatic();
    JointPrismatic(const JointPrismatic& src);
    ~JointPrismatic() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

/// Rotation about the axis.
class JointRevolute : public JointAxis {
public:
    /// "TesuJointRevolute", below JointAxis.
    static const Ko::Kest::ClassInfo classInfo;

    JointRevolute();
    JointRevolute(const JointRevolute& src);
    ~JointRevolute() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

/// body2 moves along the track in body1; "value0" is a length along it.
class JointTrack : public Joint {
public:
    /// "TesuJointTrack", below Joint.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldValue0;     //!< "value0"
    static const char* const FieldActive;     //!< "active"
    static const char* const FieldSnap;       //!< "snap"
    static const char* const FieldSnapAll;    //!< "snapAll"
    static const char* const FieldSnapTracks; //!< "snapTracks"

    JointTrack();
    JointTrack(const JointTrack& src);
    ~JointTrack() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldReal value0;             //!< position along the track at the start
    Ko::Kest::FieldBool active;             //!< the joint moves
    Ko::Kest::FieldBool snap;               //!< the joint may snap to tracks
    Ko::Kest::FieldBool snapAll;            //!< any track, else only "snapTracks"
    Ko::Kest::MFieldPtrT<Track> snapTracks; //!< the tracks that qualify when "snapAll" is false

    /// The fields of Joint and those above.
    static constexpr std::uint32_t NumMemberFields = Joint::NumMemberFields + 5;

private:
    void init();
};

} // namespace Ko::Tesu::Kest
