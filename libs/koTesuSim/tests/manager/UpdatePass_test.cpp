// The update pass of one step: chains of bound states, states queued while
// it runs, and feedback that never settles.
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprState.h>
#include <koTesuSim/manager/Manager.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::Inc;
using TestSupport::StateReader;
using TestSupport::TestAny;
using TestSupport::TestManager;

using Dbl = StateT<TypePrimT<TypeIdDouble>>;
using DblExpr = RefT<ExprT<TypePrimT<TypeIdDouble>>>;

/// `target` follows the value of `source` plus one.
void bindIncOf(Dbl& target, Dbl& source) {
    DblExpr reader(new StateReader(source));
    target.bindExpr(DblExpr(new Inc(reader)));
}

/// Runs exactly one step as a running manager does.
void runOneStep(TestManager& manager) {
    manager.postStep = [&manager] { manager.stop(); };
    manager.run();
}

struct UpdatePass : ::testing::Test {
    TestManager manager;
    RefT<TestAny> n1 = TestAny::make(manager.getProject(), "n1", "n1");
    RefT<TestAny> n2 = TestAny::make(manager.getProject(), "n2", "n2");
};

TEST_F(UpdatePass, RoadOfOneChange) {
    Dbl& s1 = n1->d;
    Dbl& s2 = n2->d;
    bindIncOf(s2, s1);
    manager.step();
    ASSERT_EQ(s2.getValue(), 1);
    int emits = 0;
    s2.sigSet.connect([&](const Dbl::SigSetData&) { ++emits; });

    manager.step();
    EXPECT_EQ(s2.getStep().get(), 1u) << "nothing changed: no update";
    EXPECT_FALSE(s2.isQueued());

    s1.set(manager.getStep(), 5.0);
    EXPECT_TRUE(s2.isQueued());
    EXPECT_EQ(s2.getValue(), 1) << "a stopped manager waits for its next step";
    manager.step();
    EXPECT_EQ(s2.getValue(), 6);
    EXPECT_EQ(emits, 1);
    EXPECT_EQ(s2.getStep().get(), 3u);
    EXPECT_EQ(n2->getStep().get(), 3u);
    EXPECT_EQ(manager.getProject().getStep().get(), 3u);

    // Changed and changed back: the update finds the value it has.
    s1.set(manager.getStep(), 7.0);
    s1.set(manager.getStep(), 5.0);
    EXPECT_TRUE(s2.isQueued());
    manager.step();
    EXPECT_EQ(emits, 1);
    EXPECT_EQ(s2.getStep().get(), 3u);
}

TEST_F(UpdatePass, StatesQueuedDuringARunningPassAreUpdatedInIt) {
    Dbl& s1 = n1->d;
    Dbl& s2 = n2->d;
    Dbl& s3 = *new Dbl(*n2, "s3", false, 0.0);
    bindIncOf(s2, s1);
    bindIncOf(s3, s2);
    runOneStep(manager);
    ASSERT_EQ(s3.getValue(), 2);

    // Stopped: the second state waits for the next step.
    s1.set(manager.getStep(), 10.0);
    manager.step();
    EXPECT_EQ(s2.getValue(), 11);
    EXPECT_EQ(s3.getValue(), 2);
    EXPECT_TRUE(s3.isQueued());
    manager.step();
    EXPECT_EQ(s3.getValue(), 12);

    // Running: both in one pass.
    s1.set(manager.getStep(), 20.0);
    runOneStep(manager);
    EXPECT_EQ(s3.getValue(), 22);
    EXPECT_EQ(s3.getStep().get(), manager.getStep().get());
    EXPECT_EQ(manager.getUpdatesNow(), nullptr);
}

TEST_F(UpdatePass, AStepAsRunningUpdatesWhatItsPassQueuesAndLeavesTheManagerStopped) {
    Dbl& s1 = n1->d;
    Dbl& s2 = n2->d;
    Dbl& s3 = *new Dbl(*n2, "s3", false, 0.0);
    bindIncOf(s2, s1);
    bindIncOf(s3, s2);
    s1.set(manager.getStep(), 10.0);
    manager.stepRunning();
    EXPECT_EQ(s3.getValue(), 12);
    EXPECT_EQ(s3.getStep().get(), manager.getStep().get());
    EXPECT_EQ(manager.getUpdatesNow(), nullptr);
    EXPECT_TRUE(manager.isStopped());
    // Stopped again: a plain step leaves the second state for the next one.
    s1.set(manager.getStep(), 20.0);
    manager.step();
    EXPECT_EQ(s3.getValue(), 12);
    EXPECT_TRUE(s3.isQueued());
}

