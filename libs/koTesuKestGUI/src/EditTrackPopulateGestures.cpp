// The track populating tool's gestures: the grip under the pointer, the
// placement, pivot and rotation drags, the offset handles and the keys.
#include <koTesuKestGUI/EditTrackPopulate.h>

#include "TrackLineGeo.h"

#include <koGUI/AppHelpers.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>
#include <limits>

namespace Ko::Tesu::Kest::GUI {

bool EditTrackPopulate::shiftHeld() const { return view && getKeyboardModifiers(*view).testFlag(Qt::ShiftModifier); }

bool EditTrackPopulate::snapping() const {
    // Ctrl inverts the snap setting: with snapGrid on it switches snapping off for as long as it
    // is held, with snapGrid off it switches it on.
    return view && view->snapGrid.get() != getKeyboardModifiers(*view).testFlag(Qt::ControlModifier);
}

EditTrackPopulate::Mode EditTrackPopulate::pick(QMouseEvent&, MouseContext& ctx, Vector3T<double>& pos) {
    // The order of the tests below is the priority where grips overlap: rotation handle, pivot,
    // placement, end offset, begin offset. With both offsets at one spot the end is the one that
    // moves. pos is meaningful only for the grip returned, and PivotGrip does not set it.
    if (!trackPopulate || !getTrack() || !view) return None;
    if (rotate.get()) {
        if (view->pickGrip(ctx, rotHandlePos)) {
            pos = rotHandlePos;
            return Rotate;
        }
        const double w = pivotMat(3, 3) != 0 ? pivotMat(3, 3) : 1.0;
        if (view->pickGrip(ctx, pivotMat.getTranslation() / w)) return PivotGrip;
    }
    if (place.get()) {
        const Vector3T<double> p = getPreviewMat().getTranslation();
        if (view->pickGrip(ctx, p)) {
            pos = p;
            return PlaceGrip;
        }
    }
    double at = 0;
    if (offsetPoint(trackPopulate->offsetEnd.get(), at, pos) && view->pickGrip(ctx, pos)) return EndGrip;
    if (offsetPoint(trackPopulate->offsetBegin.get(), at, pos) && view->pickGrip(ctx, pos)) return BeginGrip;
    return None;
}

void EditTrackPopulate::setGridOrig(const Matrix4x4T<double>& m) {
    if (!view) return;
    view->setGridOrig(m);
    // The grid pivot is given in grid coordinates, so the old one would mean another place under
    // the new origin. pickPlace sets it again after a hit on the grid.
    view->setGridPivot(Vector3T<double>());
}

void EditTrackPopulate::setGridBox(const BBoxT<double>& box) {
    if (!view) return;
    // The box comes in world coordinates and is stored relative to the current grid origin, so
    // setGridOrig has to run first. An invalid box clears the grid's box.
    view->setGridBox(box.valid ? box.getTransformed(view->getGridOrig().invertTR()) : BBoxT<double>());
}

void EditTrackPopulate::setGridBox(const Matrix4x4T<double>& m, const BBoxT<double>& box) {
    // Takes a box in the coordinates of m, such as the prototype's own box with its placement, and
    // brings it to world coordinates for the overload above.
    setGridBox(box.valid ? box.getTransformed(m) : box);
}

void EditTrackPopulate::setTrackGridOrig(double x) {
    // Snapping along the track counts its steps from this track position.
    trackGridOrig = x;
    sigUpdate.emit(SigVoidData());
}

void EditTrackPopulate::updateGrid(MouseContext& ctx) {
    if (!view || !(alignGrid.get() || shiftHeld())) return;
    // The model pick gets its own copy, because the caller goes on using ctx for the grid
    // intersection.
    MouseContext whole = ctx;
    const View3d::PickResult hit = view->pickGL(whole, View3d::DrawModes(0x138), View3d::PickFilter());
    Kest::DataClass* model = hit.second.get();
    // Only a frame or a coordinate system can lend its axes to the grid. Over anything else, or
    // nothing, both casts give null and the grid stays as it was.
    if (auto* frame = dynamic_cast<Ko::Tesu::Kest::Frame*>(model))
        setGridOrig(frame->getMat());
    else if (auto* cs = dynamic_cast<Ko::Tesu::Kest::CoordSys*>(model))
        setGridOrig(getMat(cs->mat));
}

bool EditTrackPopulate::isectGrid(MouseContext& ctx, Matrix4x4T<double>& world, Matrix4x4T<double>& local) {
    if (!view) return false;
    Vector3T<double> w, p;
    if (!view->isectGrid(ctx.seg, w, p)) return false;
    if (shiftHeld()) {
        // One axis only: the one the pointer went furthest along.
        unsigned keep = 0;
        // Because of >= a tie goes to the later axis: (3, -5, 0) becomes (0, -5, 0), and (4, 4, 0)
        // becomes (0, 4, 0).
        for (unsigned i = 1; i < 3; ++i)
            if (std::abs(p[i]) >= std::abs(p[keep])) keep = i;
        for (unsigned i = 0; i < 3; ++i)
            if (i != keep) p[i] = 0;
    }
    // local is a pure shift in grid coordinates, and world adds the grid's own frame, so world
    // carries the grid's orientation. dragFrame relies on that when orient is on.
    local = Matrix4x4T<double>::makeTranslation(p);
    world = view->getGridOrig() * local;
    return true;
}

bool EditTrackPopulate::pickPlace(MouseContext& ctx, Matrix4x4T<double>& world, Matrix4x4T<double>& local) {
    if (!view) return false;
    // Returning to the grip where the drag began gives back the exact press frame and puts the
    // grid there again. Shift skips this, so the point stays bound to one grid axis.
    if (!shiftHeld() && view->pickGrip(ctx, pressMat.getTranslation())) {
        world = pressMat;
        local = Matrix4x4T<double>();
        setGridOrig(pressMat);
        return true;
    }
    if (view->getGridType() != GL::Grid::TypeCart || !isectGrid(ctx, world, local)) return false;
    view->setGridPivot(local.getTranslation());
    return true;
}

void EditTrackPopulate::updateTrackGrid(MouseContext& ctx) {
    Kest::Track* t = getTrack();
    if (!alignGrid.get() || !t || !view) return;
    // Hovering over a notable point moves the origin of the snapping steps there: first the place
    // of the press, then the track's end, then its start. If none is hit the last origin stays.
    // The end is tested only when the track has segments.
    if (view->pickGrip(ctx, pressMat.getTranslation())) return setTrackGridOrig(pressTrackPos);
    const double length = t->getLength();
    if (t->segments.getNum() > 0 && view->pickGrip(ctx, getMat(t->mat).transformAffPos(t->getPos(length))))
        return setTrackGridOrig(length);
    if (view->pickGrip(ctx, getMat(t->mat).getTranslation())) setTrackGridOrig(0);
}

std::pair<std::size_t, Vector3T<double>> EditTrackPopulate::isectEdges(MouseContext& ctx, std::size_t first,
                                                                       std::size_t last) {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    Kest::Track* t = getTrack();
    // The largest size_t means no hit. It is above any segment count, so callers need only test
    // for an index >= the count. An empty track ends here too, since first is then already out of
    // range.
    if (!t || first >= t->segments.getNum() || last > t->segments.getNum()) return {none, Vector3T<double>()};
    return pickTrackLine(ctx.frust, getMat(t->mat), trackLine.getVertices(), segRanges, first, last, none);
}

std::pair<bool, double> EditTrackPopulate::pickTrackPos(MouseContext& ctx, Matrix4x4T<double>& world,
                                                        Matrix4x4T<double>& local) {
    Kest::Track* t = getTrack();
    if (!view || !t) return {false, 0.0};
    // This must come before the rounding below, because it may move trackGridOrig.
    updateTrackGrid(ctx);
    const std::size_t n = t->segments.getNum();
    const auto hit = isectEdges(ctx, 0, n);
    if (hit.first >= n) return {false, 0.0};
    const Matrix4x4T<double> m = getMat(t->mat);
    double v = t->findValue(m.transformAffPos(hit.second));
    if (snapping()) {
        const double d = view->dGrid.get();
        // With an origin of 2.5, a step of 1 and v = 4.2, the 1.7 steps round to 2 and v becomes
        // 4.5. A step of zero or less skips the rounding, which would divide by it.
        if (d > 0) v = std::round((v - trackGridOrig) / d) * d + trackGridOrig;
        const double length = t->getLength();
        // Rounding can step past the end: on a track of length 4, the 4.5 above comes back to 4.
        // std::clamp needs its lower bound first, so a negative length swaps the bounds.
        v = length > 0 ? std::clamp(v, 0.0, length) : std::clamp(v, length, 0.0);
    }
    const Vector3T<double> q = t->getPos(v);
    local = Matrix4x4T<double>::makeTranslation(q);
    world = Matrix4x4T<double>::makeTranslation(m.transformAffPos(q));
    return {true, v};
}

bool EditTrackPopulate::onMouseButtonPress(View3d& view3d, QMouseEvent& e, MouseContext& ctx) {
    if (e.button() != Qt::LeftButton) return false;
    if (!trackPopulate || !getTrack()) return true;
    if (!view) setView3d(PtrT<View3d>(&view3d));
    // beginDrag tests this ray and position later, so the drag is judged by where the button went
    // down and not by where the pointer has got to.
    pressSegment = ctx.seg;
    pressPos = e.pos();
    Vector3T<double> pos;
    // The grip modes only arm a gesture; beginDrag turns them into Place, MovePivot, MoveBegin or
    // MoveEnd once the pointer has moved far enough. Rotate has no such step and is live from the
    // press.
    mode = pick(e, ctx, pos);
    const BBoxT<double> box = getBodyProtoBBox();
    switch (mode) {
        case PlaceGrip:
        case PivotGrip:
            dragMat = pressMat = mode == PlaceGrip ? getPreviewMat() : pivotMat;
            view3d.setGridType(GL::Grid::TypeCart);
            setGridOrig(pressMat);
            setGridBox(pressMat, box);
            break;
        case Rotate: {
            dragMat = pressMat = getPreviewMat();
            view3d.setGridType(GL::Grid::TypeNone);
            setGridOrig(pivotMat);
            setGridBox(pressMat, box);
            const auto hit = view3d.isectPolarGrid(pressSegment);
            // Without a start angle there is nothing to measure the turn against, so the gesture
            // is dropped and the polar grid is not shown.
            if (!hit.first) {
                mode = None;
                break;
            }
            view3d.setGridType(GL::Grid::TypePolar);
            // Only the difference of the two angles is used, so equal values mean that the body
            // does not jump on the press.
            rotAngle0 = rotAngle = hit.second.value;
            break;
        }
        case BeginGrip:
        case EndGrip: {
            dragMat = pressMat = Matrix4x4T<double>::makeTranslation(pos);
            const double offset = mode == EndGrip ? trackPopulate->offsetEnd.get() : trackPopulate->offsetBegin.get();
            // The resolved position serves twice: Escape writes it back, and snapping counts its
            // steps from it until updateTrackGrid picks another origin.
            pressTrackPos = trackGridOrig = resolveOffset(offset, getTrack()->getLength());
            break;
        }
        default: break;
    }
    return true;
}

bool EditTrackPopulate::beginDrag(QMouseEvent& e, Mode next) {
    // With a start distance of 10, a move by (6, 3) adds up to 9 and does not start a drag, while
    // (6, 4) does. On false the mode is still the grip's, so the next move tries again.
    if ((pressPos - e.pos()).manhattanLength() < QApplication::startDragDistance()) return false;
    // Offset drags follow the track line and not the grid, so they need no grid plane in view.
    if (next == MoveBegin || next == MoveEnd) {
        mode = next;
        return true;
    }
    Vector3T<double> w, g;
    if (!view->isectGrid(pressSegment, w, g) || !crossesGridPlane(pressSegment)) {
        // Looking along the grid plane: no place to drag to.
        view->setGridBox(BBoxT<double>());
        return false;
    }
    mode = next;
    return true;
}

bool EditTrackPopulate::crossesGridPlane(const Segment3T<double>& seg) const {
    // The grid's own intersection takes a ray running in the plane, within
    // its tolerance, as meeting it somewhere along the ray: a drag would
    // throw the placement next to the eye.
    const Matrix4x4T<double> inv = view->getGridOrig().invertTR();
    const Vector3T<double> a = inv.transformAffPos(seg.p0), b = inv.transformAffPos(seg.p1);
    const unsigned n = static_cast<unsigned>(view->getGridNormal());
    const double den = b[n] - a[n];
    // Parallel but for rounding: the ray runs in the plane.
    if (std::abs(den) <= 1e-9 * (b - a).getLength()) return false;
    // t is the fraction of the way from p0 to p1. From height 5 to -5 with the pivot at 0, den is
    // -10 and t is 0.5, a hit. Values up to 0 lie at or behind the start of the ray, and values
    // above 1 beyond its end.
    const double t = (view->getGridPivot()[n] - a[n]) / den;
    return t > 0 && t <= 1;
}

void EditTrackPopulate::dragFrame(MouseContext& ctx, bool movePreview) {
    // The grid may take over the frame under the pointer, so this comes before pickPlace, which
    // intersects that same grid. If pickPlace finds nothing, dragMat keeps its last value.
    updateGrid(ctx);
    Matrix4x4T<double> world, local;
    if (!pickPlace(ctx, world, local)) return;
    dragMat = world;
    // With orient off only the position follows the pointer; the rotation part is copied back from
    // the press.
    if (!orient.get())
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) dragMat(r, c) = pressMat(r, c);
    BBoxT<double> box = getBodyProtoBBox();
    // The preview has not moved yet at this point, so its box is the one from before this event.
    // Adding the start and target points stretches the grid over the whole way of the drag.
    if (box.valid) box = box.getTransformed(getPreviewMat());
    box.add(pressMat.getTranslation());
    box.add(dragMat.getTranslation());
    setGridBox(box);
    if (movePreview) setPreviewMat(dragMat);
}

