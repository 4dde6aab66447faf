// The select-and-place tool: binding, selection box, manipulator, keys,
// HUD drawing and painting.
#include "SelectAndPlaceMat.h"

#include <koTesuKestGUI/SelectAndPlace.h>

#include <koGL/GL.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackTess.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/View3d.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Numeric.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// Runs the tool that places and rotates the current selection in a 3D view. A selection change
// leads to updateBBox, which recomputes the box and the reference frames from the drag preview if
// there is one, else from the selection. The box then sets the size of the square and ring drawn
// over the view, and the number in state decides which grips appear. setView3d ties the tool to a
// view. onFocus and onUnfocus belong together, as the second cuts the property connections made by
// the first and lets go of the view.
const char* const _SelectAndPlaceTouchPoint = "[Ko::Tesu::Kest::GUI::SelectAndPlaceTouchPoint]Touch Point";

namespace {

// The unit square and the unit circle (5° steps) with a radius line back to
// its centre, both in the XY plane; the HUD pass scales and turns them.
std::vector<Vector3T<float>> unitSquare() { return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}; }

std::vector<Vector3T<float>> unitRing() {
    std::vector<Vector3T<float>> points;
    points.reserve(74);
    // The 73 steps run from 0° to 360°, so the last rim point falls on the first and closes the
    // strip; the centre makes it the 74 points reserved.
    for (int i = 0; i <= 72; ++i) {
        const double a = 5.0 * i * Ko::DegToRad;
        points.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0F);
    }
    points.emplace_back(0.0F, 0.0F, 0.0F);
    return points;
}

} // namespace

SelectAndPlace::SelectAndPlace()
    : place(*this, true),
      rotate(*this, true),
      match(*this, false),
      matchMutual(*this, false),
      alignGrid(*this, false),
      orient(*this, false),
      iRefCSDrag(*this, 0),
      nRefCSDrag(*this, 0),
      frameMode(*this, Frames) {
    touchPoint.name.set(getLocText(_SelectAndPlaceTouchPoint));
    pickMenuScroll.setInterval(50);
    footprintGeom.setVertices(unitSquare(), {});
    ringGeom.setVertices(unitRing(), {});
    // Unlike the connections made in onFocus, this one lasts from construction to destruction, so
    // the count stays guarded while the tool has no focus.
    connections.nRefCSDragCanSet =
        nRefCSDrag.sigCanSet.connect([this](const PropT<int>::SigCanSetData& data) { onNRefCSDragSigCanSet(data); });
}

// The callbacks capture this, so no connection may outlive the tool, even if onUnfocus was not
// called before.
SelectAndPlace::~SelectAndPlace() {
    QObject::disconnect(connections.scroll);
    for (auto& [object, selected] : connections.selected) {
        selected.boundSet.disconnect();
        selected.matReplace.disconnect();
    }
    for (Signal::Connection* c : {&connections.place, &connections.rotate, &connections.match, &connections.iRefCSDrag,
                                  &connections.scene, &connections.sel, &connections.nRefCSDragCanSet})
        c->disconnect();
}

void SelectAndPlace::releaseGL(View3d& view3d) {
    QOpenGLContext* ctx = view3d.context();
    if (!ctx) return;
    // A context without a share partner stands in for itself. onDrawHUD chooses the pair the same
    // way, and the two must agree for the release to find what was drawn.
    QOpenGLContext* share = ctx->shareContext() ? ctx->shareContext() : ctx;
    footprintGeom.release(ctx, share);
    ringGeom.release(ctx, share);
}

void SelectAndPlace::onNRefCSDragSigCanSet(const PropT<int>::SigCanSetData&) {
    // The count follows the reference frames, so a write is let through only while refCSLock is
    // set; otherwise the exception stops it.
    if (!refCSLock) throw ErrorPropLocked(nRefCSDrag);
}

