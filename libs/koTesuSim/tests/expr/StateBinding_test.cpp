// Binding states to expressions: when a binding queues the state, type
// checks, and images of bound states.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprState.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::QuaternionT;
using Ko::RefT;
using TestSupport::Id;
using TestSupport::LeafKind;
using TestSupport::LeafT;
using TestSupport::TestAny;
using TestSupport::TestManager;
using TestSupport::Values;

// Runs each test below once for every type id in the suite's list. The values a() and b() differ,
// and each state starts with a().
template <class T>
class ScalarBinding : public ::testing::Test {
protected:
    static constexpr unsigned N = T::value;
    using St = StateT<TypePrimT<N>>;
    using Leaf = LeafT<N>;

    // Members are built in this order and destroyed in reverse: the node needs the manager's
    // project, so the manager has to come first and go last.
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    Values<N> values;

    // The name "x" matters: it appears in the write error and is the key under which the image
    // test finds the copy.
    St& make() { return *new St(*node, "x", false, values.a()); }
    /// A constant's contract: never marked, its value cached.
    RefT<Leaf> constant(const typename Leaf::Value& v) { return RefT<Leaf>(new Leaf(v, LeafKind::Const)); }
};

TYPED_TEST_SUITE(ScalarBinding, TestSupport::ScalarTestTypes);

// Binding to a clean expression compares its cached value with the state's and queues only on a
// difference. A marked expression has no value to compare yet, so it queues in any case.
TYPED_TEST(ScalarBinding, CachedValueDecidesTheQueueing) {
    using L = typename TestFixture::Leaf;
    auto& s = this->make();
    s.bindExpr(this->constant(this->values.a()));
    EXPECT_TRUE(s.isBoundToExpr());
    EXPECT_FALSE(s.isQueued()) << "a clean equal value";

    s.bindExpr(this->constant(this->values.b()));
    EXPECT_TRUE(s.isQueued()) << "a clean different value";
    this->manager.step();
    EXPECT_TRUE(s.getValue() == this->values.b());
    // The update ran in the first step and changed the value from a() to b(), so the state carries
    // stamp 1.
    EXPECT_EQ(s.getStep().get(), 1u);

    RefT<L> marked = this->constant(this->values.b());
    marked->mark();
    s.bindExpr(marked);
    EXPECT_TRUE(s.isQueued()) << "a marked expression, whatever its value";
    s.bindExpr(marked);
    EXPECT_TRUE(s.isQueued()) << "queued once";
    this->manager.step();
    // The second update solves to b(), which the state holds already. The stamp tells when the
    // value last changed, so it stays at 1 although another step has passed.
    EXPECT_EQ(s.getStep().get(), 1u) << "the same value: no stamp";
}

TYPED_TEST(ScalarBinding, AnotherTypeUnbindsAndQueuesNothing) {
    auto& s = this->make();
    s.bindExpr(this->constant(this->values.b()));
    this->manager.step();
    // Picks an id that differs from the one under test: 5 normally, and 6 when the fixture itself
    // runs with 5.
    constexpr unsigned Other = TestFixture::N == 5 ? 6 : 5;
    RefT<Expr> other(new LeafT<Other>());
    // The state is bound at this point, so the mismatch has to drop the earlier binding and not
    // just refuse the new one.
    s.bindExpr(other);
    EXPECT_FALSE(s.isBoundToExpr());
    EXPECT_EQ(s.getExprState(), nullptr);
    EXPECT_FALSE(s.isQueued());
    EXPECT_TRUE(s.getValue() == this->values.b()) << "an unbound state keeps its value";
    s.set(Step(5), this->values.a());
    EXPECT_TRUE(s.getValue() == this->values.a()) << "and takes writes again";
}

TYPED_TEST(ScalarBinding, BoundStateIsWrittenOnlyByItsUpdate) {
    using S = typename TestFixture::St;
    auto& s = this->make();
    RefT<typename TestFixture::Leaf> leaf(new typename TestFixture::Leaf(this->values.a()));
    s.bindExpr(leaf);
    // a() is the value the state holds already. Writing it is refused as well, so the check for a
    // binding comes before any comparison of values.
    for (const auto& v : {this->values.a(), this->values.b()}) {
        try {
            s.set(Step(1), v);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text, "Illegal write access to a state 'x' bound to expression!");
        }
    }
    EXPECT_TRUE(s.getValue() == this->values.a());

    // A slot may write the state while it updates.
    int calls = 0;
    // The update writes b() and raises the signal; the slot then writes a(), which raises it
    // again. The counter lets only the first call write, so the nesting ends at two calls with a()
    // as the final value.
    s.sigSet.connect([&](const typename S::SigSetData&) {
        if (calls++ == 0) s.set(s.getStep(), this->values.a());
    });
    leaf->set(this->values.b());
    this->manager.step();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(s.getValue() == this->values.a());
}