bool EditTrackPopulate::onMouseMove(View3d& view3d, QMouseEvent& e, MouseContext& ctx) {
    setView3d(PtrT<View3d>(&view3d));
    // With the left button up this only sets the cursor for the grip under the pointer. Returning
    // false leaves the event to the view.
    if (!(e.buttons() & Qt::LeftButton)) {
        Vector3T<double> pos;
        switch (pick(e, ctx, pos)) {
            case PlaceGrip:
            case PivotGrip: view3d.setCursor(Qt::SizeAllCursor); break;
            case Rotate: view3d.setCursor(Ko::GUI::makeCursorRotate()); break;
            case BeginGrip:
            case EndGrip: view3d.setCursor(Qt::SizeHorCursor); break;
            default: view3d.unsetCursor(); break;
        }
        return false;
    }
    if (!trackPopulate || !getTrack()) return true;
    switch (mode) {
        case PlaceGrip:
            if (place.get() && beginDrag(e, Place)) dragFrame(ctx, true);
            break;
        case Place:
            if (place.get()) dragFrame(ctx, true);
            break;
        case PivotGrip:
            if (rotate.get() && beginDrag(e, MovePivot)) dragFrame(ctx, false);
            break;
        case MovePivot:
            if (rotate.get()) dragFrame(ctx, false);
            break;
        case Rotate: {
            if (!rotate.get()) break;
            const auto hit = view3d.isectPolarGrid(ctx.seg);
            if (!hit.first) break;
            rotAngle = hit.second.value;
            Vector3T<double> a;
            a[static_cast<unsigned>(view3d.getGridNormal())] = 1.0;
            // Read from the right: into the pivot's frame, turn about the grid normal, and back.
            // With an unrotated pivot at (1, 0, 0), a body at (2, 0, 0) turned 90 degrees about z
            // goes to (1, 1, 0). Each move starts from pressMat, so rounding does not add up over
            // a drag.
            dragMat = pivotMat * Matrix4x4T<double>::makeRotation(a, DegreeT<double>(rotAngle - rotAngle0)) *
                      pivotMat.invertTR() * pressMat;
            setPreviewMat(dragMat);
            break;
        }
        case BeginGrip:
        case EndGrip:
            // On success beginDrag has changed mode to MoveBegin or MoveEnd, which the test for
            // MoveEnd below depends on. The event that starts the drag also moves the offset.
            if (!beginDrag(e, mode == BeginGrip ? MoveBegin : MoveEnd)) break;
            [[fallthrough]];
        case MoveBegin:
        case MoveEnd: {
            Matrix4x4T<double> world, local;
            const auto hit = pickTrackPos(ctx, world, local);
            // Offsets are written during the drag, unlike the placement, which is written on
            // release. That is why Escape has to write the old value back.
            if (hit.first) writeOffset(mode == MoveEnd, hit.second);
            break;
        }
        default: break;
    }
    sigUpdate.emit(SigVoidData());
    return true;
}

