// The manager: steps, its two update lists, and runs that throw.
#include <koTesuSim/manager/Manager.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::RecState;
using TestSupport::TestAny;
using TestSupport::TestManager;

// A step without nodes still advances the counter, sets the time once and calls the post-step hook
// once. The length of 100 ms is written as seconds and nanoseconds, so two steps end at 200 ms.
TEST(Manager, StepOfAnEmptyProject) {
    TestManager manager;
    EXPECT_TRUE(manager.isStopped());
    EXPECT_EQ(manager.getStep().get(), 0u);
    EXPECT_TRUE(manager.tSim.get() == Ko::Time());
    EXPECT_TRUE(manager.dtSimStep.get() == Ko::Time(0, 100000000));
    int timeSets = 0;
    manager.tSim.sigSet.connect([&](const Ko::PropT<Ko::Time>::SigSetData&) { ++timeSets; });
    manager.step();
    EXPECT_EQ(manager.getStep().get(), 1u);
    EXPECT_TRUE(manager.tSim.get() == manager.dtSimStep.get());
    EXPECT_EQ(timeSets, 1);
    EXPECT_EQ(manager.numPostSteps, 1u);
    manager.step();
    EXPECT_TRUE(manager.tSim.get() == Ko::Time(0, 200000000));
}

// Follows the two lists: one takes states queued while the manager runs, the other those queued
// while it is stopped. A step puts the second in front of the first and updates them in one pass.
TEST(Manager, StatesQueuedWhileStoppedGoFirstAtTheNextStep) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::vector<std::string> log;
    RecState running(*node, "running", log), stopped(*node, "stopped", log), later(*node, "later", log);
    // Inside run, a state queued by the post-step hook waits on the list of
    // the running manager; the hook stops the run.
    manager.postStep = [&] {
        // The pass of this step is over when the hook runs, and stop() prevents another one, so
        // the state is left on the running list when run() returns.
        running.setUpdate();
        manager.stop();
    };
    manager.run();
    EXPECT_TRUE(manager.isStopped());
    EXPECT_EQ(manager.getUpdatesNow(), &running);
    stopped.setUpdate();
    EXPECT_EQ(manager.getUpdatesNext(), &stopped);
    manager.postStep = [&] { later.setUpdate(); };
    // The hook fires after the pass, so the state it queues is not part of this step. As step()
    // leaves the manager stopped, that state goes on the stopped list.
    manager.step();
    EXPECT_EQ(log, (std::vector<std::string>{"stopped", "running"}));
    EXPECT_EQ(manager.getUpdatesNow(), nullptr);
    EXPECT_EQ(manager.getUpdatesNext(), &later) << "queued after the pass, while stopped";
    manager.step();
    EXPECT_EQ(log.back(), "later");
}

TEST(Manager, TheStoppedListJoinsInFrontWhateverLeftIt) {
    // Three states queued while stopped (s1 first, so it is the last of its
    // list) in front of one left on the running list; `off` leave before the
    // step, `again` is queued after them.
    struct Case {
        // Names of the states taken off again, in any number, also none.
        std::vector<std::string> off;
        const char* again;
        std::vector<std::string> order;
    };
    // Queuing puts a state at the front, so s1, s2, s3 stand as s3, s2, s1. In the last case s1
    // leaves and comes back at the front, which gives s1, s3, s2. Cases without s1 matter because
    // it is the end of the list, where the running list is joined on.
    const Case cases[] = {
        {{}, nullptr, {"s3", "s2", "s1", "running"}},  {{"s1"}, nullptr, {"s3", "s2", "running"}},
        {{"s1", "s2"}, nullptr, {"s3", "running"}},    {{"s2"}, nullptr, {"s3", "s1", "running"}},
        {{"s1", "s2", "s3"}, nullptr, {"running"}},    {{"s1", "s2", "s3"}, "s2", {"s2", "running"}},
        {{"s1"}, "s1", {"s1", "s3", "s2", "running"}},
    };
    for (const Case& c : cases) {
        TestManager manager;
        RefT<TestAny> node = TestAny::make(manager.getProject());
        std::vector<std::string> log;
        RecState running(*node, "running", log), s1(*node, "s1", log), s2(*node, "s2", log), s3(*node, "s3", log);
        manager.postStep = [&] {
            running.setUpdate();
            manager.stop();
        };
        manager.run();
        // Without this the step below would queue the running state again, and the lists would not
        // be empty at the end.
        manager.postStep = nullptr;
        for (RecState* s : {&s1, &s2, &s3}) s->setUpdate();
        for (RecState* s : {&s1, &s2, &s3})
            for (const std::string& name : c.off)
                if (name == s->getName()) manager.unlink(*s);
        // The null check comes first because a string cannot be built from a null pointer.
        for (RecState* s : {&s1, &s2, &s3})
            if (c.again && std::string(c.again) == s->getName()) s->setUpdate();
        log.clear();
        manager.step();
        // Both the order and the number of updates count: a state that was taken off must not
        // appear, and one queued again must appear once.
        EXPECT_EQ(log, c.order) << c.off.size() << " " << (c.again ? c.again : "");
        EXPECT_EQ(manager.getUpdatesNow(), nullptr);
        EXPECT_EQ(manager.getUpdatesNext(), nullptr);
    }
}