// Returns true for a key the tool consumes, even when nothing changes, as with a digit beyond the
// last grab frame. Other keys give false.
bool SelectAndPlace::onKeyPress(View3d& view3d, QKeyEvent& e) {
    const int key = e.key();
    const int n = nRefCSDrag.get();
    switch (key) {
        case Qt::Key_M: match.set(!match.get()); return true;
        case Qt::Key_F: alignGrid.set(!alignGrid.get()); return true;
        case Qt::Key_O: orient.set(!orient.get()); return true;
        case Qt::Key_P: place.set(!place.get()); return true;
        case Qt::Key_R: rotate.set(!rotate.get()); return true;
        case Qt::Key_Space:
            if (n > 0) {
                const int step = (e.modifiers() & Qt::ShiftModifier) ? -1 : 1;
                // Adding n keeps the left side of % from going negative. With n = 3 and index 0,
                // Shift+Space gives (0 - 1 + 3) % 3 = 2.
                iRefCSDrag.set((iRefCSDrag.get() + step + n) % n);
            }
            return true;
        case Qt::Key_Escape: cancel(view3d); return true;
        default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int d = key - Qt::Key_0;
        // Two digits typed one after the other make one number while it
        // names an existing grab frame.
        const long joined = 10L * iRefCSDrag.get() + d;
        // With 13 frames and index 1, typing 2 gives 12. With 5 frames 12 is out of range, so the
        // digit alone counts and the index becomes 2.
        const int v = joined < n ? static_cast<int>(joined) : d;
        if (v < n) iRefCSDrag.set(v);
        return true;
    }
    return false;
}

void SelectAndPlace::cancel(View3d& view3d) {
    // Equal matrices make the pending move placeMat * inverse(baseMat) the identity.
    placeMat = baseMat;
    view3d.matHL2.set(Matrix4x4T<double>());
    if (!dragPreview.isEmpty()) {
        // The preview must be emptied before updateBBox runs, because updateBBox tests it to
        // choose between the copies and the selection.
        dragPreview.clear();
        updateBBox();
    }
    state = 0;
    sigUpdate.emit(SigVoidData());
}

void SelectAndPlace::setView3d(View3d* v) {
    if (view.get() == v) return;
    connections.scene.disconnect();
    connections.sel.disconnect();
    if (view) dragPreview.clear();
    // The view has to be stored before the calls below: updateBBox and onPtrGUIView3dSigSel read
    // it and return at once without one.
    view = PtrT<View3d>(v);
    if (!v) {
        // Without a view the match manager gets an empty root, so it keeps no objects of the old
        // scene.
        frameMatchManager.setRoot(std::vector<RefT<Kest::DataClass>>());
        return;
    }
    frameMatchManager.setRoot(std::vector<RefT<Kest::DataClass>>(v->scene.get().begin(), v->scene.get().end()));
    updateBBox();
    onPtrGUIView3dSigSel();
    connections.scene =
        v->scene.sigReplace.connect([this](const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& data) {
            onPtrGUIView3dSceneSigReplace(data);
        });
    connections.sel = v->sigSel.connect([this](const SigVoidData&) { onPtrGUIView3dSigSel(); });
}

void SelectAndPlace::onPtrGUIView3dSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& data) {
    const RefT<View3d> v(view);
    if (!v) return;
    const auto& scene = v->scene.get();
    // The new entries are read from the scene itself, which must already hold them. For index 2,
    // numOld 1 and numNew 3, scene entries 2 to 4 take the place of root entry 2.
    const auto first = scene.begin() + static_cast<std::ptrdiff_t>(data.index);
    frameMatchManager.replaceRoot(
        data.index, data.numOld,
        std::vector<RefT<Kest::DataClass>>(first, first + static_cast<std::ptrdiff_t>(data.numNew)));
}

void SelectAndPlace::onFocus() {
    state = 0;
    updateBBox();
    connections.place = place.sigSet.connect([this](const auto&) { onPlaceSigSet(); });
    connections.rotate = rotate.sigSet.connect([this](const auto&) { onRotateSigSet(); });
    connections.match = match.sigSet.connect([this](const auto&) { onMatchSigSet(); });
    connections.iRefCSDrag = iRefCSDrag.sigSet.connect([this](const auto&) { onIRefCSDragSigSet(); });
}