void EditTrackPopulate::endGesture(View3d& view3d) {
    // Callers finish or undo the gesture by its mode before calling this, because the mode is lost
    // here.
    mode = None;
    view3d.unsetCursor();
    view3d.setGridType(GL::Grid::TypeNone);
    sigUpdate.emit(SigVoidData());
}

bool EditTrackPopulate::onMouseButtonRelease(View3d& view3d, QMouseEvent& e, MouseContext&) {
    if (e.button() != Qt::LeftButton) return false;
    if (!trackPopulate || !getTrack()) return true;
    const auto writeMat = [this] {
        // The stored matrix is relative to the track's origin frame, while dragMat is in world
        // coordinates.
        const Matrix4x4T<double> m = getTrackOrig().invertTR() * dragMat;
        trackPopulate->mat.set(std::vector<double>(m.m, m.m + 16));
    };
    switch (mode) {
        case Place:
            writeMat();
            // A new placement takes the pivot along. Moving the pivot writes nothing to the model,
            // and a rotation leaves the pivot where it is.
            pressMat = pivotMat = dragMat;
            break;
        case MovePivot: pressMat = pivotMat = dragMat; break;
        case Rotate:
            writeMat();
            pressMat = dragMat;
            // The turn is now part of the placement; equal angles put the handle back at its zero
            // direction.
            rotAngle0 = rotAngle = 0;
            break;
        default: break;
    }
    endGesture(view3d);
    return true;
}

