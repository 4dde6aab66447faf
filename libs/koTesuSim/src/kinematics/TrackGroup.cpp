// Track groups: their elements, the conversion between group values and
// track values, the moving gap, and the building of a group from a chain.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <limits>
#include <set>

namespace Ko::Tesu::Sim {

const char* const _ErrorTrackGroup = "[Ko::Tesu::Sim::ErrorTrackGroup]Error while updating track group!";

TrackGroup::TrackGroup(Project& project, const std::vector<SegType>& segments, const std::vector<Vtx>& vertices,
                       const std::vector<Helix>& helices, double epsLen, const Elements& elements,
                       const TrackIdcs& trackIdcs, const GapJoints& gapJoints, bool loop, bool onesidedBegin,
                       bool onesidedEnd)
    : Track(project, SrcRef(), segments, vertices, helices, epsLen, RefT<Ko::Tesu::Kest::BodyProto>(), false, false),
      tracks_(elements),
      trackIdcs_(trackIdcs),
      gapJoints_(gapJoints),
      loop_(loop),
      onesidedBegin_(onesidedBegin),
      onesidedEnd_(onesidedEnd) {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const RefT<Track> track(tracks_[i].track);
        if (!track || isOnesided(i)) continue;
        for (const PtrT<Joint>& j : track->getOutJoints()) {
            JointTrack* joint = dynamic_cast<JointTrack*>(j.get());
            if (!joint || joint->getStateActive().getValue()) continue;
            joint->setGroup(PtrT<TrackGroup>(this));
            if (joint->getElementIndex() == JointTrack::NoIndex) joint->setDirectionFlipped(tracks_[i].reverse);
            joint->setGroupIndex(i);
            joint->setElementIndex(i);
        }
    }
    updateTrackLens();
}

TrackGroup::TrackGroup(TrackGroup& source)
    : Track(source),
      tracks_(source.tracks_),
      trackIdcs_(source.trackIdcs_),
      gapJoints_(source.gapJoints_),
      loop_(source.loop_),
      onesidedBegin_(source.onesidedBegin_),
      onesidedEnd_(source.onesidedEnd_),
      kinParent_(source.kinParent_),
      kinParentStep_(source.kinParentStep_) {}

TrackGroup::~TrackGroup() = default;

void TrackGroup::updateTrackLens() {
    const Lengths& lengths = getLengths();
    std::size_t s = 0, v = 0;
    double end = 0;
    for (Element& e : tracks_) {
        e.begin = end;
        const Track* track = e.track.get();
        const std::size_t n = track ? track->getNumSegs() : 1;
        s += n;
        // A path cut short by too few vertices ends the remaining elements
        // where it ends.
        if (s > 0 && s <= lengths.size()) end = lengths[s - 1].first;
        e.end = end;
        e.firstSeg = v;
        v += n;
    }
}

bool TrackGroup::isOnesided(std::size_t i) const noexcept {
    return (i == 0 && onesidedBegin_) || (i + 1 == tracks_.size() && onesidedEnd_);
}

std::size_t TrackGroup::getTrackIndex(const PtrT<Track>& track) const {
    const auto it = trackIdcs_.find(track);
    return it == trackIdcs_.end() ? NoIndex : it->second;
}

std::size_t TrackGroup::findTrackByLength(double g) const noexcept {
    if (!(g >= 0) || tracks_.empty() || g > tracks_.back().end) return NoIndex;
    if (tracks_.size() == 1) return 0;
    const auto it = std::lower_bound(tracks_.begin(), tracks_.end(), g,
                                     [](const Element& e, double value) { return e.end < value; });
    return it == tracks_.end() ? NoIndex : std::size_t(it - tracks_.begin());
}

double TrackGroup::getTrackGroupValue(std::size_t i, double x) const noexcept {
    if (i >= tracks_.size()) return std::numeric_limits<double>::quiet_NaN();
    const Element& e = tracks_[i];
    return e.reverse ? e.end - x : e.begin + x;
}

double TrackGroup::getTrackValue(double g) const noexcept {
    const std::size_t i = findTrackByLength(g);
    if (i == NoIndex) return std::numeric_limits<double>::quiet_NaN();
    const Element& e = tracks_[i];
    return e.reverse ? e.end - g : g - e.begin;
}

bool TrackGroup::setKinParent(const Step& step, Kin::Body& kinBody) noexcept {
    if (kinParentStep_ >= step.get()) return false;
    kinParentStep_ = step.get();
    kinParent_ = &kinBody;
    return true;
}

