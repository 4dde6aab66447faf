// The track editing tool's picture: the track line, construction lines,
// up-vector arrows, tangent lines and grips.
#include <koTesuKestGUI/EditTrack.h>

#include "TrackLineGeo.h"

#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QApplication>

namespace Ko::Tesu::Kest::GUI {

namespace {

const Vector4T<float> trackRed(1, 0, 0, 1);
// Shared by the up-vector arrows, their grips, the construction lines and the tangent lines.
const Vector4T<float> decoYellow(1, 1, 0, 1);
const Vector4T<float> endGreen(0, 0.8F, 0, 1);
const Vector4T<float> ctrlBlue(0, 0, 0.75F, 1);
const Vector4T<float> gripBlack(0, 0, 0, 1);
const Vector4T<float> gripWhite(1, 1, 1, 1);

// Geometry is computed in double and narrowed only here, when it goes into a vertex list.
Vector3T<float> toFloat(const Vector3T<double>& v) { return Vector3T<float>(v); }

} // namespace

// Frees the buffers of the four line sets for this view's context. A line set added to the tool's
// drawing must be released here too.
void EditTrack::releaseGL(View3d& view3d) {
    QOpenGLContext* ctx = view3d.context();
    if (!ctx) return;
    // The buffers are released under the same pair of contexts that onDrawHUD draws with: the
    // sharing context if there is one, else the view's own. The two choices must stay alike.
    QOpenGLContext* share = ctx->shareContext() ? ctx->shareContext() : ctx;
    trackLine.release(ctx, share);
    decoLines.release(ctx, share);
    normalArrow.release(ctx, share);
    tanLines.release(ctx, share);
}

// Rebuilds the track's polyline on demand. Both drawing and picking call it, so the pointer is
// tested against the same vertices that the screen shows.
void EditTrack::updateGeo() {
    if (!geoDirty) return;
    std::vector<Vector3T<float>> vertices;
    // The vertices and segRanges are filled together; the ranges tell which vertices belong to
    // which segment and are of use only with this list.
    buildTrackLine(track.get(), vertices, segRanges);
    trackLine.setVertices(std::move(vertices), {});
    // The handles were computed for the old geometry. They stay empty until the next onDrawHUD
    // fills them, and pick passes over the up vectors until then.
    upVecGrid.handles.clear();
    geoDirty = false;
}

// Collects the construction lines in the track's own frame; onDrawHUD applies the track's matrix
// when it draws them.
void EditTrack::updateDeco() {
    if (!decoDirty) return;
    std::vector<Vector3T<float>> lines;
    // Each call adds one separate pair of vertices, as GL_LINES expects.
    const auto line = [&lines](const Vector3T<double>& a, const Vector3T<double>& b) {
        lines.push_back(toFloat(a));
        lines.push_back(toFloat(b));
    };
    if (track) {
        // Start of the present segment. It begins at the track's origin and takes over each
        // segment's end in turn.
        Vector3T<double> p;
        for (std::uint64_t i = 0; i < track->segments.getNum(); ++i) {
            const RefT<TrackSegment> seg = track->segments.get(i);
            if (!seg) continue;
            const Vector3T<double> q = getVec3(seg->pos);
            if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) {
                Vector3T<double> n = getVec3(arc->axis);
                // A unit axis is needed below, where dot products with it serve as lengths along
                // it.
                n.normalize(1e-10);
                const Vector3T<double> c = getVec3(arc->center);
                // Slides the centre along the axis to the level of the start point, and in the
                // next line to that of the end. With axis (0, 0, 1), centre (0, 0, 5) and start
                // (2, 0, 1), the dot product is 4 and c0 is (0, 0, 1).
                const Vector3T<double> c0 = c - n * (n * (c - p));
                const Vector3T<double> c1 = c - n * (n * (c - q));
                // The result is a radius at the start, a piece of axis and a radius at the end.
                // For a flat arc c0 and c1 coincide and the middle line has no length.
                line(p, c0);
                line(c0, c1);
                line(c1, q);
            } else if (auto* b2 = dynamic_cast<TrackBezier2*>(seg.get())) {
                const Vector3T<double> k = getVec3(b2->ctrlPos);
                line(p, k);
                line(k, q);
            } else if (auto* b3 = dynamic_cast<TrackBezier3*>(seg.get())) {
                // Each control point is tied to its own end of the curve; the two are not joined
                // to each other.
                line(p, getVec3(b3->ctrlPos0));
                line(getVec3(b3->ctrlPos1), q);
            }
            p = q;
        }
    }
    // Done without a track as well, so that the old lines vanish when the track goes.
    decoLines.setVertices(std::move(lines), {});
    decoDirty = false;
}

void EditTrack::updateTans(bool rebuild) {
    // A range test on the enum: the modes that work with tangents must stay together between
    // MovePos and MoveCtrlPos1.
    if (mode < MovePos || mode > MoveCtrlPos1) {
        showTans = false;
        return;
    }
    // Without a rebuild the vertices stay as they are and only the visibility is worked out again,
    // which is enough when just the Shift key changes.
    if (rebuild) {
        if (!track) {
            showTans = false;
            return;
        }
        const double a = mode == MoveArcCenter ? 1.0 : (pos0 - pos1).getLength();
        std::vector<Vector3T<float>> v;
        // The same four lines, in the same order, that pickTangents snaps to; what is drawn and
        // what is picked must agree.
        const std::pair<const Vector3T<double>*, const Vector3T<double>*> lines[4] = {
            {&pos0, &tanPrev}, {&pos0, &tan0}, {&pos1, &tan1}, {&pos1, &tanNext}};
        for (const auto& [p, d] : lines) {
            v.push_back(toFloat(*p - *d * a));
            v.push_back(toFloat(*p + *d * a));
        }
        tanLines.setVertices(std::move(v), {});
    }
    showTans = view && getKeyboardModifiers(*view).testFlag(Qt::ShiftModifier);
}

