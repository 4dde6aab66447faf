// Destroying a manager with work on every queue and bodies in the collision
// world: its lists and queues are emptied before the nodes die, so nothing
// touches a freed link (AddressSanitizer watches).
#include <koTesuSim/manager/Manager.h>

#include "support/StepNodes.h"
#include "support/VCDCell.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace Ko::Tesu::Sim;
using namespace Ko::Tesu::Sim::TestSupport;
using Ko::RefT;

// The cell as an object of the test's own, so that it can die first.
struct OwnCell final : VCDCell {
    void TestBody() override {}
};

TEST(ManagerTeardown, WithStatesOperationsAndCollisionBodiesEverywhere) {
    std::optional<OwnCell> cell(std::in_place);
    TestManager& manager = cell->manager;
    RefT<TestAny> any = TestAny::make(cell->project);
    StepState* running = new StepState(*any, "running", StepMark());
    StepState* waiting = new StepState(*any, "waiting", StepMark());
    RefT<StepOp> later(new StepOp(cell->project, StepMark()));
    RefT<StepOp> now(new StepOp(cell->project, StepMark()));
    later->result = Operation::EvalExecWait;

    // Inside the run: a state on the running list, an operation waiting for
    // the next step.
    later->checkEvalExec();
    manager.postStep = [&] {
        manager.setUpdate(*running);
        manager.stop();
    };
    manager.run();
    cell->protoBody("a", makeCube(), Ko::Matrix4x4T<double>(), 0);
    cell->protoBody("b", makeCube(), Ko::Matrix4x4T<double>(), 0);
    ASSERT_EQ(manager.getVCDBodies().size(), 2u);
    manager.setUpdate(*waiting);
    now->checkEvalExec();
    ASSERT_EQ(manager.getUpdatesNow(), running);
    ASSERT_EQ(manager.getUpdatesNext(), waiting);
    ASSERT_EQ(manager.getOpsNext(), later.get());
    ASSERT_EQ(manager.getOpsNow(), now.get());

    // The project alone holds the nodes when the manager goes.
    manager.postStep = nullptr;
    any.reset();
    later.reset();
    now.reset();
    cell.reset();
}

} // namespace
