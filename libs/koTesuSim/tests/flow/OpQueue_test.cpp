// The operation queues: which operations a step evaluates, in which order,
// and how often.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::TestManager;

/// An operation whose evaluations return what the test says and log its
/// name.
class ScriptOp final : public CondOp {
public:
    static RefT<ScriptOp> make(Project& project, const std::string& id, std::string& log) {
        return RefT<ScriptOp>(new ScriptOp(project, id, log));
    }

    using Operation::checkEvalExec;

    int ret = EvalExecDone;          //!< what the next evaluations return
    std::function<void()> onEval;    //!< runs inside each evaluation
    unsigned numOnCheckEvalExec = 0; //!< calls of onCheckEvalExec

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override {
        return RefT<Node>(new ScriptOp(*this, image, index));
    }

protected:
    EvalExecRetType evalExec() override {
        log_ += getStateId().getValue();
        if (onEval) onEval();
        return static_cast<EvalExecRetType>(ret);
    }
    void onCheckEvalExec() override { ++numOnCheckEvalExec; }

private:
    ScriptOp(Project& project, const std::string& id, std::string& log)
        : CondOp(project, SrcRef(), id, id), log_(log) {}
    ScriptOp(ScriptOp& source, ProjectImg& image, unsigned index) : CondOp(source, image, index), log_(source.log_) {}

    std::string& log_;
};

class OpQueue : public testing::Test {
protected:
    ScriptOp& op(char name) { return *ops.at(name); }
    /// Queues the operations named in `names`, in order.
    void queue(const std::string& names) {
        for (char name : names) op(name).checkEvalExec();
    }

    TestManager manager{1};
    std::string log;
    std::map<char, RefT<ScriptOp>> ops{{'A', ScriptOp::make(manager.getProject(), "A", log)},
                                       {'B', ScriptOp::make(manager.getProject(), "B", log)},
                                       {'C', ScriptOp::make(manager.getProject(), "C", log)},
                                       {'D', ScriptOp::make(manager.getProject(), "D", log)}};
};

TEST_F(OpQueue, StepsEvaluateTheQueuedOperations) {
    // One step a row, with the state of the rows before it: the operations
    // queued before the step, what they return in it, which operation
    // queues which while it runs, and the evaluations of the step.
    struct Row {
        const char* queue;
        std::map<char, int> rets;
        std::map<char, std::string> during;
        const char* evaluated;
    };
    const std::vector<Row> rows = {
        // Queued at step 0 they wait for step 1, and come back last in first.
        {"ABC", {}, {}, "CBA"},
        // A ran in step 1 and waits; D did not and joins the current queue,
        // behind those that waited.
        {"AD", {}, {}, "AD"},
        // Waiting runs once a step; 0, and any other value, leaves it off.
        {"AB", {{'A', 2}, {'B', 7}}, {}, "AB"},
        {"", {{'A', 2}}, {}, "A"},
        {"", {{'A', 0}}, {}, "A"},
        {"", {}, {}, ""},
        // Queued while others run: C and A have not run in this step and
        // join it; B ran and waits for the next.
        {"B", {}, {{'B', "C"}, {'C', "BA"}}, "BCA"},
        {"", {}, {}, "B"},
        // Queued twice, on the queue once.
        {"CC", {}, {}, "C"},
        // One that returns 2 after queueing itself runs once a step.
        {"D", {{'D', 2}}, {{'D', "D"}}, "D"},
        {"", {{'D', 0}}, {}, "D"},
        {"", {}, {}, ""},
    };
    unsigned stepNum = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "step " << stepNum + 1);
        queue(row.queue);
        for (auto& [name, o] : ops) {
            o->ret = row.rets.count(name) ? row.rets.at(name) : Operation::EvalExecDone;
            const auto it = row.during.find(name);
            o->onEval = it == row.during.end() ? std::function<void()>() : [this, q = it->second] { queue(q); };
        }
        log.clear();
        manager.step();
        ++stepNum;
        EXPECT_EQ(log, row.evaluated);
    }
    EXPECT_EQ(op('C').numOnCheckEvalExec, 3u);
}

TEST_F(OpQueue, ConditionChangesQueue) {
    ScriptOp& a = op('A');
    manager.step();
    EXPECT_TRUE(a.getStateCondition().getValue());
    for (bool value : {false, true}) {
        a.getStateCondition().set(manager.getStep(), value);
        EXPECT_TRUE(a.isQueued());
        EXPECT_TRUE(manager.getOpsNow() == &a || manager.getOpsNext() == &a);
        log.clear();
        manager.step();
        EXPECT_EQ(log, "A");
        EXPECT_FALSE(a.isQueued());
    }
    EXPECT_EQ(a.numOnCheckEvalExec, 2u);
}

TEST_F(OpQueue, RunStampsStepAndTime) {
    ScriptOp& a = op('A');
    EXPECT_EQ(a.getStepLast().get(), 0u);
    EXPECT_TRUE(a.getTSimLast() == Ko::Time());
    for (int i = 0; i < 6; ++i) manager.step();
    a.checkEvalExec();
    manager.step();
    EXPECT_EQ(a.getStepLast().get(), 7u);
    EXPECT_EQ(a.getStep().get(), 7u);
    EXPECT_EQ(manager.getProject().getStep().get(), 7u);
    EXPECT_TRUE(a.getTSimLast() == Ko::Time(0, 700000000));
    // One that waits or skips is not stamped.
    for (int ret : {Operation::EvalExecWait, Operation::EvalExecSkip}) {
        a.ret = ret;
        a.checkEvalExec();
        manager.step();
        EXPECT_EQ(a.getStepLast().get(), 7u);
        EXPECT_TRUE(a.getTSimLast() == Ko::Time(0, 700000000));
    }
}