void SelectAndPlace::onUnfocus() {
    connections.place.disconnect();
    connections.rotate.disconnect();
    connections.match.disconnect();
    connections.iRefCSDrag.disconnect();
    for (auto& [object, selected] : connections.selected) {
        selected.boundSet.disconnect();
        selected.matReplace.disconnect();
    }
    connections.selected.clear();
    // Comes last and also drops the scene and selection connections, so a later setView3d with the
    // same view binds afresh instead of returning early.
    setView3d(nullptr);
}

void SelectAndPlace::onPtrGUIView3dSigSel() {
    const RefT<View3d> v(view);
    if (!v) return;
    // Walk the selection and the connected objects together: those that left
    // lose their connections, newly selected bodies and joints get theirs.
    std::set<const void*> selected;
    for (const auto& entry : v->getSelection()) {
        const RefT<Kest::DataClass> object(entry.first);
        if (!object) continue;
        auto* cs = dynamic_cast<CoordSys*>(object.get());
        if (!cs) continue;
        // Recorded before the check for an existing connection, or the clean-up loop below would
        // drop objects that stayed selected.
        selected.insert(cs);
        if (connections.selected.count(cs)) continue;
        SelConnections& c = connections.selected[cs];
        auto onBound = [this](const SigVoidData&) { onSelCSSigBoundSet(); };
        if (auto* body = dynamic_cast<Kest::Body*>(cs))
            c.boundSet = body->sigBoundSet.connect(onBound);
        else if (auto* joint = dynamic_cast<Kest::Joint*>(cs))
            c.boundSet = joint->sigBoundSet.connect(onBound);
        // Matrix changes are followed for any coordinate system, bound changes only for bodies and
        // joints.
        c.matReplace = cs->mat.sigReplace.connect([this](const auto&) { onSelCSMatSigReplace(); });
    }
    for (auto it = connections.selected.begin(); it != connections.selected.end();) {
        if (selected.count(it->first)) {
            ++it;
            continue;
        }
        it->second.boundSet.disconnect();
        it->second.matReplace.disconnect();
        // erase returns the next valid iterator; advancing the erased one would be undefined.
        it = connections.selected.erase(it);
    }
    v->setGridOrig(Matrix4x4T<double>());
    v->setGridPivot(Vector3T<double>());
    updateBBox();
    if (box.valid) {
        // A new selection restarts the rotation centre at the box centre with no rotation of its
        // own.
        rotCenter = Matrix4x4T<double>::makeTranslation(box.getCenter());
        // Set by hand because updateBBox leaves the decoration alone when the box is unchanged,
        // yet the grip depends on rotCenter, which has just moved.
        decoDirty = true;
        updateDeco();
    }
    sigUpdate.emit(SigVoidData());
}

void SelectAndPlace::updateBBox() {
    const RefT<View3d> v(view);
    if (!v) return;
    // A running library drag takes precedence: its copies are what the user moves, not the
    // selection.
    if (dragPreview.isEmpty()) {
        CSSet selected;
        for (const auto& entry : v->getSelection()) {
            const RefT<Kest::DataClass> object(entry.first);
            if (auto* cs = dynamic_cast<CoordSys*>(object.get())) selected.insert(RefT<CoordSys>(cs));
        }
        updateBBoxFromCSes(selected);
        makeRefCSes();
    } else {
        updateBBoxFromCSes(dragPreview.coordSystems);
        makeRefCSes(dragPreview.coordSystems);
    }
    sigUpdate.emit(SigVoidData());
}

