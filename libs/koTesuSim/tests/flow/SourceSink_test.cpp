// Sources and sinks: products copied from their prototypes into a buffer,
// and removed again, with their kinematic bodies.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;
using TestSupport::errorText;

using Mat = Matrix4x4T<double>;
using Counts = std::array<std::uint64_t, 3>;

// Prototypes hang on the shelf and buffers stand on the table, so the first body of a joint tells
// whether it is a prototype or a placed copy.
struct SourceSinkTest : TestSupport::FlowCell {
    RefT<Body> shelf = body("shelf");
    RefT<Body> table = body("table");
    RefT<Buffer> out = buffer("out", table);

    RefT<Source> source(const RefT<Joint>& proto, const RefT<Buffer>& buf, bool mount = false) {
        RefT<Source> s(new Source(project, SrcRef(), "src", "src", PtrT<Buffer>(buf), PtrT<Joint>(proto), mount));
        // A source has no input buffer and one output; the sink below is linked the other way
        // round. This is how taking a product can queue the source again.
        link(*s, {}, {buf});
        return s;
    }
    RefT<Sink> sink(const RefT<Buffer>& buf) {
        RefT<Sink> s(new Sink(project, SrcRef(), "sink", "sink", PtrT<Buffer>(buf)));
        link(*s, {buf}, {});
        return s;
    }
    template <class L, class X>
    static bool inList(const L& list, const X* node) {
        // Walks the list and compares addresses only, without reading through `node`, so it can be
        // asked about an object already removed from the project.
        for (const X* n = list.getFirst().get(); n; n = n->getNext().get())
            if (n == node) return true;
        return false;
    }
    // The order bodies, joints, kinematic bodies must match that of counts(), since the arrays are
    // compared whole.
    static Counts plus(Counts c, std::uint64_t bodies, std::uint64_t joints, std::uint64_t kinBodies) {
        return {c[0] + bodies, c[1] + joints, c[2] + kinBodies};
    }
};

// The prototype's instance counter numbers the copies: the first gets 0, the second 1, and the
// prototype ends at 2.
TEST_F(SourceSinkTest, EachRunCopiesThePrototypeOnce) {
    RefT<JointAttach> proto = this->proto("p", shelf);
    RefT<Body> protoBody(proto->getStateBody2().getValue());
    RefT<Source> src = source(proto, out);
    start();
    // Taken after start(), so that whatever start() creates is not mistaken for a copy.
    const Counts before = counts();
    // `run` is also the expected instance number, and run + 1 the number of copies that exist by
    // then.
    for (std::uint32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        manager.step();
        ASSERT_TRUE(out->isOccupied());
        RefT<Joint> copy(out->getStateProduct().getValue());
        RefT<Body> copyBody(copy->getStateBody2().getValue());
        EXPECT_NE(copy.get(), proto.get());
        EXPECT_EQ(copy->getStateRole().getValue(), RoleProduct);
        EXPECT_EQ(copy->getStateOrigin().getValue().get(), proto.get());
        EXPECT_EQ(copy->getStateInstance().getValue(), run);
        // The copy is attached to the buffer's body, not to the shelf its prototype hangs on.
        EXPECT_EQ(copy->getStateBody1().getValue().get(), table.get());
        EXPECT_EQ(copyBody->getStateRole().getValue(), RoleProduct);
        EXPECT_EQ(copyBody->getStateOrigin().getValue().get(), protoBody.get());
        EXPECT_EQ(copyBody->getStateInstance().getValue(), run);
        EXPECT_TRUE(copyBody->getKinBody());
        EXPECT_EQ(copy->getKinJoint()->getSimJoint().get(), copy.get());
        // Taking a product out of the buffer does not delete it, so copies add up: after the
        // second run there are two more bodies, joints and kinematic bodies than before.
        EXPECT_EQ(counts(), plus(before, run + 1, run + 1, run + 1));
        EXPECT_EQ(src->getStepLast().get(), manager.getStep().get());
        // Full: the source waits until the product is taken.
        manager.step();
        // A step with a full buffer drops the source from the queue, and the take puts it back.
        // Without that take the next round would find no new copy.
        EXPECT_FALSE(src->isQueued());
        out->take(false);
        EXPECT_TRUE(src->isQueued());
    }
    EXPECT_EQ(proto->getStateInstance().getValue(), 2u);
    EXPECT_EQ(protoBody->getStateInstance().getValue(), 2u);
}

