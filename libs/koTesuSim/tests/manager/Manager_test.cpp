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

TEST(Manager, StatesQueuedWhileStoppedGoFirstAtTheNextStep) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::vector<std::string> log;
    RecState running(*node, "running", log), stopped(*node, "stopped", log), later(*node, "later", log);
    // Inside run, a state queued by the post-step hook waits on the list of
    // the running manager; the hook stops the run.
    manager.postStep = [&] {
        running.setUpdate();
        manager.stop();
    };
    manager.run();
    EXPECT_TRUE(manager.isStopped());
    EXPECT_EQ(manager.getUpdatesNow(), &running);
    stopped.setUpdate();
    EXPECT_EQ(manager.getUpdatesNext(), &stopped);
    manager.postStep = [&] { later.setUpdate(); };
    manager.step();
    EXPECT_EQ(log, (std::vector<std::string>{"stopped", "running"}));
    EXPECT_EQ(manager.getUpdatesNow(), nullptr);
    EXPECT_EQ(manager.getUpdatesNext(), &later) << "queued after the pass, while stopped";
    manager.step();
    EXPECT_EQ(log.back(), "later");
}

TEST(Manager, StatesQueuedDuringARunningPassAreUpdatedInIt) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::vector<std::string> log;
    RecState a(*node, "qa", log);
    RecState b(*node, "qb", log);
    // b's change queues a when the manager runs.
    struct Chain final : State {
        Chain(Node& n, State& next, std::vector<std::string>& log) : State(n, "chain", false), next_(next), log_(log) {}
        void copy(Node&) const override {}
        const Type& getType() const override { return *TypePrimT<0>::get(); }
        void update(Expr::Context& context) override {
            log_.push_back("chain");
            EXPECT_EQ(context.manager, &static_cast<Manager&>(getNode().getProject().getManager()));
            next_.setUpdate();
        }
        State& next_;
        std::vector<std::string>& log_;
    } chain(*node, a, log);
    chain.setUpdate();
    manager.postStep = [&] { manager.stop(); };
    manager.run();
    EXPECT_EQ(log, (std::vector<std::string>{"chain", "qa"}));
}

TEST(Manager, DestructorEmptiesBothLists) {
    std::vector<std::string> log;
    RefT<TestAny> node;
    std::optional<TestManager> manager(std::in_place);
    node = TestAny::make(manager->getProject());
    auto* a = new RecState(*node, "qa", log);
    auto* b = new RecState(*node, "qb", log);
    auto* c = new RecState(*node, "qc", log);
    manager->postStep = [&] {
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

TEST(Manager, ARunThatThrowsEndsStopped) {
    TestManager manager;
    manager.postStep = [] { throw std::runtime_error("hook"); };
    EXPECT_THROW(manager.run(), std::runtime_error);
    EXPECT_TRUE(manager.isStopped());
    EXPECT_EQ(manager.getStep().get(), 1u);
}

TEST(Manager, KeepsItsFunctions) {
    PtrT<Func> weak;
    {
        TestManager manager;
        RefT<Func> f(new Func(SrcRef(), RefT<Type>(TypePrimT<10>::get()), {}, RefT<Expr>()));
        manager.add(f);
        weak = f;
        f.reset();
        EXPECT_TRUE(weak);
    }
    EXPECT_FALSE(weak);
}

} // namespace