// Bodies count with their origin, their bounding sphere if they have one, and for tracks the
// sampled path. Joints count only through their sphere, other coordinate systems not at all. The
// box stays invalid if nothing contributes.
void SelectAndPlace::updateBBoxFromCSes(const CSSet& set) {
    const RefT<View3d> v(view);
    if (!v) return;
    BBoxT<float> b;
    for (const RefT<CoordSys>& cs : set) {
        if (auto* body = dynamic_cast<Kest::Body*>(cs.get())) {
            const Matrix4x4T<double> m = getCSMat(*body);
            b.add(Vector3T<float>(m.getTranslation()));
            if (const BSphereT<float>& s = body->getBSphere(); !s.isEmpty()) b.addSphere(s.centre, s.radius);
            if (auto* track = dynamic_cast<Kest::Track*>(body)) {
                tesselateTrack(*track, [&](std::uint64_t i, double t) {
                    // Track points come in the track's own coordinates and need its matrix before
                    // they can join the box.
                    b.add(Vector3T<float>(m.transformAffPos(track->getPos(i, t))));
                });
            }
        } else if (auto* joint = dynamic_cast<Kest::Joint*>(cs.get())) {
            if (const BSphereT<float>& s = joint->getBSphere(); !s.isEmpty()) b.addSphere(s.centre, s.radius);
        }
    }
    if (b.valid) {
        // A flat or tiny selection still gets a box that can be seen and
        // grabbed.
        const auto minExtent = static_cast<float>(v->minBoxSize.get());
        for (unsigned i = 0; i < 3; ++i) {
            // Short sides grow evenly about their centre. With a minimum of 1, a side from 3 to 3
            // becomes 2.5 to 3.5.
            if (b.max[i] - b.min[i] >= minExtent) continue;
            const float c = (b.min[i] + b.max[i]) * 0.5F;
            b.min[i] = c - minExtent * 0.5F;
            b.max[i] = c + minExtent * 0.5F;
        }
    }
    const BBoxT<double> result(b);
    // Two invalid boxes count as equal, whatever their corners hold. Stopping here spares a redraw
    // when nothing changed.
    const bool same = result.valid == box.valid && (!result.valid || (result.min == box.min && result.max == box.max));
    if (same) return;
    box = result;
    decoDirty = true;
    updateDeco();
}

void SelectAndPlace::updateDeco() {
    const RefT<View3d> v(view);
    if (!v) return;
    if (box.valid) {
        const Vector3T<float> size(box.getSize());
        const float s = std::max({size.x, size.y, size.z});
        const int u = v->getGridUAxis();
        const int w = v->getGridVAxis();
        // The grip direction depends on the grid plane, so a change of axes makes the stored
        // position stale even with the same box.
        if (u != lastUAxis || w != lastVAxis) decoDirty = true;
        if (decoDirty) {
            // The direction lies in the grid plane: X normally, Y when X is the normal. For a box
            // of 2 x 6 x 4 the grip sits 3 from the centre, on the ring and at the end of its
            // radius line.
            const Vector3T<double> d =
                v->getGridNormal() == AxisX ? Vector3T<double>(0, 1, 0) : Vector3T<double>(1, 0, 0);
            rotGripPos = rotCenter.transformAffPos(d * (static_cast<double>(s) / 2));
        }
        lastUAxis = u;
        lastVAxis = w;
    }
    decoDirty = false;
    sigUpdate.emit(SigVoidData());
}

namespace {

const Vector4T<float> Red(1, 0, 0, 1);
const Vector4T<float> Green(0, 0.8F, 0, 1);
const Vector4T<float> Blue(0, 0, 0.8F, 1);
const Vector4T<float> Yellow(1, 1, 0, 1);
const Vector4T<float> Black(0, 0, 0, 1);
const Vector4T<float> White(1, 1, 1, 1);

// Lays the XY plane onto the plane normal to the axis.
Matrix4x4T<double> planeOf(int normal) {
    static const Matrix4x4T<double> a0 = Matrix4x4T<double>::makeRotation({1, 0, 0}, DegreeT<double>(90)) *
                                         Matrix4x4T<double>::makeRotation({0, 1, 0}, DegreeT<double>(90));
    static const Matrix4x4T<double> a1 = Matrix4x4T<double>::makeRotation({1, 0, 0}, DegreeT<double>(90));
    // A normal other than 0 or 1 needs no turn, since the shapes already lie in the XY plane.
    return normal == 0 ? a0 : normal == 1 ? a1 : Matrix4x4T<double>();
}

Matrix4x4T<double> scaling(double h) {
    Matrix4x4T<double> m;
    // These are the first three diagonal elements, so the result is the same for row and column
    // storage.
    m[0] = m[5] = m[10] = h;
    return m;
}

} // namespace

