// Pick and Place: the distance they publish, the buffer they choose, when
// they wait, and which resource bodies they watch.
#include <koMath3d/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;

using Mat = Matrix4x4T<double>;
// Serves both as a threshold without limit and as the published distance when no buffer could be
// measured.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Mat at(double x, double y, double z) { return Mat::makeTranslation(Vector3T<double>(x, y, z)); }

/// Pick and Place with their evaluation opened to the tests.
struct TestPick : Pick {
    using Pick::evalExec;
    using Pick::Pick;
};
struct TestPlace : Place {
    using Place::evalExec;
    using Place::Place;
};

/// A gripper at the origin with buffer "g", and two stations with buffers
/// "a" at (3, 0, 0) and "b" at (0, 4, 0); the tests run in step 1.
struct Scene : TestSupport::FlowCell {
    // testing::Test leaves TestBody() pure virtual; the empty override lets a test create a Scene
    // itself, a fresh one for each table row.
    void TestBody() override {}

    // Members are initialised in this order and the buffers take the bodies as arguments, so the
    // bodies come first. Seen from the gripper, a is 3 away and b is 4.
    RefT<Body> grip = body("grip");
    RefT<Body> ra = body("ra", RoleResource, at(3, 0, 0));
    RefT<Body> rb = body("rb", RoleResource, at(0, 4, 0));
    RefT<Buffer> g = buffer("g", grip), a = buffer("a", ra), b = buffer("b", rb);

    Scene() {
        buildKin();
        manager.step();
    }
    // The default threshold of 10 rules out neither station. The order a, b of the inputs matters,
    // since it decides between equal distances.
    RefT<TestPick> pick(double threshold = 10, bool mount = false) {
        RefT<TestPick> op(new TestPick(project, SrcRef(), "pick", "pick", {PtrT<Buffer>(a), PtrT<Buffer>(b)},
                                       PtrT<Buffer>(g), threshold, mount));
        link(*op, {a, b}, {g});
        return op;
    }
    RefT<TestPlace> place(double threshold = 10, bool mount = false) {
        RefT<TestPlace> op(new TestPlace(project, SrcRef(), "place", "place", PtrT<Buffer>(g),
                                         {PtrT<Buffer>(a), PtrT<Buffer>(b)}, threshold, mount));
        link(*op, {g}, {a, b});
        return op;
    }
    /// Which of g, a and b hold a product: "g-b".
    std::string held() const {
        // The letters are the ids of the buffers, not of the products. After a pick from a with b
        // still full the result is "g-b": it shows which places are taken, not by which product.
        std::string s;
        for (const Buffer* buf : {g.get(), a.get(), b.get()})
            s += buf->isOccupied() ? buf->getStateId().getValue() : std::string("-");
        return s;
    }
};

/// Scalar state values compare as numbers here; NaN and infinity print.
void expectDistance(double actual, double expected) {
    // NaN equals nothing, not even itself, so EXPECT_EQ could not confirm it. Infinity equals
    // itself and needs no branch.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(actual, expected);
}

