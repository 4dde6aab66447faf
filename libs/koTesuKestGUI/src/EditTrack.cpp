// The track editing tool: binding, focus, and the press, move, release and
// key handlers.
#include <koTesuKestGUI/EditTrack.h>

#include "Vec3Field.h"

#include <koGUI/Action.h>
#include <koGUI/AppHelpers.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Track.h>
#include <koTesuKestGUI/View3d.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace Ko::Tesu::Kest::GUI {

// Lets the user edit a track with the mouse in a 3D view: add, move, split and remove segments,
// shape arcs and Bézier curves, and turn normals. A press picks a handle, which sets the mode, and
// saves the geometry; moves with the button held change the track or the cursor according to that
// mode; the release carries out the click actions and ends the mode, and Escape restores the saved
// geometry. While a track is bound with focus, its usual drawer is hidden and its signals keep the
// grid box and the dirty flags current. The handlers share the mode, the segment index and the
// reference points taken at the press.
void TrackGeoBackup::clear() {
    trackMat = Matrix4x4T<double>();
    segCount = 0;
    points.clear();
    normals.clear();
    tangents.clear();
    arcParams.clear();
}

EditTrack::EditTrack()
    : snapToFrames(*this, false), joinMode(*this, SplitTrack::Fix), viewNormals(*this, true), menu(new QMenu) {
    // An arrow shaft of length 2 along x, starting at the origin.
    normalArrow.setVertices({{0, 0, 0}, {2, 0, 0}}, {});
    struct Cmd {
        Ko::GUI::Action** action;
        const char* text;
        const char* icon;
        void (EditTrack::*handler)(const SigVoidData&);
    };
    const Cmd cmds[] = {
        {&cmdToLine, "→ Line", "TesuTrackLine.svg", &EditTrack::onGUICmdToLineSigConfirm},
        {&cmdToArc, "→ Arc", "TesuTrackArc.svg", &EditTrack::onGUICmdToArcSigConfirm},
        {&cmdToBezier2, "→ Quad. Bézier", "TesuTrackBezier2.svg", &EditTrack::onGUICmdToBezier2SigConfirm},
        {&cmdToBezier3, "→ Cubic Bézier", "TesuTrackBezier3.svg", &EditTrack::onGUICmdToBezier3SigConfirm},
    };
    for (const Cmd& c : cmds) {
        *c.action = new Ko::GUI::Action(Ko::GUI::loadAppIcon(c.icon), QString::fromUtf8(c.text), menu.get());
        menu->addAction(*c.action);
        // Copied because the lambda runs long after this table has gone out of scope.
        const auto handler = c.handler;
        ownConnections.push_back(
            (*c.action)->sigConfirm.connect([this, handler](const SigVoidData& d) { (this->*handler)(d); }));
    }
    ownConnections.push_back(viewNormals.sigSet.connect([this](const auto&) { onViewNormalsSigSet(); }));
}

// Covers the connections to the track as well as the tool's own, since their handlers all capture
// this.
EditTrack::~EditTrack() {
    trackGeoConnection.disconnect();
    trackProjectConnection.disconnect();
    for (Signal::Connection& c : ownConnections) c.disconnect();
}

// Reaches the track's drawer through the GL map of the given view. Without a track it does
// nothing, so callers must switch the drawer back on before they let go of the track.
void EditTrack::setDrawerVisible(View3d& view3d, bool visible) {
    if (!track) return;
    RefT<GL::DataClass> drawer = getKestGLMap(view3d).get(RefT<Kest::DataClass>(track.get()));
    if (auto* glTrack = dynamic_cast<GL::Track*>(drawer.get())) glTrack->setVisible(visible);
}

// Finishes with the old track before binding the new one: signals off, drawer shown, body
// prototype updated. It may be called with the track already bound, which runs both halves again.
void EditTrack::setTrack(const RefT<Track>& t) {
    trackGeoConnection.disconnect();
    trackProjectConnection.disconnect();
    if (track) {
        if (view) setDrawerVisible(*view, true);
        // The prototype is brought up to date only when the editing ends, and only for a track
        // that has one and has extrudes or repeats.
        if ((track->extrudes.getNum() > 0 || track->repeats.getNum() > 0) && track->bodyProto.get()) {
            Log log;
            ErrorManager errors(log);
            Progress progress("");
            track->updateBodyProto(errors, progress);
        }
    }
    // A track outside a project counts as no track.
    track = (t && t->project.get()) ? t : RefT<Track>();
    geoDirty = true;
    decoDirty = true;
    // Without focus the track is only remembered; onFocus() calls again to hide the drawer and
    // connect the signals.
    if (track && hasFocus()) {
        if (view) {
            setDrawerVisible(*view, false);
            setGridOrig(getMat(track->mat));
        }
        trackGeoConnection = track->sigGeo.connect([this](const SigVoidData&) { onRefTrackSigGeo(); });
        trackProjectConnection = track->project.sigSet.connect([this](const auto&) { onRefTrackProjectSigSet(); });
    }
    sigUpdate.emit(SigVoidData());
}

