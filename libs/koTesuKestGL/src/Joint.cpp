// The joint drawers.
#include <koTesuKestGL/Joint.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koUtil/Error.h>

#include "PickPoint.h"

#include <cstring>

namespace Ko::Tesu::Kest::GL {

namespace {

// Draws joints as coloured lines from the joint's origin to its two bodies, with variants that add
// an axis line, a travel range or a grip on a track. Signals from the model refresh cached
// positions and values and mark the lines stale; the next draw that shows the joint rebuilds the
// vertices through the virtual makeGeo and uploads them. The stale flag also holds back repeated
// update signals, so a draw has to clear it before the next change is reported. The plain,
// highlight and mask passes share the same glyph code, and picking tests points, not lines.
const Vector3T<float> colorBody1(0.8f, 0.1f, 0.1f);
const Vector3T<float> colorBody2(0.1f, 0.1f, 0.8f);
const Vector3T<float> colorAxis(0.7f, 0.7f, 0.3f);

/// Floats of a line vertex: position and colour.
constexpr std::size_t jointVertexSize = 6;

/// Whether two points differ; a NaN always differs.
bool jointPosDiffers(const Vector3T<double>& a, const Vector3T<double>& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

} // namespace

// Joint

Joint::Joint(ClassMap& map, Kest::Joint& model) : Class(map, model) {
    // The matrix must be in place before onBodySet runs, because a joint without a body takes its
    // end point from it.
    mat_ = Kest::getMat(model.mat);
    onBodySet(1);
    onBodySet(2);
    matConn_ = model.mat.sigReplace.connect([this](const auto&) {
        if (const RefT<Kest::Joint> joint = get()) mat_ = Kest::getMat(joint->mat);
        invalidateGeo();
    });
    body1SetConn_ = model.body1.sigSet.connect([this](const auto&) { onBodySet(1); });
    body1LostConn_ = model.body1.sigLost.connect([this](const SigVoidData&) { updatePosBody(1); });
    body2SetConn_ = model.body2.sigSet.connect([this](const auto&) { onBodySet(2); });
    body2LostConn_ = model.body2.sigLost.connect([this](const SigVoidData&) { updatePosBody(2); });
}

Joint::~Joint() = default;

PtrT<Kest::Joint> Joint::get() const { return PtrT<Kest::Joint>(DataClass::get()); }

void Joint::setHighlight(HLMode mode, bool on, bool) {
    // One bit is kept per highlight mode, so switching one mode leaves the other as it was.
    flags_ = on ? flags_ | getHLBit01(mode) : flags_ & ~getHLBit01(mode);
}

// The first change marks the lines and emits an update; further changes stay silent until
// updateGeo clears the flag. Many changes between two draws thus cost one signal.
void Joint::invalidateGeo() {
    if (flags_ & FlagStale) return;
    flags_ |= FlagStale;
    emitUpdate();
}

// The old body's connection is cut first, or its movements would go on updating a joint that no
// longer refers to it. The position is then refreshed and the new body, if there is one, is
// followed.
void Joint::onBodySet(int n) {
    Ko::Kest::ScopedConnection& conn = n == 1 ? body1BoundConn_ : body2BoundConn_;
    conn.disconnect();
    updatePosBody(n);
    const RefT<Kest::Joint> joint = get();
    if (!joint) return;
    const RefT<Kest::Body> body((n == 1 ? joint->body1 : joint->body2).get());
    if (body) conn = body->sigBoundSet.connect([this, n](const SigVoidData&) { updatePosBody(n); });
}

// Finds the end point of the line to body n: the centre of the body's prototype box in world
// coordinates, or the joint's origin when no body is set.
void Joint::updatePosBody(int n) {
    Vector3T<double>& pos = n == 1 ? body1Pos_ : body2Pos_;
    const Vector3T<double> old = pos;
    const RefT<Kest::Joint> joint = get();
    if (!joint) return;
    const RefT<Kest::Body> body((n == 1 ? joint->body1 : joint->body2).get());
    if (body) {
        Vector3T<double> local;
        // Without a prototype, local stays as constructed and is placed by the body's matrix
        // alone. A box from (0, 0, 0) to (2, 4, 6) gives the centre (1, 2, 3), which goes through
        // matProto first and the body's matrix second.
        if (const RefT<Kest::BodyProto> proto{body->bodyProto.get()}) {
            const BBoxT<float>& box = proto->getBBox();
            local = Kest::getMat(body->matProto).transformAffPos(Vector3T<double>((box.min + box.max) * 0.5f));
        }
        pos = Kest::getMat(body->mat).transformAffPos(local);
        // The body reports a change only when its sphere turns stale: made
        // current here, it reports the next one too.
        body->getBSphere();
    } else {
        pos = mat_.getTranslation();
    }
    // A bounds signal that leaves the centre in place changes no line, so it causes neither a
    // rebuild nor a repaint.
    if (jointPosDiffers(pos, old)) invalidateGeo();
}

// Appends two vertices of six floats each, position then colour. This order has to match the
// attribute offsets set in updateGeo.
void Joint::addLine(const Vector3T<double>& a, const Vector3T<double>& b, const Vector3T<float>& colour) {
    for (const Vector3T<double>* p : {&a, &b}) {
        vertices_.insert(vertices_.end(), {static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z),
                                           colour.x, colour.y, colour.z});
    }
}

// Adds two lines, so four vertices or 24 floats. The makeGeo overrides call this first and then
// add their own line.
void Joint::makeBodyLines() {
    const Vector3T<double> o = mat_.getTranslation();
    addLine(o, body1Pos_, colorBody1);
    addLine(o, body2Pos_, colorBody2);
}

void Joint::makeGeo() { makeBodyLines(); }

// Rebuilds the vertices when stale and uploads them in one of two ways: a new buffer store when
// the buffer is new or the array changed size or address, otherwise a write into the mapped store.
void Joint::updateGeo() {
    if (!(flags_ & FlagStale)) return;
    // Size and address are noted before clear. Clearing a vector keeps its capacity, so a rebuild
    // with the same number of lines usually lands at the same address and takes the mapping path.
    const std::size_t oldSize = vertices_.size();
    const float* oldData = vertices_.empty() ? nullptr : vertices_.data();
    vertices_.clear();
    makeGeo();
    if (!vao_) glGenVertexArrays(1, &vao_);
    // The vertex array must be bound before the attribute calls below, since it is what records
    // them.
    Ko::glBindVertexArray(vao_);
    bool fresh = false;
    if (!vbo_) {
        glGenBuffers(1, &vbo_);
        fresh = true;
    }
    const float* data = vertices_.empty() ? nullptr : vertices_.data();
    if (fresh || vertices_.size() != oldSize || data != oldData) {
        // glVertexAttribPointer captures the buffer bound at the time of the call, so this binding
        // has to come first.
        Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), data,
                         GL_DYNAMIC_DRAW);
        // Six floats of 4 bytes make a stride of 24 bytes, with the colour starting at byte 12.
        const GLsizei stride = jointVertexSize * sizeof(float);
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        // The HUD technique's per-vertex colour; its fourth component reads 1.
        Ko::glEnableVertexAttribArray(2);
        Ko::glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
        flags_ &= ~FlagStale;
    } else if (!vertices_.empty()) {
        Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        // A failed mapping leaves the lines out of date: the next draw tries
        // again.
        if (void* p = Ko::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
            std::memcpy(p, data, vertices_.size() * sizeof(float));
            // The buffer must be unmapped before it is drawn from.
            Ko::glUnmapBuffer(GL_ARRAY_BUFFER);
            flags_ &= ~FlagStale;
        }
    } else {
        flags_ &= ~FlagStale;
    }
}