TEST_F(UpdatePass, AChainOfBoundStatesSettlesInOnePass) {
    std::vector<std::string> names;
    std::vector<Dbl*> chain{&n1->d};
    for (int i = 1; i <= 100; ++i) {
        names.push_back("c" + std::to_string(i));
        chain.push_back(new Dbl(*n1, names.back().c_str(), false, 0.0));
        bindIncOf(*chain.back(), *chain[chain.size() - 2]);
    }
    runOneStep(manager);
    EXPECT_EQ(chain.back()->getValue(), 100);
    n1->d.set(manager.getStep(), 1000.0);
    runOneStep(manager);
    EXPECT_EQ(chain.back()->getValue(), 1100);
    EXPECT_EQ(chain.back()->getStep().get(), 2u);
}

TEST_F(UpdatePass, FeedbackEndsARunningStepWithAnError) {
    struct Case {
        const char* what;
        bool pair;             // two states that read each other, else one that reads itself
        const char* offending; // the state named by the error
        double value;          // of "d" when the step ends
    };
    const double max = Manager::MaxPassUpdates;
    for (const Case& c : {Case{"d = d + 1", false, "d", max}, Case{"d = e + 1, e = d + 1", true, "e", 2 * max}}) {
        SCOPED_TRACE(c.what);
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject(), "n", "n");
        Dbl& idle = *new Dbl(*n, "idle", false, 0.0);
        idle.setUpdate(); // behind the looping states
        Dbl& d = n->d;
        Dbl& b = *new Dbl(*n, "e", false, 0.0);
        if (c.pair) {
            bindIncOf(d, b);
            bindIncOf(b, d);
        } else {
            bindIncOf(d, d);
        }
        try {
            runOneStep(m);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text, std::string("State '") + c.offending + "' keeps changing within one step!");
        }
        EXPECT_TRUE(m.isStopped());
        EXPECT_EQ(d.getValue(), c.value);
        EXPECT_TRUE(n->getStates().at(c.offending)->isQueued()) << "the states still queued stay queued";
        EXPECT_TRUE(idle.isQueued());

        // The next step counts afresh; stopped, it updates the queued states
        // once each (of the pair only "e", whose change queues "d" for later).
        m.step();
        EXPECT_FALSE(idle.isQueued());
        EXPECT_EQ(d.getValue(), c.value + (c.pair ? 0 : 1));
        EXPECT_TRUE(d.isQueued());
    }
}

TEST_F(UpdatePass, TheBoundIsTheNumberOfUpdatesOfOneStateInOnePass) {
    // Queues itself again from its update until it has been updated `limit`
    // times in a row.
    struct Repeater final : State {
        Repeater(Node& node, unsigned limit) : State(node, "rep", false), limit_(limit) { own(); }
        void copy(Node&) const override {}
        const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
        void update(Expr::Context&) override {
            if (++updates < limit_) setUpdate();
        }
        unsigned updates = 0;
        unsigned limit_;
    };
    struct Case {
        unsigned limit;
        bool throws;
    };
    for (const Case& c : {Case{Manager::MaxPassUpdates, false}, Case{Manager::MaxPassUpdates + 1, true}}) {
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject());
        auto& rep = *new Repeater(*n, c.limit);
        rep.setUpdate();
        bool thrown = false;
        try {
            runOneStep(m);
        } catch (const Error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throws) << c.limit;
        EXPECT_EQ(rep.updates, Manager::MaxPassUpdates) << c.limit;
        // A new pass counts from zero.
        if (c.throws) {
            runOneStep(m);
            EXPECT_EQ(rep.updates, c.limit);
        }
    }
}

TEST_F(UpdatePass, AnArrayTooLargeForAStateNamesTheState) {
    // Fails its update with the error given.
    struct Failing final : State {
        Failing(Node& node, std::function<void()> fail) : State(node, "grows", false), fail_(std::move(fail)) { own(); }
        void copy(Node&) const override {}
        const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
        void update(Expr::Context&) override { fail_(); }
        std::function<void()> fail_;
    };
    struct Case {
        std::function<void()> fail;
        std::string text;
    };
    const Case cases[] = {
        {[] { throw ErrorArrayLimit(SrcRef(), "Too large!"); }, "No value for state 'grows': Too large!"},
        // Other errors pass as they are.
        {[] { throw Error(SrcRef(), "Division by zero!"); }, "Division by zero!"},
    };
    for (const Case& c : cases) {
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject());
        (new Failing(*n, c.fail))->setUpdate();
        try {
            m.step();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text, c.text);
        }
    }
}