TEST_F(OpQueue, ThrowingEvaluationLeavesTheOthersQueued) {
    queue("ABC"); // evaluated C, B, A
    op('B').onEval = [] { throw Error(SrcRef(), "B fails"); };
    EXPECT_THROW(manager.step(), Error);
    EXPECT_EQ(log, "CB");
    EXPECT_FALSE(op('B').isQueued());
    EXPECT_TRUE(op('A').isQueued());
    log.clear();
    manager.step();
    EXPECT_EQ(log, "A");
}

TEST_F(OpQueue, ImageIsMarkedQueuedWithItsOriginal) {
    ProjectImg image(manager, 0);
    image.update();
    ScriptOp& a = op('A');
    Operation& img = dynamic_cast<Operation&>(*a.getImg(0));
    for (int i = 0; i < 3; ++i) manager.step();
    a.checkEvalExec();
    img.updateImg(a);
    EXPECT_TRUE(img.isQueued());
    EXPECT_EQ(manager.getOpsNow(), &a); // the image is on no queue
    manager.step();
    img.updateImg(a);
    EXPECT_FALSE(img.isQueued());
    EXPECT_EQ(img.getStepLast().get(), 4u);
    EXPECT_TRUE(img.getTSimLast() == a.getTSimLast());
    EXPECT_EQ(img.getStep().get(), 4u);
    EXPECT_EQ(image.getStep().get(), 4u);
}

TEST(OpQueueManager, DestroyedWithOperationsOnBothQueues) {
    // The nodes die with the project after the queues were taken apart.
    auto manager = std::make_unique<TestManager>(1);
    std::string log;
    RefT<ScriptOp> a = ScriptOp::make(manager->getProject(), "a", log);
    RefT<ScriptOp> b = ScriptOp::make(manager->getProject(), "b", log);
    a->checkEvalExec();
    manager->step();
    a->checkEvalExec(); // ran in this step: the next step's queue
    b->checkEvalExec(); // not run: the current queue
    EXPECT_EQ(manager->getOpsNext(), a.get());
    EXPECT_EQ(manager->getOpsNow(), b.get());
    a.reset();
    b.reset();
    manager.reset();
}

/// Any mix of queueing and results: no operation sits on a queue twice or
/// on both, every queued operation is reachable, one queued before a step
/// is evaluated in it, and none runs twice in a step.
TEST(OpQueueProperty, RandomQueueingKeepsTheQueuesSound) {
    std::mt19937 random(36);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TestManager manager(1);
        std::string log;
        std::vector<RefT<ScriptOp>> ops;
        for (char c = 'a'; c < 'a' + 6; ++c) ops.push_back(ScriptOp::make(manager.getProject(), {c}, log));
        auto pick = [&] { return ops[std::uniform_int_distribution<std::size_t>(0, ops.size() - 1)(random)].get(); };
        auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        for (int s = 0; s < 60; ++s) {
            for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) pick()->checkEvalExec();
            for (const RefT<ScriptOp>& o : ops) {
                o->ret = std::uniform_int_distribution<int>(0, 3)(random);
                // As in the system, only one that acted queues others: two
                // that queue each other and do nothing would ping-pong.
                const bool queues = o->ret == Operation::EvalExecDone && chance(40);
                ScriptOp* target = pick();
                o->onEval = queues ? std::function<void()>([target] { target->checkEvalExec(); }) : nullptr;
            }
            std::set<char> pending;
            for (const RefT<ScriptOp>& o : ops)
                if (o->isQueued()) pending.insert(o->getStateId().getValue()[0]);
            log.clear();
            manager.step();
            std::multiset<char> runs(log.begin(), log.end());
            for (char c : pending) EXPECT_GE(runs.count(c), 1u) << c;
            // One that did nothing may be queued and evaluated again.
            for (const RefT<ScriptOp>& o : ops) {
                const char c = o->getStateId().getValue()[0];
                if (o->ret == Operation::EvalExecDone || o->ret == Operation::EvalExecWait) {
                    EXPECT_LE(runs.count(c), 1u) << c;
                }
            }
            // Every queued operation is on exactly one queue, once.
            std::multiset<const Operation*> linked;
            for (const Operation* head : {manager.getOpsNow(), manager.getOpsNext()}) {
                const Operation* o = head;
                for (std::size_t n = 0; o && n <= ops.size(); ++n) {
                    linked.insert(o);
                    const Operation* next = o->getQueueNext();
                    o = next == o ? nullptr : next;
                }
                EXPECT_EQ(o, nullptr) << "a queue without end";
            }
            EXPECT_EQ(manager.getOpsNow(), nullptr);
            for (const RefT<ScriptOp>& o : ops) EXPECT_EQ(linked.count(o.get()), o->isQueued() ? 1u : 0u);
        }
    }
}

} // namespace
