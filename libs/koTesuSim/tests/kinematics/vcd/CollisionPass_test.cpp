// The manager's collision pass over steps: which bodies record which,
// "touches" and "untouches", hints, the matrix bits, and bodies entering and
// leaving the collision world.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>
#include <koTesuSim/kinematics/vcd/World.h>
#include <koTesuSim/manager/Manager.h>

#include "support/VCDCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::makeCube;
using TestSupport::ProtoRef;
using M = Matrix4x4T<double>;

struct CollisionPass : TestSupport::VCDCell {
    ProtoRef cube = makeCube();

    /// A collidable cube body at (x, y, z).
    RefT<Body> cubeAt(const std::string& name, double x, double y = 0, double z = 0, int index = 0,
                      Role role = RoleResource) {
        return protoBody(name, cube, M::makeTranslation({x, y, z}), index, role);
    }
    void moveTo(Body& b, double x, double y = 0, double z = 0) {
        b.getStateMat().set(manager.getStep(), M::makeTranslation({x, y, z}));
    }
    void allow(std::uint64_t n, std::initializer_list<std::pair<int, int>> bits) {
        MatrixT<bool> m(n, n);
        for (auto [r, c] : bits) m.set(std::uint64_t(r), std::uint64_t(c), true);
        manager.setVCDMatrix(m);
    }
    static std::vector<const Body*> bodies(const std::vector<PtrT<Body>>& v) {
        std::vector<const Body*> out;
        for (const PtrT<Body>& p : v) out.push_back(p.get());
        return out;
    }
    static std::vector<const Body*> collisions(const Body& b) {
        return bodies(const_cast<Body&>(b).getStateCollisions().getValues());
    }
    static std::vector<const Body*> touches(Body& b) { return bodies(b.getStateTouches().getValues()); }
    static std::vector<const Body*> untouches(Body& b) { return bodies(b.getStateUntouches().getValues()); }
    /// Every collidable body's "collisions" is sorted by creation number and
    /// as long as its "collisionHints".
    void checkOrder() {
        for (const CreationEntryT<Body>& e : manager.getVCDBodies()) {
            Body* b = e.get();
            ASSERT_NE(b, nullptr);
            const auto& c = b->getStateCollisions().getValues();
            EXPECT_EQ(c.size(), b->getStateCollisionHints().getValues().size());
            for (std::size_t i = 1; i < c.size(); ++i)
                EXPECT_LT(c[i - 1]->getCreationNumber(), c[i]->getCreationNumber());
        }
    }
    void step() {
        manager.step();
        checkOrder();
    }
};

using BodyPtrs = std::vector<const Body*>;

TEST_F(CollisionPass, ContactBeginsStaysAndEnds) {
    allow(1, {{0, 0}});
    RefT<Body> a = cubeAt("a", 0), b = cubeAt("b", 0.9), far = cubeAt("far", 5);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{b.get()});
    EXPECT_EQ(collisions(*b), BodyPtrs{a.get()});
    EXPECT_EQ(touches(*a), BodyPtrs{b.get()});
    EXPECT_EQ(touches(*b), BodyPtrs{a.get()});
    EXPECT_TRUE(collisions(*far).empty());
    const std::uint32_t boxTests = manager.getBroadPhase().getNumBoxTests();

    // A still pair is recorded once and then not looked at again.
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{b.get()});
    EXPECT_TRUE(touches(*a).empty());
    EXPECT_TRUE(untouches(*a).empty());
    EXPECT_EQ(manager.getBroadPhase().getNumBoxTests(), boxTests);

    // The third body joins both; the list stays sorted.
    moveTo(*far, 0.45, 0.9);
    step();
    EXPECT_EQ(collisions(*a), (BodyPtrs{b.get(), far.get()}));
    EXPECT_EQ(collisions(*far), (BodyPtrs{a.get(), b.get()}));
    EXPECT_EQ(touches(*far), (BodyPtrs{a.get(), b.get()}));

    // Apart: the broad phase separates a from b, the pair test far from a.
    moveTo(*b, 3);
    moveTo(*far, 0.45, 1.2);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{});
    EXPECT_EQ(untouches(*a), (BodyPtrs{b.get(), far.get()}));
    EXPECT_EQ(untouches(*b), (BodyPtrs{a.get(), far.get()}));
    EXPECT_TRUE(touches(*a).empty());
    step();
    EXPECT_TRUE(untouches(*a).empty());
}

