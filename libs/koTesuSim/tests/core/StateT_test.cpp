// Scalar states over several types: writes, signals, image copies and
// updates.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/kinematics/Joint.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;
using TestSupport::Id;
using TestSupport::TestAny;
using TestSupport::TestManager;
using TestSupport::Values;

// Each typed test below runs once for every type in the list, against a new manager and node.
template <class T>
class ScalarState : public ::testing::Test {
protected:
    // The type parameter is a constant that wraps a type id, so one number selects the state
    // class, its value type and the test values.
    static constexpr unsigned N = T::value;
    using St = StateT<TypePrimT<N>>;
    using Val = typename St::Value;

    // Declared before the node, so it is destroyed after it and the project outlives the node that
    // refers to it.
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    // Supplies two values, a() and b(), for the type under test. The tests rely on the two being
    // different.
    Values<N> values;
};

TYPED_TEST_SUITE(ScalarState, TestSupport::ScalarTestTypes);

TYPED_TEST(ScalarState, WritesStampAndSignalOnlyChanges) {
    using S = typename TestFixture::St;
    using Value = typename TestFixture::Val;
    // Made with new and not deleted here, because the node takes the state over when it is
    // constructed.
    S& s = *new S(*this->node, "x", false, this->values.a());
    EXPECT_EQ(s.getType().getId(), TypeId(TestFixture::N));
    std::vector<Value> old;
    s.sigSet.connect([&](const typename S::SigSetData& d) {
        old.push_back(d.oldValue);
        // The signal is sent after the write, so a slot finds the new value in the state and the
        // old one in the data it is given.
        EXPECT_TRUE(s.getValue() == this->values.b()) << "the new value is in place";
    });

    // Writing the value already held is no change: the step stays 0 and no slot is called,
    // although step 5 was passed.
    s.set(Step(5), this->values.a());
    EXPECT_TRUE(old.empty());
    EXPECT_EQ(s.getStep().get(), 0u);

    s.set(Step(5), this->values.b());
    ASSERT_EQ(old.size(), 1u);
    EXPECT_TRUE(old[0] == this->values.a());
    // One change stamps the state, its node and the project alike, so a reader can tell from the
    // project's step that something below it has changed.
    EXPECT_EQ(s.getStep().get(), 5u);
    EXPECT_EQ(this->node->getStep().get(), 5u);
    EXPECT_EQ(this->manager.getProject().getStep().get(), 5u);

    // The repeated value does not move the stamp from 5 to 6, so the step tells when the value
    // last changed, not when it was last written.
    s.set(Step(6), this->values.b());
    EXPECT_EQ(old.size(), 1u);
    EXPECT_EQ(s.getStep().get(), 5u);
}

TYPED_TEST(ScalarState, ImageCopyHasTheValueNoSlotsAndTheBinding) {
    using S = typename TestFixture::St;
    S& s = *new S(*this->node, "x", false, this->values.b());
    int calls = 0;
    s.sigSet.connect([&](const typename S::SigSetData&) { ++calls; });
    ProjectImg img(this->manager, 1);
    RefT<Node> image = this->node->cloneImg(img, 1);
    // The copy is looked up by name in the cloned node. Both at() and the cast to a reference
    // throw if the state is missing or has another type, which ends the test at once.
    S& copy = dynamic_cast<S&>(*image->getStates().at("x"));
    EXPECT_TRUE(copy.getValue() == this->values.b());
    EXPECT_FALSE(copy.isReadOnly());
    EXPECT_FALSE(copy.isBoundToExpr());
    // The write changes the copy from b to a. The source must keep b and its slot must stay
    // silent, which shows that value and slots are separate after cloning.
    copy.set(Step(1), this->values.a());
    EXPECT_EQ(calls, 0) << "the source's slots stay with the source";
    EXPECT_TRUE(s.getValue() == this->values.b());
}

