// The track populating tool's picture: the preview's prototype, the track
// line, footprint square, rotation circle and grips.
#include <koTesuKestGUI/EditTrackPopulate.h>

#include "TrackLineGeo.h"

#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>

#include <algorithm>
#include <array>
#include <cmath>

namespace Ko::Tesu::Kest::GUI {

namespace {

/// Turns the xy-plane shapes into the plane across grid axis n.
const std::array<Matrix4x4T<double>, 3>& planeTurns() {
    // The products act right to left. Entry 0 sends x to y, y to z and z to x, which lays a flat
    // shape in the yz-plane; entry 1 keeps x and sends y to z, giving the xz-plane; entry 2 is the
    // identity. onDrawHUD indexes this with the grid normal, which must be 0 to 2.
    static const std::array<Matrix4x4T<double>, 3> turns{
        Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 0, 0), DegreeT<double>(90.0)) *
            Matrix4x4T<double>::makeRotation(Vector3T<double>(0, 1, 0), DegreeT<double>(90.0)),
        Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 0, 0), DegreeT<double>(90.0)), Matrix4x4T<double>()};
    return turns;
}

Vector3T<double> axisVector(unsigned n) {
    Vector3T<double> a;
    a[n] = 1.0;
    return a;
}

} // namespace

void EditTrackPopulate::releaseGL(View3d& view3d) {
    QOpenGLContext* ctx = view3d.context();
    if (!ctx) return;
    // The line buffers file their GL objects under the share context, or under the context itself
    // if it shares with none. onDrawHUD picks the key the same way; another key here would find no
    // record and free nothing. The view's context has to be current, since release issues GL
    // deletes.
    QOpenGLContext* share = ctx->shareContext() ? ctx->shareContext() : ctx;
    trackLine.release(ctx, share);
    squareLine.release(ctx, share);
    circleLine.release(ctx, share);
}

BBoxT<double> EditTrackPopulate::getBodyProtoBBox() const {
    if (!trackPopulate) return {};
    if (const BodyProto* proto = trackPopulate->bodyProto.get().get()) return BBoxT<double>(proto->getBBox());
    // Without a prototype a unit cube about the origin still gives the square and circle a size.
    return BBoxT<double>(Vector3T<double>(-0.5, -0.5, -0.5), Vector3T<double>(0.5, 0.5, 0.5));
}

void EditTrackPopulate::updateGeo() {
    if (!geoDirty) return;
    std::vector<Vector3T<float>> vertices;
    // The vertices and segRanges come from one build and isectEdges hands both to the line pick,
    // so they must be replaced together.
    buildTrackLine(getTrack(), vertices, segRanges);
    trackLine.setVertices(std::move(vertices), {});
    geoDirty = false;
}

void EditTrackPopulate::updateBodyProto(const RefT<BodyProto>& proto) {
    if (!view) return;
    // The preview lets go of the prototype before the old drawer's GL reference is dropped, and
    // gets the new one only after the new drawer's reference is taken. A null proto leaves both
    // empty.
    previewBody.bodyProto.set(PtrT<BodyProto>());
    if (bodyProtoDrawer) bodyProtoDrawer->decGLRef();
    bodyProtoDrawer = proto ? RefT<GL::BodyProto>(getKestGLMap(*view).get(RefT<Kest::DataClass>(proto.get())))
                            : RefT<GL::BodyProto>();
    if (bodyProtoDrawer) {
        bodyProtoDrawer->incGLRef();
        previewBody.bodyProto.set(PtrT<BodyProto>(proto.get()));
    }
}

