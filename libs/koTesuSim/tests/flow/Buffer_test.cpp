// Buffers: placing and taking products with and without snapping, the
// operations they queue, and a buffer without a resource body.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;
using TestSupport::errorText;
using TestSupport::RecOp;

using Mat = Matrix4x4T<double>;

Mat rigid(double angle, const Vector3T<double>& axis, const Vector3T<double>& t) {
    Mat m = Mat::makeRotation(axis, Ko::DegreeT<double>(angle));
    m.setTranslation(t);
    return m;
}

struct BufferTest : TestSupport::FlowCell {
    RefT<Body> robot = body("robot", RoleResource, rigid(30, {0, 0, 1}, {1, 2, 3}));
    RefT<Body> table = body("table");
    RefT<Body> part = body("part", RoleProduct, rigid(10, {1, 0, 0}, {4, 0, 0}));
    RefT<JointAttach> product = joint<JointAttach>("j", table, part);
    Mat matL = rigid(45, {0, 1, 1}, {0.5, -1, 2});
    RefT<Buffer> plain = bufferAt("plain", robot, Mat());
    RefT<Buffer> framed = bufferAt("framed", robot, matL);

    BufferTest() { buildKin(); }

    /// The product back on the table, unmounted.
    void reset() {
        product->getStateLockMat1().set(manager.getStep(), false);
        product->getStateBody1().set(manager.getStep(), PtrT<Body>(table));
    }
};

TEST_F(BufferTest, SnappedPlaceAndTakeMoveTheFrameAndBack) {
    // The robot is the first member of its kinematic body, so a snapped
    // place moves the joint's frame on it by matL, and a snapped take moves
    // it back. Unsnapped, the buffer frame plays no part.
    struct Case {
        bool snap;
        bool moved; // the framed buffer's result is matL times the plain one's
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        reset();
        plain->place(product, c.snap);
        const Mat inPlain = kin(product).getMatBody1();
        plain->take(c.snap);
        reset();
        framed->place(product, c.snap);
        EXPECT_EQ(bool(product->getStateLockMat1().getValue()), c.snap);
        EXPECT_EQ(product->getStateBody1().getValue().get(), robot.get());
        EXPECT_EQ(framed->getStateProduct().getValue().get(), product.get());
        EXPECT_TRUE(kin(product).getMatBody1().isEqual(c.moved ? matL * inPlain : inPlain, 1e-12));
        RefT<Joint> taken = framed->take(c.snap);
        EXPECT_EQ(taken.get(), product.get());
        EXPECT_FALSE(framed->isOccupied());
        EXPECT_EQ(product->getStateBody1().getValue().get(), robot.get());
        EXPECT_TRUE(kin(product).getMatBody1().isEqual(inPlain, 1e-12));
    }
    EXPECT_FALSE(framed->take(true)) << "an empty buffer gives no joint";
}

TEST_F(BufferTest, PlaceAndTakeQueueTheOperationsOnce) {
    // One operation on both lists of the buffer, one on its out list only.
    RefT<RecOp> bothRef(new RecOp(project, "both")), outRef(new RecOp(project, "out"));
    RecOp &both = *bothRef, &out = *outRef;
    link(both, {plain}, {plain});
    link(out, {plain}, {});
    plain->place(product, false);
    EXPECT_TRUE(both.isQueued());
    EXPECT_TRUE(out.isQueued());
    EXPECT_EQ(both.numOnCheckEvalExec, 1u);
    // In ops first, then out ops, each pushed at the head; before the first
    // step every operation waits for the next.
    EXPECT_EQ(manager.getOpsNext(), &out);
    EXPECT_EQ(out.getQueueNext(), &both);
    // Taken in the step in which both ran: they wait for the next.
    manager.postStep = [&] { plain->take(false); };
    manager.step();
    EXPECT_EQ(both.numEvals, 1u);
    EXPECT_EQ(out.numEvals, 1u);
    EXPECT_EQ(manager.getOpsNow(), nullptr);
    EXPECT_EQ(manager.getOpsNext(), &out);
    EXPECT_TRUE(both.isQueued());
    manager.postStep = nullptr;
    manager.step();
    EXPECT_EQ(both.numEvals, 2u);
    EXPECT_EQ(out.numEvals, 2u);
}

TEST_F(BufferTest, WithoutResourceSnappingIsRefusedBeforeAnyChange) {
    RefT<Buffer> loose = buffer("loose", RefT<Body>());
    const std::string text = "resource not connected (or connection broken)!";
    EXPECT_EQ(errorText([&] { loose->getMat(); }), text);
    EXPECT_EQ(errorText([&] { loose->place(product, true); }), text);
    EXPECT_FALSE(product->getStateLockMat1().getValue());
    EXPECT_EQ(product->getStateBody1().getValue().get(), table.get());
    EXPECT_FALSE(loose->isOccupied());
    loose->place(product, false);
    EXPECT_EQ(errorText([&] { loose->take(true); }), text);
    EXPECT_TRUE(loose->isOccupied());
    EXPECT_FALSE(product->getStateLockMat1().getValue());
    EXPECT_EQ(loose->take(false).get(), product.get());
}

TEST_F(BufferTest, GetMatIsTheResourceMatrixTimesTheFrame) {
    EXPECT_TRUE(framed->getMat().isEqual(robot->getStateMat().getValue() * matL, 1e-15));
}

} // namespace