TEST(Manager, StatesQueuedDuringARunningPassAreUpdatedInIt) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::vector<std::string> log;
    RecState a(*node, "qa", log);
    RecState b(*node, "qb", log);
    // b's change queues a when the manager runs.
    struct Chain final : State {
        // Holds references to the next state and the log, so both have to outlive this object;
        // they are declared before it.
        Chain(Node& n, State& next, std::vector<std::string>& log) : State(n, "chain", false), next_(next), log_(log) {}
        void copy(Node&) const override {}
        const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
        void update(Expr::Context& context) override {
            log_.push_back("chain");
            EXPECT_EQ(context.manager, &static_cast<Manager&>(getNode().getProject().getManager()));
            // Called from within the pass while the manager runs, so the state joins the list
            // being worked through and not the one for stopped managers.
            next_.setUpdate();
        }
        State& next_;
        std::vector<std::string>& log_;
    } chain(*node, a, log);
    chain.setUpdate();
    // Ends the run after a single step. If the queued state waited for the next pass, the log
    // would stop at the chain.
    manager.postStep = [&] { manager.stop(); };
    manager.run();
    EXPECT_EQ(log, (std::vector<std::string>{"chain", "qa"}));
}

TEST(Manager, DestructorEmptiesBothLists) {
    std::vector<std::string> log;
    // Declared outside the manager so that the reference keeps the node after the manager is gone;
    // its states are still asked below.
    RefT<TestAny> node;
    std::optional<TestManager> manager(std::in_place);
    node = TestAny::make(manager->getProject());
    auto* a = new RecState(*node, "qa", log);
    auto* b = new RecState(*node, "qb", log);
    auto* c = new RecState(*node, "qc", log);
    manager->postStep = [&] {
        // Puts one state on the running list. The two queued after the run go on the stopped list,
        // so the destructor finds both lists filled.
        a->setUpdate();
        manager->stop();
    };
    manager->run();
    b->setUpdate();
    c->setUpdate();
    manager.reset();
    EXPECT_FALSE(a->isQueued());
    EXPECT_FALSE(b->isQueued());
    EXPECT_FALSE(c->isQueued());
    EXPECT_EQ(c->getUpdatePrev(), nullptr);
}

// The exception has to reach the caller of run(), and the manager must still count as stopped. The
// hook comes last in a step, so the counter already stands at 1.
TEST(Manager, ARunThatThrowsEndsStopped) {
    TestManager manager;
    manager.postStep = [] { throw std::runtime_error("hook"); };
    EXPECT_THROW(manager.run(), std::runtime_error);
    EXPECT_TRUE(manager.isStopped());
    EXPECT_EQ(manager.getStep().get(), 1u);
}

TEST(Manager, KeepsItsFunctions) {
    // A weak reference that outlives the manager and turns null when the function dies.
    PtrT<Func> weak;
    {
        TestManager manager;
        RefT<Func> f(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), {}, RefT<Expr>()));
        manager.add(f);
        weak = f;
        // Gives up the test's own reference. The function then lives on through the manager alone,
        // and goes with it at the end of the block.
        f.reset();
        EXPECT_TRUE(weak);
    }
    EXPECT_FALSE(weak);
}

} // namespace