bool EditTrackPopulate::onDrawHUD(View3d& view3d, GL::Context& ctx) {
    Kest::Track* t = getTrack();
    if (!t) return false;
    QOpenGLContext* glCtx = view3d.context();
    if (!glCtx) return false;
    QOpenGLContext* share = glCtx->shareContext() ? glCtx->shareContext() : glCtx;
    QOpenGLFunctions* gl = glCtx->functions();
    const Matrix4x4T<double> m = getMat(t->mat);

    ctx.disableHUDRescale();
    gl->glEnable(GL_LINE_SMOOTH);
    ctx.applyMats(m);
    updateGeo();
    gl->glLineWidth(2);
    ctx.applyHUDColors(Vector4T<float>(1, 0, 0, 1), 0);
    trackLine.draw(glCtx, share, GL_LINE_STRIP);
    gl->glLineWidth(1);

    const BBoxT<double> b = getBodyProtoBBox();
    if (b.valid) {
        const Matrix4x4T<double>& g = view3d.getGridOrig();
        const unsigned n = static_cast<unsigned>(view3d.getGridNormal());
        // The larger distance of the two box corners from the body's origin; the unit cube gives
        // sqrt(0.75), about 0.87.
        const double s = std::sqrt(std::max(b.min.getSqrLength(), b.max.getSqrLength()));
        Matrix4x4T<double> scale;
        scale(0, 0) = scale(1, 1) = scale(2, 2) = s;
        ctx.applyHUDColors(Vector4T<float>(1, 1, 0, 1), 0);
        if (place.get()) {
            // Grid axes with the preview's position: the square moves with the preview but stays
            // parallel to the grid plane.
            Matrix4x4T<double> a = g;
            a.setTranslation(getPreviewMat().getTranslation());
            ctx.applyMats(a * planeTurns()[n] * scale);
            squareLine.draw(glCtx, share, GL_LINE_STRIP);
        }
        if (rotate.get()) {
            ctx.applyMats(pivotMat * planeTurns()[n] * scale);
            circleLine.draw(glCtx, share, GL_LINE_STRIP);
            // h is where planeTurns puts the flat shape's x axis. With n = 2, s = 2 and 90 degrees
            // turned since rotAngle0, the handle lands at (0, 2, 0) in the pivot's frame. pick
            // tests the pointer against this stored position.
            const Vector3T<double> h = n == 0 ? Vector3T<double>(0, 1, 0) : Vector3T<double>(1, 0, 0);
            const Matrix4x4T<double> turn =
                Matrix4x4T<double>::makeRotation(axisVector(n), DegreeT<double>(rotAngle - rotAngle0));
            rotHandlePos = (pivotMat * turn).transformAffPos(h * s);
        }
    }

    const Vector4T<float> black(0, 0, 0, 1), white(1, 1, 1, 1);
    double pos = 0;
    Vector3T<double> world;
    if (offsetPoint(trackPopulate->offsetBegin.get(), pos, world))
        ctx.renderGrip(world, Vector4T<float>(0.8F, 0, 0, 1), black);
    if (offsetPoint(trackPopulate->offsetEnd.get(), pos, world))
        ctx.renderGrip(world, Vector4T<float>(0, 0.6F, 0, 1), black);
    // Marks the matrix that Escape restores; during a placement drag the preview moves away from
    // it.
    if (place.get()) ctx.renderGrip(getBodyProtoMat().getTranslation(), Vector4T<float>(1, 0, 0, 1), black);
    if (rotate.get()) {
        ctx.renderGrip(pivotMat.getTranslation(), Vector4T<float>(0, 0, 0.8F, 1), white);
        ctx.renderGrip(rotHandlePos, Vector4T<float>(1, 1, 0, 1), black);
    }
    if (mode == Place || mode == MovePivot || mode == MoveBegin || mode == MoveEnd) {
        // A zero homogeneous element counts as 1, so the division stays defined.
        const double w = dragMat(3, 3) != 0 ? dragMat(3, 3) : 1.0;
        ctx.renderGrip(dragMat.getTranslation() / w, Vector4T<float>(0, 0.8F, 0, 1), black);
    }
    return true;
}

} // namespace Ko::Tesu::Kest::GUI
