// The track editing tool's picking: the handle under the pointer, points on
// the curve, the grid or a model frame, tangent snapping and the polar grid
// that turns up vectors.
#include <koTesuKestGUI/EditTrack.h>

#include "TrackLineGeo.h"
#include "Vec3Field.h"

#include <koMath3d/Angle.h>
#include <koMath3d/Frustum.h>
#include <koTesuKest/kinematics/CoordSys.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QMouseEvent>

#include <cmath>

namespace Ko::Tesu::Kest::GUI {

// Tests small targets before the curve: for each segment from last to first the up-vector handle,
// the shape points and the end, then the start's handle and the start, and finally the line. The
// first hit decides the mode and sets index. The points may have been written on a miss as well,
// so callers must look at the mode first.
EditTrack::Mode EditTrack::pick(QMouseEvent& e, MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local) {
    if (!track) return None;
    const Matrix4x4T<double> m = getMat(track->mat);
    const std::uint64_t n = track->segments.getNum();
    const auto& handles = upVecGrid.handles;
    // The handles date from the last draw and are empty if the geometry was rebuilt since.
    const bool normals = viewNormals.get() && !handles.empty();
    std::size_t h = handles.size();
    const auto under = [&ctx](const Vector3T<double>& p) { return ctx.frust.isInside(p); };
    for (std::uint64_t b = n; b-- > 0;) {
        const RefT<TrackSegment> seg = track->segments.get(b);
        // Handle 0 belongs to the start and is kept out by h > 1. With 2 segments and 3 handles,
        // segment 1 reads handle 2 and segment 0 reads handle 1.
        const bool haveHandle = normals && h > 1;
        if (haveHandle) --h;
        if (!seg) continue;
        const Vector3T<double> pos = getVec3(seg->pos);
        if (haveHandle && under(handles[h])) {
            index = b;
            // The arrow's tip was hit, but the point handed back is the segment's end, where the
            // arrow is rooted.
            world = m.transformAffPos(pos);
            local = pos;
            return RotateNormal;
        }
        const auto point = [&](const Ko::Kest::MFieldReals& f) {
            local = getVec3(f);
            world = m.transformAffPos(local);
            return under(world);
        };
        // Shape points come before the end, so one that lies on the end can still be grabbed.
        if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) {
            if (point(arc->center)) return index = b, MoveArcCenter;
        } else if (auto* b2 = dynamic_cast<TrackBezier2*>(seg.get())) {
            if (point(b2->ctrlPos)) return index = b, MoveCtrlPos;
        } else if (auto* b3 = dynamic_cast<TrackBezier3*>(seg.get())) {
            if (point(b3->ctrlPos0)) return index = b, MoveCtrlPos0;
            if (point(b3->ctrlPos1)) return index = b, MoveCtrlPos1;
        }
        if (point(seg->pos)) {
            index = b;
            // Ctrl is tested first and wins when Shift is held too.
            if (e.modifiers() & Qt::ControlModifier) return RemoveSegment;
            // Splitting at a point needs a segment after it; on the last end Shift falls through
            // to a plain move.
            if ((e.modifiers() & Qt::ShiftModifier) && b + 1 < n) return SplitAtPos;
            return MovePos;
        }
    }
    const Vector3T<double> start = m.getTranslation();
    if (viewNormals.get() && !handles.empty() && under(handles.front())) {
        index = 0;
        world = start;
        local = Vector3T<double>();
        return RotateStartNormal;
    }
    if (under(start)) {
        index = 0;
        world = start;
        local = Vector3T<double>();
        return MoveStart;
    }
    // Brings the vertices up to date for pickEdges. It may empty the handles, so it has to come
    // after the tests that read them.
    updateGeo();
    const auto hit = pickEdges(ctx, 0, n);
    if (hit.first >= n) return None;
    local = hit.second;
    world = m.transformAffPos(local);
    // The hit lies on the drawn polyline, so the segment is looked up again by its length along
    // the real curve. If that finds nothing, index keeps its value.
    const auto seg = track->findSegByLen(track->findValue(world));
    if (seg.first != Track::NotFound) index = seg.first;
    return (e.modifiers() & Qt::ControlModifier) ? SegmentMenu : SplitSegment;
}