TEST_F(CollisionPass, HintFollowsAMovingContact) {
    allow(1, {{0, 0}});
    RefT<Body> a = cubeAt("a", 0), b = cubeAt("b", 0.9);
    step();
    ASSERT_EQ(a->getStateCollisionHints().getValues().size(), 1u);
    const Vector3T<double> first = a->getStateCollisionHints().getValues()[0];
    moveTo(*b, 0.9, -0.9);
    step();
    ASSERT_EQ(a->getStateCollisionHints().getValues().size(), 1u);
    const Vector3T<double> second = a->getStateCollisionHints().getValues()[0];
    EXPECT_TRUE(touches(*a).empty());
    // Each point lies in the overlap of the two cubes of its step.
    EXPECT_GE(first.y, -0.5 - 1e-6);
    EXPECT_LE(second.y, -0.4 + 1e-6);
    for (const Vector3T<double>& p : {first, second}) {
        EXPECT_GE(p.x, 0.4 - 1e-6);
        EXPECT_LE(p.x, 0.5 + 1e-6);
    }
}

TEST_F(CollisionPass, MatrixBits) {
    struct Case {
        const char* name;
        int ia, ib;
        std::uint64_t n;
        std::vector<std::pair<int, int>> bits;
        bool aRecordsB, bRecordsA;
    };
    const Case cases[] = {
        {"both ways", 0, 1, 2, {{0, 1}, {1, 0}}, true, true},
        {"one way", 0, 1, 2, {{0, 1}}, true, false},
        {"the other way", 0, 1, 2, {{1, 0}}, false, true},
        {"the diagonal only", 0, 1, 2, {{0, 0}, {1, 1}}, false, false},
        {"sharing an index with its bit", 1, 1, 2, {{1, 1}}, true, true},
        {"sharing an index without its bit", 1, 1, 2, {{0, 1}, {1, 0}}, false, false},
        {"an index outside the matrix", 0, 2, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, false, false},
        {"no matrix", 0, 0, 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixT<bool> m(c.n, c.n);
        for (auto [r, k] : c.bits) m.set(std::uint64_t(r), std::uint64_t(k), true);
        manager.setVCDMatrix(m);
        RefT<Body> a = cubeAt("a", 0, 0, 0, c.ia), b = cubeAt("b", 0.9, 0, 0, c.ib);
        step();
        EXPECT_EQ(collisions(*a), c.aRecordsB ? BodyPtrs{b.get()} : BodyPtrs{});
        EXPECT_EQ(collisions(*b), c.bRecordsA ? BodyPtrs{a.get()} : BodyPtrs{});
        // A bit switched off drops what it allowed, though nothing moved.
        manager.setVCDMatrix(MatrixT<bool>(c.n, c.n));
        step();
        EXPECT_TRUE(collisions(*a).empty());
        EXPECT_TRUE(collisions(*b).empty());
        EXPECT_EQ(untouches(*a), c.aRecordsB ? BodyPtrs{b.get()} : BodyPtrs{});
        EXPECT_EQ(untouches(*b), c.bRecordsA ? BodyPtrs{a.get()} : BodyPtrs{});
        project.removeBody(a);
        project.removeBody(b);
    }
}

TEST_F(CollisionPass, DisableVCDAndNegativeIndex) {
    allow(1, {{0, 0}});
    RefT<Body> a = cubeAt("a", 0), none = cubeAt("none", 0.5, 0, 0, -1);
    manager.setDisableVCD(true);
    RefT<Body> late = cubeAt("late", 0.9);
    manager.setDisableVCD(false);
    EXPECT_EQ(manager.getVCDBodies().size(), 1u);
    EXPECT_EQ(late->getAABB(), nullptr);
    EXPECT_EQ(none->getAABB(), nullptr);
    RefT<Body> b = cubeAt("b", 0.9);
    manager.setDisableVCD(true);
    step();
    EXPECT_TRUE(collisions(*a).empty());
    manager.setDisableVCD(false);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{b.get()});
}

