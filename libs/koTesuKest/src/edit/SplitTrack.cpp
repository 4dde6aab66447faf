// Cutting tracks apart.
#include <koTesuKest/edit/SplitTrack.h>

#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Object.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <vector>

namespace Ko::Tesu::Kest {

namespace {

using KObject = Ko::Kest::Object;
using V3 = Vector3T<double>;
using M4 = Matrix4x4T<double>;

// A field with fewer than three values yields a default vector instead of reading past its end.
V3 vecOf(const Ko::Kest::MFieldReals& f) { return f.getNum() >= 3 ? V3(f.get(0), f.get(1), f.get(2)) : V3(); }

// With fewer than 16 values the default matrix is returned; a partly filled field is never mixed
// in.
M4 matOf(const Ko::Kest::MFieldReals& f) {
    M4 m;
    if (f.getNum() >= 16)
        for (int i = 0; i < 16; ++i) m.m[i] = f.get(std::uint64_t(i));
    return m;
}

void setVec(Ko::Kest::MFieldReals& f, const V3& v) {
    const double values[3] = {v.x, v.y, v.z};
    // Replaces whatever number of values was there, so the field holds exactly three afterwards.
    f.replace(0, f.getNum(), 3, values);
}

// The copies of the populate descriptions of a list, made in `project`.
std::vector<RefT<KObject>> copyPopulates(const Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypeRefs>& list,
                                         const RefT<Project>& project) {
    const std::vector<RefT<KObject>> src(list.get().begin(), list.get().end());
    // An empty list needs no copy run, and its caller then sets an empty list.
    if (src.empty()) return {};
    return copyObjectsAndFinish(src, project);
}

// Inserts `obj` into `list` right behind `after` (at the end when `after`
// is not listed).
void insertBehind(Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypeRefs>& list, const KObject* after,
                  const RefT<KObject>& obj) {
    // Starts with the end as the fallback. In A, B, C with B as the anchor, i is 1 and at becomes
    // 2, so the object lands between B and C. If the anchor is listed twice, the last place
    // counts.
    std::uint64_t at = list.getNum();
    for (std::uint64_t i = 0; i < list.getNum(); ++i)
        if (list.get(i).get() == after) at = i + 1;
    list.replace(at, 0, std::vector<RefT<KObject>>{obj});
}

// The same search for lists that hold PtrT entries, such as the one of an object's bodies or the
// project's, depending on the field type.
void insertBehind(Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypePtrs>& list, const KObject* after,
                  const RefT<KObject>& obj) {
    std::uint64_t at = list.getNum();
    for (std::uint64_t i = 0; i < list.getNum(); ++i)
        if (list.get(i).get() == after) at = i + 1;
    list.replace(at, 0, std::vector<PtrT<KObject>>{PtrT<KObject>(obj)});
}

} // namespace

// Cuts behind segment `index`: with four segments and index 1, segments 0 and 1 stay and 2 and 3
// go to the new track. Cutting behind the last segment is allowed and gives a track without
// segments. An index out of range or an empty entry returns an empty reference before anything is
// changed.
RefT<Track> splitTrack(Track& track, std::uint64_t index, SplitTrack::JoinMode mode) {
    const std::uint64_t n = track.segments.getNum();
    if (index >= n) return {};
    const RefT<TrackSegment> cut = track.segments.get(index);
    if (!cut) return {};
    // Holds the track while lists that may refer to it are edited, and later serves as the first
    // body of the joint.
    const RefT<Track> keepAlive(&track);
    const V3 p = vecOf(cut->pos);
    const V3 normal = vecOf(cut->normal);

    // The tail is held here before it is removed from the old track, so the segments survive the
    // change of owner.
    std::vector<RefT<KObject>> tail(track.segments.get().begin() + std::ptrdiff_t(index + 1),
                                    track.segments.get().end());
    if (!tail.empty()) track.segments.remove(index + 1, tail.size());

    RefT<Track> fresh(new Track());
    const RefT<Project> project{track.project.get()};

    // The end of the cut segment becomes the origin of the new track. The same matrix places the
    // joint further down.
    const M4 m = matOf(track.mat) * M4::makeTranslation(p);
    fresh->mat.set(16, m.m);
    setVec(fresh->normal, normal);

    // Undoes the shift in `m`, so the tail stays where it was. With p at x = 100, a segment end at
    // x = 250 becomes 150 in the new track.
    const M4 back = M4::makeTranslation(-p);
    for (const RefT<KObject>& s : tail)
        if (RefT<TrackSegment> seg{s}) seg->transform(back);
    fresh->segments.set(tail);

    if (project) {
        fresh->extrudes.set(copyPopulates(track.extrudes, project));
        fresh->repeats.set(copyPopulates(track.repeats, project));
    }

    // Frames at the start are copied to the new track; frames at the end
    // move to it, the old track keeping copies in their places.
    std::vector<RefT<KObject>> newFrames;
    std::vector<RefT<KObject>> oldFrames(track.frames.get().begin(), track.frames.get().end());
    // Remember the first and last slot that changed, so only that stretch is written back.
    std::uint64_t first = Track::NotFound, last = 0;
    for (std::uint64_t i = 0; i < oldFrames.size(); ++i) {
        RefT<Frame> f{oldFrames[i]};
        if (!f) continue;
        if (f->refCSMode.get() == Frame::RefTrackStart) {
            // The old track keeps the original start frame and the new one gets the clone; for end
            // frames it is the other way round, so links to the original follow the end of the
            // line. Frames with another mode stay with the old track alone.
            newFrames.push_back(f->clone());
        } else if (f->refCSMode.get() == Frame::RefTrackEnd) {
            newFrames.push_back(oldFrames[i]);
            oldFrames[i] = f->clone();
            if (first == Track::NotFound) first = i;
            last = i;
        }
    }
    // With end frames in slots 1 and 3, three entries from slot 1 are replaced; slot 2 is written
    // back unchanged.
    if (first != Track::NotFound) {
        const std::vector<RefT<KObject>> stretch(oldFrames.begin() + std::ptrdiff_t(first),
                                                 oldFrames.begin() + std::ptrdiff_t(last + 1));
        track.frames.replace(first, last - first + 1, stretch);
    }
    fresh->frames.set(newFrames);

    // Only without a joint mode does the new track inherit the fixed state.
    fresh->fix.set(mode == SplitTrack::None ? bool(track.fix.get()) : false);

    // The joint is stored in the project, so without one none is made. It ties the old track to
    // the new one at the cut.
    if (project && (mode == SplitTrack::Fix || mode == SplitTrack::Attach)) {
        RefT<Joint> joint;
        if (mode == SplitTrack::Fix)
            joint = RefT<Joint>(new JointFix());
        else
            joint = RefT<Joint>(new JointAttach());
        joint->mat.set(16, m.m);
        joint->body1.set(PtrT<KObject>(keepAlive));
        joint->body2.set(PtrT<KObject>(fresh));
        project->joints.add(RefT<KObject>(joint));
    }

    // Measured after the tail has gone, so this is the length up to the cut.
    const double length = track.getLength();
    const std::vector<PtrT<KObject>> joints(track.joints.get().begin(), track.joints.get().end());
    for (const PtrT<KObject>& j : joints) {
        RefT<JointTrack> jt{j};
        if (!jt || jt->getClassId() != ClassId::JointTrack) continue;
        // With a length of 300, a joint at 450 goes to the new track at 150, while one at exactly
        // 300 stays.
        if (jt->body1.get().getClass() != static_cast<Ko::Class*>(&track) || !(jt->value0.get() > length)) continue;
        const double v = jt->value0.get() - length;
        jt->body1.set(PtrT<KObject>(fresh));
        jt->value0.set(v);
    }

    // Both listings place the new track right behind the old one, keeping their order.
    if (project) insertBehind(project->bodies, &track, RefT<KObject>(fresh));
    if (RefT<Object> obj{track.object.get()}) insertBehind(obj->bodies, &track, RefT<KObject>(fresh));

    // Both tracks now have different lengths, so populated geometry is rebuilt, but only if the
    // old track had a prototype before.
    if ((track.extrudes.getNum() || track.repeats.getNum()) && track.bodyProto.get()) {
        // The regenerated geometry reports nowhere.
        Ko::Log log;
        Ko::ErrorManager errors(log);
        Ko::Progress progress("");
        track.updateBodyProto(errors, progress);
        fresh->updateBodyProto(errors, progress);
    }
    return fresh;
}

// Replaces one segment by two that cover the same path. Only t strictly between 0 and 1 is
// accepted; the negated comparisons turn away NaN too. On false the track is unchanged.
bool splitTrackSegment(Track& track, std::uint64_t index, double t) {
    if (index >= track.segments.getNum() || !(t > 0) || !(t < 1)) return false;
    const RefT<TrackSegment> seg = track.segments.get(index);
    if (!seg) return false;
    // A segment stores its end only, so its start position and up direction have to come from the
    // track.
    const V3 s0 = track.getPos(index, 0.0);
    const V3 u0 = track.getUp(index, 0.0);
    const V3 p = vecOf(seg->pos);
    const V3 n = vecOf(seg->normal);
    const V3 s = seg->getPos(s0, t);
    const V3 ut = seg->getUp(s0, u0, t);

    RefT<TrackSegment> first, second;
    switch (seg->getClassId()) {
        case ClassId::TrackLine:
            first = RefT<TrackSegment>(new TrackLine(s, ut));
            second = RefT<TrackSegment>(new TrackLine(p, n));
            break;
        case ClassId::TrackArc: {
            const auto& arc = static_cast<const TrackArc&>(*seg);
            const V3 center = vecOf(arc.center);
            const V3 axis = vecOf(arc.axis);
            // Both parts share center and axis and divide angle and height. An arc of 90 degrees
            // cut at t = 1/3 gives 30 and 60.
            first = RefT<TrackSegment>(
                new TrackArc(ut, center, axis, DegreeT<double>(arc.angle.get() * t), arc.height.get() * t));
            second = RefT<TrackSegment>(
                new TrackArc(n, center, axis, DegreeT<double>(arc.angle.get() * (1 - t)), arc.height.get() * (1 - t)));
            break;
        }
        case ClassId::TrackBezier2: {
            const V3 c = vecOf(static_cast<const TrackBezier2&>(*seg).ctrlPos);
            // The control points move towards the cut. On one axis with s0 = 0, c = 10, p = 20 and
            // t = 0.5 they become 5 and 15.
            first = RefT<TrackSegment>(new TrackBezier2(s, ut, s0 + (c - s0) * t));
            second = RefT<TrackSegment>(new TrackBezier2(p, n, c + (p - c) * t));
            break;
        }
        case ClassId::TrackBezier3: {
            const auto& bz = static_cast<const TrackBezier3&>(*seg);
            const V3 c0 = vecOf(bz.ctrlPos0), c1 = vecOf(bz.ctrlPos1);
            // De Casteljau's construction. For 0, 8, 16, 16 and t = 0.5, q is 4, 12, 16 and r is
            // 8, 14, so the parts get controls 4, 8 and 14, 16.
            const V3 q0 = s0 + (c0 - s0) * t, q1 = c0 + (c1 - c0) * t, q2 = c1 + (p - c1) * t;
            const V3 r0 = q0 + (q1 - q0) * t, r1 = q1 + (q2 - q1) * t;
            first = RefT<TrackSegment>(new TrackBezier3(s, ut, q0, r0));
            second = RefT<TrackSegment>(new TrackBezier3(p, n, r1, q2));
            break;
        }
        default: return false;
    }
    // Later segments shift up by one index. A following splitTrack with the same index cuts
    // exactly at the new point.
    track.segments.replace(index, 1, std::vector<RefT<KObject>>{RefT<KObject>(first), RefT<KObject>(second)});
    return true;
}

} // namespace Ko::Tesu::Kest
