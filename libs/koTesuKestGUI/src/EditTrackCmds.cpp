// The track editing tool's model side: the geometry saved at a press and
// written back by Escape, the points kept in place when the start moves,
// the up vectors that follow their tangents, and the segment conversions.
#include <koTesuKestGUI/EditTrack.h>

#include "Vec3Field.h"

#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackTess.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGUI/View3d.h>

#include <QtCore/QCoreApplication>

#include <cmath>

namespace Ko::Tesu::Kest::GUI {

namespace {

/// The shape points of a segment after its "pos", in the backup's order.
std::vector<Ko::Kest::MFieldReals*> shapePoints(TrackSegment& seg) {
    // Each kind of segment takes a fixed run of slots in backup.points: its pos first, then the
    // fields listed here. The backup and both write-back loops walk this same list, so a new kind
    // added here is covered by all three.
    if (auto* arc = dynamic_cast<TrackArc*>(&seg)) return {&arc->center};
    if (auto* b2 = dynamic_cast<TrackBezier2*>(&seg)) return {&b2->ctrlPos};
    if (auto* b3 = dynamic_cast<TrackBezier3*>(&seg)) return {&b3->ctrlPos0, &b3->ctrlPos1};
    // A segment with no shape points, such as a line, takes one slot, for its pos. An arc takes
    // two slots and a TrackBezier3 three.
    return {};
}

/// The arc's saved angle and height, written last so that the arc keeps
/// its centre and the end follows from it.
void writeArcParams(TrackSegment& seg, const TrackGeoBackup& backup, std::size_t& a) {
    // The counter a counts arcs, not segments. It moves on only when an arc takes its pair, so the
    // caller can pass every segment through here and keep its place.
    auto* arc = dynamic_cast<TrackArc*>(&seg);
    if (!arc || a >= backup.arcParams.size()) return;
    arc->angle.set(backup.arcParams[a].first);
    arc->height.set(backup.arcParams[a].second);
    ++a;
}

} // namespace

// Normals and tangents are stored per point: entry 0 belongs to the track's start and entry i + 1
// to the end of segment i, so two segments give three entries. Points form one flat list, read
// back by counting.
void EditTrack::backupTrackGeo() {
    // Cleared before the track test, so that without a track no geometry from an earlier press
    // stays behind.
    backup.clear();
    if (!track) return;
    const std::uint64_t n = track->segments.getNum();
    backup.trackMat = getMat(track->mat);
    backup.segCount = n;
    backup.normals.push_back(getVec3(track->normal));
    // An empty track has no segment to ask for a tangent, so the x axis fills entry 0 and keeps
    // the numbering the same.
    backup.tangents.push_back(n > 0 ? track->getTan(std::uint64_t(0), 0.0) : Vector3T<double>(1, 0, 0));
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<TrackSegment> seg = track->segments.get(i);
        // A null segment takes no slot in the points, and the write-back loops pass over it in the
        // same way.
        if (!seg) continue;
        backup.points.push_back(getVec3(seg->pos));
        for (Ko::Kest::MFieldReals* f : shapePoints(*seg)) backup.points.push_back(getVec3(*f));
        backup.normals.push_back(getVec3(seg->normal));
        backup.tangents.push_back(track->getTan(i, 1.0));
        if (auto* arc = dynamic_cast<TrackArc*>(seg.get()))
            backup.arcParams.emplace_back(arc->angle.get(), arc->height.get());
    }
}

// Puts the saved values back by position in the lists, with one counter each for points, normals
// and arcs. The reading order must match backupTrackGeo.
void EditTrack::recoverTrackGeo() {
    if (!track) return;
    const Matrix4x4T<double>& m = backup.trackMat;
    track->mat.set(std::vector<double>(m.m, m.m + 16));
    const std::uint64_t n = track->segments.getNum();
    // Segments beyond the saved count are cut from the end: with 3 saved and 5 present, the last 2
    // go.
    if (n > backup.segCount) track->segments.remove(backup.segCount, n - backup.segCount);
    std::size_t p = 0, k = 0, a = 0;
    if (!backup.normals.empty()) {
        writeVec3(track->normal, backup.normals[0]);
        // Entry 0 was the track's own up vector, so the segments' entries begin at 1.
        k = 1;
    }
    // The track may also have become shorter than the backup; the loop then stops at the shorter
    // of the two.
    const std::uint64_t count = std::min<std::uint64_t>(backup.segCount, track->segments.getNum());
    for (std::uint64_t i = 0; i < count; ++i) {
        const RefT<TrackSegment> seg = track->segments.get(i);
        if (!seg) continue;
        if (p < backup.points.size()) writeVec3(seg->pos, backup.points[p++]);
        if (k < backup.normals.size()) writeVec3(seg->normal, backup.normals[k++]);
        for (Ko::Kest::MFieldReals* f : shapePoints(*seg))
            if (p < backup.points.size()) writeVec3(*f, backup.points[p++]);
        writeArcParams(*seg, backup, a);
    }
    // The backup serves one restore. Another one needs a new backupTrackGeo first.
    backup.clear();
}