// Tests the segments from first up to but not including last. It does not refresh the vertices;
// its callers run updateGeo before it.
std::pair<std::size_t, Vector3T<double>> EditTrack::pickEdges(MouseContext& ctx, std::size_t first, std::size_t last) {
    const std::size_t n = track ? track->segments.getNum() : 0;
    // The segment count doubles as the sign of a miss, since no segment has that index.
    if (!track || first >= n || last > n) return {n, Vector3T<double>()};
    return pickTrackLine(ctx.frust, getMat(track->mat), trackLine.getVertices(), segRanges, first, last, n);
}

bool EditTrack::pickTrackPos(MouseContext& ctx, std::size_t i, Vector3T<double>& world, Vector3T<double>& local) {
    if (!track || i >= track->segments.getNum()) return false;
    const RefT<TrackSegment> seg = track->segments.get(i);
    if (!seg) return false;
    // Both points are written before the test, so they name the segment's end even when the
    // pointer is elsewhere.
    local = getVec3(seg->pos);
    world = getMat(track->mat).transformAffPos(local);
    return ctx.frust.isInside(world);
}

bool EditTrack::pickTrackPos(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local) {
    return pickTrackPos(ctx, index, world, local);
}

std::pair<bool, double> EditTrack::pickTrackSeg(MouseContext& ctx, std::size_t i, Vector3T<double>& world,
                                                Vector3T<double>& local) {
    const std::pair<bool, double> miss(false, -1.0);
    if (!track || i >= track->segments.getNum()) return miss;
    updateGeo();
    const auto hit = pickEdges(ctx, i, i + 1);
    if (hit.first != i) return miss;
    local = hit.second;
    world = getMat(track->mat).transformAffPos(local);
    const auto seg = track->findSegByLen(track->findValue(world));
    // Near a shared end the search by length can land in the neighbouring segment; that counts as
    // a miss.
    if (seg.first != i) return miss;
    return {true, seg.second};
}

std::pair<bool, double> EditTrack::pickTrackSeg(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local) {
    return pickTrackSeg(ctx, index, world, local);
}

bool EditTrack::pickGrid(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& gridLocal) {
    if (!view) return false;
    // Holding Shift suspends the snapping to frames for as long as the key is down.
    if (snapToFrames.get() && !getKeyboardModifiers(*view).testFlag(Qt::ShiftModifier)) {
        Matrix4x4T<double> mat, gridMat;
        if (isectFrames(ctx, mat, gridMat)) {
            // Has a lasting effect: the grid itself moves to the frame found, which is why the
            // local grid position is then zero.
            setGridOrig(mat);
            world = mat.getTranslation();
            gridLocal = Vector3T<double>();
            return true;
        }
    }
    return view->isectGrid(ctx.seg, world, gridLocal);
}

// Looks for a frame or coordinate system under the pointer. A null result means that neither was
// hit and both matrices are as the caller left them.
RefT<Kest::Class> EditTrack::isectFrames(MouseContext& ctx, Matrix4x4T<double>& mat, Matrix4x4T<double>& gridMat) {
    if (!snapToFrames.get() || !view) return {};
    const View3d::PickResult picked = view->pickGL(ctx, View3d::DrawModes(312), View3d::PickFilter());
    Kest::DataClass* model = picked.second.get();
    if (auto* frame = dynamic_cast<Ko::Tesu::Kest::Frame*>(model)) {
        mat = frame->getMat();
    } else if (auto* cs = dynamic_cast<Ko::Tesu::Kest::CoordSys*>(model)) {
        mat = getMat(cs->mat);
    } else {
        return {};
    }
    // The frame as seen from the present grid. It has to be worked out before a caller moves the
    // grid's origin.
    gridMat = view->getGridOrig().invert(1e-12) * mat;
    return RefT<Kest::Class>(static_cast<Kest::Class*>(model));
}