// Bit 0x04 draws the lines and bit 0x20 the joint's coordinate frame. The highlight passes give
// withWeight as false, so the colour set by the caller or the mask pass stays in force.
void Joint::renderGlyphs(Context& ctx, const Matrix4x4T<double>& model, bool withWeight) {
    const unsigned drawMode = ctx.getDrawMode();
    if (drawMode & 0x04) {
        updateGeo();
        if (withWeight) ctx.applyHUDColors(1.0f);
        ctx.disableHUDRescale();
        // The vertices are in world coordinates.
        ctx.applyMats(model);
        ::glLineWidth(2.0f);
        ::glEnable(GL_LINE_SMOOTH);
        Ko::glBindVertexArray(vao_);
        ::glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices_.size() / jointVertexSize));
    }
    if (drawMode & 0x20) {
        // The frame itself needs no lines. Updating them still clears the stale flag, without
        // which invalidateGeo would stay silent and later changes would bring no repaint when 0x20
        // is set alone.
        updateGeo();
        ::glLineWidth(2.0f);
        if (withWeight)
            ctx.renderCS(model * mat_, 1.0f);
        else
            ctx.renderCS(model * mat_);
    }
}

void Joint::renderHUD(Context& ctx) {
    // A highlighted joint is left to the highlight passes. The mask 0x24 is 0x20 and 0x04
    // together, the two glyph kinds.
    if (isHighlighted() || !(ctx.getDrawMode() & 0x24)) return;
    renderGlyphs(ctx, Matrix4x4T<double>(), true);
}