// Returns at once for the same view, since each hover move calls this. The old view gets its
// cursor, grid and drawer back before the new one is set up; a null view does only that first
// half.
void EditTrack::setView3d(const PtrT<View3d>& v) {
    if (v.get() == view.get()) return;
    if (View3d* old = view.get()) {
        old->unsetCursor();
        releaseUpVecGrid(*old);
        old->setGridType(GL::Grid::TypeNone);
        setDrawerVisible(*old, true);
    }
    view = v;
    if (View3d* now = view.get()) {
        now->setGridType(GL::Grid::TypeCart);
        if (track) {
            setGridOrig(getMat(track->mat));
            setDrawerVisible(*now, false);
        }
    }
}

void EditTrack::onFocus() {
    if (track) setTrack(RefT<Track>(track));
}

void EditTrack::onUnfocus() {
    // The track goes first, because setTrack() needs the view to show the drawer again.
    setTrack(RefT<Track>());
    setView3d(PtrT<View3d>());
    mode = None;
}

// Moves the grid's origin and sets its pivot back to zero. The track box is given in grid
// coordinates, so it has to be computed again after each change of the origin.
void EditTrack::setGridOrig(const Matrix4x4T<double>& mat) {
    if (!view) return;
    view->setGridOrig(mat);
    view->setGridPivot(Vector3T<double>());
    updateTrackBBox();
}

namespace {

bool sameTrackBox(const BBoxT<double>& a, const BBoxT<double>& b) {
    if (!a.valid || !b.valid) return a.valid == b.valid;
    for (unsigned i = 0; i < 3; ++i) {
        if (static_cast<float>(a.min[i]) != static_cast<float>(b.min[i])) return false;
        if (static_cast<float>(a.max[i]) != static_cast<float>(b.max[i])) return false;
    }
    return true;
}

} // namespace

void EditTrack::updateTrackBBox() {
    if (!view) return;
    BBoxT<double> box;
    if (track) {
        // Takes track coordinates to the world and from there into the grid, right to left.
        const Matrix4x4T<double> t = view->getGridOrig().invert(1e-12) * getMat(track->mat);
        // The track starts at its local origin, which no segment stores, so it is added by hand.
        box.add(t.transformAffPos(Vector3T<double>()));
        for (std::uint64_t i = 0; i < track->segments.getNum(); ++i) {
            const RefT<TrackSegment> seg = track->segments.get(i);
            if (!seg) continue;
            box.add(t.transformAffPos(getVec3(seg->pos)));
            // Centres and control points are included because they are handles to drag and may lie
            // away from the segment's end.
            if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) {
                box.add(t.transformAffPos(getVec3(arc->center)));
            } else if (auto* b2 = dynamic_cast<TrackBezier2*>(seg.get())) {
                box.add(t.transformAffPos(getVec3(b2->ctrlPos)));
            } else if (auto* b3 = dynamic_cast<TrackBezier3*>(seg.get())) {
                box.add(t.transformAffPos(getVec3(b3->ctrlPos0)));
                box.add(t.transformAffPos(getVec3(b3->ctrlPos1)));
            }
        }
    }
    // The view is told only of a visible change, but the exact box is kept each time, as
    // onMouseMove() extends a copy of it.
    if (!sameTrackBox(box, trackBox)) view->setGridBox(box);
    trackBox = box;
}

// Runs on each geometry change, including those made by the tool's own drags. The box and the
// dirty flags are set before sigUpdate, so that listeners find them current.
void EditTrack::onRefTrackSigGeo() {
    updateTrackBBox();
    geoDirty = true;
    decoDirty = true;
    sigUpdate.emit(SigVoidData());
}

// A track taken out of its project can no longer be edited, so the tool leaves the input manager.
void EditTrack::onRefTrackProjectSigSet() {
    if (track && !track->project.get()) removeSelf();
}

void EditTrack::onViewNormalsSigSet() { sigUpdate.emit(SigVoidData()); }

