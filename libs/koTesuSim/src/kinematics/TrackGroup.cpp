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
const char* const _ErrorTrackBeginConnected_1 =
    "[Ko::Tesu::Sim::ErrorTrackBeginConnected_1]Begin of track '%1' already connected to another track!";
const char* const _ErrorTrackEndConnected_1 =
    "[Ko::Tesu::Sim::ErrorTrackEndConnected_1]End of track '%1' already connected to another track!";
const char* const _ErrorTrackEndsSplit_1_2 =
    "[Ko::Tesu::Sim::ErrorTrackEndsSplit_1_2]Splitting of track '%1' and '%2' not possible!";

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
    // Joints on the gaps that the group takes over from older groups would
    // otherwise still name a group that is about to go.
    for (const CreationEntryT<JointTrack>& entry : gapJoints_)
        if (JointTrack* joint = entry.get()) joint->setGroup(PtrT<TrackGroup>(this));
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
    if (it != trackIdcs_.end()) return it->second;
    // A one-sided end track is no member, yet the connection controllers
    // keep its gap up to date.
    const Track* t = track.get();
    if (!t || tracks_.empty()) return NoIndex;
    if (onesidedBegin_ && tracks_.front().track.get() == t) return 0;
    if (onesidedEnd_ && tracks_.back().track.get() == t) return tracks_.size() - 1;
    return NoIndex;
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
    updateTrackIdcs(std::vector<IdcsMove>{{first, end, offset, reverse}});
}

void TrackGroup::updateTrackIdcs(const std::vector<IdcsMove>& moves) {
    const std::size_t count = tracks_.size();
    // Every joint is chosen by where it stands now, before any moves, and
    // moved once.
    std::vector<std::pair<JointTrack*, const IdcsMove*>> moving;
    std::set<const JointTrack*> chosen;
    auto choose = [&](JointTrack& joint, const IdcsMove& move) {
        if (chosen.insert(&joint).second) moving.emplace_back(&joint, &move);
    };
    for (const IdcsMove& move : moves) {
        if (move.offset == 0 && !move.reverse) continue;
        for (std::size_t i = move.first; i < move.end && i < count; ++i) {
            const RefT<Track> track(tracks_[i].track);
            if (!track || isOnesided(i)) continue;
            for (const PtrT<Joint>& j : track->getOutJoints())
                if (JointTrack* joint = dynamic_cast<JointTrack*>(j.get())) choose(*joint, move);
        }
        for (const CreationEntryT<JointTrack>& entry : gapJoints_)
            if (JointTrack* joint = entry.get()) {
                const std::size_t k = joint->getGroupIndex();
                if (k >= move.first && k < move.end) choose(*joint, move);
            }
    }
    for (const auto& [joint, move] : moving) {
        std::size_t k = joint->getGroupIndex();
        if (k == JointTrack::NoIndex) continue;
        if (move->reverse) {
            k = count - k - 1;
            joint->setDirectionFlipped(!joint->isDirectionFlipped());
        }
        // In 32 bits, as the chain's indices are counted.
        const std::int32_t shifted = std::int32_t(std::uint32_t(k) + std::uint32_t(move->offset));
        k = std::size_t(std::int64_t(shifted));
        joint->setGroupIndex(k);
        joint->setElementIndex(k);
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

[[noreturn]] void refuseTrackGroup() { throw Ko::Error(Ko::getLocText(_ErrorTrackGroup)); }

/// Refuses a chain that makeTrackGroup would refuse: an empty one, a track
/// that is gone, or a member track (one-sided ends aside) that is in it
/// twice. The joiners and splitters check their chains with it before they
/// re-index any joint.
void checkChain(const TrackChain& chain, bool onesidedBegin, bool onesidedEnd) {
    if (chain.empty()) refuseTrackGroup();
    std::set<const Track*> members;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Track* track = chain[i].first.get();
        if (!track) refuseTrackGroup();
        const bool member = !((i == 0 && onesidedBegin) || (i + 1 == chain.size() && onesidedEnd));
        if (member && !members.insert(track).second) refuseTrackGroup();
    }
}

/// Appends the tracks of `group`'s elements [`first`, `end`) to `chain`,
/// walking backwards when `reverse` is set, each with its element's reverse
/// flag (turned when walking backwards).
void appendMembers(const TrackGroup& group, bool reverse, TrackChain& chain, std::size_t first, std::size_t end) {
    const TrackGroup::Elements& elements = group.getTracks();
    end = std::min(end, elements.size());
    for (std::size_t k = first; k < end; ++k) {
        const TrackGroup::Element& e = elements[reverse ? end - 1 - (k - first) : k];
        if (e.track.get()) chain.emplace_back(e.track, e.reverse != reverse);
    }
}

void appendMembers(const TrackGroup& group, bool reverse, TrackChain& chain) {
    appendMembers(group, reverse, chain, 0, group.getTracks().size());
}

/// The element index of member `track` in `group`; NoIndex for a track that
/// is no member (one-sided ends included).
std::size_t memberIndex(const TrackGroup& group, const PtrT<Track>& track) {
    const auto it = group.getTrackIdcs().find(track);
    return it == group.getTrackIdcs().end() ? TrackGroup::NoIndex : it->second;
}

} // namespace