// Draws from back to front: curve, arrows, construction lines, then grips. It also refills the
// up-vector handles that pick and the polar grid read afterwards, so picking them depends on a
// draw having taken place.
bool EditTrack::onDrawHUD(View3d& view3d, GL::Context& ctx) {
    if (!track) return false;
    QOpenGLContext* glCtx = view3d.context();
    if (!glCtx) return false;
    QOpenGLContext* share = glCtx->shareContext() ? glCtx->shareContext() : glCtx;
    QOpenGLFunctions* gl = glCtx->functions();
    const Matrix4x4T<double> m = getMat(track->mat);
    const bool normals = viewNormals.get();

    ctx.disableHUDRescale();
    gl->glEnable(GL_LINE_SMOOTH);
    ctx.applyMats(m);
    // Must come before the draw below, and before the handles are filled, because a rebuild
    // empties them.
    updateGeo();
    gl->glLineWidth(2);
    ctx.applyHUDColors(trackRed, 0);
    trackLine.draw(glCtx, share, GL_LINE_STRIP);

    // The arrow's frame at a point: x along the up vector, scaled as the
    // HUD pass scales axis glyphs.
    const auto arrowMat = [&](const Vector3T<double>& pos, const Vector3T<double>& up) {
        Matrix4x4T<double> a = Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 0, 0), up, 1e-10);
        a.setTranslation(pos);
        return m * a * ctx.getAxesMat();
    };
    if (normals) {
        // The rescale is on for the arrows alone. The curve and the construction lines are drawn
        // with their true size.
        ctx.enableHUDRescale();
        ctx.applyHUDColors(decoYellow, 0);
        gl->glLineWidth(1);
        const auto arrow = [&](const Vector3T<double>& pos, const Vector3T<double>& up) {
            ctx.applyMats(arrowMat(pos, up));
            normalArrow.draw(glCtx, share, GL_LINES);
        };
        arrow(Vector3T<double>(), getVec3(track->normal));
        for (std::uint64_t i = 0; i < track->segments.getNum(); ++i)
            if (const RefT<TrackSegment> seg = track->segments.get(i)) arrow(getVec3(seg->pos), getVec3(seg->normal));
    }

    ctx.disableHUDRescale();
    updateDeco();
    ctx.applyMats(m);
    ctx.applyHUDColors(decoYellow, 0);
    gl->glLineWidth(1);
    decoLines.draw(glCtx, share, GL_LINES);
    // Drawn with the colour and line width left from the construction lines.
    if (showTans) {
        gl->glDisable(GL_LINE_SMOOTH);
        ctx.applyMats(m);
        tanLines.draw(glCtx, share, GL_LINES);
    }

    // The handle sits on the arrow's tip as the screen shows it: the tip
    // (2, 0, 0) taken through the rescale's homogeneous weight.
    const auto handle = [&](const Vector3T<double>& pos, const Vector3T<double>& up) {
        const Matrix4x4T<double> mah = arrowMat(pos, up);
        // Only the weight w of this clip position is used; it grows with the distance from the eye
        // in a perspective view.
        const Vector4T<double> clip = (ctx.getViewProjMat() * mah) * Vector4T<double>(2, 0, 0, 1);
        // Stretching x by that weight undoes the perspective shrinking. With w = 5 the tip lies at
        // x = 10 in the arrow's frame instead of 2.
        const Vector4T<double> tip = mah * Vector4T<double>(2 * clip.w, 0, 0, 1);
        const Vector3T<double> h(tip.x / tip.w, tip.y / tip.w, tip.z / tip.w);
        // Stored in world coordinates, so pick can test a handle without the track's matrix.
        upVecGrid.handles.push_back(h);
        ctx.renderGrip(h, decoYellow, gripBlack);
    };
    const std::uint64_t n = track->segments.getNum();
    ctx.renderGrip(m.getTranslation(), trackRed, gripBlack);
    // The order matters: the start's handle comes first, then those of the segments by rising
    // index. Segment i is therefore found at i + 1, as in the backup.
    upVecGrid.handles.clear();
    upVecGrid.handles.reserve(n + 1);
    // The start is the origin of the track's own frame, hence the zero position.
    if (normals) handle(Vector3T<double>(), getVec3(track->normal));
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<TrackSegment> seg = track->segments.get(i);
        if (!seg) continue;
        ctx.renderGrip(m.transformAffPos(getVec3(seg->pos)), endGreen, gripBlack);
        const auto ctrl = [&](const Ko::Kest::MFieldReals& f) {
            ctx.renderGrip(m.transformAffPos(getVec3(f)), ctrlBlue, gripWhite);
        };
        if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) {
            ctrl(arc->center);
        } else if (auto* b2 = dynamic_cast<TrackBezier2*>(seg.get())) {
            ctrl(b2->ctrlPos);
        } else if (auto* b3 = dynamic_cast<TrackBezier3*>(seg.get())) {
            ctrl(b3->ctrlPos0);
            ctrl(b3->ctrlPos1);
        }
        // Pushed inside the segment loop to keep the handles in segment order.
        if (normals) handle(getVec3(seg->pos), getVec3(seg->normal));
    }
    return true;
}

} // namespace Ko::Tesu::Kest::GUI