void EditTrack::removeSelf() {
    if (InputManager* manager = getInputManager().get()) manager->remove(*this);
}

// Records the ends and tangents of segment index and the adjoining tangents of its neighbours. It
// needs a track and an index below the number of segments. A missing neighbour gives a zero
// vector: with index 0 of 3 segments, tanPrev is zero and tanNext is the start tangent of segment
// 1.
void EditTrack::takePressRefs() {
    const std::uint64_t n = track->segments.getNum();
    pos0 = track->getPos(index, 0.0);
    pos1 = track->getPos(index, 1.0);
    tanPrev = index > 0 ? track->getTan(index - 1, 1.0) : Vector3T<double>();
    tan0 = track->getTan(index, 0.0);
    tan1 = track->getTan(index, 1.0);
    tanNext = index + 1 < n ? track->getTan(index + 1, 0.0) : Vector3T<double>();
}

namespace {

/// r × unit(t × u), or zero where the cross product has no direction.
Vector3T<double> arcTangent(Track& track, std::uint64_t i, double t, double r) {
    // With tangent (1,0,0), up (0,0,1) and r = 2 the cross product is (0,-1,0) and the result
    // (0,-2,0). If tangent and up are parallel, the product vanishes and zero is returned.
    Vector3T<double> c = track.getTan(i, t) % track.getUp(i, t);
    if (c.getLength() < 1e-10) return {};
    c.normalize(1e-10);
    return c * r;
}

} // namespace

// Takes the left button only, and keeps even that from others when no track is bound. The press
// decides the mode for the whole drag.
bool EditTrack::onMouseButtonPress(View3d& view3d, QMouseEvent& e, MouseContext& ctx) {
    if (e.button() != Qt::LeftButton) return false;
    if (!track) return true;
    if (!view) setView3d(PtrT<View3d>(&view3d));
    Vector3T<double> world, local;
    mode = pick(e, ctx, world, local);
    // Must come before the switch, which may already add a segment; Escape goes back to this
    // state.
    backupTrackGeo();
    const std::uint64_t n = track->segments.getNum();
    const Matrix4x4T<double> gridInv = view3d.getGridOrig().invert(1e-12);
    switch (mode) {
        case None: {
            Vector3T<double> gridLocal;
            // Off the grid there is no point to add, and the mode stays None.
            if (!pickGrid(ctx, world, gridLocal)) break;
            const Vector3T<double> p = getMat(track->mat).invert(1e-12).transformAffPos(world);
            // The new line goes to the end of the track, so its index is the number of segments
            // before the addition.
            index = n;
            RefT<TrackLine> line(new TrackLine(p, Vector3T<double>(0, 0, 1)));
            track->segments.add(PtrT<Ko::Kest::Object>(line.get()));
            // The press goes on as a drag of the new segment's end.
            mode = MovePos;
            takePressRefs();
            // The backup was taken before the segment existed, so its entries are appended here:
            // the previous segment's end tangent and up vector or, for the first segment, the x
            // axis and the track's own up vector at its start.
            backup.tangents.push_back(index > 0 ? tanPrev : Vector3T<double>(1, 0, 0));
            backup.normals.push_back(index > 0 ? track->getUp(index - 1, 1.0) : track->getUp(0, 0.0));
            updateNormals(index + 1);
            view3d.setGridPivot(gridLocal);
            break;
        }
        case MoveStart:
            if (index < n) {
                takePressRefs();
            } else {
                // An empty track has no segment to take references from, so they are all zero.
                pos0 = pos1 = Vector3T<double>();
                tanPrev = tan0 = tan1 = tanNext = Vector3T<double>();
            }
            // The start is the origin in track coordinates, whatever segment was picked.
            pos0 = Vector3T<double>();
            view3d.setGridPivot(gridInv.transformAffPos(world));
            break;
        case MovePos:
        case MoveCtrlPos:
        case MoveCtrlPos0:
        case MoveCtrlPos1:
            takePressRefs();
            view3d.setGridPivot(gridInv.transformAffPos(world));
            break;
        // Here the references point towards the centre, not along the curve. The centre of an arc
        // lies square to its tangent at the distance of the radius, so each neighbour's tangent is
        // turned that way and scaled by r.
        case MoveArcCenter: {
            pos0 = track->getPos(index, 0.0);
            pos1 = track->getPos(index, 1.0);
            const RefT<TrackArc> arc(track->segments.get(index));
            const Vector3T<double> c = getVec3(arc->center);
            const double r = arc->radius.get();
            tanPrev = index > 0 ? arcTangent(*track, index - 1, 1.0, r) : Vector3T<double>();
            tan0 = c - pos0;
            tan1 = c - pos1;
            tanNext = index + 1 < n ? arcTangent(*track, index + 1, 0.0, r) : Vector3T<double>();
            view3d.setGridPivot(gridInv.transformAffPos(world));
            break;
        }
        case RotateStartNormal: {
            Matrix4x4T<double> g = getMat(track->mat);
            // Without any length there is no start transform to ask for, and the track's own
            // matrix serves alone.
            if (track->getLength() > 0) g = g * track->getTransform(std::uint64_t(0), 0.0);
            pressUpVecGrid(e, ctx, g);
            break;
        }
        case RotateNormal:
            // The normal is turned at the end of the segment, hence parameter 1.0.
            pressUpVecGrid(e, ctx, getMat(track->mat) * track->getTransform(std::uint64_t(index), 1.0));
            break;
        default: break;
    }
    updateTans(true);
    sigUpdate.emit(SigVoidData());
    return true;
}

