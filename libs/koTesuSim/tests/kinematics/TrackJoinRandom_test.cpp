// Random sequences of joins, splits and gap moves over a few tracks of every
// kind, refused calls among them: whatever happens, the groups, the
// project's map, the kinematic bodies and the joints agree after each call.
#include <koTesuSim/core/Error.h>

#include "support/TrackGroups.h"

#include <cstdint>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;

// Drives the tracks of one cell through a seeded sequence of 1500 joins, splits and gap moves,
// drawn without regard to whether they are possible. The constructor makes the tracks, then the
// kinematics, then a joint on every second track. The test draws a call, takes a snapshot, makes
// the call and compares the snapshot if it was refused. Invariants are checked after either
// outcome, and each hundredth step puts the tracks back into groups of their own.
struct RandomJoins : TestSupport::GroupCell {
    std::vector<RefT<Track>> tracks;

    RandomJoins() {
        tracks = everyKind(1);
        buildKin();
        for (std::size_t i = 0; i < tracks.size(); i += 2)
            joint<JointTrack>("on" + std::to_string(i), tracks[i], body("carried" + std::to_string(i)));
    }
};

TEST_F(RandomJoins, InvariantsHoldAfterEveryCall) {
    std::uint32_t state = 77;
    // The low bits of such a generator repeat after few steps, the lowest one merely alternating,
    // so eight bits are shifted out before the remainder is taken.
    auto rnd = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    unsigned done = 0, refused = 0;
    bool moved = false;
    for (int op = 0; op < 1500; ++op) {
        const RefT<Track>& x = tracks[rnd(std::uint32_t(tracks.size()))];
        const RefT<Track>& y = tracks[rnd(std::uint32_t(tracks.size()))];
        const bool endX = rnd(2), endY = rnd(2), onesided = rnd(4) == 0;
        const std::uint32_t kind = rnd(5);
        const std::string what = "op " + std::to_string(op) + " kind " + std::to_string(kind) + " " +
                                 x->getStateName().getValue() + (endX ? " end " : " begin ") +
                                 y->getStateName().getValue() + (endY ? " end" : " begin") +
                                 (onesided ? " one-sided" : "");
        const Snapshot before = snapshot();
        try {
            if (kind < 2) {
                joinTracks(Step(1), ptr(x), endX, ptr(y), endY, onesided);
            } else if (kind < 4) {
                splitTracks(Step(1), ptr(x), endX, ptr(y), endY, onesided);
            } else {
                const RefT<TrackGroup> g = groupOf(x);
                g->updateAuxTrack(Step(1), ptr(x), ptr(y), V(0.5 + rnd(3) * 0.25, rnd(3) * 0.1, 0));
                // Set after the call, so that a refused move leaves the geometry check switched
                // on.
                moved = true;
            }
            ++done;
        } catch (const Ko::Error& e) {
            ++refused;
            EXPECT_TRUE(before == snapshot()) << what << ": " << e.text;
        }
        checkInvariants(what, !moved);
        if (HasFailure()) break;
        // Now and then everything apart again, so that the geometry is
        // checked once more.
        if (op % 100 == 99) {
            for (const RefT<Track>& t : tracks)
                if (groupOf(t)->getTracks().size() > 1 || groupOf(t)->isLoop())
                    makeTrackGroup(Step(1), project, {{ptr(t), false}}, TrackGroup::GapJoints(), false, false, false);
            // makeTrackGroup leaves the old groups in the project. Now that each track has a group
            // of its own, an old group is known by its first member, which the project maps to
            // another group.
            for (const TrackGroup* g : liveGroups())
                if (g->getTrackIdcs().empty() ||
                    project.getTrackGroup(RefT<Track>(g->getTrackIdcs().begin()->first)).get() != g)
                    project.removeBody(RefT<Body>(const_cast<TrackGroup*>(g)));
            moved = false;
            checkInvariants("taken apart");
        }
    }
    // Guards against a sequence in which nearly all calls end the same way, which would leave the
    // other outcome untested.
    EXPECT_GT(done, 100u);
    EXPECT_GT(refused, 100u);
}

} // namespace
} // namespace Ko::Tesu::Sim
