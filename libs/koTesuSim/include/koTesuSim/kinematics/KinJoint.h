// The edges of the kinematic graph: one per simulation joint that moves.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koUtil/Class.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Body;
class Joint;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Kin {

class Body;

/// The kinematic view of a simulation joint: it links the kinematic bodies
/// of the joint's two bodies and keeps the joint's frame relative to each.
class Joint : public Ko::Class {
public:
    /// The cached transform from body 1 to body 2 is out of date.
    static constexpr std::uint8_t FlagMat12Dirty = 1u << 3;
    /// The cached transform from body 2 to body 1 is out of date.
    static constexpr std::uint8_t FlagMat21Dirty = 1u << 4;

    /// The kinematic joint of `joint`, linked to no kinematic body yet.
    explicit Joint(Sim::Joint& joint);
    ~Joint() override;

    const PtrT<Sim::Joint>& getSimJoint() const noexcept { return simJoint_; }
    const PtrT<Kin::Body>& getBody1() const noexcept { return body1_; }
    const PtrT<Kin::Body>& getBody2() const noexcept { return body2_; }
    /// The joint's frame relative to the kinematic body of body 1 and its
    /// inverse.
    const Matrix4x4T<double>& getOffset1() const noexcept { return offset1_; }
    const Matrix4x4T<double>& getInvOffset1() const noexcept { return invOffset1_; }
    const Matrix4x4T<double>& getOffset2() const noexcept { return offset2_; }
    const Matrix4x4T<double>& getInvOffset2() const noexcept { return invOffset2_; }

    /// The joint's marks; see the Flag constants.
    std::uint8_t getFlags() const noexcept { return flags_; }
    /// Marks both cached transforms between the bodies out of date: the
    /// joint's motion or a frame changed.
    void setJntDirty() noexcept { flags_ |= FlagMat12Dirty | FlagMat21Dirty; }

    /// Links the joint's first side to the kinematic body of `body`. Unless
    /// `keep` is set, the offset is taken again from the current matrices,
    /// so that the joint stays where it is in the world. `old` is the body
    /// that the joint was mounted on before.
    void setBody1(const RefT<Sim::Body>& body, const RefT<Sim::Body>& old, bool keep);
    /// The same for the second side.
    void setBody2(const RefT<Sim::Body>& body, const RefT<Sim::Body>& old, bool keep);

private:
    void setBody(const RefT<Sim::Body>& body, bool keep, PtrT<Kin::Body>& side, Matrix4x4T<double>& offset,
                 Matrix4x4T<double>& invOffset);

    PtrT<Sim::Joint> simJoint_;
    PtrT<Kin::Body> body1_;
    PtrT<Kin::Body> body2_;
    Matrix4x4T<double> offset1_, invOffset1_;
    Matrix4x4T<double> offset2_, invOffset2_;
    std::uint8_t flags_ = 0;
};

} // namespace Ko::Tesu::Sim::Kin