bool EditTrackPopulate::onKeyPress(View3d& view3d, QKeyEvent& e) {
    switch (e.key()) {
        case Qt::Key_F: alignGrid.set(!alignGrid.get()); return true;
        case Qt::Key_O: orient.set(!orient.get()); return true;
        case Qt::Key_P: place.set(!place.get()); return true;
        case Qt::Key_R: rotate.set(!rotate.get()); return true;
        case Qt::Key_Escape: break;
        default: return false;
    }
    switch (mode) {
        // Escape with no gesture running closes the tool; during one it only cancels the gesture.
        case None: removeSelf(); return true;
        case PlaceGrip:
        case PivotGrip:
        case MovePivot: dragMat = pressMat; break;
        case Place:
            // The stored placement is still the one from before the drag, so it can be read back
            // to undo the preview.
            setPreviewMat(getBodyProtoMat());
            dragMat = pressMat;
            break;
        case Rotate:
            rotAngle0 = rotAngle = 0;
            setPreviewMat(getBodyProtoMat());
            dragMat = pressMat;
            break;
        case MoveBegin:
        case MoveEnd:
            if (!getTrack()) return true;
            writeOffset(mode == MoveEnd, pressTrackPos);
            dragMat = pressMat;
            break;
        default: break;
    }
    endGesture(view3d);
    return true;
}

