// The joint drawers.
#include <koTesuSimGL/Joint.h>

#include <koGL/GL.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSimGL/Body.h>
#include <koTesuSimGL/Project.h>

#include "HLBlend.h"

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

// Colours of the connecting lines: red towards body 1, blue towards body 2.
const Vector3T<float> colorBody1(0.8f, 0.1f, 0.1f);
const Vector3T<float> colorBody2(0.1f, 0.1f, 0.8f);

// The centre of gravity is stored in body coordinates: for an unrotated body at (5,0,0) with its
// centre at (0,1,0) the result is (5,1,0).
Vector3T<double> worldCoG(Ko::Tesu::Sim::Body& body) {
    return body.getStateMat().getValue().transformAffPos(body.getStateCoG().getValue());
}

/// Moves `last` up to `step` and tells whether it was newer.
bool takeNewer(Step& last, const Step& step) {
    // An equal step is not newer, so a change is reported once and the next call with the same
    // step returns false.
    if (!step.isNewerThan(last)) return false;
    last = step;
    return true;
}

} // namespace

// The qualified call runs the base update alone, as a derived part does not exist yet at this
// point; JointTrack sets up its track in its own constructor.
Joint::Joint(Project& project, Ko::Tesu::Sim::Joint& joint) : Node(project, joint), joint_(&joint) {
    project.jointList_.add(RefT<Joint>(this));
    Joint::update();
}

Joint::~Joint() {
    lines_.release();
    glBody2_.reset();
    glBody1_.reset();
    if (Project* project = glProject_.get()) project->jointList_.removeFailed(*this);
}

// Follows an exchange of one of the joint's bodies. The drawer is looked up again only when the
// body state has a newer step; a missing body, or a node that is no body drawer, leaves glBody
// null. The new body's current pose step is stored, so that update does not report that pose as a
// movement afterwards.
void Joint::updateBody(const Step& bodyStep, Ko::Tesu::Sim::Body* body, Step& lastBodyStep, PtrT<Body>& glBody,
                       Step& lastBodyMatStep) {
    if (!takeNewer(lastBodyStep, bodyStep)) return;
    lastBodyMatStep = body ? body->getStateMat().getStep() : Step();
    Body* g = nullptr;
    if (Project* project = glProject_.get(); project && body)
        if (RefT<Node> node = project->find(body)) g = dynamic_cast<Body*>(node.get());
    // The lines end at the body's centre, so another drawer means other end points.
    if (g != glBody.get()) invalidateGeo();
    glBody = g ? PtrT<Body>(*g) : PtrT<Body>();
}

// Compares steps and marks the lines invalid; the rebuild itself waits until the next drawing. The
// joint's own states are looked at only when the joint's step has advanced.
bool Joint::update() {
    if (takeNewer(lastStep_, joint_->getStep())) {
        if (takeNewer(lastMatStep_, joint_->getStateMat().getStep())) invalidateGeo();
        updateBody(joint_->getStateBody1().getStep(), joint_->getStateBody1().getValue().get(), lastBody1Step_,
                   glBody1_, lastBody1MatStep_);
        updateBody(joint_->getStateBody2().getStep(), joint_->getStateBody2().getValue().get(), lastBody2Step_,
                   glBody2_, lastBody2MatStep_);
    }
    // Checked outside the block above, because a body can move while the joint itself stays
    // unchanged. The null test comes first, so nothing is recorded without a drawer.
    if (Body* b = glBody1_.get(); b && takeNewer(lastBody1MatStep_, b->getSimBody().getStateMat().getStep()))
        invalidateGeo();
    if (Body* b = glBody2_.get(); b && takeNewer(lastBody2MatStep_, b->getSimBody().getStateMat().getStep()))
        invalidateGeo();
    return false;
}

Vector3T<double> Joint::getOrigin() const { return joint_->getStateMat().getValue().getTranslation(); }

// Appends two vertices of six floats, position then colour, so one line adds 12 floats. The order
// has to agree with the layout that lines_ draws.
void Joint::addLine(Vertices& vertices, const Vector3T<double>& a, const Vector3T<double>& b,
                    const Vector3T<float>& color) {
    for (const Vector3T<double>* p : {&a, &b})
        vertices.insert(vertices.end(), {static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z),
                                         color.x, color.y, color.z});
}

// A side without a body drawer gets a line of zero length, so the geometry has four vertices in
// either case.
void Joint::makeGeo(Vertices& vertices) {
    const Vector3T<double> p = getOrigin();
    const Body* b1 = glBody1_.get();
    const Body* b2 = glBody2_.get();
    addLine(vertices, p, b1 ? worldCoG(b1->getSimBody()) : p, colorBody1);
    addLine(vertices, p, b2 ? worldCoG(b2->getSimBody()) : p, colorBody2);
}