// With the left button up this only picks and sets the cursor, and returns false so that others
// can still use the event. With the button down it carries on the mode chosen at the press.
bool EditTrack::onMouseMove(View3d& view3d, QMouseEvent& e, MouseContext& ctx) {
    bool candidate = false;
    Vector3T<double> world, gridLocal, local;
    if (view3d.getGridType() == GL::Grid::TypeCart) {
        // A copy, so that the grid reaches as far as the pointer while trackBox keeps the track's
        // own extent.
        BBoxT<double> box = trackBox;
        if (pickGrid(ctx, world, gridLocal)) {
            // Notes that world and local hold a usable point; the drags below change nothing
            // without it.
            candidate = true;
            if (track) local = getMat(track->mat).invert(1e-12).transformAffPos(world);
            box.add(gridLocal);
        }
        view3d.setGridBox(box);
    }
    if (!(e.buttons() & Qt::LeftButton)) {
        // The tool follows the pointer, binding to the view it hovers over.
        setView3d(PtrT<View3d>(&view3d));
        // Kept apart from the member mode, which only a press may start.
        const Mode hover = pick(e, ctx, world, local);
        switch (hover) {
            case MoveStart:
            case MovePos:
            case MoveArcCenter:
            case MoveCtrlPos:
            case MoveCtrlPos0:
            case MoveCtrlPos1: view3d.setCursor(Qt::SizeAllCursor); break;
            case RemoveSegment: view3d.setCursor(Ko::GUI::makeCursorX()); break;
            case SplitAtPos: view3d.setCursor(Qt::SplitVCursor); break;
            case SplitSegment: view3d.setCursor(Qt::SplitHCursor); break;
            case SegmentMenu: view3d.setCursor(Qt::UpArrowCursor); break;
            case RotateStartNormal:
            case RotateNormal: view3d.setCursor(Qt::SizeHorCursor); break;
            case None:
                if (mode != None)
                    view3d.setCursor(Qt::CrossCursor);
                else
                    view3d.unsetCursor();
                break;
        }
        return false;
    }
    if (mode != None && track) {
        const bool shift = e.modifiers() & Qt::ShiftModifier;
        const Matrix4x4T<double> gridInv = view3d.getGridOrig().invert(1e-12);
        Vector3T<double> w, l;
        switch (mode) {
            case MoveStart:
                // With Shift held the tangent pick replaces the grid point. If it misses,
                // candidate becomes false and the handle stays where it was for this event.
                if (shift) candidate = pickTangents(ctx, world, local);
                if (candidate) {
                    view3d.setGridPivot(gridInv.transformAffPos(world));
                    // Starts from the matrix saved at the press and replaces only the translation,
                    // so the track keeps its orientation.
                    Matrix4x4T<double> m = backup.trackMat;
                    m.setTranslation(world);
                    track->mat.set(std::vector<double>(m.m, m.m + 16));
                    updateNormal(0);
                    updateNormal(1);
                    updateTrackGeo();
                }
                break;
            case MovePos:
            case MoveArcCenter:
            case MoveCtrlPos:
            case MoveCtrlPos0:
            case MoveCtrlPos1: {
                if (shift) candidate = pickTangents(ctx, world, local);
                if (!candidate) break;
                const RefT<TrackSegment> seg = track->segments.get(index);
                if (!seg) break;
                // The end position suits MovePos; the other modes swap in the field of their
                // handle, which depends on the segment's type.
                Ko::Kest::MFieldReals* field = &seg->pos;
                if (mode == MoveArcCenter) {
                    if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) field = &arc->center;
                } else if (mode == MoveCtrlPos) {
                    if (auto* b2 = dynamic_cast<TrackBezier2*>(seg.get())) field = &b2->ctrlPos;
                } else if (mode == MoveCtrlPos0 || mode == MoveCtrlPos1) {
                    if (auto* b3 = dynamic_cast<TrackBezier3*>(seg.get()))
                        field = mode == MoveCtrlPos0 ? &b3->ctrlPos0 : &b3->ctrlPos1;
                }
                writeVec3(*field, local);
                updateNormals(index + 1);
                view3d.setGridPivot(gridInv.transformAffPos(world));
                break;
            }
            // This mode and the three after it change nothing during the drag. The cursor shows
            // whether a release at this place would still hit, using the same pick as the release.
            case RemoveSegment:
                if (pickTrackPos(ctx, w, l))
                    view3d.setCursor(Ko::GUI::makeCursorX());
                else
                    view3d.unsetCursor();
                break;
            case SplitAtPos:
                if (pickTrackPos(ctx, w, l))
                    view3d.setCursor(Qt::SplitVCursor);
                else
                    view3d.unsetCursor();
                break;
            case SplitSegment:
                if (pickTrackSeg(ctx, w, l).first)
                    view3d.setCursor(Qt::SplitHCursor);
                else
                    view3d.unsetCursor();
                break;
            case SegmentMenu:
                if (pickTrackSeg(ctx, w, l).first)
                    view3d.setCursor(Qt::UpArrowCursor);
                else
                    view3d.unsetCursor();
                break;
            case RotateStartNormal:
            case RotateNormal: dragUpVecGrid(e, ctx); break;
            default: break;
        }
    }
    // A range test, so the modes from MovePos to MoveCtrlPos1 have to stay next to each other in
    // the enum.
    showTans = mode >= MovePos && mode <= MoveCtrlPos1 && getKeyboardModifiers(view3d).testFlag(Qt::ShiftModifier);
    sigUpdate.emit(SigVoidData());
    return true;
}

