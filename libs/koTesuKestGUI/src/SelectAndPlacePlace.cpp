// The select-and-place tool's placement: grab frame, placement under the
// cursor, the grid during placements, mode changes and the model writes.
#include "SelectAndPlaceMat.h"

#include <koTesuKestGUI/SelectAndPlace.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/View3d.h>

#include <cmath>
#include <set>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

bool SelectAndPlace::isShiftHeld() const {
    const RefT<View3d> v(view);
    return v && (v->getKeyboardModifiers() & Qt::ShiftModifier);
}

// Sets the frame from which a placement is measured. placeMat starts equal to baseMat, so placeMat
// times the inverse of baseMat is no movement yet.
void SelectAndPlace::initPlace(const Matrix4x4T<double>& grab) {
    const RefT<View3d> v(view);
    if (!v) return;
    // While matching, the candidates are frames of bodies and must keep their matrices. Otherwise
    // the front entry is the touch point, and its copy in touchPoint has to follow it.
    if (!match.get()) {
        if (!refCSes.empty()) refCSes.front().mat = grab;
        touchPoint.matL.set(16, grab.m);
    }
    // A negative index becomes a huge unsigned value and so falls back to grab as well.
    const auto index = static_cast<std::size_t>(iRefCSDrag.get());
    // Without candidates (nothing selected) the grabbed point itself is the
    // grab frame.
    placeMat = baseMat = index < refCSes.size() ? refCSes[index].mat : grab;
    v->setGridOrig(baseMat);
    v->setGridBox(box.getTransformed(baseMat.invertTR()));
    v->setGridPivot(Vector3T<double>());
}

// Tries the grip at the base position, then the match frames, then the Cartesian grid; Shift skips
// the first two. The second result is the matched frame, or null for the other ways. On failure
// placed and local are not written.
std::pair<bool, RefT<Kest::Class>> SelectAndPlace::pickPlace(MouseContext& ctx, Matrix4x4T<double>& placed,
                                                             Matrix4x4T<double>& local, bool useMatch) {
    const RefT<View3d> v(view);
    if (!v) return {false, {}};
    if (!isShiftHeld()) {
        // Pointing at the start position snaps back to it. The grid origin moves there too, which
        // is why local is the identity.
        if (v->pickGrip(ctx, baseMat.getTranslation())) {
            placed = baseMat;
            local = Matrix4x4T<double>();
            v->setGridOrig(placed);
            v->setGridPivot(Vector3T<double>());
            return {true, {}};
        }
        if (useMatch) {
            if (RefT<Kest::Class> frame = isectMatchFrames(ctx, placed, local); frame) {
                if (alignGrid.get()) {
                    v->setGridOrig(placed);
                    v->setGridPivot(Vector3T<double>());
                }
                return {true, frame};
            }
        }
    }
    if (v->getGridType() == GL::Grid::TypeCart && isectGrid(ctx, placed, local)) {
        const Vector3T<double> t = local.getTranslation();
        v->setGridPivot(t / local[15]);
        return {true, {}};
    }
    return {false, {}};
}

bool SelectAndPlace::isectGrid(MouseContext& ctx, Matrix4x4T<double>& placed, Matrix4x4T<double>& local) {
    const RefT<View3d> v(view);
    if (!v) return false;
    Vector3T<double> world, p;
    if (!v->isectGrid(ctx.seg, world, p)) return false;
    if (isShiftHeld()) {
        // Only the axis along which the point lies farthest out; ties go to
        // the later axis.
        const double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        // A point (3, -5, 2) becomes (0, -5, 0); the sign survives because only the comparison
        // uses absolute values.
        if (ax > ay && ax > az)
            p = Vector3T<double>(p.x, 0, 0);
        else if (ay > az)
            p = Vector3T<double>(0, p.y, 0);
        else
            p = Vector3T<double>(0, 0, p.z);
    }
    // The point is in grid coordinates, so placed takes its orientation from the grid and only its
    // position from the cursor.
    local = Matrix4x4T<double>::makeTranslation(p);
    placed = v->getGridOrig() * local;
    return true;
}

// Moves the grid onto the coordinate system or frame under the cursor, if alignment is on or Shift
// is held. Over anything else the grid stays where it was.
void SelectAndPlace::updateGrid(MouseContext& ctx) {
    const RefT<View3d> v(view);
    if (!v || !(alignGrid.get() || isShiftHeld())) return;
    const RefT<Kest::DataClass> picked = v->pickGL(ctx, View3d::DrawModes(0x138), {}).second;
    if (auto* cs = dynamic_cast<CoordSys*>(picked.get())) {
        v->setGridOrig(getCSMat(*cs));
        v->setGridPivot(Vector3T<double>());
    } else if (auto* frame = dynamic_cast<Kest::Frame*>(picked.get())) {
        v->setGridOrig(frame->getMat());
        v->setGridPivot(Vector3T<double>());
    }
}