void Joint::renderHUDHL(Context& ctx) { renderHUDHLGlyphs(ctx, false); }

void Joint::renderHUDHLMask(Context& ctx) { renderHUDHLGlyphs(ctx, true); }

void Joint::renderHUDHLGlyphs(Context& ctx, bool mask) {
    if (!(ctx.getDrawMode() & 0x24)) return;
    // This asks about the mode of the current pass, while renderHUD above asks whether the joint
    // is highlighted at all.
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    // The scope adds the joint's own highlight to what the context already carries; with neither,
    // this pass draws nothing.
    if (!ctx.isHighlight()) return;
    // The mask pass has set its own colour.
    if (!mask) ctx.applyHUDColors(ctx.getHLColor(), own ? 0.5f : 1.0f);
    renderGlyphs(ctx, mask && own ? ctx.getModelMat() : Matrix4x4T<double>(), false);
}

// The pick target is the joint's origin, read from the model. During a highlight pick, joints that
// are not highlighted are passed over.
bool Joint::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getHLMode() != HLModeNone && !ctx.isHighlight()) return false;
    if (!(ctx.getDrawMode() & 0x24) || !ctx.check(*this)) return false;
    const RefT<Kest::Joint> joint = get();
    if (!joint) return false;
    return detail::pickPoint(seg, frustum, Kest::getMat(joint->mat).getTranslation(), ctx, hit, *this);
}

BSphereT<double> Joint::getBSphere(Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result;
    // A glyph counts when its bit is in the general draw mode, or in the mode of a highlight that
    // this joint carries. With drawMode 0, drawModeHL1 0x04 and FlagHL1 set, the lines count and
    // the frame does not.
    const auto selected = [&](unsigned bit) {
        return (drawMode & bit) || ((drawModeHL0 & bit) && (flags_ & FlagHL0)) ||
               ((drawModeHL1 & bit) && (flags_ & FlagHL1));
    };
    if (selected(0x20)) {
        // The frame glyph is bounded by a unit sphere around the origin, carried along by the
        // joint's matrix. A negative radius marks an empty result and is not added.
        const BSphereT<double> glyph = BSphereT<double>(Vector3T<double>(), 1.0).getTransformed(mat_);
        if (glyph.radius >= 0) result.add(glyph);
    }
    if (selected(0x04)) {
        // The three ends of the body lines are enough, since a sphere that holds both ends of a
        // line holds the line.
        result.add(mat_.getTranslation());
        result.add(body1Pos_);
        result.add(body2Pos_);
    }
    return result;
}

void Joint::release() {
    // Deleting needs a live GL. Clearing the names afterwards makes updateGeo create new objects
    // and treat the buffer as fresh.
    if (!Ko::GL::isInited()) return;
    if (vao_) Ko::glDeleteVertexArrays(1, &vao_);
    if (vbo_) Ko::glDeleteBuffers(1, &vbo_);
    vao_ = vbo_ = 0;
    // Drawn again, the joint builds and uploads its lines anew.
    flags_ |= FlagStale;
}

// JointAxis

