// Ko::Tesu::Sim::GL::Joint and JointTrack: the drawers of a joint and of a
// joint along a track.
//
// Both draw only in the HUD passes: a red line from the joint's origin to
// body 1's centre of gravity, a blue one to body 2's (draw-mode bit 0x4), the
// joint's coordinate-system glyph (0x20) and, for a joint track, a grip on
// the track where the joint stands now (0x4). The lines live in a GL buffer
// rebuilt at the next drawing after `update` saw the joint or one of its
// bodies move. A pick finds the joint's origin.
#pragma once
#include <koTesuSimGL/LineBuffer.h>
#include <koTesuSimGL/Node.h>

#include <koTesuSim/core/Step.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Joint;
class JointTrack;
class Track;
template <class X, class R>
class NodeListT;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GL {

class Body;

class Joint : public Node {
public:
    /// Appends the drawer to `project`'s joint list and runs `update`. No GL
    /// call: the buffer is made at the first drawing.
    Joint(Project& project, Ko::Tesu::Sim::Joint& joint);
    ~Joint() override;

    const RefT<Joint>& getNext() const noexcept { return next_; }
    bool isHighlighted() const noexcept { return (flags_ & (FlagHL0 | FlagHL1)) != 0; }
    /// Modes 0 and 1 only; false for every other mode.
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return (flags_ & Ko::Tesu::Kest::GL::getHLBit01(mode)) != 0;
    }
    /// The drawers of the joint's bodies; empty where a body has none.
    PtrT<Body> getGLBody1() const noexcept { return glBody1_; }
    PtrT<Body> getGLBody2() const noexcept { return glBody2_; }

    ClassId getClassId() const override { return ClassId::Joint; }
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    /// The glyph's unit sphere (0x20) and the line ends (0x4).
    BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                unsigned drawModeHL0) override;
    /// Hits the joint's origin when it lies in the frustum.
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;
    /// Modes 0 and 1; other modes change nothing.
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) override;
    /// Frees the buffer; the next drawing builds it again.
    void release() override;
    /// Called once per project update: follows the steps of the joint and of
    /// its bodies and marks the lines for rebuilding when one moved. The
    /// project ignores the result (a joint track's: its track changed).
    virtual bool update();

protected:
    /// Line vertices: x, y, z, then r, g, b.
    using Vertices = std::vector<float>;
    static constexpr std::uint32_t FlagHL0 = 0x1;
    static constexpr std::uint32_t FlagHL1 = 0x2;
    static constexpr std::uint32_t FlagGeoInvalid = 0x4;

    Ko::Tesu::Sim::Joint& getSimJoint() const noexcept { return *joint_; }
    void invalidateGeo() noexcept { flags_ |= FlagGeoInvalid; }
    /// Appends the lines: towards body 1 in red, towards body 2 in blue.
    virtual void makeGeo(Vertices& vertices);
    static void addLine(Vertices& vertices, const Vector3T<double>& a, const Vector3T<double>& b,
                        const Vector3T<float>& color);
    /// The joint's origin in world coordinates.
    Vector3T<double> getOrigin() const;
    /// Whether a highlight pass of mode `mode` leaves the joint out: hovered
    /// joints stay out of the selection passes.
    bool isHoveredInSel(Ko::Tesu::Kest::GL::HLMode mode) const noexcept;

private:
    template <class, class>
    friend class Ko::Tesu::Sim::NodeListT;

    bool updateGeo();
    void drawLines(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHUDHLImpl(Ko::Tesu::Kest::GL::Context& ctx, bool mask);
    /// Follows one body state: step, drawer and the body's "mat" step.
    void updateBody(const Step& bodyStep, Ko::Tesu::Sim::Body* body, Step& lastBodyStep, PtrT<Body>& glBody,
                    Step& lastBodyMatStep);

    Ko::Tesu::Sim::Joint* joint_; // kept alive by simNode_
    Step lastStep_;
    RefT<Joint> next_;
    PtrT<Joint> prev_;
    Step lastMatStep_;
    Step lastBody1Step_;
    PtrT<Body> glBody1_;
    Step lastBody1MatStep_;
    Step lastBody2Step_;
    PtrT<Body> glBody2_;
    Step lastBody2MatStep_;
    LineBuffer lines_{6};
    std::uint32_t flags_ = FlagGeoInvalid;
};

class JointTrack : public Joint {
public:
    /// The red line starts towards the track point at the joint's "value0".
    JointTrack(Project& project, Ko::Tesu::Sim::JointTrack& joint);
    ~JointTrack() override;

    ClassId getClassId() const override { return ClassId::JointTrack; }
    /// Each adds the grip where the joint stands now.
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    /// A new track restarts the red line at the track's start.
    bool update() override;

protected:
    /// The red line towards the track point instead of body 1.
    void makeGeo(Vertices& vertices) override;

private:
    enum class GripPass { Plain, HL, HLMask };
    void renderGrip(Ko::Tesu::Kest::GL::Context& ctx, GripPass pass);
    Ko::Tesu::Sim::Track* getTrack() const;

    double trackValue_ = 0.0;
    const Ko::Tesu::Sim::Track* track_ = nullptr; // compared only
    Vector3T<double> trackPoint_{0, 0, 0};
};

} // namespace Ko::Tesu::Sim::GL