bool Joint::updateGeo() {
    if (!(flags_ & FlagGeoInvalid)) return true;
    // A failed mapping leaves the geometry invalid: the next drawing tries
    // again.
    if (!lines_.rebuild([this](Vertices& v) { makeGeo(v); })) return false;
    // Cleared only after a successful rebuild.
    flags_ &= ~FlagGeoInvalid;
    return true;
}

void Joint::drawLines(KGL::Context& ctx) {
    ctx.disableHUDRescale();
    // The vertices are in world coordinates.
    ctx.applyMats(Matrix4x4T<double>());
    ::glLineWidth(2.0f);
    ::glEnable(GL_LINE_SMOOTH);
    lines_.draw(GL_LINES);
}

bool Joint::isHoveredInSel(KGL::HLMode mode) const noexcept {
    return mode == KGL::HLModeSel && isHighlighted(KGL::HLModeHover);
}

void Joint::renderHUD(KGL::Context& ctx) {
    const unsigned drawMode = ctx.getDrawMode();
    // 0x24 joins the bits of the connecting lines (0x4) and the axes (0x20). A joint with a
    // highlight is left to the highlight passes altogether.
    if (!(drawMode & 0x24) || isHighlighted()) return;
    updateGeo();
    if (drawMode & 0x4) {
        ctx.applyHUDColors(1.0f);
        drawLines(ctx);
    }
    if (drawMode & 0x20) {
        ::glLineWidth(2.0f);
        ctx.renderCS(joint_->getStateMat().getValue(), 1.0f);
    }
}

void Joint::renderHUDHL(KGL::Context& ctx) { renderHUDHLImpl(ctx, false); }

void Joint::renderHUDHLMask(KGL::Context& ctx) { renderHUDHLImpl(ctx, true); }

void Joint::renderHUDHLImpl(KGL::Context& ctx, bool mask) {
    const unsigned drawMode = ctx.getDrawMode();
    if (!(drawMode & 0x24) || isHoveredInSel(ctx.getHLMode())) return;
    // The pass draws the joint for its own bit or inside an enclosing highlight; `own` keeps the
    // two apart, as they differ in colour weight and in the matrix.
    const bool own = isHighlighted(ctx.getHLMode());
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    // The mask pass has set its own colour.
    if (!mask) ctx.applyHUDColors(ctx.getHLColor(), own ? 1.0f - gripHLWeight : 1.0f);
    updateGeo();
    if (drawMode & 0x4) drawLines(ctx);
    if (drawMode & 0x20) {
        ::glLineWidth(2.0f);
        const Matrix4x4T<double>& mat = joint_->getStateMat().getValue();
        // The model matrix is multiplied in for the axes of the mask pass under the joint's own
        // bit only; in the other cases the plain pose is passed.
        ctx.renderCS(mask && own ? ctx.getModelMat() * mat : mat);
    }
}

BSphereT<double> Joint::getBSphere(KGL::Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    const auto counts = [&](unsigned bit) {
        return (drawMode & bit) || ((drawModeHL0 & bit) && (flags_ & FlagHL0)) ||
               ((drawModeHL1 & bit) && (flags_ & FlagHL1));
    };
    BSphereT<double> result;
    if (counts(0x20))
        result.add(BSphereT<double>(Vector3T<double>(0, 0, 0), 1.0).getTransformed(joint_->getStateMat().getValue()));
    // The lines are straight, so their end points are enough to enclose them. Bodies without a
    // drawer add nothing, as their lines have no length.
    if (counts(0x4)) {
        result.add(getOrigin());
        if (const Body* b = glBody1_.get()) result.add(worldCoG(b->getSimBody()));
        if (const Body* b = glBody2_.get()) result.add(worldCoG(b->getSimBody()));
    }
    return result;
}

// A joint is picked at its origin alone, not along its lines, and either glyph bit is enough. In a
// highlight mode the joint must also be highlighted.
void Joint::isect(Segment3T<double>& seg, FrustumT<double>& frustum, KGL::Isect::Context& ctx, Isect::Hit& hit) {
    const KGL::HLMode mode = ctx.getHLMode();
    KGL::ScopedHighlight<KGL::Isect::Context> scope(ctx, isHighlighted(mode));
    if (mode != KGL::HLModeNone && !ctx.isHighlight()) return;
    if (!(ctx.getDrawMode() & 0x24)) return;
    const Vector3T<double> p = getOrigin();
    if (!frustum.isInside(p)) return;
    recordPointHit(seg, frustum, hit, p, mode);
}

// flags_ also holds FlagGeoInvalid, so just the bit of the mode is changed; assigning the whole
// field would lose a pending rebuild.
void Joint::setHighlight(KGL::HLMode mode, bool on, bool) {
    if (on)
        flags_ |= KGL::getHLBit01(mode);
    else
        flags_ &= ~KGL::getHLBit01(mode);
}

void Joint::release() {
    lines_.release();
    // Drawn again, the joint builds and uploads its lines anew.
    invalidateGeo();
}

// JointTrack