// Removing, splitting and the menu happen here and only if the pointer still hits the track, so
// moving off it before letting go cancels them. Dragged positions were already written during the
// move and need no further step.
bool EditTrack::onMouseButtonRelease(View3d& view3d, QMouseEvent& e, MouseContext& ctx) {
    if (e.button() != Qt::LeftButton) return false;
    if (track) {
        Vector3T<double> w, l;
        switch (mode) {
            case RemoveSegment:
                if (pickTrackPos(ctx, w, l)) {
                    track->segments.remove(index, 1);
                    // Pending events are handled at this point, while mode still holds the action;
                    // it is reset only below.
                    QCoreApplication::processEvents();
                }
                break;
            case SplitAtPos:
                if (pickTrackPos(ctx, w, l)) {
                    splitTrack(*track, index, joinMode.get());
                    QCoreApplication::processEvents();
                }
                break;
            case SplitSegment: {
                const auto hit = pickTrackSeg(ctx, w, l);
                // The second part of the hit tells where on the segment to split.
                if (hit.first) splitTrackSegment(*track, index, hit.second);
                break;
            }
            case SegmentMenu:
                // exec() returns only when the menu is closed, so the commands run before the mode
                // is reset.
                if (pickTrackSeg(ctx, w, l).first) menu->exec(QCursor::pos());
                break;
            case RotateStartNormal:
            case RotateNormal: releaseUpVecGrid(view3d); break;
            default: break;
        }
    }
    mode = None;
    showTans = false;
    sigUpdate.emit(SigVoidData());
    return true;
}

bool EditTrack::onKeyPress(View3d& view3d, QKeyEvent& e) {
    switch (e.key()) {
        case Qt::Key_F: snapToFrames.set(!snapToFrames.get()); return true;
        // Works in two stages: the first Escape ends a running action, and with none running it
        // removes the tool.
        case Qt::Key_Escape:
            if (mode == None) {
                removeSelf();
                return true;
            }
            // Also relies on the enum order, here from MoveStart on. Modes that act on release
            // have changed nothing yet, so resetting the mode is enough for them.
            if (mode >= MoveStart && mode <= MoveCtrlPos1) {
                recoverTrackGeo();
            } else if (mode == RotateStartNormal || mode == RotateNormal) {
                releaseUpVecGrid(view3d);
                recoverTrackGeo();
            }
            mode = None;
            sigUpdate.emit(SigVoidData());
            return true;
        default: return false;
    }
}

} // namespace Ko::Tesu::Kest::GUI
