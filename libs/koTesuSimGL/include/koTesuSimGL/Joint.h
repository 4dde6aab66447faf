// Ko::Tesu::Sim::GL::Joint and JointTrack: the drawers of a joint and of a
// joint along a track. They take their place in the mirror; they draw,
// bound and pick nothing yet.
#pragma once
#include <koTesuSimGL/Node.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Joint;
class JointTrack;
template <class X, class R>
class NodeListT;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GL {

class Joint : public Node {
public:
    /// Appends the drawer to `project`'s joint list.
    Joint(Project& project, Ko::Tesu::Sim::Joint& joint);
    ~Joint() override;

    const RefT<Joint>& getNext() const noexcept { return next_; }
    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    /// Modes 0 and 1 only.
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return (hlBits_ & Ko::Tesu::Kest::GL::getHLBit01(mode)) != 0;
    }

    ClassId getClassId() const override { return ClassId::Joint; }
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;
    /// Modes 0 and 1; other modes change nothing.
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) override;
    void release() override;
    /// Called once per project update; whether the drawer changed.
    virtual bool update();

private:
    template <class, class>
    friend class Ko::Tesu::Sim::NodeListT;

    RefT<Joint> next_;
    PtrT<Joint> prev_;
    std::uint32_t hlBits_ = 0;
};

class JointTrack : public Joint {
public:
    JointTrack(Project& project, Ko::Tesu::Sim::JointTrack& joint);
    ~JointTrack() override;

    ClassId getClassId() const override { return ClassId::JointTrack; }
};

} // namespace Ko::Tesu::Sim::GL