void TrackGroup::updateAuxTrack(const Step&, const PtrT<Track>& a, const PtrT<Track>& b,
                                const Vector3T<double>& offset) {
    const std::size_t ia = getTrackIndex(a), ib = getTrackIndex(b);
    const std::size_t g = std::min(ia, ib) + 1;
    const Track* trackA = a.get();
    auto refuse = [&] { throw Error(trackA ? trackA->getSrcRef() : SrcRef(), Ko::getLocText(_ErrorTrackGroup)); };
    if (ia == NoIndex || ib == NoIndex || ia == ib || g >= tracks_.size() || tracks_[g].track.get()) refuse();
    for (const CreationEntryT<JointTrack>& entry : gapJoints_)
        if (const JointTrack* joint = entry.get(); joint && joint->getGroupIndex() == g) refuse();
    std::vector<Vtx> vertices = getSegVtcs();
    std::vector<Helix> helices = getHelices();
    const std::size_t first = tracks_[g].firstSeg;
    if (first + 1 >= vertices.size()) refuse();
    const Vector3T<double> gap = ia < ib ? offset : offset * -1.0;
    const Vector3T<double> delta = gap - (vertices[first + 1].pos - vertices[first].pos);
    // The path after the gap moves as one piece: positions, control points
    // and the helices of the segments there.
    std::set<std::size_t> moved;
    for (std::size_t j = first + 1; j < vertices.size(); ++j) {
        Vtx& v = vertices[j];
        v.pos = v.pos + delta;
        v.ctrlIn = v.ctrlIn + delta;
        v.ctrlOut = v.ctrlOut + delta;
        if (j >= first + 2 && v.helix < helices.size() && moved.insert(v.helix).second) {
            helices[v.helix].start = helices[v.helix].start + delta;
            helices[v.helix].center = helices[v.helix].center + delta;
        }
    }
    updateGeometry(vertices, helices);
    const Matrix4x4T<double> back = Matrix4x4T<double>::makeTranslation(delta * -1.0);
    for (std::size_t i = g + 1; i < tracks_.size(); ++i) tracks_[i].mat = tracks_[i].mat * back;
    updateTrackLens();
}

void TrackGroup::updateTrackIdcs(std::size_t first, std::size_t end, std::int32_t offset, bool reverse) {
    if (offset == 0 && !reverse) return;
    const std::size_t count = tracks_.size();
    auto reindex = [&](JointTrack& joint) {
        std::size_t k = joint.getGroupIndex();
        if (k == JointTrack::NoIndex) return;
        if (reverse) {
            k = count - k - 1;
            joint.setDirectionFlipped(!joint.isDirectionFlipped());
        }
        // In 32 bits, as the chain's indices are counted.
        const std::int32_t shifted = std::int32_t(std::uint32_t(k) + std::uint32_t(offset));
        k = std::size_t(std::int64_t(shifted));
        joint.setGroupIndex(k);
        joint.setElementIndex(k);
    };
    for (std::size_t i = first; i < end && i < count; ++i) {
        const RefT<Track> track(tracks_[i].track);
        if (!track || isOnesided(i)) continue;
        for (const PtrT<Joint>& j : track->getOutJoints())
            if (JointTrack* joint = dynamic_cast<JointTrack*>(j.get())) reindex(*joint);
    }
    for (const CreationEntryT<JointTrack>& entry : gapJoints_)
        if (JointTrack* joint = entry.get()) {
            const std::size_t k = joint->getGroupIndex();
            if (k >= first && k < end) reindex(*joint);
        }
}

namespace {

/// The chain entry's vertices in group coordinates: `r` maps the track's
/// coordinates there. A reversed track runs from its last vertex, each
/// segment with its control points swapped to the other end.
void appendVertices(const Track& track, bool reverse, const Matrix4x4T<double>& r, std::size_t helixBase,
                    std::vector<Track::Vtx>& out) {
    const std::vector<Track::Vtx>& vtcs = track.getSegVtcs();
    const std::vector<Track::SegType>& segs = track.getSegments();
    const std::size_t numHelices = track.getHelices().size();
    const std::size_t n = segs.size();
    auto pos = [&](const Vector3T<double>& p) { return r.transformAffPos(p); };
    auto helixOf = [&](std::size_t index) {
        // An index that names no helix of this track must not name one of
        // another track in the group.
        return index < numHelices ? index + helixBase : Track::NoSeg;
    };
    const Vector3T<double> zero(0, 0, 0);
    if (vtcs.empty()) {
        // A path without vertices is a point at the track's origin.
        Track::Vtx v;
        v.pos = pos(zero);
        v.up = r.transformAffDir(v.up);
        out.push_back(v);
        return;
    }
    for (std::size_t k = 0; k <= n; ++k) {
        Track::Vtx v;
        if (!reverse) {
            const Track::Vtx& src = vtcs[k];
            v.pos = pos(src.pos);
            v.up = r.transformAffDir(src.up);
            v.ctrlIn = pos(src.ctrlIn);
            v.ctrlOut = pos(src.ctrlOut);
            v.helix = helixOf(src.helix);
        } else {
            const std::size_t j = n - k;
            const Track::Vtx& src = vtcs[j];
            v.pos = pos(src.pos);
            v.up = r.transformAffDir(src.up);
            v.ctrlOut = zero;
            if (j > 0 && segs[j - 1] == Track::Bezier2)
                v.ctrlOut = pos(vtcs[j - 1].ctrlOut);
            else if (j > 0 && segs[j - 1] == Track::Bezier3)
                v.ctrlOut = pos(src.ctrlIn);
            v.ctrlIn = k > 0 && j < n && segs[j] == Track::Bezier3 ? pos(src.ctrlOut) : zero;
            v.helix = k == 0 ? Track::NoSeg : helixOf(vtcs[j + 1].helix);
        }
        out.push_back(v);
    }
}

} // namespace