TEST_F(CollisionPass, RegistrationByRoleAndCopies) {
    allow(1, {{0, 0}});
    RefT<Body> proto = cubeAt("proto", 0, 0, 0, 0, RoleProductProto);
    RefT<Body> none = cubeAt("none", 0, 0, 0, 0, RoleNone);
    RefT<Body> product = cubeAt("product", 0, 0, 0, 0, RoleProduct);
    EXPECT_EQ(proto->getAABB(), nullptr);
    EXPECT_EQ(none->getAABB(), nullptr);
    EXPECT_NE(product->getAABB(), nullptr);
    RefT<Body> copy = proto->clone();
    EXPECT_EQ(copy->getStateRole().getValue(), RoleProduct);
    EXPECT_NE(copy->getAABB(), nullptr);
    EXPECT_EQ(manager.getVCDBodies().size(), 2u);
    // removeFromVCD on a body outside the collision world does nothing.
    proto->removeFromVCD();
    EXPECT_EQ(manager.getVCDBodies().size(), 2u);
    step();
    EXPECT_EQ(collisions(*copy), BodyPtrs{product.get()});
    EXPECT_TRUE(collisions(*proto).empty());
}

TEST_F(CollisionPass, RemoveFromVCD) {
    allow(1, {{0, 0}});
    RefT<Body> a = cubeAt("a", 0), b = cubeAt("b", 0.9), c = cubeAt("c", 0.45, 0.9);
    step();
    ASSERT_EQ(collisions(*a), (BodyPtrs{b.get(), c.get()}));
    step();
    b->removeFromVCD();
    EXPECT_EQ(b->getAABB(), nullptr);
    EXPECT_EQ(manager.getVCDBodies().size(), 2u);
    EXPECT_EQ(manager.getBroadPhase().getNumProxies(), 2u);
    EXPECT_EQ(collisions(*a), BodyPtrs{c.get()});
    EXPECT_EQ(collisions(*c), BodyPtrs{a.get()});
    EXPECT_EQ(untouches(*a), BodyPtrs{b.get()});
    EXPECT_EQ(untouches(*c), BodyPtrs{b.get()});
    EXPECT_TRUE(collisions(*b).empty());
    EXPECT_EQ(untouches(*b), (BodyPtrs{a.get(), c.get()}));
    // A second call and a body outside the world change nothing.
    b->removeFromVCD();
    EXPECT_EQ(manager.getVCDBodies().size(), 2u);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{c.get()});
    // Removed from the project: the others never see it again.
    project.removeBody(c);
    EXPECT_EQ(collisions(*a), BodyPtrs{});
    c = nullptr;
    step();
    EXPECT_EQ(manager.getVCDBodies().size(), 1u);
}

// A body leaving the collision world drops exactly the contacts that the
// bodies of the rows whose bit lets them record it share with it, in the
// order of the rows and then of creation, however the contacts were written.
TEST_F(CollisionPass, RemoveFromVCDDropsContactsByRows) {
    enum Writer { Hits, StateWrites, Pass };
    struct Case {
        const char* name;
        Writer writer;
        bool rowOneBit; //!< bit (1, 0): the body of index 1 may record the removed one
    };
    const Case cases[] = {
        {"recorded hits", Hits, true},
        {"recorded hits, one row without its bit", Hits, false},
        {"written states", StateWrites, true},
        {"written states, one row without its bit", StateWrites, false},
        {"the pass", Pass, true},
        {"the pass, one row without its bit", Pass, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rowOneBit)
            allow(3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 2}});
        else
            allow(3, {{0, 0}, {2, 0}, {0, 1}, {0, 2}});
        // Made in another order than the rows': the removal visits q, s, p.
        const double apart = c.writer == Pass ? 0 : 10;
        RefT<Body> p = cubeAt("p", 0.9, 0, 0, 2), q = cubeAt("q", 0, 0.9 + apart, 0, 0),
                   s = cubeAt("s", 0, 0, 0.9 + 2 * apart, 1), x = cubeAt("x", 0);
        // A holder that leaves first, as products do, is passed over.
        RefT<Body> gone = cubeAt("gone", -0.9 - 3 * apart, 0, 0, 0);
        // One that records x where x does not record it (far off in the
        // pass, which records nothing for it).
        RefT<Body> w = cubeAt("w", 0, -40, 0, 0);
        const std::vector<Body*> others = {p.get(), q.get(), s.get(), gone.get()};
        if (c.writer == Pass) {
            step();
        } else {
            for (Body* b : others) {
                if (c.writer == Hits) {
                    VCD::World::addHit(*x, *b, true, true, Vector3T<double>(0, 0, 0), manager.getStep());
                } else {
                    b->getStateCollisions().set(manager.getStep(), {PtrT<Body>(x.get())});
                    std::vector<PtrT<Body>> held = x->getStateCollisions().getValues();
                    held.emplace_back(b);
                    x->getStateCollisions().set(manager.getStep(), held);
                }
            }
            if (c.writer == Hits)
                VCD::World::addHit(*x, *w, false, true, Vector3T<double>(0, 0, 0), manager.getStep());
            else
                w->getStateCollisions().set(manager.getStep(), {PtrT<Body>(x.get())});
        }
        // The pass records the ways the bits allow (the others touch each
        // other too); row 1 records nothing from x without its bit.
        const bool sHoldsX = c.writer != Pass || c.rowOneBit;
        ASSERT_EQ(collisions(*x), (BodyPtrs{p.get(), q.get(), s.get(), gone.get()}));
        const auto holdsX = [&x](const Body& b) {
            const BodyPtrs held = collisions(b);
            return std::find(held.begin(), held.end(), x.get()) != held.end();
        };
        ASSERT_EQ(holdsX(*s), sHoldsX);
        project.removeBody(gone);
        gone = nullptr;
        const std::size_t before = untouches(*x).size();
        project.removeBody(x);
        const BodyPtrs all = untouches(*x);
        const BodyPtrs dropped(all.begin() + std::ptrdiff_t(before), all.end());
        EXPECT_EQ(dropped, c.rowOneBit ? (BodyPtrs{q.get(), s.get(), p.get()}) : (BodyPtrs{q.get(), p.get()}));
        EXPECT_EQ(collisions(*x), c.rowOneBit ? BodyPtrs{} : BodyPtrs{s.get()});
        // The written states have no hints.
        const std::size_t numHints = c.writer == StateWrites ? 0 : collisions(*x).size();
        EXPECT_EQ(x->getStateCollisionHints().getValues().size(), numHints);
        for (Body* b : {p.get(), q.get()}) {
            EXPECT_FALSE(holdsX(*b));
            EXPECT_EQ(untouches(*b).back(), x.get());
        }
        EXPECT_EQ(holdsX(*s), sHoldsX && !c.rowOneBit);
        EXPECT_TRUE(collisions(*w).empty());
        EXPECT_EQ(untouches(*w), c.writer == Pass ? BodyPtrs{} : BodyPtrs{x.get()});
        for (RefT<Body>* b : {&p, &q, &s, &w}) project.removeBody(*b);
        step();
        EXPECT_TRUE(manager.getVCDBodies().empty());
    }
}