TYPED_TEST(ScalarState, DestroyingAStateWithSlotsDisconnectsThem) {
    using S = typename TestFixture::St;
    // The optional lets the test end the state's life at a chosen point while the node lives on.
    // emplace builds the state in place, so the address the node knows is the final one.
    std::optional<S> s;
    s.emplace(*this->node, "x", false, this->values.a());
    int calls = 0;
    auto connection = s->sigSet.connect([&](const typename S::SigSetData&) { ++calls; });
    // Runs the destructor, which has to take the state out of the node's map and cut its
    // connections, or the node would keep a pointer to a dead state.
    s.reset();
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(this->node->getStates().count("x"), 0u);
    EXPECT_EQ(calls, 0);
}

TYPED_TEST(ScalarState, UpdateOfAnUnboundStateDoesNothing) {
    using S = typename TestFixture::St;
    S& s = *new S(*this->node, "x", false, this->values.a());
    Expr::Context context;
    // Step 9 would show up as the state's stamp if update wrote anything; it stays 0.
    context.step = Step(9);
    s.update(context);
    EXPECT_TRUE(s.getValue() == this->values.a());
    EXPECT_EQ(s.getStep().get(), 0u);
    EXPECT_FALSE(s.isBoundToExpr());
}

// The test for a change is neither plain == nor a comparison of bits. With ==, -0.0 over 0.0 would
// count as unchanged; with bits alone, the second write of the same NaN would.
TEST(ScalarStateNumbers, SignedZeroAndNaNAreChanges) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    int calls = 0;
    node->d.sigSet.connect([&](const StateT<TypePrimT<TypeIdDouble>>::SigSetData& d) {
        ++calls;
        // The old value is the positive zero the state started with, so its sign bit is clear.
        EXPECT_FALSE(std::signbit(d.oldValue));
    });
    node->d.set(Step(1), -0.0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::signbit(node->d.getValue()));

    StateT<TypePrimT<TypeIdFloat>> f(*node, "f", false, 0.0f);
    int fCalls = 0;
    f.sigSet.connect([&](const StateT<TypePrimT<TypeIdFloat>>::SigSetData&) { ++fCalls; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.set(Step(1), nan);
    f.set(Step(2), nan);
    EXPECT_EQ(fCalls, 2) << "a NaN equals nothing, itself included";
}

TEST(ScalarStateVectors, OneComponentChangedSignalsTheWholeOldVector) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    node->v.set(Step(1), Vector3T<double>(1, 2, 3));
    std::vector<Vector3T<double>> old;
    node->v.sigSet.connect([&](const StateT<TypePrimT<TypeIdVec3>>::SigSetData& d) { old.push_back(d.oldValue); });
    node->v.set(Step(2), Vector3T<double>(1, 2, -3));
    node->v.set(Step(3), Vector3T<double>(1, 2, -3));
    node->v.set(Step(4), Vector3T<double>(1, -0.0, -3)); // 0 and -0 differ
    // The first write came before the slot was connected, and the one at step 3 repeats the vector
    // already held. That leaves the writes at steps 2 and 4.
    ASSERT_EQ(old.size(), 2u);
    EXPECT_TRUE(old[0] == Vector3T<double>(1, 2, 3));
}