TEST_F(SourceSinkTest, ABodyReachedTwiceIsCopiedOnce) {
    // p -> a, a -> c twice.
    RefT<JointAttach> proto = this->proto("p", shelf);
    RefT<Body> a(proto->getStateBody2().getValue());
    RefT<Body> c = body("c", RoleProductProto);
    RefT<JointAttach> j1 = joint<JointAttach>("j1", a, c), j2 = joint<JointAttach>("j2", a, c);
    source(proto, out);
    start();
    const Counts before = counts();
    manager.step();
    // Two bodies (a, c), three joints (p, j1, j2) and two kinematic bodies. Copying c once for
    // each joint would give three bodies.
    EXPECT_EQ(counts(), plus(before, 2, 3, 2));
    RefT<Joint> copy(out->getStateProduct().getValue());
    Body* copyA = copy->getStateBody2().getValue().get();
    const auto& outs = copyA->getOutJoints();
    ASSERT_EQ(outs.size(), 2u);
    // The copied out joints keep the order of the prototype's, so index 0 stems from j1 and index
    // 1 from j2.
    EXPECT_EQ(outs[0]->getStateOrigin().getValue().get(), j1.get());
    EXPECT_EQ(outs[1]->getStateOrigin().getValue().get(), j2.get());
    // The totals alone do not show how the joints are connected; this proves that both copies lead
    // to one and the same body.
    EXPECT_EQ(outs[0]->getStateBody2().getValue().get(), outs[1]->getStateBody2().getValue().get());
    EXPECT_EQ(outs[0]->getStateBody2().getValue()->getStateOrigin().getValue().get(), c.get());
}

