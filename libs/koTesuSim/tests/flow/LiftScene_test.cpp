// A lift between two conveyors, run by whole steps of the manager: the
// lift's short track meets the lower conveyor at the bottom and the upper
// one at the top, the matching controller joins and splits the tracks as it
// moves, and the products cross from conveyor to conveyor.
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include "support/KinCell.h"

#include <ostream>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using V = Vector3T<double>;
using M = Matrix4x4T<double>;

/// Where a product ended and when it got there.
struct Arrival {
    std::string body1;
    double value = 0;
    bool reversed = false;
    bool tiltIsIdentity = false;
    std::uint32_t step = 0;
    V pos{0, 0, 0}; //!< of the product, at the end of the step

    bool operator==(const Arrival& o) const = default;
};

std::ostream& operator<<(std::ostream& os, const Arrival& a) {
    return os << a.body1 << " " << a.value << " " << a.reversed << " " << a.tiltIsIdentity << " @" << a.step << " ("
              << a.pos.x << ", " << a.pos.y << ", " << a.pos.z << ")";
}

/// The lower conveyor runs along x at height 0 up to x = 2; the lift's track
/// spans x = 2.5 … 3.5 and rises by 1; the upper conveyor at height 1 runs
/// from x = 6 back to x = 4, so the lift enters it at its end.
struct Lift : TestSupport::KinCell {
    RefT<Track> lower, lift, upper;
    RefT<JointPrismatic> axis;
    RefT<CtrlJointAxis> drive;
    RefT<CtrlTrackMatch> match;
    std::vector<RefT<JointTrack>> products;

    static Track::Vtx vtx(const V& pos) {
        Track::Vtx v;
        v.pos = pos;
        return v;
    }
    RefT<Track> line(const std::string& name, const V& from, const V& to) {
        return track(name, {Track::Line}, {vtx(from), vtx(to)});
    }
    RefT<CtrlConveyor> conveyor(const RefT<Track>& t, double v) {
        return RefT<CtrlConveyor>(
            new CtrlConveyor(project, SrcRef(), "c" + t->getStateName().getValue(), "c", *t, false, v, 1000, false));
    }

    void build(const std::vector<double>& starts) {
        RefT<Body> base = fixed("base");
        lower = line("lower", {0, 0, 0}, {2, 0, 0});
        upper = line("upper", {6, 0, 1}, {4, 0, 1});
        lower->getStateFix().set(Step(), true);
        upper->getStateFix().set(Step(), true);
        lift = line("lift", {2.5, 0, 0}, {3.5, 0, 0});
        axis = joint<JointPrismatic>("axis", base, lift, V(0, 0, 1), 0.0, 1.0, 0.0, true);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::string name = "p" + std::to_string(i);
            RefT<Body> p = body(name, RoleProduct, M::makeTranslation({starts[i], 0, 0}));
            products.push_back(
                jointAt<JointTrack>("j" + name, M::makeTranslation({starts[i], 0, 0}), lower, p, starts[i], true));
            // The product keeps its pose relative to each track it enters.
            products.back()->getStateLockMat1().set(Step(), true);
        }
        conveyor(lower, 1);
        conveyor(lift, 1);
        conveyor(upper, -1);
        drive = RefT<CtrlJointAxis>(new CtrlJointAxis(project, SrcRef(), "drive", "drive", *axis, 0, 1000));
        match = RefT<CtrlTrackMatch>(
            new CtrlTrackMatch(project, SrcRef(), "match", "match",
                               {TrackEnd{PtrT<Track>(lower), true}, TrackEnd{PtrT<Track>(lift), false},
                                TrackEnd{PtrT<Track>(lift), true}, TrackEnd{PtrT<Track>(upper), true}},
                               Kest::CtrlTrackConnect::Revert0, DegreeT<double>(15), false, false, 0.51,
                               DegreeT<double>(170), DegreeT<double>(170)));
        buildKin();
    }

    bool carries() const {
        for (const RefT<JointTrack>& j : products)
            if (j->getStateBody1().getValue().get() == lift.get()) return true;
        return false;
    }
    /// The lift's control: up once a product waits at its far end, down
    /// once it is empty at the top.
    void control() {
        const double z = axis->getStateValue().getValue();
        double v = drive->getStateVMax().getValue();
        if (z <= 0 && !lift->getEndJoints().empty()) v = 1;
        if (z >= 1 && !carries()) v = -1;
        if ((z >= 1 && v > 0) || (z <= 0 && v < 0)) v = 0;
        drive->getStateVMax().set(manager.getStep(), v);
    }

    /// Runs `steps` steps; where each product first stood at the upper
    /// conveyor's begin.
    std::vector<Arrival> run(unsigned steps) {
        std::vector<Arrival> arrivals(products.size());
        for (unsigned s = 0; s < steps; ++s) {
            control();
            manager.step();
            for (std::size_t i = 0; i < products.size(); ++i) {
                const JointTrack& j = *products[i];
                if (arrivals[i].step || !upper->getBeginJoints().count(j.getCreationNumber())) continue;
                arrivals[i].body1 = j.getStateBody1().getValue()->getStateName().getValue();
                arrivals[i].value = j.getStateValue().getValue();
                arrivals[i].reversed = j.isReversed();
                arrivals[i].tiltIsIdentity = j.getTilt() == M();
                arrivals[i].step = manager.getStep().get();
                arrivals[i].pos = j.getStateBody2().getValue()->getStateMat().getValue().getTranslation();
            }
        }
        return arrivals;
    }
};

TEST_F(Lift, CarriesEveryProductAcrossInTheSameSteps) {
    build({1.9, 0.0});
    const std::vector<Arrival> first = run(200);
    // The first rides up alone; the second reaches the lower end while the
    // lift is away and waits there for the next trip. Both enter the upper
    // conveyor at its end, so they run reversed, and the path keeps its
    // direction, so they are not tilted.
    const Arrival expected[] = {
        {"upper", 0, true, true, 42, {6, 0, 1}},
        {"upper", 0, true, true, 74, {6, 0, 1}},
    };
    ASSERT_EQ(2u, first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(first[i]));
        EXPECT_EQ(expected[i].body1, first[i].body1);
        EXPECT_EQ(expected[i].value, first[i].value);
        EXPECT_EQ(expected[i].reversed, first[i].reversed);
        EXPECT_EQ(expected[i].tiltIsIdentity, first[i].tiltIsIdentity);
        EXPECT_EQ(expected[i].step, first[i].step);
        EXPECT_NEAR(0, (expected[i].pos - first[i].pos).getLength(), 1e-9);
    }
    // Back at the bottom, the lift is joined to the lower conveyor alone.
    EXPECT_EQ(0, axis->getStateValue().getValue());
    EXPECT_EQ(project.getTrackGroup(lower).get(), project.getTrackGroup(lift).get());
    EXPECT_NE(project.getTrackGroup(upper).get(), project.getTrackGroup(lift).get());

    struct Again : Lift {
        void TestBody() override {}
    } again;
    again.build({1.9, 0.0});
    EXPECT_EQ(first, again.run(200));
}

} // namespace
} // namespace Ko::Tesu::Sim