TYPED_TEST(ScalarBinding, ImageCopyOfABoundState) {
    using S = typename TestFixture::St;
    auto& s = this->make();
    int calls = 0;
    s.sigSet.connect([&](const typename S::SigSetData&) { ++calls; });
    s.bindExpr(this->constant(this->values.a()));
    ProjectImg img(this->manager, 1);
    RefT<Node> image = this->node->cloneImg(img, 1);
    // The cast is to a reference, so a copy of another state type would throw and fail the test
    // here.
    S& copy = dynamic_cast<S&>(*image->getStates().at("x"));
    EXPECT_TRUE(copy.isReadOnly());
    EXPECT_TRUE(copy.isBoundToExpr());
    // The copy remembers that its original was bound but has no link to the expression, so changes
    // of the expression cannot reach it.
    EXPECT_EQ(copy.getExprState(), nullptr);
    EXPECT_TRUE(copy.getValue() == this->values.a());
    // Unlike the bound original, the copy takes this call without an error, and the slot connected
    // to the original is not run.
    copy.set(Step(1), this->values.b());
    EXPECT_EQ(calls, 0);
}

TYPED_TEST(ScalarBinding, DestroyingABoundStateLeavesTheExpression) {
    using S = typename TestFixture::St;
    RefT<typename TestFixture::Leaf> leaf(new typename TestFixture::Leaf(this->values.a()));
    // Held in an optional so that the state can be destroyed by itself while its node, the manager
    // and the expression live on.
    std::optional<S> s;
    s.emplace(*this->node, "x", false, this->values.a());
    s->bindExpr(leaf);
    EXPECT_EQ(leaf->getDependents().size(), 1u);
    // One reference is the test's own and one belongs to the binding. Destroying the state must
    // give back the second and also remove its entry from the leaf's readers.
    EXPECT_EQ(leaf->getNumRefs(), 2u);
    s.reset();
    EXPECT_TRUE(leaf->getDependents().empty());
    EXPECT_EQ(leaf->getNumRefs(), 1u);
    leaf->set(this->values.b());
    // With the entry gone, the change of the leaf finds no state to queue, and the list for the
    // next step stays empty.
    EXPECT_EQ(this->manager.getUpdatesNext(), nullptr);
}

// Whether binding a state holding `held` to a clean expression caching
// `cached` queues the state.
template <unsigned N>
bool queuesOnBind(const typename TypePrimTrait<N>::Value& held, const typename TypePrimTrait<N>::Value& cached) {
    // Each call has its own manager and node, so no case sees a state queued by another.
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    auto& s = *new StateT<TypePrimT<N>>(*node, "x", false, held);
    s.bindExpr(RefT<LeafT<N>>(new LeafT<N>(cached, LeafKind::Const)));
    return s.isQueued();
}

// The comparison is by value and not by bits: 0 equals -0, while NaN differs from everything,
// itself included, and so always queues.
TEST(ScalarBindingValues, CachedValueAgainstTheState) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<bool()> queues;
        bool expected;
    };
    const Case cases[] = {
        {"double -0 against 0", [] { return queuesOnBind<TypeIdDouble>(0.0, -0.0); }, false},
        {"float 0 against -0", [] { return queuesOnBind<TypeIdFloat>(-0.0f, 0.0f); }, false},
        {"double NaN in the cache", [&] { return queuesOnBind<TypeIdDouble>(1.0, nan); }, true},
        {"float NaN on both sides", [&] { return queuesOnBind<TypeIdFloat>(nanF, nanF); }, true},
        {"vec3 with a -0 component",
         [] {
             return queuesOnBind<TypeIdVec3>({1, 0, 2}, {1, -0.0, 2});
         },
         false},
        {"negated quaternion",
         [] {
             // A quaternion and its negative describe the same rotation, but their components
             // differ, and the components are what is compared.
             return queuesOnBind<TypeIdQuat>(QuaternionT<double>(0.5, 0.5, 0.5, 0.5), {-0.5, -0.5, -0.5, -0.5});
         },
         true},
        {"text with a trailing blank", [] { return queuesOnBind<TypeIdString>("abc", "abc "); }, true},
        {"equal texts", [] { return queuesOnBind<TypeIdString>("abc", std::string("abc")); }, false},
        {"equal 64-bit integers", [] { return queuesOnBind<TypeIdUInt64>(~0ull, ~0ull); }, false},
        {"int8 differs", [] { return queuesOnBind<TypeIdInt8>(-1, 1); }, true},
        {"expired body against an empty reference",
         [] {
             TestManager manager;
             RefT<TestAny> node = TestAny::make(manager.getProject());
             RefT<Body> body = TestSupport::makeNode<Body>(manager.getProject());
             node->body.set(Step(1), PtrT<Body>(body));
             // The state's pointer now reads empty without having been written, so it equals the
             // empty reference cached by the leaf and nothing is queued.
             TestSupport::destroyNode(body);
             node->body.bindExpr(RefT<LeafT<TypeIdBody>>(new LeafT<TypeIdBody>(PtrT<Body>(), LeafKind::Const)));
             return node->body.isQueued();
         },
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.queues(), c.expected) << c.what;
}

} // namespace