// Distance and move are separate results: the nearest product's distance is published even when
// the condition, a full gripper or the threshold forbids the move. With b at 4 and a threshold of
// 3.5, evalExec() publishes 4, returns 0 and leaves b full. On a tie the later input wins: a and b
// both at 3 give "ga-", so b was emptied. A NaN displacement never counts as nearer, so the
// distance stays infinite.
TEST(PickPlace, PickTakesTheNearestQualifyingProduct) {
    struct Row {
        const char* name;
        const char* filled; // buffers filled before the evaluation
        double threshold;
        bool condition;
        Vector3T<double> bAt; // where station b stands
        double distance;
        int ret;
        const char* held; // after the evaluation
        double gx = 0;    // where the gripper stands on x
    } rows[] = {
        {"all empty", "", 10, true, {0, 4, 0}, Inf, 0, "---"},
        {"a only", "a", 10, true, {0, 4, 0}, 3, 1, "g--"},
        {"nearest of two", "ab", 10, true, {0, 4, 0}, 3, 1, "g-b"},
        {"condition false", "ab", 10, false, {0, 4, 0}, 3, 0, "-ab"},
        {"output full", "gab", 10, true, {0, 4, 0}, 3, 0, "gab"},
        {"beyond threshold", "b", 3.5, true, {0, 4, 0}, 4, 0, "--b"},
        {"equal: the later wins", "ab", 10, true, {0, 3, 0}, 3, 1, "ga-"},
        {"negative threshold", "ab", -1, true, {0, 4, 0}, 3, 0, "-ab"},
        {"infinite threshold", "b", Inf, true, {0, 1e100, 0}, 1e100, 1, "g--"},
        // A target frame of NaN gives NaN displacements.
        {"NaN never qualifies", "ab", Inf, true, {0, 4, 0}, Inf, 0, "-ab", NaN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = std::make_unique<Scene>();
        s->rb->getStateMat().set(s->manager.getStep(), Mat::makeTranslation(row.bAt));
        s->grip->getStateMat().set(s->manager.getStep(), at(row.gx, 0, 0));
        RefT<TestPick> pick = s->pick(row.threshold);
        pick->getStateCondition().set(s->manager.getStep(), row.condition);
        // Each character fills one buffer; a character other than g or a means b.
        for (const char* c = row.filled; *c; ++c) s->fill(*c == 'g' ? s->g : *c == 'a' ? s->a : s->b);
        // Called directly and not through a step of the manager, because the return value is under
        // test: 1 after a move, 0 when nothing moved.
        EXPECT_EQ(pick->evalExec(), row.ret);
        expectDistance(pick->getStateDistance().getValue(), row.distance);
        EXPECT_EQ(s->held(), row.held);
    }
}

// Place publishes the distance to the nearest output whether or not it is free, but moves to the
// nearest free one. With g and a full it publishes 3, the distance of a, while the product goes to
// b, 4 away. A station at NaN is passed over, so a is still chosen.
TEST(PickPlace, PlacePutsTheProductIntoTheNearestEmptyBuffer) {
    struct Row {
        const char* name;
        const char* filled;
        double threshold;
        bool condition;
        Vector3T<double> bAt;
        double distance;
        int ret;
        const char* held;
    } rows[] = {
        {"input empty", "ab", 10, true, {0, 4, 0}, Inf, 0, "-ab"},
        {"nearest of two", "g", 10, true, {0, 4, 0}, 3, 1, "-a-"},
        {"nearest full", "ga", 10, true, {0, 4, 0}, 3, 1, "-ab"},
        {"all full", "gab", 10, true, {0, 4, 0}, 3, 0, "gab"},
        {"condition false", "g", 10, false, {0, 4, 0}, 3, 0, "g--"},
        {"equal: the later wins", "g", 10, true, {0, 3, 0}, 3, 1, "--b"},
        {"negative threshold", "g", -1, true, {0, 4, 0}, 3, 0, "g--"},
        {"NaN never qualifies", "g", Inf, true, {NaN, 0, 0}, 3, 1, "-a-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = std::make_unique<Scene>();
        s->rb->getStateMat().set(s->manager.getStep(), Mat::makeTranslation(row.bAt));
        RefT<TestPlace> place = s->place(row.threshold);
        place->getStateCondition().set(s->manager.getStep(), row.condition);
        for (const char* c = row.filled; *c; ++c) s->fill(*c == 'g' ? s->g : *c == 'a' ? s->a : s->b);
        EXPECT_EQ(place->evalExec(), row.ret);
        expectDistance(place->getStateDistance().getValue(), row.distance);
        EXPECT_EQ(s->held(), row.held);
    }
}

// Here 2 means that the operation waits and 1 that it moved the product. A product mounted in this
// step gives 2 from a Pick without mount and 1 from a Pick with it; for Place the two are
// exchanged.
TEST(PickPlace, TheWaitTestsFollowMount) {
    // A product mounted in this step: Pick waits unless it mounts itself,
    // Place waits only when it mounts.
    struct Row {
        bool pick;
        bool mountedIn;
        bool opMount;
        int ret;
    } rows[] = {
        {true, true, false, 2}, {true, true, true, 1},   {true, false, false, 1},
        {false, true, true, 2}, {false, true, false, 1}, {false, false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.pick << row.mountedIn << row.opMount);
        auto s = std::make_unique<Scene>();
        if (row.pick) {
            RefT<TestPick> op = s->pick(10, row.opMount);
            s->fill(s->a, row.mountedIn);
            EXPECT_EQ(op->evalExec(), row.ret);
        } else {
            RefT<TestPlace> op = s->place(10, row.opMount);
            s->fill(s->g, row.mountedIn);
            EXPECT_EQ(op->evalExec(), row.ret);
        }
    }
}

// Pick watches the gripper and, while that is empty, the resources of filled inputs. Place with a
// full input watches the gripper and the resources of empty outputs; with an empty input it
// watches nothing. So with g and a full, Place reacts to rb but not to ra.
TEST(PickPlace, TheyWatchTheResourcesOfTheBuffersConcerned) {
    // After an evaluation that moved nothing (the threshold is negative),
    // moving which resource queues the operation.
    struct Row {
        const char* name;
        bool pick;
        const char* filled;
        const char* watched; // of grip, ra, rb
    } rows[] = {
        {"pick, output empty", true, "a", "gr-"},
        {"pick, output full", true, "ga", "g--"},
        {"place, input full", false, "ga", "g-r"},
        {"place, input empty", false, "a", "---"},
    };
    for (const Row& row : rows) {
        for (int moved = 0; moved < 3; ++moved) {
            SCOPED_TRACE(testing::Message() << row.name << " " << moved);
            auto s = std::make_unique<Scene>();
            RefT<CondOp> op = row.pick ? RefT<CondOp>(s->pick(-1)) : RefT<CondOp>(s->place(-1));
            for (const char* c = row.filled; *c; ++c) s->fill(*c == 'g' ? s->g : *c == 'a' ? s->a : s->b);
            // Placing queued it; the step evaluates it.
            s->manager.step();
            // An operation still queued here would make the check after the move say nothing about
            // the move.
            ASSERT_FALSE(op->isQueued());
            Body& body = *(moved == 0 ? s->grip : moved == 1 ? s->ra : s->rb);
            // The target differs from the three starting positions, so the matrix really changes
            // whichever body is moved.
            body.getStateMat().set(s->manager.getStep(), at(7, 7, moved));
            EXPECT_EQ(op->isQueued(), row.watched[moved] != '-');
        }
    }
}

// With element (3, 3) at zero the gripper's origin has no finite position. The evaluation throws
// before it writes anything, so the distance keeps its earlier infinite value and both products
// stay.
TEST(PickPlace, ABadMatrixChangesNothing) {
    auto s = std::make_unique<Scene>();
    RefT<TestPick> pick = s->pick();
    s->fill(s->a);
    s->fill(s->b);
    Mat bad;
    bad(3, 3) = 0;
    s->grip->getStateMat().set(s->manager.getStep(), bad);
    EXPECT_THROW(pick->evalExec(), Ko::ErrorBadMatrix);
    EXPECT_EQ(pick->getStateDistance().getValue(), Inf);
    EXPECT_EQ(s->held(), "-ab");
}

// A buffer without a resource has no position. As an input of Pick it is skipped, even though it
// is occupied and listed first, so a at distance 3 is picked. On the gripper's side of Pick or
// Place it gives 0 and an infinite distance.
TEST(PickPlace, BuffersWithoutResourceAreLeftOut) {
    auto s = std::make_unique<Scene>();
    RefT<Buffer> loose = s->buffer("loose", RefT<Body>());
    RefT<TestPick> pick(new TestPick(s->project, SrcRef(), "p", "p", {PtrT<Buffer>(loose), PtrT<Buffer>(s->a)},
                                     PtrT<Buffer>(s->g), 10, false));
    s->fill(s->a);
    // fill() returns the product, which is handed on to loose; with loose occupied, it is the
    // lacking resource that keeps Pick away from it.
    loose->place(s->fill(s->b), false);
    EXPECT_EQ(pick->evalExec(), 1);
    EXPECT_EQ(pick->getStateDistance().getValue(), 3);
    EXPECT_TRUE(loose->isOccupied());
    // An output buffer without resource: nothing is measured.
    RefT<TestPick> lost(
        new TestPick(s->project, SrcRef(), "l", "l", {PtrT<Buffer>(s->a)}, PtrT<Buffer>(loose), 10, false));
    EXPECT_EQ(lost->evalExec(), 0);
    EXPECT_EQ(lost->getStateDistance().getValue(), Inf);
    RefT<TestPlace> place(
        new TestPlace(s->project, SrcRef(), "q", "q", PtrT<Buffer>(loose), {PtrT<Buffer>(s->a)}, 10, false));
    EXPECT_EQ(place->evalExec(), 0);
    EXPECT_EQ(place->getStateDistance().getValue(), Inf);
}

} // namespace
