// Joint: a link between two bodies (abstract base of the joints).
//
// Only what the project needs of it is here yet: its project link, its index
// in the project's "joints" and its bounds.
#pragma once

#include <koMath3d/BSphere.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>

namespace Ko::Tesu::Kest {

class Joint : public CoordSys {
public:
    /// "TesuJoint", below CoordSys.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2]; //!< {"joints"}

    Joint();
    /// Relations start empty.
    Joint(const Joint& src);
    ~Joint() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Position in the project's "joints", written by the project.
    std::uint64_t getI() const { return i_; }
    void setI(std::uint64_t i) { i_ = i; }
    /// The joint's bounds; not valid while the joint bounds nothing.
    BSphereT<float>& getBSphere() { return bSphere_; }

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "joints"

    /// Emitted when the bounding sphere becomes out of date.
    SignalT<SigVoidData> sigBoundSet;

private:
    void init();
    std::uint64_t i_ = 0;
    BSphereT<float> bSphere_;
};

} // namespace Ko::Tesu::Kest