// A sliver whose normal is too short for a plane in contact with a regular
// triangle: every step records the contact instead of failing.
TEST_F(CollisionPass, SliverInContactSteps) {
    allow(1, {{0, 0}});
    const double th = 1.05e-4, len = 1.01e-4, z = -1.5e-4;
    const ProtoRef sliver = TestSupport::makeProto(
        {0, 0, float(z), 0, 0, float(z + len), float(len * std::sin(th)), 0, float(z + len + len * std::cos(th))});
    const ProtoRef floor = TestSupport::makeProto({6.5e-9f, -10, 0, 6.5e-9f, 10, 0, 20, 5, 0});
    RefT<Body> a = protoBody("sliver", sliver, M(), 0), b = protoBody("floor", floor, M(), 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_NO_THROW(step());
        EXPECT_EQ(collisions(*a), BodyPtrs{b.get()});
        // Moved a little each step, still in contact.
        moveTo(*b, 0, 1e-3 * (k + 1));
    }
}

// The timed step counts the broad phase's cube tests, resets the broad
// phase's counter and counts the narrow phase's tests.
TEST_F(CollisionPass, TimedStepCounts) {
    allow(1, {{0, 0}});
    RefT<Body> a = cubeAt("a", 0), b = cubeAt("b", 0.9);
    step();
    manager.stats.set(true);
    // Apart: one cube test ends the pair, no narrow phase.
    moveTo(*b, 3);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{});
    EXPECT_EQ(manager.getStats().numBoxTests, 1u);
    EXPECT_EQ(manager.getStats().numBVTests, 0u);
    moveTo(*b, 0.9);
    step();
    EXPECT_EQ(collisions(*a), BodyPtrs{b.get()});
    const Manager::Stats s = manager.getStats();
    EXPECT_EQ(s.numBoxTests, 1u);
    EXPECT_GT(s.numBVTests, 0u);
    EXPECT_GT(s.numPrimTests, 0u);
    EXPECT_EQ(s.numSphereTests, 0u);
    EXPECT_EQ(manager.getBroadPhase().getNumBoxTests(), 0u);
    // Still: nothing is tested.
    step();
    EXPECT_EQ(manager.getStats().numBoxTests, 0u);
    EXPECT_EQ(manager.getStats().numBVTests, 0u);
}

} // namespace
} // namespace Ko::Tesu::Sim