JointAxis::JointAxis(ClassMap& map, Kest::JointAxis& model) : Joint(map, model) {
    // Runs once here and again whenever the model's axis is replaced. The lambda captures just
    // this, so the copy kept by the connection outlives the constructor's locals.
    const auto onAxis = [this] {
        const RefT<Kest::JointAxis> joint = get();
        if (!joint) return;
        axis_ = Kest::getVec3(joint->axis);
        axis_.tryNormalize(1e-10);
        invalidateGeo();
    };
    onAxis();
    axisConn_ = model.axis.sigReplace.connect([onAxis](const auto&) { onAxis(); });
}

JointAxis::~JointAxis() = default;

PtrT<Kest::JointAxis> JointAxis::get() const { return PtrT<Kest::JointAxis>(DataClass::get()); }

void JointAxis::renderHUD(Context& ctx) {
    if (isHighlighted()) return;
    const double length = ctx.getAxesMat()(0, 0);
    // The axis is drawn at the length found in the context's axes matrix, which may differ between
    // draws. Marking the lines before the base call lets this same draw use the new length.
    if (length != axisLength_) {
        axisLength_ = length;
        invalidateGeo();
    }
    Joint::renderHUD(ctx);
}

void JointAxis::makeGeo() {
    makeBodyLines();
    const Vector3T<double> o = getMat().getTranslation();
    // The axis is kept in the joint's coordinates and turned to world as a direction, so the
    // matrix's translation does not enter twice.
    addLine(o, o + getMat().transformAffDir(axis_) * axisLength_, colorAxis);
}

// JointPrismatic

JointPrismatic::JointPrismatic(ClassMap& map, Kest::JointPrismatic& model) : JointAxis(map, model) {
    const auto onMin = [this] {
        if (const RefT<Kest::JointPrismatic> joint = get()) {
            const double m = joint->min.get();
            // Limits the drawn line for an unbounded joint: a minimum of minus infinity becomes
            // -10000. The comparison is false for a NaN, which therefore also gives -10000.
            setValue(min_, m > -10000 ? m : -10000);
        }
    };
    const auto onMax = [this] {
        if (const RefT<Kest::JointPrismatic> joint = get()) {
            const double m = joint->max.get();
            // The mirror case: plus infinity or a NaN becomes 10000.
            setValue(max_, m < 10000 ? m : 10000);
        }
    };
    const auto onValue0 = [this] {
        if (const RefT<Kest::JointPrismatic> joint = get()) setValue(value0_, joint->value0.get());
    };
    onMin();
    onMax();
    onValue0();
    minConn_ = model.min.sigSet.connect([onMin](const auto&) { onMin(); });
    maxConn_ = model.max.sigSet.connect([onMax](const auto&) { onMax(); });
    value0Conn_ = model.value0.sigSet.connect([onValue0](const auto&) { onValue0(); });
}

JointPrismatic::~JointPrismatic() = default;

PtrT<Kest::JointPrismatic> JointPrismatic::get() const { return PtrT<Kest::JointPrismatic>(DataClass::get()); }

// Setting an equal value does nothing, so a signal without a real change causes no rebuild.
void JointPrismatic::setValue(double& field, double value) {
    if (field == value) return;
    field = value;
    invalidateGeo();
}

void JointPrismatic::makeGeo() {
    makeBodyLines();
    const Vector3T<double> o = getMat().getTranslation(), a = getMat().transformAffDir(axis_);
    // Both limits are taken relative to value0_. With limits 0 and 10 and value0_ at 3, the line
    // runs from -3 to 7 along the axis, measured from the joint's origin.
    addLine(o + a * (min_ - value0_), o + a * (max_ - value0_), colorAxis);
}

// JointTrack

const Vector4T<float> JointTrack::colorGripF(1, 1, 0, 1);
const Vector4T<float> JointTrack::colorGripB(0, 0, 0, 1);

JointTrack::JointTrack(ClassMap& map, Kest::JointTrack& model) : Joint(map, model) {
    value0Conn_ = model.value0.sigSet.connect([this](const auto& data) {
        const RefT<Kest::JointTrack> joint = get();
        // The grip's place is read at every draw: only a repaint is due.
        if (joint && !(data.oldValue == joint->value0.get())) emitUpdate();
    });
}

JointTrack::~JointTrack() = default;