void EditTrackPopulate::updateGridType() {
    if (!view) return;
    GL::Grid::Type type = view->getGridType();
    switch (mode) {
        case PlaceGrip:
        case Place: type = place.get() ? GL::Grid::TypeCart : GL::Grid::TypeNone; break;
        case PivotGrip:
        case MovePivot: type = rotate.get() ? GL::Grid::TypeCart : GL::Grid::TypeNone; break;
        case Rotate: type = rotate.get() ? GL::Grid::TypePolar : GL::Grid::TypeNone; break;
        case None: type = GL::Grid::TypeNone; break;
        // The offset modes keep the grid type the view already has.
        default: break;
    }
    view->setGridType(type);
}

// Toggling P or R during a drag takes effect at once: a switched-off part
// falls back to where its drag began.
void EditTrackPopulate::onPlaceSigSet() {
    // The mode is kept, so switching the part on again resumes the drag. A release while it is off
    // stores pressMat, the placement the drag began with. In PlaceGrip the preview has not moved
    // and needs no reset.
    if ((mode == PlaceGrip || mode == Place) && !place.get()) {
        dragMat = pressMat;
        if (mode == Place) setPreviewMat(getBodyProtoMat());
    }
    updateGridType();
    sigUpdate.emit(SigVoidData());
}

void EditTrackPopulate::onRotateSigSet() {
    if ((mode == PivotGrip || mode == MovePivot || mode == Rotate) && !rotate.get()) {
        dragMat = pressMat;
        // Only a rotation has moved the preview; the pivot drags change nothing but dragMat.
        if (mode == Rotate) setPreviewMat(getBodyProtoMat());
    }
    updateGridType();
    sigUpdate.emit(SigVoidData());
}

} // namespace Ko::Tesu::Kest::GUI