RefT<TrackGroup> makeTrackGroup(const Step& step, Project& project, const TrackChain& chain,
                                const TrackGroup::GapJoints& gapJoints, bool loop, bool onesidedBegin,
                                bool onesidedEnd) {
    auto refuse = [] { throw Ko::Error(Ko::getLocText(_ErrorTrackGroup)); };
    if (chain.empty()) refuse();
    std::vector<RefT<Track>> tracks;
    tracks.reserve(chain.size());
    for (const auto& entry : chain) {
        tracks.emplace_back(entry.first);
        if (!tracks.back()) refuse();
    }

    // The group frame: the first track's, at its end facing back when it
    // runs reversed.
    Matrix4x4T<double> frame = tracks[0]->getStateMat().getValue();
    if (chain[0].second && tracks[0]->getNumSegs() > 0) {
        Matrix4x4T<double> end = tracks[0]->getTransform(tracks[0]->getNumSegs() - 1, 1.0);
        for (unsigned row = 0; row < 3; ++row) {
            end(row, 0) = -end(row, 0);
            end(row, 1) = -end(row, 1);
        }
        frame = frame * end;
    }
    const Matrix4x4T<double> invFrame = frame.invertTR();

    double epsLen = std::numeric_limits<double>::max();
    for (const RefT<Track>& track : tracks)
        if (track->getEpsLen() < epsLen) epsLen = track->getEpsLen();

    std::vector<Track::SegType> segments;
    std::vector<Track::Vtx> vertices;
    std::vector<Track::Helix> helices;
    TrackGroup::Elements elements;
    TrackGroup::TrackIdcs idcs;
    double l = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        Track& track = *tracks[i];
        const bool reverse = chain[i].second;
        const Matrix4x4T<double> r = invFrame * track.getStateMat().getValue();
        const std::vector<Track::Vtx>& vtcs = track.getSegVtcs();
        const std::size_t n = track.getNumSegs();
        if (i > 0) {
            const Vector3T<double> to =
                r.transformAffPos(vtcs.empty() ? Vector3T<double>(0, 0, 0) : vtcs[reverse ? n : 0].pos);
            const double gap = (to - vertices.back().pos).getLength();
            TrackGroup::Element e;
            e.begin = l;
            e.end = l + gap;
            e.mat = elements.back().mat;
            elements.push_back(e);
            segments.push_back(Track::Line);
            l += gap;
        }
        const bool member = !((i == 0 && onesidedBegin) || (i + 1 == chain.size() && onesidedEnd));
        if (member && !idcs.emplace(PtrT<Track>(&track), elements.size()).second) refuse();
        TrackGroup::Element e;
        e.track = PtrT<Track>(&track);
        e.reverse = reverse;
        e.begin = l;
        e.end = l + track.getLength();
        e.mat = r.invertTR();
        elements.push_back(e);
        l = e.end;
        const std::vector<Track::SegType>& segs = track.getSegments();
        if (reverse)
            segments.insert(segments.end(), segs.rbegin(), segs.rend());
        else
            segments.insert(segments.end(), segs.begin(), segs.end());
        appendVertices(track, reverse, r, helices.size(), vertices);
        for (const Track::Helix& h : track.getHelices()) {
            const double sign = reverse ? -1.0 : 1.0;
            helices.emplace_back(r.transformAffPos(h.start), r.transformAffPos(h.center), r.transformAffDir(h.axis),
                                 DegreeT<double>(h.angle.value * sign), h.height * sign);
        }
    }
    if (loop) {
        const Track::Vtx closing = vertices.front();
        TrackGroup::Element e;
        e.begin = l;
        e.end = l + (closing.pos - vertices.back().pos).getLength();
        elements.push_back(e);
        segments.push_back(Track::Line);
        vertices.push_back(closing);
    }

    RefT<TrackGroup> group(new TrackGroup(project, segments, vertices, helices, epsLen, elements, idcs, gapJoints, loop,
                                          onesidedBegin, onesidedEnd));
    group->getStateMat().set(step, frame);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const RefT<Track> track(elements[i].track);
        if (!track || group->isOnesided(i)) continue;
        const RefT<TrackGroup> old = project.getTrackGroup(track);
        if (Kin::Body* kinBody = track->getKinBody().get())
            kinBody->setTrackGroup(PtrT<Track>(track), PtrT<TrackGroup>(group), PtrT<TrackGroup>(old));
        project.setTrackGroup(track, group);
    }
    return group;
}

} // namespace Ko::Tesu::Sim
