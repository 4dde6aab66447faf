// Binding states to constants: a constant is never marked, so it queues its
// state only when its value differs from the state's.
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::destroyNode;
using TestSupport::makeNode;
using TestSupport::TestAny;
using TestSupport::TestManager;

// Wraps a plain value in a constant node without a source position and returns it as the typed
// expression that bindExpr takes.
template <unsigned N>
RefT<ExprT<TypePrimT<N>>> constant(const typename TypePrimT<N>::Value& v) {
    return RefT<ExprT<TypePrimT<N>>>(new ExprConstT<TypePrimT<N>>(SrcRef(), v));
}

TEST(ExprConstBind, FloatConstantQueuesOnlyADifferentValue) {
    TestManager manager;
    RefT<Any> node = makeNode<Any>(manager.getProject());
    StateT<TypePrimT<TypeIdFloat>> f(*node, "f", false, 2.5f);
    f.bindExpr(constant<TypeIdFloat>(2.5f));
    // Being bound and being queued are separate: an equal constant is bound, but there is no new
    // value for the step to apply.
    EXPECT_TRUE(f.isBoundToExpr());
    EXPECT_FALSE(f.isQueued());
    manager.step();
    EXPECT_EQ(2.5f, f.getValue());
    f.bindExpr(constant<TypeIdFloat>(3.0f));
    // Binding only queues the state. The new value is read after the step, which also takes the
    // state out of the queue.
    EXPECT_TRUE(f.isQueued());
    manager.step();
    EXPECT_EQ(3.0f, f.getValue());
    EXPECT_FALSE(f.isQueued());
}

TEST(ExprConstBind, ValueComparisonsOfTheBinding) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values are compared as doubles: 0.0 and -0.0 count as equal and queue nothing, while a
    // NaN differs from everything, so even a NaN bound to a NaN state is queued.
    struct Case {
        double state, constant;
        bool queued;
    } cases[] = {{1.0, 1.0, false}, {0.0, -0.0, false}, {nan, 1.0, true}, {1.0, nan, true}, {nan, nan, true}};
    int i = 0;
    for (const Case& c : cases) {
        // The states share one node, so each gets its own name, d0 to d4.
        std::string name = "d" + std::to_string(i++);
        StateT<TypePrimT<TypeIdDouble>> d(*node, name.c_str(), false, c.state);
        d.bindExpr(constant<TypeIdDouble>(c.constant));
        EXPECT_EQ(c.queued, d.isQueued()) << c.state << " " << c.constant;
        // The state dies at the end of this pass, so the queue is worked off while it still
        // exists.
        manager.step();
    }
    StateT<TypePrimT<TypeIdString>> s(*node, "text", false, std::string("ab"));
    s.bindExpr(constant<TypeIdString>(std::string("ab")));
    EXPECT_FALSE(s.isQueued());
    // The texts differ only in the trailing blank, which must count as a difference.
    s.bindExpr(constant<TypeIdString>(std::string("ab ")));
    EXPECT_TRUE(s.isQueued());
    manager.step();
    EXPECT_EQ("ab ", s.getValue());
}

TEST(ExprConstBind, NodeStateWhoseNodeIsGoneAndAnEmptyConstant) {
    TestManager manager;
    RefT<Any> node = makeNode<Any>(manager.getProject());
    RefT<Body> body = makeNode<Body>(manager.getProject());
    StateT<TypePrimT<TypeIdBody>> b(*node, "b", false, PtrT<Body>(body));
    destroyNode(body);
    b.bindExpr(constant<TypeIdBody>(PtrT<Body>()));
    // Once its body is destroyed, the state's pointer counts as empty. It therefore equals the
    // empty constant, and nothing is queued.
    EXPECT_FALSE(b.isQueued());
    RefT<Body> other = makeNode<Body>(manager.getProject());
    b.bindExpr(constant<TypeIdBody>(PtrT<Body>(other)));
    EXPECT_TRUE(b.isQueued());
    manager.step();
    // The cast brings both sides to the same pointer type, so the identity of the node is
    // compared.
    EXPECT_EQ(static_cast<Ko::Class*>(other.get()), b.getValue().getClass());
}

} // namespace
} // namespace Ko::Tesu::Sim
