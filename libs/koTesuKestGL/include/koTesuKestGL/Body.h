// Ko::Tesu::Kest::GL::Body: the drawer of a model body.
//
// It keeps a copy of the body's placement and its highlight bits, combines
// the model's visibility with a switch of its own, and hands placement,
// alpha and highlight to the prototype drawer, which draws and picks the
// body's geometry (the prototype found for the model's current "bodyProto"
// at each call). In the glyph passes it draws the body's coordinate system
// (draw-mode bit 0x10 for a body with a prototype, 0x08 for one without)
// and passes the glyph passes on to the drawers of its frames (0x80).
//
// Highlight reaches the prototype through the context's inherited-highlight
// flag, which every operation sets from the body's bit of the pass's mode
// and gives back; it reaches the frames through recursive setHighlight.
// The body holds one GL use on its prototype drawer (following later changes
// of "bodyProto") and on each frame drawer, and forwards their update
// signals as its own. It owns no GL object.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Body;
}

namespace Ko::Tesu::Kest::GL {

class BodyProto;
class Frame;

class Body : public Class {
public:
    /// Made by the registry (and by the track drawer).
    Body(ClassMap& map, Kest::Body& model);
    ~Body() override;

    PtrT<Kest::Body> get() const;
    /// The model's placement ("mat"), kept up to date.
    const Matrix4x4T<double>& getMat() const { return mat_; }
    /// The drawer's own switch is on, the model body exists and is visible.
    bool isVisible() const;
    /// The drawer's own switch (the track editing tools hide a body with
    /// it); emits the update signal, also when the value stays.
    void setVisible(bool visible);
    /// The model's alpha; 0 without a model body.
    float getAlpha() const;

    bool isHighlighted() const { return hlFlags_ != 0; }
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit(mode)) != 0; }
    /// Bit (mode modulo 32); with `recursive` also the frames (not the
    /// prototype). Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    /// The model body's bounding sphere in world coordinates; empty without
    /// a model body or geometry.
    BSphereT<double> getBSphere() const;

    /// The prototype at the body's placement and alpha (draw-mode bit 0x01,
    /// visible bodies).
    void render(Context& ctx) override;
    /// The prototype on top, when the body is highlighted in the pass's mode
    /// or inside a highlighted drawer; hidden bodies too.
    void renderHL(Context& ctx) override;
    /// The prototype's mask, moved by the pass's model matrix when the body
    /// is highlighted itself.
    void renderHLMask(Context& ctx) override;
    /// The coordinate system (line width 2) and the frames, for a visible
    /// body that is not highlighted.
    void renderHUD(Context& ctx) override;
    /// The coordinate system in the highlight colour (weight 0.5 when
    /// highlighted itself, 1.0 inside a highlighted drawer), and the frames'
    /// highlight glyphs.
    void renderHUDHL(Context& ctx) override;
    void renderHUDHLMask(Context& ctx) override;
    /// The frames (0x80), then the glyph at the origin (zero normal), then
    /// the prototype's triangles and lines within the body's sphere; the hit
    /// names this body. With HLModeNone only a visible, clickable body takes
    /// part, with another mode only one inside a highlight. A filter that
    /// rejects the body still lets its frames be hit.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The sphere around the placed prototype box (bit 0x01), the glyph (a
    /// unit sphere at the origin) and the frames, as the three draw modes
    /// select them: visible, highlighted in mode 1, in mode 0.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Holds no GL object.
    void release() override;

private:
    /// The model body without taking a reference.
    Kest::Body* getBody() const noexcept;
    /// The drawer of the model's current prototype, null without one:
    /// `protoDrawer_`, or one that `holder` keeps for the caller.
    BodyProto* getProto(const Kest::Body& body, RefT<BodyProto>& holder) const;
    /// The draw-mode bit of the coordinate system: 0x10 with a prototype,
    /// 0x08 without.
    static unsigned getCSBit(const Kest::Body& body);
    void onMatReplace();
    void onProtoSet();
    void onFramesReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew);
    void renderHUDHLGlyphs(Context& ctx, bool mask);
    /// The model's world sphere, kept here while the model reports it
    /// current: picks pass over most bodies without reading the model.
    const BSphereT<float>& getWorldSphere(Kest::Body& body);

    Matrix4x4T<double> mat_;
    RefT<BodyProto> protoDrawer_;
    std::vector<RefT<Frame>> frameDrawers_;
    std::uint32_t hlFlags_ = 0;
    bool ownVisible_ = true;
    bool sphereCurrent_ = false;
    BSphereT<float> sphere_;
    Ko::Kest::ScopedConnection visibleConn_;
    Ko::Kest::ScopedConnection boundConn_;
    Ko::Kest::ScopedConnection matConn_;
    Ko::Kest::ScopedConnection framesConn_;
    Ko::Kest::ScopedConnection protoConn_;
    Ko::Kest::ScopedConnection protoUpdateConn_;
    std::vector<Ko::Kest::ScopedConnection> frameConns_;
};

} // namespace Ko::Tesu::Kest::GL
