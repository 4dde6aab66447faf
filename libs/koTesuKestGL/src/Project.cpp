// The project drawer.
#include <koTesuKestGL/Project.h>

#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/Sensor.h>

#include "Containers.h"
#include "DrawerList.h"

namespace Ko::Tesu::Kest::GL {

// Draws, picks and measures a project by passing the work on to the drawers of its prototypes,
// bodies, joints and sensors. The constructor fills one drawer list per kind and then follows the
// model's lists, so later replacements there reach the drawers too. Solid passes go through the
// prototypes, glyph passes through the other three lists, and the draw mode's bits choose which
// lists take part. Highlight flags held here are passed down for the length of a solid highlight
// pass by a scope on the context.
Project::Project(ClassMap& map, Kest::Project& model) : Class(map, model) {
    const auto protos = detail::followList(*this, bodyProtos_, bodyProtoConns_, &Kest::Project::bodyProtos);
    const auto bodies = detail::followList(*this, bodies_, bodyConns_, &Kest::Project::bodies);
    const auto joints = detail::followList(*this, joints_, jointConns_, &Kest::Project::joints);
    const auto sensors = detail::followList(*this, sensors_, sensorConns_, &Kest::Project::sensors);
    // The items already in the model enter as one replacement at 0 with no old items, through the
    // same functions that serve later changes.
    protos(0, 0, model.bodyProtos.getNum());
    bodies(0, 0, model.bodies.getNum());
    joints(0, 0, model.joints.getNum());
    sensors(0, 0, model.sensors.getNum());
    bodyProtosConn_ = detail::connectList(protos, model.bodyProtos);
    bodiesConn_ = detail::connectList(bodies, model.bodies);
    jointsConn_ = detail::connectList(joints, model.joints);
    sensorsConn_ = detail::connectList(sensors, model.sensors);
}

Project::~Project() {
    // The GL uses are dropped while the lists still hold their drawers; after the clears below
    // there would be nothing left to go through.
    detail::dropGLUses(bodyProtos_);
    detail::dropGLUses(bodies_);
    detail::dropGLUses(joints_);
    detail::dropGLUses(sensors_);
    // The model's lists are disconnected before the drawer lists are emptied, so no replacement
    // can arrive for a half-cleared list.
    bodyProtosConn_.disconnect();
    bodiesConn_.disconnect();
    jointsConn_.disconnect();
    sensorsConn_.disconnect();
    bodyProtoConns_.clear();
    bodyConns_.clear();
    jointConns_.clear();
    sensorConns_.clear();
    sensors_.clear();
    joints_.clear();
    bodies_.clear();
    bodyProtos_.clear();
}

PtrT<Kest::Project> Project::get() const { return PtrT<Kest::Project>(DataClass::get()); }

void Project::setHighlight(HLMode mode, bool on, bool recursive) {
    hlFlags_ = detail::setHLBit01(hlFlags_, mode, on);
    if (recursive) detail::setHighlightLists(mode, on, bodyProtos_, bodies_, joints_, sensors_);
}

// The bodies are drawn by their prototypes in the solid passes.

void Project::render(Context& ctx) {
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::render, bodyProtos_);
}

void Project::renderHL(Context& ctx) {
    // The scope has to be open before the prototypes are drawn: they learn from the context that
    // the project as a whole is highlighted.
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHL, bodyProtos_);
}

void Project::renderHLMask(Context& ctx) {
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (ctx.getDrawMode() & 0x01) detail::renderLists(ctx, &DataClass::renderHLMask, bodyProtos_);
}

void Project::renderHUD(Context& ctx) { renderGlyphLists(ctx, &DataClass::renderHUD); }

void Project::renderHUDHL(Context& ctx) { renderGlyphLists(ctx, &DataClass::renderHUDHL); }

void Project::renderHUDHLMask(Context& ctx) { renderGlyphLists(ctx, &DataClass::renderHUDHLMask); }

// The bits select the lists: mode 0x42 draws bodies (0x42 & 0x9A is 0x02) and sensors (0x40), but
// no joints (0x42 & 0x24 is 0).
void Project::renderGlyphLists(Context& ctx, void (DataClass::*slot)(Context&)) {
    const unsigned drawMode = ctx.getDrawMode();
    if (drawMode & 0x9A) detail::renderLists(ctx, slot, bodies_);
    if (drawMode & 0x24) detail::renderLists(ctx, slot, joints_);
    if (drawMode & 0x40) detail::renderLists(ctx, slot, sensors_);
}

bool Project::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    return detail::isectContainer(
        ctx, hlFlags_,
        [&](unsigned drawMode) {
            // The results go into variables so that the final || can't skip a group. A hit pulls
            // segment and frustum in to its depth, so a later group replaces it only with
            // something nearer.
            const bool sensors = detail::isectGroup(sensors_, drawMode, 0x40, seg, frustum, ctx, hit);
            const bool joints = detail::isectGroup(joints_, drawMode, 0x24, seg, frustum, ctx, hit);
            return detail::isectGroup(bodies_, drawMode, 0x9A, seg, frustum, ctx, hit) || sensors || joints;
        },
        [&] { return detail::isectForward(bodies_, seg, frustum, ctx, hit); });
}

BSphereT<double> Project::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    ScopedHighlight<Context> scope(ctx, (hlFlags_ & 3) != 0);
    BSphereT<double> result;
    const unsigned all = drawMode | drawModeHL1 | drawModeHL0;
    if (all & DrawModeSolid) {
        // The modes are cut to their solid bits, as the prototypes answer just for the solid part;
        // the bodies below get the HUD bits alone for the same reason.
        const unsigned s = DrawModeSolid;
        detail::addSpheres(result, ctx, drawMode & s, drawModeHL1 & s, drawModeHL0 & s, bodyProtos_);
    }
    if (all & DrawModeHUD) {
        const unsigned h = DrawModeHUD;
        detail::addSpheres(result, ctx, drawMode & h, drawModeHL1 & h, drawModeHL0 & h, bodies_);
        detail::addSpheres(result, ctx, drawMode, drawModeHL1, drawModeHL0, joints_, sensors_);
    }
    return result;
}

void Project::release() {}

} // namespace Ko::Tesu::Kest::GL
