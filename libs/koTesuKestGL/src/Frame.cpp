// The frame drawer.
#include <koTesuKestGL/Frame.h>

#include <koGL/GL.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>

#include "PickPoint.h"

namespace Ko::Tesu::Kest::GL {

namespace {

/// A frame's axes are three quarters as long as a body's.
Matrix4x4T<double> frameGlyphMat(const Matrix4x4T<double>& mat) {
    // Scaling on the right shortens the axes within the frame itself: an axis of length 1 becomes
    // 0.75, while the origin stays where `mat` puts it.
    Matrix4x4T<double> s;
    s(0, 0) = s(1, 1) = s(2, 2) = 0.75;
    return mat * s;
}

} // namespace

// Reads the reference body once by hand, as the signals connected below report only later changes.
Frame::Frame(ClassMap& map, Kest::Frame& model) : Class(map, model) {
    invalidate();
    onRefCSSet();
    invalidate();
    matLConn_ = model.matL.sigReplace.connect([this](const auto&) { invalidate(); });
    refCSConn_ = model.refCS.sigSet.connect([this](const auto&) { onRefCSSet(); });
    refCSModeConn_ = model.refCSMode.sigSet.connect([this](const auto&) { invalidate(); });
}

Frame::~Frame() = default;

PtrT<Kest::Frame> Frame::get() const { return PtrT<Kest::Frame>(DataClass::get()); }

// Only marks the matrix as old and tells the listeners; updateMat() fetches it when a drawing,
// pick or sphere needs it.
void Frame::invalidate() {
    stale_ = true;
    emitUpdate();
}

// Moves the connections to the new reference body. The old ones go first, or the former body would
// keep invalidating this frame. Without a body, only the frame's own fields are followed.
void Frame::onRefCSSet() {
    bodyMatConn_.disconnect();
    trackGeoConn_.disconnect();
    invalidate();
    const RefT<Kest::Frame> frame = get();
    if (!frame) return;
    const RefT<Kest::Body> body(frame->refCS.get());
    if (!body) return;
    bodyMatConn_ = body->mat.sigReplace.connect([this](const auto&) { invalidate(); });
    if (auto* track = dynamic_cast<Kest::Track*>(body.get()))
        trackGeoConn_ = track->sigGeo.connect([this](const SigVoidData&) { onTrackGeo(); });
}

// Only the two track-end modes invalidate on a geometry change; in other modes the matrix is kept.
void Frame::onTrackGeo() {
    const RefT<Kest::Frame> frame = get();
    if (!frame) return;
    const int mode = frame->refCSMode.get();
    if (mode == Kest::Frame::RefTrackStart || mode == Kest::Frame::RefTrackEnd) invalidate();
}

// If the model object is gone, the last matrix stays in use and remains marked as old.
void Frame::updateMat() {
    if (!stale_) return;
    const RefT<Kest::Frame> frame = get();
    if (!frame) return;
    mat_ = frame->getMat();
    stale_ = false;
}

// The recursive flag is ignored, as a frame passes highlights to no other drawer.
void Frame::setHighlight(HLMode mode, bool on, bool) {
    hlFlags_ = on ? hlFlags_ | getHLBit(mode) : hlFlags_ & ~getHLBit(mode);
}

void Frame::renderGlyph(Context& ctx, const Matrix4x4T<double>& mat) {
    ::glLineWidth(2.0f);
    ctx.renderCS(frameGlyphMat(mat));
}

void Frame::renderHUD(Context& ctx) {
    // A frame with any highlight bit is left to renderHUDHL, so it is not drawn twice.
    if (!(ctx.getDrawMode() & 0x80) || hlFlags_) return;
    updateMat();
    ::glLineWidth(2.0f);
    ctx.renderCS(frameGlyphMat(mat_), 1.0f);
}

// Draws when the frame itself or something around it is highlighted: the scope adds the frame's
// own flag to the context for this call. A frame's own highlight uses weight 0.5, an inherited one
// 1.0.
void Frame::renderHUDHL(Context& ctx) {
    if (!(ctx.getDrawMode() & 0x80)) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    updateMat();
    ::glLineWidth(2.0f);
    ctx.renderCS(frameGlyphMat(mat_), ctx.getHLColor(), own ? 0.5f : 1.0f);
}

void Frame::renderHUDHLMask(Context& ctx) {
    if (!(ctx.getDrawMode() & 0x80)) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    // The matrix as last fetched: the mask follows what was drawn.
    renderGlyph(ctx, own ? ctx.getModelMat() * mat_ : mat_);
}

bool Frame::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    // Opened before ctx.check(), so that the check already sees the frame's own highlight.
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (!(ctx.getDrawMode() & 0x80) || !ctx.check(*this)) return false;
    updateMat();
    // Only the origin is offered to the pick, not the axes.
    return detail::pickPoint(seg, frustum, mat_.getTranslation(), ctx, hit, *this);
}

// Each highlight mask counts only with its own bit: with drawMode 0 and drawModeHL1 0x80, hlFlags_
// 2 gives a sphere and hlFlags_ 1 an empty one. The radius is 0, so the glyph's size does not
// count.
BSphereT<double> Frame::getBSphere(Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    if (!((drawMode & 0x80) || ((drawModeHL0 & 0x80) && (hlFlags_ & 1)) || ((drawModeHL1 & 0x80) && (hlFlags_ & 2))))
        return {};
    updateMat();
    return BSphereT<double>(mat_.getTranslation(), 0);
}

void Frame::release() {}

} // namespace Ko::Tesu::Kest::GL