TEST_F(UpdatePass, ALongPassKeepsTheOrderOfItsListWhateverBecomesOfTheStates) {
    // Logs its update, then does what the case asks. Not handed to the node,
    // so that a case can destroy it while it waits.
    struct Hooked final : State {
        Hooked(Node& node, const std::string& name, std::vector<std::string>& log)
            : State(node, name.c_str(), false), log_(log) {}
        void copy(Node&) const override {}
        const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
        void update(Expr::Context&) override {
            log_.push_back(getName());
            if (hook) hook();
        }
        std::function<void()> hook;
        std::vector<std::string>& log_;
    };
    // Far more states than the pass looks ahead, queued in the order of
    // their numbers: the last queued is updated first.
    constexpr int NumStates = 48;
    struct Run {
        TestManager& manager;
        std::vector<std::unique_ptr<Hooked>> states;
        void queue(int i) { states[std::size_t(i)]->setUpdate(); }
        void destroy(int i) { states[std::size_t(i)].reset(); }
        void hook(int i, std::function<void()> f) { states[std::size_t(i)]->hook = std::move(f); }
    };
    // The numbers from `from` down to `to`, both included, but `except`.
    auto down = [](int from, int to, std::vector<int> except = {}) {
        std::vector<std::string> names;
        for (int i = from; i >= to; --i)
            if (std::find(except.begin(), except.end(), i) == except.end()) names.push_back("q" + std::to_string(i));
        return names;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::function<void(Run&)> prepare; // after the queueing
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"as queued", [](Run&) {}, down(47, 0)},
        {"destroyed while waiting",
         [](Run& r) {
             for (int i : {46, 40, 20, 5, 0}) r.destroy(i);
         },
         down(47, 0, {46, 40, 20, 5, 0})},
        {"destroyed ahead of the pass by an update",
         [](Run& r) {
             r.hook(47, [&r] {
                 for (int i : {46, 44, 30, 1}) r.destroy(i);
             });
         },
         down(47, 0, {46, 44, 30, 1})},
        {"queued again by an update: in front when updated already, in place when waiting",
         [](Run& r) {
             r.hook(40, [&r] {
                 r.queue(45);
                 r.queue(10);
             });
         },
         join(join(down(47, 40), {"q45"}), down(39, 0))},
        {"a state that queues the next one after its own update",
         [](Run& r) { r.hook(47, [&r] { r.hook(45, [&r] { r.queue(47); }); }); },
         join(join(down(47, 45), {"q47"}), down(44, 0))},
        {"taken off and queued again while waiting",
         [](Run& r) {
             r.manager.unlink(*r.states[3]);
             r.queue(3);
             r.manager.unlink(*r.states[30]);
         },
         join({"q3"}, down(47, 0, {30, 3}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject(), "n", "n");
        std::vector<std::string> log;
        Run r{m, {}};
        for (int i = 0; i < NumStates; ++i)
            r.states.push_back(std::make_unique<Hooked>(*n, "q" + std::to_string(i), log));
        // Half of them queued inside a running step, the others while
        // stopped: the pass then takes both lists.
        m.postStep = [&] {
            for (int i = 0; i < NumStates / 2; ++i) r.queue(i);
            m.stop();
        };
        m.run();
        for (int i = NumStates / 2; i < NumStates; ++i) r.queue(i);
        c.prepare(r);
        runOneStep(m);
        EXPECT_EQ(log, c.order);
        EXPECT_EQ(m.getUpdatesNow(), nullptr);
        EXPECT_EQ(m.getUpdatesNext(), nullptr);
        for (const auto& state : r.states) EXPECT_TRUE(!state || !state->isQueued()) << state->getName();
        // The states are the same, the trail begins afresh: a second pass
        // after the first.
        log.clear();
        for (int i = 0; i < NumStates; ++i)
            if (r.states[std::size_t(i)]) {
                r.hook(i, nullptr);
                r.queue(i);
            }
        m.step();
        std::vector<std::string> all;
        for (int i = NumStates; i-- > 0;)
            if (r.states[std::size_t(i)]) all.push_back("q" + std::to_string(i));
        EXPECT_EQ(log, all);
    }
}

} // namespace