// Chooses, among the four tangent lines, the place nearest to the view ray. With a track and a
// view it always succeeds; if every line drops out, it falls back to pos1.
bool EditTrack::pickTangents(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local) {
    if (!track || !view) return false;
    const Matrix4x4T<double> m = getMat(track->mat);
    const Matrix4x4T<double> inv = m.invert(1e-12);
    // The ray is brought into the track's frame, where the points and tangents are given. rd spans
    // its whole length, so u runs from 0 to 1 along it.
    const Vector3T<double> r0 = inv.transformAffPos(ctx.seg.p0);
    const Vector3T<double> rd = inv.transformAffPos(ctx.seg.p1) - r0;
    // Ctrl inverts the setting: it turns snapping off where it is on, and on where it is off.
    const bool snap = view->snapGrid.get() != getKeyboardModifiers(*view).testFlag(Qt::ControlModifier);
    const double d = view->dGrid.get();
    const std::pair<Vector3T<double>, Vector3T<double>> lines[4] = {
        {pos0, tanPrev}, {pos0, tan0}, {pos1, tan1}, {pos1, tanNext}};
    bool found = false;
    double best = 0.0;
    for (const auto& [p, dir] : lines) {
        double s = 0.0, u = 0.0;
        try {
            getClosestLineParams(p, dir, r0, rd, 1e-10, s, u);
        } catch (const ErrorBadParallelism&) {
            // A line along the view ray gives no place; it drops out.
            continue;
        }
        // Keeps the ray's point between its two ends, so a place beyond them is scored by its
        // distance to the nearer end.
        u = std::clamp(u, 0.0, 1.0);
        const double len = dir.getLength();
        // s counts in lengths of dir, so it is turned into a distance, rounded and turned back.
        // With a length of 2, s = 1.3 and a step of 0.5, the distance 2.6 becomes 2.5 and s
        // becomes 1.25. The length test also prevents a division by zero.
        if (snap && len >= 1e-5 && d > 0) s = std::round(s * len / d) * d / len;
        const Vector3T<double> c = p + dir * s;
        // Scored after snapping, so the snapped place is what competes. On a tie the earlier line
        // stays.
        const double score = (c - (r0 + rd * u)).getSqrLength();
        if (!found || score < best) {
            found = true;
            best = score;
            local = c;
        }
    }
    if (!found) local = pos1;
    world = m.transformAffPos(local);
    return true;
}

// Sets up the polar grid with two frames: origA as given, and origB, which has the same x axis but
// a zero direction lined up with the view's grid.
void EditTrack::makeUpVecGrid(View3d& view3d, const Matrix4x4T<double>& g) {
    view3d.setGridType(GL::Grid::TypeNone);
    upVecGrid.origA = g;
    const Vector3T<double> x = g.getColumn(0);
    const Vector3T<double> y = g.getColumn(1);
    const Matrix4x4T<double>& o = view3d.getGridOrig();
    // The dot products tell which axis of the view's grid runs closest to y, whatever its sign.
    // Values of 0.2, -0.9 and 0.4 choose axis 1, which is then flipped to point the same way as y.
    const double dX = o.getColumn(0) * y, dY = o.getColumn(1) * y, dZ = o.getColumn(2) * y;
    unsigned axis;
    if (std::abs(dX) > std::abs(dY))
        axis = std::abs(dX) > std::abs(dZ) ? 0 : 2;
    else
        axis = std::abs(dY) > std::abs(dZ) ? 1 : 2;
    Vector3T<double> ya = o.getColumn(axis);
    if (ya * y < 0) ya = -ya;
    Vector3T<double> xu = x;
    xu.tryNormalize(1e-10);
    // Removes the part along x so that the new y axis is square to it: with x = (1, 0, 0), (0.6,
    // 0.8, 0) becomes (0, 0.8, 0), and (0, 1, 0) once normalized.
    Vector3T<double> yb = ya - xu * (ya * xu);
    yb.normalize(1e-10);
    Matrix4x4T<double> b = g;
    // The matrix may carry a weight other than 1 in its last element; a weight of 0 is treated as
    // 1 to avoid dividing by it.
    const double w = g(3, 3) != 0 ? g(3, 3) : 1.0;
    b.setTranslation(g.getTranslation() / w);
    b.setColumn(1, yb);
    b.setColumn(2, x % yb);
    upVecGrid.origB = b;
    RefT<GL::Grid> grid(new GL::Grid(getKestGLMap(view3d)));
    // Paired with the decGLRef in releaseUpVecGrid.
    grid->incGLRef();
    grid->setType(GL::Grid::TypePolar);
    grid->setOrig(g);
    // The polar plane stands square to the frame's x axis, so the angles read from it are turns
    // about x.
    grid->setNormal(AxisId(0));
    grid->setPivot(Vector3T<double>());
    grid->setBox(BBoxT<double>(Vector3T<double>(-1, -1, -1), Vector3T<double>(1, 1, 1)).getTransformed(g));
    upVecGrid.grid = grid;
    std::vector<RefT<GL::DataClass>> drawers{RefT<GL::DataClass>(grid.get())};
    // The key is the means by which releaseUpVecGrid takes the grid out of the scene again.
    upVecGrid.key = view3d.addGLAuxScene(std::move(drawers));
}