// States 2 and 3 belong to placing, 4 and 5 to moving the rotation centre, 6 to rotating. A grid
// shows only while the matching mode is switched on.
void SelectAndPlace::updateGridType() {
    const RefT<View3d> v(view);
    if (!v) return;
    GL::Grid::Type type = GL::Grid::TypeNone;
    switch (state) {
        case 2:
        case 3: type = place.get() ? GL::Grid::TypeCart : GL::Grid::TypeNone; break;
        case 4:
        case 5: type = rotate.get() ? GL::Grid::TypeCart : GL::Grid::TypeNone; break;
        case 6: type = rotate.get() ? GL::Grid::TypePolar : GL::Grid::TypeNone; break;
        default: break;
    }
    v->setGridType(type);
}

void SelectAndPlace::setRotCenter(const Matrix4x4T<double>& m) {
    rotCenter = m;
    decoDirty = true;
    updateDeco();
}

void SelectAndPlace::onIRefCSDragSigSet() {
    const int index = iRefCSDrag.get();
    // Both limits are tested because makeRefCSes refills refCSes before it sets the new count.
    if (index < 0 || index >= nRefCSDrag.get() || static_cast<std::size_t>(index) >= refCSes.size()) return;
    const Matrix4x4T<double>& m = refCSes[static_cast<std::size_t>(index)].mat;
    if (state == 2 || state == 3) {
        // Placement takes over the new grab frame's rotation and keeps its own position, so
        // switching frames does not turn the objects.
        if (!orient.get() && !match.get()) {
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 3; ++c) placeMat(r, c) = m(r, c);
        }
        // d carries the grab frame to the placement: with m at x = 2 and placeMat at x = 10 it
        // shifts by 8.
        const Matrix4x4T<double> d = placeMat * m.invertTR();
        if (!dragPreview.isEmpty())
            dragPreview.moveTo(d);
        else if (const RefT<View3d> v(view); v)
            v->matHL2.set(d);
        baseMat = m;
        sigUpdate.emit(SigVoidData());
    } else if (state == 5 || state == 6) {
        baseMat = m;
        sigUpdate.emit(SigVoidData());
    }
}

void SelectAndPlace::onPlaceSigSet() {
    if (state == 2 || state == 3) {
        const RefT<View3d> v(view);
        // With placing switched off, the objects return to their start and the preview matrix to
        // the identity.
        if (!place.get()) {
            placeMat = baseMat;
            if (v) v->matHL2.set(Matrix4x4T<double>());
            dragPreview.restoreMats();
        }
        // The placement at the cursor under the new mode.
        if (v) v->makeMouseMoveEvent();
    }
    updateGridType();
    sigUpdate.emit(SigVoidData());
}

void SelectAndPlace::onMatchSigSet() {
    // The candidates depend on the match mode, so they are rebuilt before the placement is worked
    // out again.
    makeRefCSes();
    onPlaceSigSet();
}

void SelectAndPlace::onRotateSigSet() {
    if (state >= 4 && state <= 6) {
        const RefT<View3d> v(view);
        // Only state 6 shows its movement through matHL2; in states 4 and 5 placeMat alone holds
        // it.
        if (state == 6 && v) {
            if (!rotate.get()) v->matHL2.set(Matrix4x4T<double>());
            v->makeMouseMoveEvent();
        }
        if (!rotate.get()) placeMat = baseMat;
    }
    updateGridType();
    sigUpdate.emit(SigVoidData());
}

Matrix4x4T<double> SelectAndPlace::getRotation() const {
    const RefT<View3d> v(view);
    if (!v) return {};
    Vector3T<double> n;
    n[static_cast<unsigned>(v->getGridNormal())] = 1;
    // Read from the right: into the centre's frame, turn about the grid normal, back to the world.
    // A drag from angle 0.2 to 0.5 turns by 0.3, wherever the ring was gripped.
    return rotCenter * Matrix4x4T<double>::makeRotation(n, rotAngle - rotAngle0) * rotCenter.invertTR();
}

void SelectAndPlace::commitRotation() {
    const RefT<View3d> v(view);
    if (!v) return;
    std::vector<RefT<CoordSys>> cses;
    for (const auto& entry : v->getSelection()) {
        const RefT<Kest::DataClass> object(entry.first);
        if (auto* cs = dynamic_cast<CoordSys*>(object.get())) cses.emplace_back(cs);
    }
    // The rotation is written to the model first, then the preview is reset, so that the turn does
    // not stay in the preview as well.
    transformCSes(cses, getRotation());
    v->matHL2.set(Matrix4x4T<double>());
}

// d is a movement in world coordinates and therefore multiplies from the left. The set keeps a
// system listed twice from moving twice, which would make 60 degrees out of 30.
void SelectAndPlace::transformCSes(const std::vector<RefT<CoordSys>>& cses, const Matrix4x4T<double>& d) {
    std::set<const CoordSys*> done;
    for (const RefT<CoordSys>& cs : cses) {
        if (!cs || !done.insert(cs.get()).second) continue;
        setCSMat(*cs, d * getCSMat(*cs));
    }
}

} // namespace Ko::Tesu::Kest::GUI
