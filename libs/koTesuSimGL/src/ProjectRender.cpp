// The GL project's share of the passes, its bounding sphere and highlight.
#include <koTesuSimGL/Project.h>

#include <koTesuKestGL/Context.h>

#include "ListWalk.h"

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

// The draw-mode bits of each list in the glyph passes and the sphere.
constexpr unsigned BodyHUDBits = 0x01A;
// 0x024 is 0x04 and 0x20, which overlap neither the body bits (0x02, 0x08, 0x10) nor 0x040, so a
// draw mode can switch each list on its own. Project::isect() uses the same masks.
constexpr unsigned JointHUDBits = 0x024;
constexpr unsigned SensorHUDBits = 0x040;

/// Raises the context's highlight flag while the whole project is
/// highlighted in the pass's mode, and gives it back afterwards.
class ProjectHighlight {
public:
    // With `on` false the flag stays as the caller left it instead of being lowered.
    ProjectHighlight(KGL::Context& ctx, bool on) : ctx_(ctx), saved_(ctx.isHighlight()) {
        if (on) ctx.setHighlight(true);
    }
    ProjectHighlight(const ProjectHighlight&) = delete;
    ProjectHighlight& operator=(const ProjectHighlight&) = delete;
    ~ProjectHighlight() { ctx_.setHighlight(saved_); }

private:
    KGL::Context& ctx_;
    bool saved_;
};

} // namespace

// Walks bodies, then joints, then sensors, and skips a list whose bits are not in drawMode. A zero
// mask leaves a list out for good. The call through the member pointer still reaches the drawer's
// own override.
void Project::forEachNode(unsigned drawMode, unsigned bodyBits, unsigned jointBits, unsigned sensorBits,
                          void (Node::*op)(KGL::Context&), KGL::Context& ctx) {
    const auto call = [&](Node& node) { (node.*op)(ctx); };
    if (drawMode & bodyBits) walkList(bodyList_, call);
    if (drawMode & jointBits) walkList(jointList_, call);
    if (drawMode & sensorBits) walkList(sensorList_, call);
}

void Project::forEachNodeHL(unsigned bodyBits, unsigned jointBits, unsigned sensorBits, void (Node::*op)(KGL::Context&),
                            KGL::Context& ctx) {
    // Held during the whole walk, so drawers without a highlight of their own also see the raised
    // flag, as SensorTrack does when it asks its scope.
    ProjectHighlight scope(ctx, isHighlighted(ctx.getHLMode()));
    forEachNode(ctx.getDrawMode(), bodyBits, jointBits, sensorBits, op, ctx);
}

// Joints and sensors get zero masks because they have no part in the solid passes.
void Project::render(KGL::Context& ctx) { forEachNode(ctx.getDrawMode(), 0x1, 0, 0, &Node::render, ctx); }

void Project::renderHL(KGL::Context& ctx) { forEachNodeHL(0x1, 0, 0, &Node::renderHL, ctx); }

void Project::renderHLMask(KGL::Context& ctx) { forEachNodeHL(0x1, 0, 0, &Node::renderHLMask, ctx); }

void Project::renderHUD(KGL::Context& ctx) {
    forEachNode(ctx.getDrawMode(), BodyHUDBits, JointHUDBits, SensorHUDBits, &Node::renderHUD, ctx);
}

void Project::renderHUDHL(KGL::Context& ctx) {
    forEachNodeHL(BodyHUDBits, JointHUDBits, SensorHUDBits, &Node::renderHUDHL, ctx);
}

void Project::renderHUDHLMask(KGL::Context& ctx) {
    forEachNodeHL(BodyHUDBits, JointHUDBits, SensorHUDBits, &Node::renderHUDHLMask, ctx);
}

BSphereT<double> Project::getBSphere(KGL::Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result;
    const auto add = [&](Node& node) { result.add(node.getBSphere(ctx, drawMode, drawModeHL1, drawModeHL0)); };
    // A list is walked if one of the three modes asks for it; each drawer then gets the modes
    // separately and decides whether its highlight state makes it count. With 0x40 in one mode and
    // nothing else, just the sensors are walked.
    const unsigned all = drawMode | drawModeHL1 | drawModeHL0;
    if (all & (BodyHUDBits | 0x1)) walkList(bodyList_, add);
    if (all & JointHUDBits) walkList(jointList_, add);
    if (all & SensorHUDBits) walkList(sensorList_, add);
    return result;
}

void Project::setHighlight(KGL::HLMode mode, bool on, bool recursive) {
    // The project keeps its own flag for modes up to hover; a higher mode is merely passed on to
    // the drawers.
    if (mode <= KGL::HLModeHover) {
        if (on)
            hlFlags_ |= 1u << mode;
        else
            hlFlags_ &= ~(1u << mode);
    }
    // Without recursion the drawers keep their own highlight bits untouched.
    if (!recursive) return;
    const auto set = [&](Node& node) { node.setHighlight(mode, on, true); };
    walkList(bodyList_, set);
    walkList(jointList_, set);
    walkList(sensorList_, set);
}

} // namespace Ko::Tesu::Sim::GL
