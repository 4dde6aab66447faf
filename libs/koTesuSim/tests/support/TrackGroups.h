// Track groups joined and split at run time: a cell of straight tracks along
// x, a check of everything that must agree between the project's map, the
// groups, the kinematic bodies and the track joints, and a snapshot that
// tells whether a refused call changed anything.
#pragma once

#include <koTesuSim/kinematics/KinBody.h>

#include "support/Cell.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

struct GroupCell : Cell {
    using V = Vector3T<double>;

    static Track::Vtx vtx(const V& pos) {
        Track::Vtx v;
        v.pos = pos;
        return v;
    }
    RefT<Track> straight(const std::string& name, const V& from, const V& to) {
        return track(name, {Track::Line}, {vtx(from), vtx(to)});
    }
    /// Tracks a, b, c, d along x, each 1.5 long with gaps of 0.5.
    std::vector<RefT<Track>> row(unsigned n) {
        std::vector<RefT<Track>> tracks;
        for (unsigned i = 0; i < n; ++i)
            tracks.push_back(straight(std::string(1, char('a' + i)), {2.0 * i, 0, 0}, {2.0 * i + 1.5, 0, 0}));
        return tracks;
    }
    /// The row of three straight tracks, then a cubic, a quadratic followed
    /// by a line, and a line followed by a helix arc: one track of every
    /// segment kind. `rise` lifts the far ends of the last two off the plane
    /// (0 keeps everything flat).
    std::vector<RefT<Track>> everyKind(double rise) {
        std::vector<RefT<Track>> tracks = row(3);
        Track::Vtx s = vtx({0, 2, 0}), e = vtx({3, 2, 0});
        s.ctrlOut = {1, 3, 0};
        e.ctrlIn = {2, 1, 0};
        tracks.push_back(track("cubic", {Track::Bezier3}, {s, e}));
        Track::Vtx q = vtx({0, 4, 0});
        q.ctrlOut = {1, 5, 0};
        tracks.push_back(track("quadratic", {Track::Bezier2, Track::Line}, {q, vtx({2, 4, 0}), vtx({3, 4, rise})}));
        tracks.push_back(track("helix", {Track::Line, Track::Arc},
                               {vtx({-1, 0, 0}), vtx({1, 0, 0}), vtx({0, -1, 2 * rise})},
                               {Track::Helix({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, DegreeT<double>(270), 2 * rise)},
                               Matrix4x4T<double>::makeTranslation({5, -5, 0})));
        return tracks;
    }
    static PtrT<Track> ptr(const RefT<Track>& t) { return PtrT<Track>(t); }
    RefT<TrackGroup> groupOf(const RefT<Track>& t) const { return project.getTrackGroup(t); }

    /// A track joint standing on gap element `index` of `group` at group
    /// value `value`, hanging from a plain body.
    RefT<JointTrack> gapJoint(const std::string& name, const RefT<TrackGroup>& group, std::size_t index, double value) {
        RefT<JointTrack> j = joint<JointTrack>(name, body(name + "1"), body(name + "2"));
        group->getGapJoints().emplace(*j);
        j->setGroup(PtrT<TrackGroup>(group));
        j->setGroupIndex(index);
        j->setElementIndex(index);
        j->setTrackGroupValue(value);
        return j;
    }

    /// The track groups in the project's body list.
    std::set<const TrackGroup*> liveGroups() const {
        std::set<const TrackGroup*> groups;
        for (const Body* b = std::as_const(project).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (const auto* g = dynamic_cast<const TrackGroup*>(b)) groups.insert(g);
        return groups;
    }

    /// Everything that join and split must keep in agreement; with
    /// `geometry`, also that each group's path meets its tracks' ends,
    /// which holds until a gap is moved.
    void checkInvariants(const std::string& when, bool geometry = true) const {
        const std::set<const TrackGroup*> live = liveGroups();
        for (const auto& [track, group] : project.getTrackGroups()) {
            ASSERT_TRUE(group) << when;
            EXPECT_TRUE(live.count(group.get())) << when << ": " << track->getStateName().getValue();
            const auto it = group->getTrackIdcs().find(PtrT<Track>(track));
            ASSERT_NE(it, group->getTrackIdcs().end()) << when << ": " << track->getStateName().getValue();
            EXPECT_EQ(track.get(), group->getTrack(it->second).get()) << when;
        }
        for (const TrackGroup* g : live) {
            const TrackGroup::Elements& els = g->getTracks();
            for (const auto& [track, index] : g->getTrackIdcs()) {
                EXPECT_EQ(g, project.getTrackGroup(RefT<Track>(track)).get()) << when << ": a member maps elsewhere";
                EXPECT_FALSE(g->isOnesided(index)) << when;
            }
            ASSERT_FALSE(els.empty()) << when;
            EXPECT_EQ(0.0, els.front().begin) << when;
            EXPECT_NEAR(g->getLength(), els.back().end, 1e-12) << when;
            for (std::size_t i = 0; i < els.size(); ++i) {
                EXPECT_EQ(i % 2 == 1, !els[i].track.get()) << when << ": tracks and gaps alternate";
                if (i > 0) {
                    EXPECT_EQ(els[i - 1].end, els[i].begin) << when;
                }
                const Track* t = els[i].track.get();
                if (!t) continue;
                EXPECT_NEAR(t->getLength(), els[i].end - els[i].begin, 1e-9) << when;
                if (!geometry) continue;
                // The group's path meets the track's own ends in the world.
                const Matrix4x4T<double>& gm = g->getStateMat().getValue();
                const Matrix4x4T<double>& tm = t->getStateMat().getValue();
                for (double x : {0.0, t->getLength()}) {
                    const V onGroup = gm.transformAffPos(g->getPos(g->getTrackGroupValue(i, x)));
                    const V onTrack = tm.transformAffPos(t->getPos(x));
                    EXPECT_NEAR(0.0, (onGroup - onTrack).getLength(), 1e-9) << when << ": element " << i;
                }
            }
        }
        for (const Kin::Body* k = project.getKinBodies().getFirst().get(); k; k = k->getNext().get())
            for (const auto& [entry, track] : k->getMapTrackGroups()) {
                EXPECT_TRUE(entry.get()) << when << ": a kinematic body maps a dead group";
                EXPECT_EQ(entry.get(), project.getTrackGroup(RefT<Track>(track)).get()) << when;
            }
        for (const auto& [track, group] : project.getTrackGroups())
            if (const Kin::Body* k = track->getKinBody().get()) {
                bool found = false;
                for (const auto& [entry, t] : k->getMapTrackGroups()) found = found || entry.get() == group.get();
                EXPECT_TRUE(found) << when << ": the kinematic body of " << track->getStateName().getValue();
            }
        for (const Joint* j = std::as_const(project).getJoints().getFirst().get(); j; j = j->getNext().get()) {
            const auto* tj = dynamic_cast<const JointTrack*>(j);
            if (!tj || !tj->getGroup()) continue;
            const TrackGroup* g = tj->getGroup().get();
            EXPECT_TRUE(live.count(g)) << when << ": " << j->getStateName().getValue();
            const std::size_t k = tj->getElementIndex();
            ASSERT_LT(k, g->getTracks().size()) << when << ": " << j->getStateName().getValue();
            EXPECT_EQ(k, tj->getGroupIndex()) << when;
            const Track* onTrack = dynamic_cast<const Track*>(j->getStateBody1().getValue().get());
            EXPECT_EQ(onTrack, g->getTrack(k).get()) << when << ": " << j->getStateName().getValue();
            if (!onTrack) {
                EXPECT_TRUE(g->getGapJoints().count(tj->getCreationNumber())) << when;
            }
        }
    }

    /// What a refused call must leave as it was.
    using Snapshot = std::tuple<std::map<const Track*, const TrackGroup*>, std::set<const TrackGroup*>,
                                std::vector<std::tuple<const TrackGroup*, std::size_t, std::size_t, bool>>>;
    Snapshot snapshot() const {
        Snapshot s;
        for (const auto& [track, group] : project.getTrackGroups()) std::get<0>(s)[track.get()] = group.get();
        std::get<1>(s) = liveGroups();
        for (const Joint* j = std::as_const(project).getJoints().getFirst().get(); j; j = j->getNext().get())
            if (const auto* tj = dynamic_cast<const JointTrack*>(j))
                std::get<2>(s).emplace_back(tj->getGroup().get(), tj->getGroupIndex(), tj->getElementIndex(),
                                            tj->isDirectionFlipped());
        return s;
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
