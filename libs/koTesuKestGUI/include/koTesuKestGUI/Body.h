// The mirrors of bodies (and tracks) and of their frames. They paint
// nothing: a body mirror is the anchor of buffer labels, is picked as an
// icon-sized square at its origin when the body is a snap target and gives
// its origin for zooming; a frame mirror gives its origin. Both emit
// sigUpdate when what they stand for changes. GUI thread only.
#pragma once

#include <koTesuKestGUI/DataClass.h>

#include <koUtil/Signal.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Body;
class Frame;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

/// A frame of a body. Watches its local matrix and mode, not the body it
/// hangs on: a label anchored at a frame watches that body itself.
class Frame : public Class {
public:
    Frame(View3d& view, ClassMap& map, Kest::Frame& frame);
    ~Frame() override;

    PtrT<Kest::Frame> get() const;
    /// The model frame's world matrix; the model frame must exist.
    Matrix4x4T<float> getMat() const;

    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    bool isHighlighted(GL::HLMode mode) const noexcept { return hlBits_ & GL::getHLBit(mode); }
    void setHighlight(GL::HLMode mode, bool on, bool recursive) override;
    /// Never picked.
    void pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const override;
    /// The origin, when (all and frames drawn) or (sel and selected) or
    /// (hover and hovered); invalid once the frame is gone.
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    std::uint32_t hlBits_ = 0;
    Signal::Connection matLConnection_;
    Signal::Connection refCSModeConnection_;
};

/// A body or a track.
class Body : public Class {
public:
    Body(View3d& view, ClassMap& map, Kest::Body& body);
    ~Body() override;

    PtrT<Kest::Body> get() const;
    const Matrix4x4T<float>& getMat() const noexcept { return mat_; }
    /// The mirrors of the body's frames, index for index; null where a
    /// value is no frame.
    const std::vector<RefT<Frame>>& getFrames() const noexcept { return frames_; }
    bool isVisible() const noexcept { return visible_; }
    bool hasBodyProto() const noexcept { return hasBodyProto_; }

    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    bool isHighlighted(GL::HLMode mode) const noexcept { return hlBits_ & GL::getHLBit(mode); }
    /// Own bit only: the frame mirrors are not touched.
    void setHighlight(GL::HLMode mode, bool on, bool recursive) override;
    /// The labelIconSize square around the origin, for a snap body while
    /// the context picks bodies.
    void pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const override;
    /// The origin with radius 0, from the last known state.
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    void onKestBodyMatSigReplace();
    void onKestBodyFramesSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew);

    Matrix4x4T<float> mat_;
    std::vector<RefT<Frame>> frames_;
    std::uint32_t hlBits_ = 0;
    bool visible_ = true;
    bool hasBodyProto_ = false;
    std::vector<Signal::Connection> connections_; //!< mat, frames, visible, bodyProto set and lost
    std::vector<Signal::Connection> frameConnections_;
};

} // namespace Ko::Tesu::Kest::GUI