// Keeps the points at their world places after the track's matrix has changed. It reads the backup
// and not the present fields, so repeated calls during a drag do not add up rounding errors or
// apply the shift twice.
void EditTrack::updateTrackGeo() {
    if (!track) return;
    // Takes a point from the saved track frame to world and from there into the present frame. If
    // the frame moved from x = 2 to x = 5, a point saved at local x = 4 (world 6) becomes local x
    // = 1.
    const Matrix4x4T<double> t = getMat(track->mat).invertTR() * backup.trackMat;
    std::size_t p = 0, a = 0;
    for (std::uint64_t i = 0; i < track->segments.getNum(); ++i) {
        const RefT<TrackSegment> seg = track->segments.get(i);
        if (!seg) continue;
        // Running out of saved points ends the whole update; the remaining segments keep their
        // present values.
        if (p >= backup.points.size()) return;
        writeVec3(seg->pos, t.transformAffPos(backup.points[p++]));
        for (Ko::Kest::MFieldReals* f : shapePoints(*seg)) {
            if (p >= backup.points.size()) return;
            writeVec3(*f, t.transformAffPos(backup.points[p++]));
        }
        writeArcParams(*seg, backup, a);
    }
}

// The number k names a point, not a segment: 0 is the track's start and k the end of segment k -
// 1. The saved up vector is turned by the rotation that takes the saved tangent to the present
// one, so it keeps its attitude to the curve.
void EditTrack::updateNormal(std::size_t k) {
    if (!track) return;
    const std::uint64_t n = track->segments.getNum();
    if (k > n) return;
    const std::size_t b = k > 0 ? k - 1 : 0;
    // This catches the empty track, where k = 0 and n = 0 pass the test above but there is no
    // segment to give a tangent.
    if (b >= n) return;
    // A point added since the backup borrows the entry before it: with 3 saved entries, k = 3
    // reads entry 2. Further out the fallback is used.
    auto saved = [k](const std::vector<Vector3T<double>>& v, const Vector3T<double>& fallback) {
        if (k < v.size()) return v[k];
        if (k > 0 && k - 1 < v.size()) return v[k - 1];
        return fallback;
    };
    const Vector3T<double> t0 = saved(backup.tangents, Vector3T<double>(1, 0, 0));
    const Vector3T<double> n0 = saved(backup.normals, Vector3T<double>(0, 0, 1));
    const Vector3T<double> t1 = k > 0 ? track->getTan(std::uint64_t(b), 1.0) : track->getTan(std::uint64_t(0), 0.0);
    const Vector3T<double> n1 = rotationBetween(t0, t1, 1e-10).transformAffDir(n0);
    if (k == 0) {
        writeVec3(track->normal, n1);
    } else if (const RefT<TrackSegment> seg = track->segments.get(k - 1)) {
        writeVec3(seg->normal, n1);
    }
}

// Moving point k reshapes the segments on both sides of it, so the next point's tangent can change
// too. For k = 1 the first segment is one of them, so the start is updated as well. A k + 1 past
// the last point is turned away by updateNormal.
void EditTrack::updateNormals(std::size_t k) {
    if (k == 1) updateNormal(0);
    updateNormal(k);
    updateNormal(k + 1);
}

