// The controller base: the link between a controller and its object, the
// controller pass and the speed step.
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>

#include "support/FlowCell.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

/// A controller whose calls return what the test scripts: `script[i]` for
/// the i-th call, false past its end, or `always`.
class RecCtrl final : public Ctrl {
public:
    // The id also serves as the name, and the source reference has no parent object.
    RecCtrl(Project& project, const std::string& id) : Ctrl(project, SrcRef(RefT<Ko::Kest::Object>(), id), id, id) {}
    /// The trace decoder's kind.
    explicit RecCtrl(Project& project) : Ctrl(project, SrcRef()) {}

    std::vector<bool> script;
    bool always = false;
    unsigned numCalls = 0;

    bool exec() override {
        // The call is counted before the answer is chosen, so `numCalls` includes calls past the
        // script. Those return false, which lets a pass end by itself.
        const unsigned i = numCalls++;
        return always || (i < script.size() && script[i]);
    }
    // Gives no image, so this controller only suits tests that do not build a project image.
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

// Lists the controllers by address and in order, so a comparison finds duplicates and swapped
// entries as well as missing ones.
std::vector<const void*> ctrlsOf(Object& o) {
    std::vector<const void*> out;
    for (const PtrT<Ctrl>& c : o.getStateCtrls().getValues()) out.push_back(c.get());
    return out;
}

struct Ctrls : TestSupport::FlowCell {
    RefT<Object> object(const std::string& name) {
        return RefT<Object>(new Object(project, SrcRef(), name, name, RoleResource));
    }
    RefT<RecCtrl> ctrl(const std::string& id) { return RefT<RecCtrl>(new RecCtrl(project, id)); }
};

// The cases build on each other: each starts from the links that the one before it left, so their
// order matters.
TEST_F(Ctrls, ObjectAndCtrlsMirrorEachOtherOnce) {
    using Nodes = std::vector<const void*>;
    RefT<Object> a = object("A"), b = object("B");
    RefT<RecCtrl> c = ctrl("c"), d = ctrl("d");
    struct Case {
        const char* what;
        std::function<void()> op;
        Nodes aCtrls, bCtrls;
        const void* cObject;
        const void* dObject;
        unsigned bReplaces; // signals of B's "ctrls"
    };
    // clang-format off
    const Case cases[] = {
        {"object set", [&] { c->getStateObject().set(Step(), PtrT<Object>(a)); },
         {c.get()}, {}, a.get(), nullptr, 0},
        {"object moved", [&] { c->getStateObject().set(Step(), PtrT<Object>(b)); },
         {}, {c.get()}, b.get(), nullptr, 1},
        {"object set again", [&] { c->getStateObject().set(Step(), PtrT<Object>(b)); },
         {}, {c.get()}, b.get(), nullptr, 0},
        {"appended to ctrls", [&] { b->getStateCtrls().set(Step(), {PtrT<Ctrl>(c), PtrT<Ctrl>(d)}); },
         {}, {c.get(), d.get()}, b.get(), b.get(), 1},
        {"ctrls replaced", [&] { b->getStateCtrls().set(Step(), {PtrT<Ctrl>(d)}); },
         {}, {d.get()}, nullptr, b.get(), 1},
        {"object set to null", [&] { d->getStateObject().set(Step(), PtrT<Object>()); },
         {}, {}, nullptr, nullptr, 1},
    };
    // clang-format on
    for (const Case& cs : cases) {
        unsigned bReplaces = 0;
        // Connected only while the operation runs. The slot refers to a counter that is local to
        // this round, so it has to be disconnected before the round ends.
        Ko::Signal::Connection watch = b->getStateCtrls().getSigReplace().connect([&](const auto&) { ++bReplaces; });
        cs.op();
        watch.disconnect();
        EXPECT_EQ(cs.aCtrls, ctrlsOf(*a)) << cs.what;
        EXPECT_EQ(cs.bCtrls, ctrlsOf(*b)) << cs.what;
        EXPECT_EQ(cs.cObject, c->getStateObject().getValue().get()) << cs.what;
        EXPECT_EQ(cs.dObject, d->getStateObject().getValue().get()) << cs.what;
        // One signal per change shows that the mirrored write does not come back and set the list
        // a second time; setting the same object again gives none.
        EXPECT_EQ(cs.bReplaces, bReplaces) << cs.what;
    }
}

TEST_F(Ctrls, APreviousObjectWithoutTheCtrlStaysUnchanged) {
    // A decoded object mirrors nothing: emptying its "ctrls" leaves the
    // controller pointing at it.
    RefT<Object> decoded(new Object(project, SrcRef()));
    RefT<Object> a = object("A");
    RefT<RecCtrl> c = ctrl("c"), other = ctrl("other");
    // The controller now points at the decoded object, but that object's list does not name it, so
    // the link is one-sided.
    c->getStateObject().set(Step(), PtrT<Object>(decoded));
    decoded->getStateCtrls().set(Step(), {PtrT<Ctrl>(other)});
    unsigned replaces = 0;
    Ko::Signal::Connection watch = decoded->getStateCtrls().getSigReplace().connect([&](const auto&) { ++replaces; });
    c->getStateObject().set(Step(), PtrT<Object>(a));
    watch.disconnect();
    // Leaving the old object finds no entry to remove, so its list is not written again and
    // `other` stays in it.
    EXPECT_EQ(0u, replaces);
    EXPECT_EQ(std::vector<const void*>{other.get()}, ctrlsOf(*decoded));
    EXPECT_EQ(std::vector<const void*>{c.get()}, ctrlsOf(*a));
}

TEST_F(Ctrls, DecodedCtrlsMirrorNothing) {
    RefT<Object> a = object("A");
    RefT<RecCtrl> decoded(new RecCtrl(project));
    decoded->getStateObject().set(Step(), PtrT<Object>(a));
    // The controller's own side was set, yet nothing was entered in the object's list.
    EXPECT_TRUE(a->getStateCtrls().getValues().empty());
    // Only the object's side mirrors.
    a->getStateCtrls().set(Step(), {PtrT<Ctrl>(decoded)});
    EXPECT_EQ(a.get(), decoded->getStateObject().getValue().get());
}

TEST_F(Ctrls, ThePassWalksAgainWhileACallReportsAChange) {
    struct Case {
        const char* what;
        std::vector<bool> second;
        unsigned calls;
    };
    const Case cases[] = {
        {"none reports", {}, 1}, {"second reports once", {true}, 2}, {"second reports twice", {true, true}, 3}};
    for (const Case& cs : cases) {
        // Each case gets a manager of its own, so controllers from earlier cases are not walked
        // along.
        TestSupport::TestManager m(1);
        RefT<RecCtrl> c1(new RecCtrl(m.getProject(), "c1")), c2(new RecCtrl(m.getProject(), "c2")),
            c3(new RecCtrl(m.getProject(), "c3"));
        // The reporting controller stands in the middle: its true repeats the whole walk,
        // including `c1` before it. With {true, true} the third walk reports nothing, which gives
        // 3 calls each.
        c2->script = cs.second;
        m.execCtrls();
        EXPECT_EQ(cs.calls, c1->numCalls) << cs.what;
        EXPECT_EQ(cs.calls, c2->numCalls) << cs.what;
        EXPECT_EQ(cs.calls, c3->numCalls) << cs.what;
    }
}

TEST_F(Ctrls, TheStepRunsThePassOnce) {
    RefT<RecCtrl> c = ctrl("c");
    manager.step();
    // The controller reports no change, so one step calls it exactly once.
    EXPECT_EQ(1u, c->numCalls);
    manager.step();
    EXPECT_EQ(2u, c->numCalls);
}

TEST_F(Ctrls, APassThatNeverEndsRaisesAfterTheBound) {
    RefT<RecCtrl> quiet = ctrl("quiet"), first = ctrl("first"), second = ctrl("second");
    first->always = true;
    second->always = true;
    std::string field;
    EXPECT_EQ("Controllers still report changes after 100000 walks!",
              TestSupport::errorText([&] { manager.execCtrls(); }, &field));
    // Two controllers report without end; the error names the one that comes first in the walk.
    EXPECT_EQ("first", field);
    // The quiet controller is called in each walk too, so its count is the number of walks made
    // before the error.
    EXPECT_EQ(Manager::MaxCtrlWalks, quiet->numCalls);
}

TEST(CtrlSpeedStep, ReachesTheTargetWithinTheLimit) {
    struct Case {
        double v, vMax, aMax, dt;
        double vNew, s;
    };
    // The speed changes by at most |aMax| * dt and stops at the target; the sign of aMax does not
    // matter. The path is the mean of the old and new speed times dt: from 0.4 to 0.5 in 0.1 gives
    // 0.45 * 0.1 = 0.045.
    const Case cases[] = {
        {0, 2, 10, 0.1, 1, 0.05},    {0, 2, -10, 0.1, 1, 0.05}, {0.4, 0.5, 10, 0.1, 0.5, 0.045},
        {0, -2, 10, 0.1, -1, -0.05}, {1, 1, 0, 0.5, 1, 0.5},    {1, 0, 1, 0.5, 0.5, 0.375},
    };
    for (const Case& c : cases) {
        Ctrl::Motion m;
        ASSERT_TRUE(Ctrl::speedStep(c.v, c.vMax, c.aMax, c.dt, m));
        EXPECT_NEAR(c.vNew, m.v, 1e-12) << c.v << " -> " << c.vMax;
        EXPECT_NEAR(c.s, m.s, 1e-12) << c.v << " -> " << c.vMax;
    }
}

TEST(CtrlSpeedStep, AStepThatIsNotAboveZeroMovesNothing) {
    // NaN compares false with everything, so it is only turned away by a check that dt is above
    // zero, not by one that it is zero or less.
    for (double dt : {0.0, -0.0, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
        // The sevens are markers: a refused step has to leave the caller's motion as it was and
        // not clear it.
        Ctrl::Motion m{7, 7, 7};
        EXPECT_FALSE(Ctrl::speedStep(0, 2, 10, dt, m)) << dt;
        EXPECT_EQ(7, m.v) << dt;
        EXPECT_EQ(7, m.s) << dt;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