std::pair<bool, DegreeT<double>> EditTrack::pickUpVecGrid(View3d& view3d, const Segment3T<double>& seg) {
    if (!upVecGrid.grid) return {false, DegreeT<double>(0.0)};
    const bool snap = view3d.snapGrid.get() != getKeyboardModifiers(view3d).testFlag(Qt::ControlModifier);
    return upVecGrid.grid->isectPolar(seg, snap, view3d.dPolarGrid.get());
}

void EditTrack::releaseUpVecGrid(View3d& view3d) {
    // Without a grid there is nothing to undo, so a repeated call does no harm.
    if (!upVecGrid.grid) return;
    view3d.removeGLAuxScene(upVecGrid.key);
    upVecGrid.key = View3d::UniqueGLAuxSceneKey();
    upVecGrid.grid->decGLRef();
    upVecGrid.grid = RefT<GL::Grid>();
    view3d.setGridType(GL::Grid::TypeCart);
}

void EditTrack::placeUpVecGrid(const Matrix4x4T<double>& orig, std::size_t k) {
    if (!upVecGrid.grid) return;
    upVecGrid.grid->setOrig(orig);
    if (k >= upVecGrid.handles.size()) return;
    // Half the box's width is 1.5 times the distance to the handle: a handle 2 away gives 3, so it
    // lies well inside the grid.
    const double r = 1.5 * (orig.getTranslation() - upVecGrid.handles[k]).getLength();
    upVecGrid.grid->setBox(BBoxT<double>(Vector3T<double>(-r, -r, -r), Vector3T<double>(r, r, r)).getTransformed(orig));
}

// Starts a turn of an up vector. The view must be set, and mode and index must already name the
// point that was pressed.
void EditTrack::pressUpVecGrid(QMouseEvent& e, MouseContext& ctx, const Matrix4x4T<double>& g) {
    View3d& view3d = *view;
    makeUpVecGrid(view3d, g);
    const auto hitA = pickUpVecGrid(view3d, ctx.seg);
    // A press that misses the polar plane gives no starting angle, so the grid is taken down and
    // no turn begins.
    if (!hitA.first) {
        releaseUpVecGrid(view3d);
        mode = None;
        return;
    }
    // Point numbering as in the handles and the backup: 0 for the start, index + 1 for a segment's
    // end.
    const std::size_t k = mode == RotateStartNormal ? 0 : index + 1;
    placeUpVecGrid(upVecGrid.origA, k);
    upVecGrid.angleA = hitA.second;
    // The starting angle is measured in both frames at the press, so that pressing or letting go
    // of Shift during the drag changes the frame without a jump. The grid is then left in the
    // frame that Shift asks for.
    placeUpVecGrid(upVecGrid.origB, k);
    upVecGrid.angleB = pickUpVecGrid(view3d, ctx.seg).second;
    if (!(e.modifiers() & Qt::ShiftModifier)) placeUpVecGrid(upVecGrid.origA, k);
}

void EditTrack::dragUpVecGrid(QMouseEvent& e, MouseContext& ctx) {
    if (!view || !upVecGrid.grid) return;
    const bool shift = e.modifiers() & Qt::ShiftModifier;
    const std::size_t k = mode == RotateStartNormal ? 0 : index + 1;
    // Set anew on each move, since Shift may have changed since the last one.
    placeUpVecGrid(shift ? upVecGrid.origB : upVecGrid.origA, k);
    const auto hit = pickUpVecGrid(*view, ctx.seg);
    if (!hit.first || k >= backup.tangents.size() || k >= backup.normals.size()) return;
    // The turn counts from the press, not from the last move: pressed at 30° and now at 75° gives
    // 45°.
    const double delta = hit.second.value - (shift ? upVecGrid.angleB : upVecGrid.angleA).value;
    const Vector3T<double>& axis = backup.tangents[k];
    // A null tangent has no turn about it; the up vector stays.
    if (axis.getLength() < 1e-10) return;
    // Applied to the saved up vector about the saved tangent, so successive moves replace one
    // another instead of adding up.
    const Vector3T<double> up =
        Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(delta)).transformAffDir(backup.normals[k]);
    if (k == 0) {
        writeVec3(track->normal, up);
    } else if (const RefT<TrackSegment> seg = track->segments.get(index)) {
        writeVec3(seg->normal, up);
    }
}

} // namespace Ko::Tesu::Kest::GUI