// Exchanges the segment at index for one of another kind. The callback receives the start, the end
// and the old up vector, and may return null to keep the old segment.
template <class F>
void EditTrack::replaceSegment(ClassId kind, F&& make) {
    if (!track || index >= track->segments.getNum()) return;
    const RefT<TrackSegment> old = track->segments.get(index);
    if (!old || old->getClassId() == kind) return;
    // Both ends are read, in the track's frame, while the old segment is still in the list; the
    // callback's own tangent queries also see the old shape.
    const Vector3T<double> p0 = track->getPos(std::uint64_t(index), 0.0);
    const Vector3T<double> p1 = track->getPos(std::uint64_t(index), 1.0);
    const RefT<TrackSegment> made = make(p0, p1, getVec3(old->normal));
    if (!made) return;
    track->segments.set(index, RefT<Ko::Kest::Object>(made.get()));
    // Pending events are handled inside this call, so handlers may run and change the tool's state
    // before it returns. Nothing is read after it for that reason to matter.
    QCoreApplication::processEvents();
}

void EditTrack::onGUICmdToLineSigConfirm(const SigVoidData&) {
    replaceSegment(ClassId::TrackLine,
                   [](const Vector3T<double>&, const Vector3T<double>& p1, const Vector3T<double>& nrm) {
                       // The start point is not needed: a segment stores its end, and its start is
                       // the end of the one before.
                       return RefT<TrackSegment>(new TrackLine(p1, nrm));
                   });
}

void EditTrack::onGUICmdToArcSigConfirm(const SigVoidData&) {
    if (!view) return;
    Vector3T<double> axis;
    // The grid's normal picks which component is 1; a value of 2 gives the axis (0, 0, 1).
    axis[static_cast<unsigned>(view->getGridNormal())] = 1.0;
    replaceSegment(ClassId::TrackArc, [&](const Vector3T<double>& p0, const Vector3T<double>& p1,
                                          const Vector3T<double>& nrm) {
        RefT<TrackArc> arc(new TrackArc(p1, nrm, axis));
        const std::uint64_t n = track->segments.getNum();
        // The neighbours' tangents are offered to the fit. At either end of the track there is no
        // neighbour, and a default vector is passed in its place.
        const Vector3T<double> startTan = index > 0 ? track->getTan(std::uint64_t(index - 1), 1.0) : Vector3T<double>();
        const Vector3T<double> endTan =
            index + 1 < n ? track->getTan(std::uint64_t(index + 1), 0.0) : Vector3T<double>();
        // A failed fit leaves a degenerate arc; the segment keeps its kind
        // rather than lose its shape to it.
        if (!arc->make(p0, startTan, endTan, 1e-7)) return RefT<TrackSegment>();
        return RefT<TrackSegment>(arc.get());
    });
}

void EditTrack::onGUICmdToBezier2SigConfirm(const SigVoidData&) {
    replaceSegment(ClassId::TrackBezier2,
                   [](const Vector3T<double>& p0, const Vector3T<double>& p1, const Vector3T<double>& nrm) {
                       // The control point lies midway between the ends, so the new curve starts
                       // out straight: ends at x = 0 and x = 4 put it at x = 2.
                       return RefT<TrackSegment>(new TrackBezier2(p1, nrm, (p0 + p1) * 0.5));
                   });
}

void EditTrack::onGUICmdToBezier3SigConfirm(const SigVoidData&) {
    replaceSegment(ClassId::TrackBezier3,
                   [&](const Vector3T<double>& p0, const Vector3T<double>& p1, const Vector3T<double>& nrm) {
                       const std::uint64_t n = track->segments.getNum();
                       // Tangents come from the neighbours so that the curve joins them smoothly;
                       // at the track's ends the old segment's own tangent is used.
                       const Vector3T<double> t0 = index > 0 ? track->getTan(std::uint64_t(index - 1), 1.0)
                                                             : track->getTan(std::uint64_t(0), 0.0);
                       const Vector3T<double> t1 = index + 1 < n ? track->getTan(std::uint64_t(index + 1), 0.0)
                                                                 : track->getTan(std::uint64_t(index), 1.0);
                       // A third of the distance between the ends sets the reach of both control
                       // points. Ends 6 apart give l = 2, hence p0 + t0 * 2 and p1 - t1 * 2; the
                       // minus is there because t1 points onward, away from the curve.
                       const double l = (p0 - p1).getLength() / 3.0;
                       return RefT<TrackSegment>(new TrackBezier3(p1, nrm, p0 + t0 * l, p1 - t1 * l));
                   });
}

} // namespace Ko::Tesu::Kest::GUI
