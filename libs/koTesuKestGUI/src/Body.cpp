// The body and frame mirrors.
#include <koTesuKestGUI/Body.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGUI/View3d.h>

#include "MirrorList.h"

namespace Ko::Tesu::Kest::GUI {

namespace {
void setBit(std::uint32_t& bits, GL::HLMode mode, bool on) {
    // The three bits of hlBits_ logic rest here: only the bit of this mode changes, so hover and
    // selection can be on together and end independently.
    bits = on ? (bits | GL::getHLBit(mode)) : (bits & ~GL::getHLBit(mode));
}

// Radius zero makes the sphere a bare point: it places the origin without claiming any extent.
BSphereT<double> originSphere(double x, double y, double z) { return BSphereT<double>(Vector3T<double>(x, y, z), 0.0); }
} // namespace

// ---- Frame -----------------------------------------------------------------

Frame::Frame(View3d& view, ClassMap& map, Kest::Frame& frame) : Class(view, map, frame) {
    // Nothing is cached here, since getMat reads the frame anew at every call; the handlers only
    // have to announce the change.
    matLConnection_ = frame.matL.sigReplace.connect([this](const auto&) { sigUpdate.emit(SigVoidData()); });
    refCSModeConnection_ = frame.refCSMode.sigSet.connect([this](const auto&) { sigUpdate.emit(SigVoidData()); });
}

Frame::~Frame() {
    // The handlers capture this, so they must be cut before the mirror goes; otherwise a later
    // change of the frame would call into a destroyed object.
    matLConnection_.disconnect();
    refCSModeConnection_.disconnect();
}

PtrT<Kest::Frame> Frame::get() const { return PtrT<Kest::Frame>(DataClass::get()); }

Matrix4x4T<float> Frame::getMat() const {
    // Fetched in double and narrowed element by element only at the end.
    const Matrix4x4T<double> m = RefT<Kest::Frame>(get())->getMat();
    Matrix4x4T<float> result;
    for (int i = 0; i < 16; ++i) result.m[i] = static_cast<float>(m.m[i]);
    return result;
}

void Frame::setHighlight(GL::HLMode mode, bool on, bool) { setBit(hlBits_, mode, on); }

void Frame::pick(int, int, Pick::Context&, std::vector<RefT<DataClass>>&) const {}

BSphereT<double> Frame::getBSphere(Context& ctx, bool all, bool sel, bool hover) {
    // Counted like bodies and buffers, so that frames also take part when
    // the view zooms to everything.
    const bool counts = (all && (ctx.drawFlags & Context::drawFrames)) || (sel && isHighlighted(GL::HLModeSel)) ||
                        (hover && isHighlighted(GL::HLModeHover));
    const RefT<Kest::Frame> frame(get());
    // An object that is gone gives the same default sphere as one that doesn't count.
    if (!counts || !frame) return {};
    const Matrix4x4T<double> m = frame->getMat();
    // Elements 3, 7 and 11 hold the translation, as the matrix is stored row by row.
    return originSphere(m.m[3], m.m[7], m.m[11]);
}

// ---- Body ------------------------------------------------------------------

Body::Body(View3d& view, ClassMap& map, Kest::Body& body) : Class(view, map, body) {
    // The cached state is filled before any handler is connected, so it is complete without
    // waiting for a first signal.
    visible_ = body.visible.get();
    hasBodyProto_ = bool(body.bodyProto.get());
    onKestBodyMatSigReplace();
    // The initial fill is a replacement of no old frames by all present ones, which shares the
    // path of later changes.
    onKestBodyFramesSigReplace(0, 0, body.frames.getNum());
    connections_.push_back(body.mat.sigReplace.connect([this](const auto&) {
        onKestBodyMatSigReplace();
        sigUpdate.emit(SigVoidData());
    }));
    connections_.push_back(body.frames.sigReplace.connect([this](const auto& data) {
        onKestBodyFramesSigReplace(data.index, data.numOld, data.numNew);
        sigUpdate.emit(SigVoidData());
    }));
    connections_.push_back(body.visible.sigSet.connect([this](const auto&) {
        if (const RefT<Kest::Body> b = get()) visible_ = b->visible.get();
        sigUpdate.emit(SigVoidData());
    }));
    connections_.push_back(body.bodyProto.sigSet.connect([this](const auto&) {
        const RefT<Kest::Body> b = get();
        hasBodyProto_ = b && b->bodyProto.get();
        sigUpdate.emit(SigVoidData());
    }));
    // The prototype is going away here, so the flag is cleared directly instead of being read back
    // from the body.
    connections_.push_back(body.bodyProto.sigLost.connect([this](const SigVoidData&) {
        hasBodyProto_ = false;
        sigUpdate.emit(SigVoidData());
    }));
}

Body::~Body() {
    for (Signal::Connection& c : connections_) c.disconnect();
    for (Signal::Connection& c : frameConnections_) c.disconnect();
}

PtrT<Kest::Body> Body::get() const { return PtrT<Kest::Body>(DataClass::get()); }

void Body::onKestBodyMatSigReplace() {
    // When the body is gone, the last matrix stays.
    if (const RefT<Kest::Body> body = get()) mat_ = getMatF(body->mat);
}

void Body::onKestBodyFramesSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const RefT<Kest::Body> body = get();
    replaceMirrors<Frame, Kest::Frame>(getMap(), body ? &body->frames : nullptr, frames_, frameConnections_, index,
                                       numOld, numNew, [this] { sigUpdate.emit(SigVoidData()); });
}