// Read the product from right to left: scale the unit square, lay it in the grid plane, then turn
// it with the grid and move it to the box centre. A box of 2 x 6 x 4 gives h = 3, a square 6 wide.
Matrix4x4T<double> SelectAndPlace::getFootprintMat() const {
    const RefT<View3d> v(view);
    if (!v || !box.valid) return {};
    const Vector3T<double> size = box.getSize();
    const double h = std::max({size.x, size.y, size.z}) / 2;
    Matrix4x4T<double> f = v->getGridOrig();
    f.setTranslation(box.getCenter());
    return f * planeOf(v->getGridNormal()) * scaling(h);
}

Matrix4x4T<double> SelectAndPlace::getRingMat() const {
    const RefT<View3d> v(view);
    if (!v || !box.valid) return {};
    const Vector3T<double> size = box.getSize();
    const double h = std::max({size.x, size.y, size.z}) / 2;
    // The ring follows rotCenter with its rotation, not the grid orientation and box centre used
    // for the square.
    return rotCenter * planeOf(v->getGridNormal()) * scaling(h);
}

// States 2 and 3 are the drags over the view: red marks where the grab frame started, green where
// it is now. States 4 and 5 show the rotation centre in place of the start.
std::vector<SelectAndPlace::Grip> SelectAndPlace::getGrips() const {
    const Grip centre{rotCenter.getTranslation(), Blue, White};
    const Grip placed{placeMat.getTranslation(), Green, Black};
    switch (state) {
        case 0:
        case 1:
            if (rotate.get() && box.valid) return {centre, {rotGripPos, Yellow, Black}};
            return {};
        case 2:
        case 3: return {{baseMat.getTranslation(), Red, Black}, placed};
        case 4:
        case 5:
            if (box.valid) return {centre, placed};
            return {};
        case 6: return {centre};
        default: return {};
    }
}

bool SelectAndPlace::onDrawHUD(View3d& v, GL::Context& ctx) {
    // The outlines are left out during a library drag, while the grips below are drawn whenever
    // getGrips returns some.
    if (box.valid && dragPreview.isEmpty()) {
        QOpenGLContext* gl = v.context();
        QOpenGLContext* share = gl && gl->shareContext() ? gl->shareContext() : gl;
        ctx.applyHUDColors(Yellow, 0.0F);
        ctx.disableHUDRescale();
        glLineWidth(1.0F);
        glEnable(GL_LINE_SMOOTH);
        if (place.get()) {
            ctx.applyMats(getFootprintMat());
            footprintGeom.draw(gl, share, GL_LINE_STRIP);
        }
        if (rotate.get()) {
            ctx.applyMats(getRingMat());
            ringGeom.draw(gl, share, GL_LINE_STRIP);
        }
    }
    for (const Grip& grip : getGrips()) {
        glLineWidth(1.0F);
        ctx.renderGrip(grip.pos, grip.fill, grip.outline);
    }
    return true;
}

void SelectAndPlace::onPaintHUD(View3d& v, Context& ctx) {
    const int z = v.labelIconSize.get();
    for (const RefT<Kest::Frame>& frame : matchFrames) {
        const RefT<Kest::Body> body(frame->refCS.get());
        if (!body || !body->visible.get()) continue;
        const Vector3T<double> o = frame->getMat().getTranslation();
        const Vector4T<float> p = ctx.screenMat * Vector4T<float>(static_cast<float>(o.x), static_cast<float>(o.y),
                                                                  static_cast<float>(o.z), 1);
        // Points at or behind the eye have no usable projection, and the negated test also rejects
        // NaN before the division.
        if (!(p.w > 0)) continue;
        // Adding 0.5 before trunc rounds to the nearest pixel. A projected x of 100.6 gives 101,
        // and with 16 pixel icons the left edge is 93.
        const QRect square(static_cast<int>(std::trunc(p.x / p.w + 0.5F)) - z / 2,
                           static_cast<int>(std::trunc(p.y / p.w + 0.5F)) - z / 2, z, z);
        v.iconMatch.paint(&ctx.painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    // The menu belongs to one view; without the comparison it would also appear in other views
    // painted by this tool.
    if (pickMenu && pickMenuView == &v) pickMenu->paint(ctx.painter);
    if (state == 2 || state == 3) paintRefCSLabels(v, ctx);
}

} // namespace Ko::Tesu::Kest::GUI
