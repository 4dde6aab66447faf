// Ko::Tesu::Kest::GL::Frame: the drawer of a model frame, a coordinate
// system placed relative to a body (or to the start or end of a track).
//
// It draws the frame as a coordinate-system glyph at three quarters of the
// size of a body's in the glyph passes (draw-mode bit 0x80) and can be
// picked at its origin. Its copy of the frame's world matrix is fetched
// lazily: changes of the local matrix, the reference body, the reference
// mode, the body's placement and the geometry of a reference track only
// mark it out of date and emit sigUpdate. It owns no GL object.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKestGL/DataClass.h>

namespace Ko::Tesu::Kest {
class Frame;
}

namespace Ko::Tesu::Kest::GL {

class Frame : public Class {
public:
    /// Made by the registry.
    Frame(ClassMap& map, Kest::Frame& model);
    ~Frame() override;

    PtrT<Kest::Frame> get() const;
    /// The world matrix as last fetched.
    const Matrix4x4T<double>& getMat() const { return mat_; }

    bool isHighlighted() const { return hlFlags_ != 0; }
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit(mode)) != 0; }
    /// Bit (mode modulo 32); a frame has no children. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// The glyph, unless highlighted (the highlight passes draw it then).
    void renderHUD(Context& ctx) override;
    /// The glyph in the highlight colour, weight 0.5 when highlighted itself
    /// and 1.0 inside a highlighted drawer.
    void renderHUDHL(Context& ctx) override;
    /// The glyph's mask, moved by the pass's model matrix when highlighted
    /// itself.
    void renderHUDHLMask(Context& ctx) override;
    /// The origin, with a zero normal, in either pick mode.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The origin as a sphere of radius 0 when bit 0x80 is selected.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Holds no GL object.
    void release() override;

private:
    void updateMat();
    void invalidate();
    void onRefCSSet();
    void onTrackGeo();
    void renderGlyph(Context& ctx, const Matrix4x4T<double>& mat);

    Matrix4x4T<double> mat_;
    bool stale_ = true;
    std::uint32_t hlFlags_ = 0;
    Ko::Kest::ScopedConnection matLConn_;
    Ko::Kest::ScopedConnection refCSConn_;
    Ko::Kest::ScopedConnection bodyMatConn_;
    Ko::Kest::ScopedConnection trackGeoConn_;
    Ko::Kest::ScopedConnection refCSModeConn_;
};

} // namespace Ko::Tesu::Kest::GL