PtrT<Kest::JointTrack> JointTrack::get() const { return PtrT<Kest::JointTrack>(DataClass::get()); }

// Gives a position only if body1 is a Track: the point at value0 goes through the track's matrix
// and then through pre. On false, pos is unchanged and callers must not use it.
bool JointTrack::getGripPos(Vector3T<double>& pos, const Matrix4x4T<double>& pre) const {
    const RefT<Kest::JointTrack> joint = get();
    if (!joint) return false;
    const RefT<Kest::Body> body(joint->body1.get());
    auto* track = dynamic_cast<Kest::Track*>(body.get());
    if (!track) return false;
    try {
        const Vector3T<double> p = track->getPos(joint->value0.get());
        pos = (pre * Kest::getMat(track->mat)).transformAffPos(p);
        return true;
    } catch (const Ko::Error&) {
        // A value beyond the track (a file or a later change of the
        // segments sets it): no grip, and the rest of the frame or pick
        // goes on.
        return false;
    }
}

void JointTrack::renderHUD(Context& ctx) {
    Joint::renderHUD(ctx);
    Vector3T<double> pos;
    // getGripPos stands last, so the track is evaluated just when the grip will be drawn.
    if (!(ctx.getDrawMode() & 0x04) || isHighlighted() || !getGripPos(pos)) return;
    ::glLineWidth(1.0f);
    ctx.renderGrip(pos, colorGripF, colorGripB);
}

void JointTrack::renderHUDHL(Context& ctx) {
    Joint::renderHUDHL(ctx);
    renderGripHL(ctx, false);
}

void JointTrack::renderHUDHLMask(Context& ctx) {
    Joint::renderHUDHLMask(ctx);
    renderGripHL(ctx, true);
}

// Repeats the highlight test for the grip, because the scope opened in the base method has ended
// by now.
void JointTrack::renderGripHL(Context& ctx, bool mask) {
    if (!(ctx.getDrawMode() & 0x04)) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    Vector3T<double> pos;
    if (!ctx.isHighlight() || !getGripPos(pos, own ? ctx.getModelMat() : Matrix4x4T<double>())) return;
    ::glLineWidth(1.0f);
    // The mask pass gives both colours as white, so the whole grip is covered whatever its usual
    // colours.
    if (mask) {
        const Vector4T<float> white(1, 1, 1, 1);
        ctx.renderGrip(pos, white, white);
        return;
    }
    const float e = own ? 0.5f : 1.0f;
    const Vector4T<float>& hl = ctx.getHLColor();
    // A grip highlighted through its own joint is an even mix: yellow (1, 1, 0, 1) with a
    // highlight of (1, 0, 0, 1) gives (1, 0.5, 0, 1). Otherwise e is 1 and the first colour is the
    // plain highlight.
    ctx.renderGrip(pos, colorGripF * (1 - e) + hl * e, own ? hl : colorGripB);
}

// Tests the joint's origin first and then the grip, both with the same segment and hit. Each early
// return hands back the base result, so a hit on the origin is kept when the grip is skipped or
// missed.
bool JointTrack::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    bool result = Joint::isect(seg, frustum, ctx, hit);
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getHLMode() != HLModeNone && !ctx.isHighlight()) return result;
    if (!(ctx.getDrawMode() & 0x04) || !ctx.check(*this)) return result;
    Vector3T<double> pos;
    if (getGripPos(pos) && detail::pickPoint(seg, frustum, pos, ctx, hit, *this)) result = true;
    return result;
}

BSphereT<double> JointTrack::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result = Joint::getBSphere(ctx, drawMode, drawModeHL1, drawModeHL0);
    const std::uint32_t flags = getFlags();
    const bool selected =
        (drawMode & 0x04) || ((drawModeHL0 & 0x04) && (flags & FlagHL0)) || ((drawModeHL1 & 0x04) && (flags & FlagHL1));
    Vector3T<double> pos;
    // The grip can lie away from the three points of the base sphere, so it is added on its own,
    // under the same 0x04 rule as the lines.
    if (selected && getGripPos(pos)) result.add(pos);
    return result;
}

} // namespace Ko::Tesu::Kest::GL