RefT<TrackGroup> makeTrackGroup(const Step& step, Project& project, const TrackChain& chain,
                                const TrackGroup::GapJoints& gapJoints, bool loop, bool onesidedBegin,
                                bool onesidedEnd) {
    checkChain(chain, onesidedBegin, onesidedEnd);
    std::vector<RefT<Track>> tracks;
    tracks.reserve(chain.size());
    for (const auto& entry : chain) tracks.emplace_back(entry.first);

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
        if (member) idcs.emplace(PtrT<Track>(&track), elements.size());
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

namespace {

std::string trackName(const Track& track) { return track.getStateName().getValue(); }

/// Refuses a split of `a` and `b`.
[[noreturn]] void refuseSplit(const Track& a, const Track& b) {
    throw Ko::Error(compose(Ko::getLocText(_ErrorTrackEndsSplit_1_2), trackName(a), trackName(b)));
}

/// Refuses a split that would remove the gap (`lo`, `hi`) of `group` while a
/// track joint stands on it; a joint whose group value is no number has no
/// place either.
void refuseJointOnGap(const TrackGroup& group, double lo, double hi) {
    for (const CreationEntryT<JointTrack>& entry : group.getGapJoints())
        if (const JointTrack* joint = entry.get()) {
            const double v = joint->getTrackGroupValue();
            if (!(v <= lo) && !(v >= hi)) refuseTrackGroup();
        }
}

} // namespace

void joinTracks(const Step& step, const PtrT<Track>& a, bool endA, const PtrT<Track>& b, bool endB, bool onesided) {
    const RefT<Track> trackA(a), trackB(b);
    if (!trackA || !trackB) refuseTrackGroup();
    Project& project = trackA->getProject();
    const RefT<TrackGroup> ga = project.getTrackGroup(trackA), gb = project.getTrackGroup(trackB);
    if (!ga || !gb) refuseTrackGroup();
    const std::size_t nA = ga->getTracks().size(), nB = gb->getTracks().size();
    const std::size_t iA = memberIndex(*ga, a), iB = memberIndex(*gb, b);
    if (iA >= nA || iB >= nB) refuseTrackGroup();

    // A taken backwards must be its group's first element, forwards its
    // last; B (two-sided) the other way round.
    const bool revA = endA == ga->reverse(iA);
    const bool revB = !onesided && endB != gb->reverse(iB);
    if (ga->isLoop() || iA != (revA ? 0 : nA - 1))
        throw Ko::Error(compose(Ko::getLocText(_ErrorTrackBeginConnected_1), trackName(*trackA)));
    // Closing a loop needs the group's two ends: B at the end that A is
    // not at (else the end asked for is A's own).
    if (!onesided && (gb->isLoop() || iB != (revB ? nB - 1 : 0) || (ga == gb && revA != revB)))
        throw Ko::Error(compose(Ko::getLocText(_ErrorTrackEndConnected_1), trackName(*trackB)));
    const bool onesidedBegin = revA ? ga->isOnesidedEnd() : ga->isOnesidedBegin();
    const bool onesidedEnd = onesided || (revB ? gb->isOnesidedBegin() : gb->isOnesidedEnd());

    TrackChain chain;
    if (ga == gb && !onesided) {
        // Closing a loop: the elements keep their indices.
        appendMembers(*ga, false, chain);
        checkChain(chain, onesidedBegin, onesidedEnd);
        makeTrackGroup(step, project, chain, ga->getGapJoints(), true, onesidedBegin, onesidedEnd);
        project.removeBody(ga);
        return;
    }
    appendMembers(*ga, revA, chain);
    if (onesided)
        chain.emplace_back(b, endB);
    else
        appendMembers(*gb, revB, chain);
    checkChain(chain, onesidedBegin, onesidedEnd);

    // Nothing has changed so far; from here on the call goes through.
    TrackGroup::GapJoints gapJoints = ga->getGapJoints();
    ga->updateTrackIdcs(0, nA, 0, revA);
    if (!onesided) {
        // One gap element lies between the two groups.
        gb->updateTrackIdcs(0, nB, std::int32_t(nA + 1), revB);
        gapJoints.insert(gb->getGapJoints().begin(), gb->getGapJoints().end());
    }
    makeTrackGroup(step, project, chain, gapJoints, false, onesidedBegin, onesidedEnd);
    project.removeBody(ga);
    if (!onesided && gb != ga) project.removeBody(gb);
}

void splitTracks(const Step& step, const PtrT<Track>& a, bool endA, const PtrT<Track>& b, bool endB, bool onesided) {
    const RefT<Track> trackA(a), trackB(b);
    if (!trackA || !trackB) refuseTrackGroup();
    Project& project = trackA->getProject();
    const RefT<TrackGroup> ga = project.getTrackGroup(trackA);
    if (!ga) refuseTrackGroup();
    const TrackGroup::Elements& elements = ga->getTracks();
    const std::size_t nA = elements.size();
    const std::size_t iA = memberIndex(*ga, a);
    std::size_t iB = TrackGroup::NoIndex;
    if (onesided) {
        // B is the track of the group's first or last element.
        if (nA > 0 && elements.front().track.get() == trackB.get())
            iB = 0;
        else if (nA > 0 && elements.back().track.get() == trackB.get())
            iB = nA - 1;
        if (iA >= nA || iB >= nA || ga->isLoop()) refuseTrackGroup();
    } else {
        const RefT<TrackGroup> gb = project.getTrackGroup(trackB);
        if (!gb) refuseTrackGroup();
        iB = memberIndex(*gb, b);
        if (iA >= nA || iB >= gb->getTracks().size() || gb != ga) refuseTrackGroup();
    }

    const bool forwardA = endA != ga->reverse(iA), forwardB = endB != ga->reverse(iB);
    if (forwardA == forwardB) refuseSplit(*trackA, *trackB);
    // m: the element whose end faces forward, c: the one after the gap.
    const std::size_t m = forwardB ? iB : iA, c = forwardB ? iA : iB;

    if (ga->isLoop()) {
        if (c != (m + 2) % nA) refuseSplit(*trackA, *trackB);
        TrackChain chain;
        std::vector<TrackGroup::IdcsMove> moves;
        if (m == nA - 2 && c == 0) {
            // At the closing gap: the elements keep their indices.
            refuseJointOnGap(*ga, elements[m].end, elements[nA - 1].end);
            appendMembers(*ga, false, chain);
        } else {
            refuseJointOnGap(*ga, elements[m].end, elements[c].begin);
            appendMembers(*ga, false, chain, c, nA);
            appendMembers(*ga, false, chain, 0, c);
            // The closing gap becomes an ordinary one between the last
            // element and the first.
            moves = {{0, m + 1, std::int32_t(nA - c), false}, {c, nA, -std::int32_t(c), false}};
        }
        checkChain(chain, false, false);
        ga->updateTrackIdcs(moves);
        makeTrackGroup(step, project, chain, ga->getGapJoints(), false, false, false);
        project.removeBody(ga);
        return;
    }

    if (c != m + 2) refuseSplit(*trackA, *trackB);
    refuseJointOnGap(*ga, elements[m].end, elements[c].begin);
    TrackGroup::GapJoints before, after;
    for (const CreationEntryT<JointTrack>& entry : ga->getGapJoints()) {
        const JointTrack* joint = entry.get();
        if (joint && joint->getTrackGroupValue() <= elements[m].end)
            before.insert(entry);
        else
            after.insert(entry);
    }
    // A part that would hold only a one-sided end track becomes no group.
    const bool makeAfter = !(ga->isOnesidedEnd() && c == nA - 1);
    const bool makeBefore = !(ga->isOnesidedBegin() && c == 2);
    TrackChain chainAfter, chainBefore;
    appendMembers(*ga, false, chainAfter, c, nA);
    appendMembers(*ga, false, chainBefore, 0, c);
    if (makeAfter) checkChain(chainAfter, false, ga->isOnesidedEnd());
    if (makeBefore) checkChain(chainBefore, ga->isOnesidedBegin(), false);

    if (makeAfter) {
        ga->updateTrackIdcs(c, nA, -std::int32_t(c), false);
        makeTrackGroup(step, project, chainAfter, after, false, false, ga->isOnesidedEnd());
    }
    if (makeBefore) makeTrackGroup(step, project, chainBefore, before, false, ga->isOnesidedBegin(), false);
    project.removeBody(ga);
}

} // namespace Ko::Tesu::Sim