// A node pointer written to a state of a narrower class is cast, and a node that does not fit is
// stored as null without an exception.
TEST(ScalarStateNodes, NodeOfAnotherClassBecomesNull) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    RefT<Body> body = TestSupport::makeNode<Body>(manager.getProject());
    RefT<Joint> joint = TestSupport::makeNode<Joint>(manager.getProject());
    node->body.set(Step(1), PtrT<Body>(body));
    int calls = 0;
    node->body.sigSet.connect([&](const StateT<TypePrimT<TypeIdBody>>::SigSetData& d) {
        ++calls;
        EXPECT_EQ(d.oldValue.get(), body.get());
    });
    // The body is replaced by null, which is a change and signals once with the body as old value.
    // Writing the joint again gives null again and is no change.
    node->body.set(Step(2), PtrT<Node>(joint)); // no body: null
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(node->body.getValue());
    node->body.set(Step(3), PtrT<Node>(joint));
    node->body.set(Step(3), PtrT<Body>());
    EXPECT_EQ(calls, 1) << "null onto null";

    // The constructor applies the same cast as set, so a joint given as initial value also ends up
    // as null.
    StateT<TypePrimT<TypeIdBody>> init(*node, "init", false, PtrT<Node>(joint));
    EXPECT_FALSE(init.getValue());
    StateT<TypePrimT<TypeIdNode>> any(*node, "any", false, PtrT<Node>(joint));
    EXPECT_EQ(any.getValue().get(), joint.get());
    TestSupport::destroyNode(joint);
    EXPECT_FALSE(any.getValue()) << "a weak pointer never keeps its node";
}

// A write from an owning reference is the write of a weak pointer to its
// node: unchanged when it names the stored node, stamped and signalled with
// the old node otherwise, and it holds no count of the node.
TEST(ScalarStateNodes, WriteFromAnOwningReferenceIsAWeakWrite) {
    // The same writes run without and with a slot, and must give the same values, steps and
    // reference counts. Each round has its own manager, so steps start again from 0.
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        TestManager manager;
        RefT<TestAny> node = TestAny::make(manager.getProject());
        RefT<Body> a = TestSupport::makeNode<Body>(manager.getProject());
        RefT<Body> b = TestSupport::makeNode<Body>(manager.getProject());
        std::vector<const Body*> old;
        if (watched)
            node->body.sigSet.connect([&](const StateT<TypePrimT<TypeIdBody>>::SigSetData& d) {
                old.push_back(d.oldValue.get());
                EXPECT_NE(node->body.getValue().get(), d.oldValue.get()) << "the new node is in place";
            });
        // Taken before the write, so the equal count afterwards shows that the state keeps no
        // count of its own.
        const std::uint32_t counts = a->getNumRefs();
        node->body.set(Step(1), a);
        EXPECT_EQ(node->body.getValue().get(), a.get());
        EXPECT_EQ(a->getNumRefs(), counts);
        EXPECT_EQ(node->body.getStep().get(), 1u);
        node->body.set(Step(2), a);
        EXPECT_EQ(node->body.getStep().get(), 1u) << "the same node again";
        node->body.set(Step(3), b);
        EXPECT_EQ(node->body.getValue().get(), b.get());
        EXPECT_EQ(node->body.getStep().get(), 3u);
        if (watched) {
            // The slot ran twice: null was replaced by a, then a by b. The write of a at step 2
            // added nothing.
            EXPECT_EQ(old, (std::vector<const Body*>{nullptr, a.get()}));
        }
        TestSupport::destroyNode(b);
        EXPECT_FALSE(node->body.getValue());
    }
}

TEST(ScalarStateTexts, HandlerSeesTheOldText) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    node->s.set(Step(1), std::string("old"));
    std::vector<std::string> seen;
    node->s.sigSet.connect([&](const StateT<TypePrimT<TypeIdString>>::SigSetData& d) {
        // Copied before the nested write, so that the check after it has an independent text to
        // compare with.
        const std::string before = d.oldValue;
        seen.push_back(before);
        // A slot that writes the state again leaves the text that the
        // running emission hands out unchanged.
        node->s.set(Step(2), std::string("newer"));
        EXPECT_EQ(d.oldValue, before);
    });
    node->s.set(Step(1), std::string("old"));
    EXPECT_TRUE(seen.empty());
    // The outer signal hands out "old", and the slot then writes "newer", which signals again with
    // "new" as old text. In that inner call the slot writes "newer" once more, which is no change,
    // so the recursion ends there.
    node->s.set(Step(2), std::string("new"));
    EXPECT_EQ(seen, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(node->s.getValue(), "newer");
}

} // namespace