TEST_F(SourceSinkTest, AWrongRoleIsRefusedBeforeAnythingIsCopied) {
    // The top body a resource; and a good top body whose child is one.
    struct Case {
        const char* name;
        bool deep;
    } cases[] = {{"top", false}, {"deep", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefT<Body> top = body(std::string(c.name) + "T", c.deep ? RoleProductProto : RoleResource);
        RefT<JointAttach> proto = joint<JointAttach>(c.name, shelf, top);
        // The child is created without a role argument, while its parent is a proper prototype.
        // The source therefore has to look down the whole tree before it copies the top.
        if (c.deep) joint<JointAttach>(std::string(c.name) + "J", top, body(std::string(c.name) + "R"));
        RefT<Buffer> buf = buffer(c.name, table);
        RefT<Source> src = source(proto, buf);
        start();
        const Counts before = counts();
        std::string field;
        EXPECT_EQ(errorText([&] { manager.step(); }, &field), "Wrong role! (Not a product prototype.)");
        // The error names the source's product state as the field at fault, also when the wrong
        // body lies deeper.
        EXPECT_EQ(field, Source::StateProduct);
        EXPECT_EQ(counts(), before);
        EXPECT_FALSE(buf->isOccupied());
        // The counter has not moved either, so a refused run uses up no instance number.
        EXPECT_EQ(proto->getStateInstance().getValue(), 0u);
        // Both cases live in one project. Switching this source off keeps it from raising its
        // error again in the next case's step.
        src->getStateCondition().set(manager.getStep(), false);
    }
}

TEST_F(SourceSinkTest, MountPlacesTheCopySnapped) {
    // Both buffers stand on the table and differ only in their frame: identity for "plain", a
    // shift by (1, 2, 3) for "framed".
    const Mat matL = Mat::makeTranslation(Vector3T<double>(1, 2, 3));
    RefT<Buffer> plain = bufferAt("plain", table, Mat()), framed = bufferAt("framed", table, matL);
    RefT<JointAttach> proto = this->proto("p", shelf);
    // One prototype feeds both sources, each of which makes its own copy in the same step.
    source(proto, plain, true);
    source(proto, framed, true);
    start();
    manager.step();
    RefT<Joint> inPlain(plain->getStateProduct().getValue()), inFramed(framed->getStateProduct().getValue());
    ASSERT_TRUE(inPlain && inFramed);
    EXPECT_TRUE(inFramed->getStateLockMat1().getValue());
    EXPECT_EQ(kin(inFramed).getStepBody1Mounted().get(), manager.getStep().get());
    // The copy in "plain" serves as the reference: whatever pose snapping gives there, the other
    // must be that pose moved by the buffer's frame. An identity there would mean a pure shift by
    // (1, 2, 3) here.
    EXPECT_TRUE(kin(inFramed).getMatBody1().isEqual(matL * kin(inPlain).getMatBody1(), 1e-12));
}

TEST_F(SourceSinkTest, TheSinkRemovesLeavesFirstAndKinematicBodiesLast) {
    // p -> b1 -> j1 -> b2, and a resource hung on b1 by j2, which stays.
    RefT<JointAttach> proto = this->proto("p", shelf);
    RefT<Body> b1(proto->getStateBody2().getValue());
    RefT<Body> b2 = body("b2", RoleProductProto);
    RefT<Body> tool = body("tool", RoleResource);
    joint<JointAttach>("j1", b1, b2);
    RefT<Source> src = source(proto, out);
    RefT<Sink> snk = sink(out);
    // Holds the sink back during the first step, so that the copy is still there to be examined
    // and extended.
    snk->getStateCondition().set(manager.getStep(), false);
    start();
    const Counts before = counts();
    manager.step();
    RefT<Joint> j0(out->getStateProduct().getValue());
    RefT<Body> c1(j0->getStateBody2().getValue());
    RefT<Joint> c1j1(c1->getOutJoints().at(0));
    RefT<Body> c2(c1j1->getStateBody2().getValue());
    RefT<JointAttach> toTool = joint<JointAttach>("toTool", c1, tool);
    // The joint is marked as a product while the tool stays a resource. In the end the joint is
    // gone and the tool is still listed.
    toTool->getStateRole().set(manager.getStep(), RoleProduct);
    // Together with the references above, these keep the objects alive after their removal, so the
    // pointers compared in listed() stay valid.
    RefT<Kin::Body> k1(c1->getKinBody()), k2(c2->getKinBody());
    // Two copied bodies with their kinematic bodies, and three joints: the copies of p and j1,
    // plus toTool. The tool existed before and is already in `before`.
    EXPECT_EQ(counts(), plus(before, 2, 3, 2));

    // What is already gone when each joint is emptied.
    std::vector<std::string> log;
    // Seven marks: bodies c1, c2, joints j0, c1j1, toTool, kinematic bodies k1, k2, with "-" for
    // one already removed. "j1:B-JJ-KK" thus says that when j1's copy lost its second body, c2 and
    // toTool were gone and both kinematic bodies still there.
    auto listed = [&] {
        std::string s;
        for (const Body* b : {c1.get(), c2.get()}) s += inList(std::as_const(project).getBodies(), b) ? "B" : "-";
        for (const Joint* j : {j0.get(), c1j1.get(), static_cast<Joint*>(toTool.get())})
            s += inList(std::as_const(project).getJoints(), j) ? "J" : "-";
        for (const Kin::Body* k : {k1.get(), k2.get()})
            s += inList(std::as_const(project).getKinBodies(), k) ? "K" : "-";
        return s;
    };
    // The signal fires when the joint's second body is set, which the removal does to empty it.
    // The name is captured by value; `log` and `listed` by reference, so they have to outlive the
    // step below.
    for (const RefT<Joint>& j : {j0, c1j1, RefT<Joint>(toTool)})
        j->getStateBody2().sigSet.connect(
            [&, name = j->getStateId().getValue()](const auto&) { log.push_back(name + ":" + listed()); });
    snk->getStateCondition().set(manager.getStep(), true);
    // The source would otherwise refill the freed buffer in the same step, and the counts would
    // not return to `before`.
    src->getStateCondition().set(manager.getStep(), false);
    manager.step();
    // toTool (the last out joint of b1) first, then j1 below b2, then j0.
    EXPECT_EQ(log, (std::vector<std::string>{"toTool:BBJJJKK", "j1:B-JJ-KK", "p:--J--KK"}));
    // The kinematic bodies, still present in the last log entry, have gone by the end of the step.
    EXPECT_EQ(listed(), "-------");
    EXPECT_TRUE(inList(std::as_const(project).getBodies(), tool.get()));
    EXPECT_EQ(counts(), before);
    EXPECT_FALSE(out->isOccupied());
}

// Without a record of the bodies already visited, the cycle through j3 would keep both the copying
// and the removal from ending.
TEST_F(SourceSinkTest, ABodyReachedTwiceOrInACycleIsRemovedOnce) {
    // p -> a; a -> c twice; c -> a closes a cycle.
    RefT<JointAttach> proto = this->proto("p", shelf);
    RefT<Body> a(proto->getStateBody2().getValue());
    RefT<Body> c = body("c", RoleProductProto);
    joint<JointAttach>("j1", a, c);
    joint<JointAttach>("j2", a, c);
    joint<JointAttach>("j3", c, a);
    source(proto, out);
    RefT<Sink> snk = sink(out);
    snk->getStateCondition().set(manager.getStep(), false);
    start();
    const Counts before = counts();
    manager.step();
    // Two bodies, four joints (p, j1, j2, j3) and two kinematic bodies: c and a are not copied
    // again when reached a second time.
    EXPECT_EQ(counts(), plus(before, 2, 4, 2));
    snk->getStateCondition().set(manager.getStep(), true);
    manager.step();
    // Removed, and the source, queued by the take, made the next one in the
    // same step.
    EXPECT_EQ(counts(), plus(before, 2, 4, 2));
    ASSERT_TRUE(out->isOccupied());
    // The counts are the same before and after the step, so only instance number 1 shows that this
    // is the second copy and not the first one left in place.
    EXPECT_EQ(out->getStateProduct().getValue()->getStateInstance().getValue(), 1u);
}

} // namespace