JointTrack::JointTrack(Project& project, Ko::Tesu::Sim::JointTrack& joint) : Joint(project, joint) {
    // The anchor of the line starts at the joint's initial value, in track coordinates. track_ is
    // set here as well, since otherwise the first update would take the track for a new one and
    // move the anchor to 0.
    trackValue_ = joint.getStateValue0().getValue();
    const Ko::Tesu::Sim::Track* track = getTrack();
    track_ = track;
    if (track) trackPoint_ = track->getPos(trackValue_);
}

JointTrack::~JointTrack() = default;

// The track is body 1 of the joint; the result is null when there is none or when it is another
// kind of body.
Ko::Tesu::Sim::Track* JointTrack::getTrack() const {
    return dynamic_cast<Ko::Tesu::Sim::Track*>(getSimJoint().getStateBody1().getValue().get());
}

bool JointTrack::update() {
    const Ko::Tesu::Sim::Track* track = getTrack();
    const bool changed = track != track_;
    // On another track the old value has no meaning, so the anchor goes to the position at 0, or
    // to the zero vector without a track.
    if (changed) {
        track_ = track;
        trackValue_ = 0.0;
        trackPoint_ = track ? track->getPos(0.0) : Vector3T<double>(0, 0, 0);
        invalidateGeo();
    }
    // Joint::update has to stand on the left: behind a true `changed` it would be skipped and the
    // steps would not be followed.
    return Joint::update() || changed;
}

// Unlike the base version, the first line ends at the anchor on the track instead of the centre of
// gravity. The anchor is kept in track coordinates and transformed here, so it follows the track
// when a new pose invalidates the lines.
void JointTrack::makeGeo(Vertices& vertices) {
    const Vector3T<double> p = getOrigin();
    const Ko::Tesu::Sim::Track* track = getTrack();
    addLine(vertices, p, track ? track->getStateMat().getValue().transformAffPos(trackPoint_) : p, colorBody1);
    Ko::Tesu::Sim::Body* b2 = getSimJoint().getStateBody2().getValue().get();
    addLine(vertices, p, b2 ? worldCoG(*b2) : p, colorBody2);
}

void JointTrack::renderHUD(KGL::Context& ctx) {
    Joint::renderHUD(ctx);
    renderGrip(ctx, GripPass::Plain);
}

void JointTrack::renderHUDHL(KGL::Context& ctx) {
    Joint::renderHUDHL(ctx);
    renderGrip(ctx, GripPass::HL);
}

void JointTrack::renderHUDHLMask(KGL::Context& ctx) {
    Joint::renderHUDHLMask(ctx);
    renderGrip(ctx, GripPass::HLMask);
}

void JointTrack::renderGrip(KGL::Context& ctx, GripPass pass) {
    const KGL::HLMode mode = ctx.getHLMode();
    if (!(ctx.getDrawMode() & 0x4) || isHoveredInSel(mode)) return;
    // A hovered grip is drawn on top by the hover passes only.
    if (pass == GripPass::Plain && ctx.skipHL() && isHighlighted(KGL::HLModeHover)) return;
    // The plain pass tints the grip for any highlight, the other two react to the bit of their own
    // mode.
    const bool own = pass == GripPass::Plain ? isHighlighted() : isHighlighted(mode);
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (pass != GripPass::Plain && !ctx.isHighlight()) return;
    const Ko::Tesu::Sim::Track* track = getTrack();
    if (!track) return;
    const auto& joint = static_cast<const Ko::Tesu::Sim::JointTrack&>(getSimJoint());
    // The grip sits at the joint's current value, whereas the line ends at the stored anchor. It
    // is computed at each call, so a changing value needs no rebuild of the lines.
    const Vector3T<double> q = track->getPos(joint.getStateValue().getValue());
    Matrix4x4T<double> w = track->getStateMat().getValue();
    // The grip is handed over as a finished world point, so the model matrix has to be included
    // here, in the on-top pass too.
    if (pass != GripPass::Plain && own) w = ctx.getModelMat() * w;
    const Vector4T<float>& hl = ctx.getHLColor();
    // Weight 0 gives the plain grip colour and gripHLWeight the halfway tint: 0.8 against 0.2
    // becomes 0.5.
    const auto blend = [&](float h) { return blendHL(KGL::JointTrack::colorGripF, hl, h); };
    ::glLineWidth(1.0f);
    switch (pass) {
        case GripPass::Plain:
            ctx.renderGrip(w.transformAffPos(q), blend(own ? gripHLWeight : 0.0f),
                           own ? hl : KGL::JointTrack::colorGripB);
            break;
        case GripPass::HL: ctx.renderGrip(w.transformAffPos(q), blend(gripHLWeight), hl); break;
        case GripPass::HLMask: {
            // Both grip colours are the same white, so the whole grip leaves one uniform shape in
            // the mask.
            const Vector4T<float> white(1, 1, 1, 1);
            ctx.renderGrip(w.transformAffPos(q), white, white);
            break;
        }
    }
}

} // namespace Ko::Tesu::Sim::GL
