// Ko::Tesu::Sim::GL::Body: the drawer of a simulation body.
//
// It draws the body's prototype through the prototype drawer that all bodies
// of one model prototype share (BodyProto.h), at the body's "mat" and with
// its "alpha", tinted while selected (mode 0) or while the simulation sets
// "highlight"; its coordinate-system glyph (draw-mode bit 0x10 with a
// prototype, 0x08 without); its share of the outline masks; its bounding
// sphere; and picks of glyph and geometry. Nothing of the body is cached.
#pragma once
#include <koTesuSimGL/Node.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Body;
template <class X, class R>
class NodeListT;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GL {

class BodyProto;

class Body : public Node {
public:
    /// Appends the drawer to `project`'s body list and binds it to the
    /// prototype drawer of the body's model prototype.
    Body(Project& project, Ko::Tesu::Sim::Body& body);
    /// Leaves the prototype drawer's body list (which may destroy it).
    ~Body() override;

    const RefT<Body>& getNext() const noexcept { return next_; }
    const PtrT<Body>& getNextInProto() const noexcept { return nextInProto_; }
    /// The shared prototype drawer; empty for a body without prototype.
    const RefT<BodyProto>& getProto() const noexcept { return proto_; }
    /// The body shown.
    Ko::Tesu::Sim::Body& getSimBody() const noexcept { return *body_; }

    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    /// Bit (mode modulo 32).
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return (hlBits_ & Ko::Tesu::Kest::GL::getHLBit(mode)) != 0;
    }

    ClassId getClassId() const override { return ClassId::Body; }
    void render(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                unsigned drawModeHL0) override;
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;
    /// Bit (mode modulo 32) of the drawer; `recursive` has no effect.
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) override;
    /// Nothing: a body owns no GL objects.
    void release() override;
    /// Called once per project update; nothing for a body.
    virtual void update();

protected:
    /// The glyph bit of the body: 0x10 with a prototype, 0x08 without.
    unsigned getGlyphBit() const noexcept { return proto_ ? 0x10u : 0x08u; }
    /// The own bit of a pass or pick of `mode`: false for no mode.
    bool getOwnBit(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return mode != Ko::Tesu::Kest::GL::HLModeNone && isHighlighted(mode);
    }
    /// Hovered drawers are left out of the mode-0 passes.
    bool isHoveredInSel(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return mode == Ko::Tesu::Kest::GL::HLModeSel && isHighlighted(Ko::Tesu::Kest::GL::HLModeHover);
    }

private:
    template <class, class>
    friend class Ko::Tesu::Sim::NodeListT;
    friend class BodyProto;

    /// Appends the drawer to the project's body list.
    Body(Project& project, Ko::Tesu::Sim::Body& body, int);

    Ko::Tesu::Sim::Body* body_; // kept alive by simNode_
    RefT<Body> next_;
    PtrT<Body> prev_;
    RefT<BodyProto> proto_;
    std::uint32_t hlBits_ = 0;
    PtrT<Body> nextInProto_;
    PtrT<Body> prevInProto_;
};

} // namespace Ko::Tesu::Sim::GL
