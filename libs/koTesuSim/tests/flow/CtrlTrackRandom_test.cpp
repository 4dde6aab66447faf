// A switch and a matching controller that fight over the ends of a few
// tracks of every kind, while the tracks jump about, their conditions and
// pairs change at random and products wait at random ends: joins, splits,
// gap moves and hand-overs, refused calls among them. Whatever happens, the
// groups, the project's map, the kinematic bodies and the joints agree after
// every call, and every product stays on a track.
#include <koTesuSim/flow/CtrlTrackConnect.h>

#include "support/TrackGroups.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;

struct RandomConnections : TestSupport::GroupCell {
    std::vector<RefT<Track>> tracks;
    std::vector<V> places;
    std::vector<RefT<JointTrack>> products;
    RefT<CtrlTrackSwitch> sw;
    RefT<CtrlTrackMatch> match;

    RandomConnections() {
        tracks = everyKind(0);
        buildKin();
        CtrlTrackConnect::TrackEnds ends;
        for (const RefT<Track>& t : tracks) {
            ends.push_back(TrackEnd{ptr(t), false});
            ends.push_back(TrackEnd{ptr(t), true});
        }
        sw = RefT<CtrlTrackSwitch>(new CtrlTrackSwitch(project, SrcRef(), "s", "s", ends,
                                                       Kest::CtrlTrackConnect::Revert0, DegreeT<double>(15), false,
                                                       false, 0, 1));
        match = RefT<CtrlTrackMatch>(new CtrlTrackMatch(project, SrcRef(), "m", "m", ends,
                                                        Kest::CtrlTrackConnect::Revert1, DegreeT<double>(15), false,
                                                        true, 0.8, DegreeT<double>(120), DegreeT<double>(120)));
        // Positions that bring ends together: along the row, and the row's
        // own places.
        for (double x : {0.0, 2.0, 4.0, 1.75, -1.75, 0.1}) places.push_back(V(x, 0, 0));
        for (std::size_t i = 0; i < 6; ++i) {
            const RefT<Track>& t = tracks[i % tracks.size()];
            products.push_back(
                joint<JointTrack>("p" + std::to_string(i), t, body("b" + std::to_string(i), RoleProduct), 0.0, true));
        }
    }
};

TEST_F(RandomConnections, InvariantsHoldAfterEveryCall) {
    std::uint32_t state = 4242;
    auto rnd = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    unsigned calls = 0, refused = 0, passed = 0;
    const auto count = std::uint32_t(2 * tracks.size());
    for (int op = 0; op < 600 && !HasFailure(); ++op) {
        manager.incStep();
        const Step& n = manager.getStep();
        if (rnd(3) == 0) {
            const RefT<Track>& t = tracks[rnd(std::uint32_t(tracks.size()))];
            t->getStateMat().set(n, M::makeTranslation(places[rnd(std::uint32_t(places.size()))]));
        }
        if (rnd(4) == 0) sw->getStateI1().set(n, rnd(count + 2));
        if (rnd(4) == 0) sw->getStateI2().set(n, rnd(count + 2));
        if (rnd(5) == 0) sw->getStateCondition().set(n, rnd(4) != 0);
        if (rnd(7) == 0) sw->getStateSeparate().set(n, rnd(2) != 0);
        if (rnd(6) == 0) match->getStateCondition().set(n, rnd(4) != 0);
        for (const RefT<JointTrack>& j : products) {
            if (rnd(3) != 0) continue;
            auto* t = dynamic_cast<Track*>(j->getStateBody1().getValue().get());
            ASSERT_TRUE(t) << "op " << op;
            const bool atEnd = rnd(2);
            j->getStateValue().set(n, atEnd ? t->getLength() : 0.0);
            (atEnd ? t->getEndJoints() : t->getBeginJoints()).emplace(*j);
            j->setTravel(rnd(2) * 0.1);
        }
        // Walks as the controller pass makes them, a few at most.
        for (int walk = 0; walk < 6; ++walk) {
            bool any = false;
            for (CtrlTrackConnect* c :
                 {static_cast<CtrlTrackConnect*>(sw.get()), static_cast<CtrlTrackConnect*>(match.get())}) {
                const std::string what =
                    "op " + std::to_string(op) + " walk " + std::to_string(walk) + " " + c->getStateName().getValue();
                ++calls;
                try {
                    const bool changed = c->exec();
                    any = any || changed;
                    passed += changed ? 1 : 0;
                } catch (const Ko::Error&) {
                    ++refused;
                }
                checkInvariants(what, false);
                if (HasFailure()) return;
            }
            if (!any) break;
        }
        for (const RefT<JointTrack>& j : products) {
            const auto* t = dynamic_cast<const Track*>(j->getStateBody1().getValue().get());
            ASSERT_TRUE(t) << "op " << op;
            const double v = j->getStateValue().getValue();
            EXPECT_TRUE(v >= 0 && v <= t->getLength()) << "op " << op << ": " << v;
        }
    }
    EXPECT_GT(calls, 1000u);
    EXPECT_GT(refused, 20u);
    EXPECT_GT(passed, 100u);
}

} // namespace
} // namespace Ko::Tesu::Sim