void Body::setHighlight(GL::HLMode mode, bool on, bool) { setBit(hlBits_, mode, on); }

void Body::pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const {
    // With a highlight mode, only bodies highlighted in that mode pass, even hidden ones; without
    // one, only visible bodies with no highlight at all. A body is thus not offered again in the
    // plain pass.
    if (ctx.hlMode != GL::HLModeNone ? !isHighlighted(ctx.hlMode) : (isHighlighted() || !visible_)) return;
    const Matrix4x4T<float>& s = ctx.screenMat;
    const float px = mat_.m[3], py = mat_.m[7], pz = mat_.m[11];
    const float wc = s.m[12] * px + s.m[13] * py + s.m[14] * pz + s.m[15];
    // Must come before the divisions by wc: a point at or behind the eye plane has no usable
    // screen position.
    if (wc <= 0.0f) return;
    if (!(ctx.flags & Pick::Context::pickBodies)) return;
    const float sx = (s.m[0] * px + s.m[1] * py + s.m[2] * pz + s.m[3]) / wc + 0.5f;
    const float sy = (s.m[4] * px + s.m[5] * py + s.m[6] * pz + s.m[7]) / wc + 0.5f;
    const RefT<Kest::Body> body = get();
    if (!body || !body->snap.get()) return;
    const int size = ctx.view.labelIconSize.get();
    const auto fs = static_cast<float>(size);
    const auto fx = static_cast<float>(x + size / 2);
    const auto fy = static_cast<float>(y + size / 2);
    // The square is centred on the projected origin and half open. With size 16 and an origin at
    // pixel 100, sx is 100.5 and x + 8 must lie in [100.5, 116.5), so x from 93 to 108 hits:
    // exactly 16 pixels.
    if (!(sx <= fx && fx < sx + fs && sy <= fy && fy < sy + fs)) return;
    RefT<DataClass> self(const_cast<Body*>(this));
    if (ctx.addPicked(self)) hits.push_back(self);
}

BSphereT<double> Body::getBSphere(Context& ctx, bool all, bool sel, bool hover) {
    // A body with a prototype needs the flag for all bodies' axes; one without needs only the flag
    // for empty bodies.
    const std::uint32_t drawn = hasBodyProto_ ? Context::drawCSBodies : Context::drawCSEmptyBodies;
    // Visibility matters only for the "all" case: a hidden body still counts while it is selected
    // or hovered.
    const bool counts = (all && (ctx.drawFlags & drawn) && visible_) || (sel && isHighlighted(GL::HLModeSel)) ||
                        (hover && isHighlighted(GL::HLModeHover));
    if (!counts) return {};
    return originSphere(mat_.m[3], mat_.m[7], mat_.m[11]);
}

} // namespace Ko::Tesu::Kest::GUI
