// The broad phase: the cubes of the proxies, pairs started and ended by the
// swaps of end points, ties, removal, non-finite matrices, and agreement
// with a test of all pairs over random motion.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>
#include <koTesuSim/manager/Manager.h>

#include "support/VCDCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::cubeTriangles;
using TestSupport::makeCube;
using TestSupport::makeProto;
using TestSupport::makeSpheres;
using TestSupport::ProtoRef;
using M = Matrix4x4T<double>;
using Pairs = std::vector<std::pair<const Body*, const Body*>>;

struct BroadPhase : TestSupport::VCDCell {
    VCD::BroadPhase& bp = manager.getBroadPhase();
    /// A sphere of radius 0.5 at the body's origin: its cube is exactly
    /// [x − 0.5, x + 0.5] on every axis.
    ProtoRef ball = makeSpheres({{0, 0, 0, 0.5}});

    RefT<Body> ballAt(const std::string& name, double x, double y = 0, double z = 0, const ProtoRef& proto = {}) {
        return protoBody(name, proto ? proto : ball, M::makeTranslation({x, y, z}), 0);
    }
    void moveTo(Body& b, double x, double y = 0, double z = 0) {
        b.getStateMat().set(manager.getStep(), M::makeTranslation({x, y, z}));
    }
    static Pairs pairs(const VCD::BodyPairs& s) {
        Pairs out;
        for (const VCD::BodyPair& p : s) out.emplace_back(p.first, p.second);
        return out;
    }
    Pairs candidates() const { return pairs(bp.getCandidates()); }
    Pairs separated() const { return pairs(bp.getSeparated()); }
    /// Each axis list is sorted and holds both end points of every proxy,
    /// the lower one first.
    void checkLists() const {
        for (unsigned i = 0; i < 3; ++i) {
            std::size_t n = 0;
            const VCD::EndPoint* before = nullptr;
            for (const VCD::EndPoint* e = bp.getHead(i); e; e = e->next[i]) {
                ++n;
                EXPECT_EQ(e->prev[i], before);
                if (before) {
                    EXPECT_LE(before->value[i], e->value[i]);
                }
                if (e->kind == VCD::EndPoint::Upper) {
                    bool lowerSeen = false;
                    for (const VCD::EndPoint* p = e->prev[i]; p && !lowerSeen; p = p->prev[i])
                        lowerSeen = p == &e->owner->lower;
                    EXPECT_TRUE(lowerSeen);
                }
                before = e;
            }
            EXPECT_EQ(n, 2 * bp.getNumProxies());
        }
    }
};

TEST_F(BroadPhase, CandidateAfterAddAndSeparationAlongX) {
    RefT<Body> a = ballAt("a", 0), b = ballAt("b", 0.9);
    EXPECT_EQ(candidates(), (Pairs{{a.get(), b.get()}}));
    EXPECT_EQ(bp.getNumBoxTests(), 1u);
    moveTo(*b, 3);
    bp.update();
    EXPECT_EQ(candidates(), Pairs{});
    EXPECT_EQ(separated(), (Pairs{{a.get(), b.get()}}));
    checkLists();
    // Back: a candidate again, no longer separated.
    moveTo(*b, 0.9);
    bp.update();
    EXPECT_EQ(candidates(), (Pairs{{a.get(), b.get()}}));
    EXPECT_EQ(separated(), Pairs{});
    // Made later, listed second, whichever moves.
    RefT<Body> c = ballAt("c", 0.5);
    bp.update();
    EXPECT_EQ(candidates(), (Pairs{{a.get(), b.get()}, {a.get(), c.get()}, {b.get(), c.get()}}));
    checkLists();
}

// A cell compiled at once adds all its bodies before the first update: each
// cube starts where its body is, or every body would pair with every other.
TEST_F(BroadPhase, AddedCubesStartWhereTheirBodiesAre) {
    std::vector<RefT<Body>> row;
    for (int i = 0; i < 200; ++i) row.push_back(ballAt("r" + std::to_string(i), 2.0 * i));
    RefT<Body> touching = ballAt("t", 1.0);
    EXPECT_EQ(candidates(), (Pairs{{row[0].get(), touching.get()}, {row[1].get(), touching.get()}}));
    checkLists();
    bp.update();
    EXPECT_EQ(candidates().size(), 2u);
    EXPECT_EQ(separated(), Pairs{});
}

TEST_F(BroadPhase, EndsThatMeetExactly) {
    const ProtoRef right = makeSpheres({{1, 0, 0, 0.5}});
    RefT<Body> a = ballAt("a", 0), b = ballAt("b", 0, 0, 0, right);
    EXPECT_EQ(candidates().size(), 1u);
    bp.update();
    EXPECT_EQ(candidates().size(), 1u);
    struct Move {
        const char* name;
        double ax;
        bool candidate;
    };
    // a's upper end against b's lower end at 0.5.
    const Move moves[] = {
        {"falling below", -0.5, false},       {"rising to it", 0, true},
        {"rising past it", 0.25, true},       {"falling to it", 0, false},
        {"rising again to it", -0.25, false}, {"rising past it again", 0.25, true},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        moveTo(*a, m.ax);
        bp.update();
        bp.clearSeparated();
        EXPECT_EQ(candidates().size(), m.candidate ? 1u : 0u);
        checkLists();
    }
}

TEST_F(BroadPhase, StillBodiesCountNoBoxTests) {
    RefT<Body> a = ballAt("a", 0), b = ballAt("b", 0.9), c = ballAt("c", 5);
    bp.update();
    bp.setNumBoxTests(0);
    bp.update();
    EXPECT_EQ(bp.getNumBoxTests(), 0u);
    // Only c moves, past both: one test for each end of another cube that
    // its lower end passes downwards, and each its upper end passes.
    moveTo(*c, -5);
    bp.update();
    EXPECT_EQ(bp.getNumBoxTests(), 4u);
}

// The counter wraps instead of overflowing.
TEST_F(BroadPhase, BoxTestCounterWraps) {
    RefT<Body> a = ballAt("a", 0), b = ballAt("b", 5);
    bp.update();
    bp.setNumBoxTests(std::uint32_t(std::numeric_limits<std::int32_t>::max()));
    // Two tests each time b passes a.
    for (int k = 0; k < 4; ++k) {
        moveTo(*b, k % 2 ? 5 : -5);
        bp.update();
    }
    EXPECT_EQ(bp.getNumBoxTests(), std::uint32_t(std::numeric_limits<std::int32_t>::max()) + 8u);
    bp.setNumBoxTests(std::numeric_limits<std::uint32_t>::max());
    moveTo(*b, -5);
    bp.update();
    EXPECT_EQ(bp.getNumBoxTests(), 1u);
}

TEST_F(BroadPhase, RemoveABodyWithThreePairs) {
    RefT<Body> a = ballAt("a", 0), b = ballAt("b", 0.5), c = ballAt("c", 0, 0.5), d = ballAt("d", 0, 0, 0.5),
               far = ballAt("far", 9);
    bp.update();
    ASSERT_EQ(candidates().size(), 6u);
    a->removeFromVCD();
    EXPECT_EQ(candidates(), (Pairs{{b.get(), c.get()}, {b.get(), d.get()}, {c.get(), d.get()}}));
    EXPECT_EQ(bp.getNumProxies(), 4u);
    checkLists();
    for (unsigned i = 0; i < 3; ++i)
        for (const VCD::EndPoint* e = bp.getHead(i); e; e = e->next[i]) EXPECT_NE(e->owner->body, a.get());
    moveTo(*far, 0.5, 0.5);
    bp.update();
    EXPECT_EQ(candidates().size(), 6u);
}

TEST_F(BroadPhase, CubesOfPrototypes) {
    manager.setVCDEps(0.5);
    struct Case {
        const char* name;
        ProtoRef proto;
        float centre[3];
        float radius;
    };
    // The mean of the cube's 36 corners and the segment's two ends.
    std::vector<float> tris = cubeTriangles();
    float sum[3] = {0, 0, 3};
    for (std::size_t k = 0; k < tris.size(); ++k) sum[k % 3] += tris[k];
    const float mean[3] = {sum[0] / 38, sum[1] / 38, sum[2] / 38};
    float far2 = 0;
    for (std::size_t k = 0; k < tris.size(); k += 3) {
        const float dx = tris[k] - mean[0], dy = tris[k + 1] - mean[1], dz = tris[k + 2] - mean[2];
        far2 = std::max(far2, dx * dx + dy * dy + dz * dz);
    }
    for (float z : {0.0f, 3.0f})
        far2 = std::max(far2, mean[0] * mean[0] + mean[1] * mean[1] + (mean[2] - z) * (mean[2] - z));
    // The segment from (0,0,0) to (0,0,3).
    const Case cases[] = {
        {"spheres, no margin", makeSpheres({{1, 0, 0, 0.5}, {-1, 0, 0, 0.25}}), {0.125f, 0, 0}, 1.375f},
        {"triangles only", makeCube(), {0, 0, 0}, std::sqrt(0.75f) * 1.0001f + 0.25f},
        {"triangles and segments",
         makeProto(tris, {0, 0, 0, 0, 0, 3}),
         {mean[0], mean[1], mean[2]},
         std::sqrt(far2) * 1.0001f + 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefT<Body> b = ballAt(c.name, 0, 0, 0, c.proto);
        const VCD::AABB* g = b->getAABB();
        ASSERT_NE(g, nullptr);
        for (unsigned j = 0; j < 3; ++j) {
            EXPECT_NEAR(g->centre[j], c.centre[j], 1e-6f);
            EXPECT_FLOAT_EQ(g->lower.value[j], g->centre[j] - g->radius);
            EXPECT_FLOAT_EQ(g->upper.value[j], g->centre[j] + g->radius);
        }
        EXPECT_NEAR(g->radius, c.radius, 1e-6f);
        b->removeFromVCD();
    }
}

TEST_F(BroadPhase, NonFiniteMatricesEndAllPairs) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {inf, -inf, nan}) {
        SCOPED_TRACE(bad);
        RefT<Body> a = ballAt("a", 0), b = ballAt("b", 0.5), c = ballAt("c", 0, 0.5);
        bp.update();
        ASSERT_EQ(candidates().size(), 3u);
        moveTo(*a, 0, bad);
        bp.update();
        EXPECT_EQ(candidates(), (Pairs{{b.get(), c.get()}}));
        EXPECT_EQ(separated(), (Pairs{{a.get(), b.get()}, {a.get(), c.get()}}));
        checkLists();
        // A second body out there forms no pair with the first.
        moveTo(*b, bad, bad, bad);
        bp.update();
        EXPECT_EQ(candidates(), Pairs{});
        // Back to finite values.
        moveTo(*a, 0);
        moveTo(*b, 0.5);
        bp.update();
        EXPECT_EQ(candidates().size(), 3u);
        checkLists();
        bp.clearSeparated();
        for (const RefT<Body>& x : {a, b, c}) project.removeBody(x);
    }
}

// Random motion against a test of all pairs after every update. With values
// off any grid the candidates are exactly the overlapping pairs and the
// separated ones those that stopped overlapping. On a coarse grid ends meet
// exactly, and the tie rule decides about touching cubes: then no
// overlapping pair may be missing. (A pair that starts while its cubes touch
// on another axis in the order of apart cubes stays a candidate when they
// part there, as no end points swap; that costs an exact test, never a
// contact.)
void randomMotion(TestSupport::VCDCell& cell, bool onGrid) {
    std::mt19937 rng(onGrid ? 37 : 38);
    std::uniform_int_distribution<int> grid(0, 12), coin(0, 3), size(0, 1);
    std::uniform_real_distribution<double> real(0, 3);
    auto coordinate = [&] { return onGrid ? grid(rng) * 0.25 : real(rng); };
    const ProtoRef big = makeSpheres({{0, 0, 0, 0.5}}), small = makeSpheres({{0, 0, 0, 0.25}});
    VCD::BroadPhase& bp = cell.manager.getBroadPhase();
    std::vector<RefT<Body>> bodies;
    for (int k = 0; k < 40; ++k)
        bodies.push_back(cell.protoBody("b" + std::to_string(k), size(rng) ? big : small,
                                        M::makeTranslation({coordinate(), coordinate(), coordinate()}), 0));
    enum Overlap { Apart, Touching, Overlapping };
    auto overlap = [](const VCD::AABB& g, const VCD::AABB& h) {
        Overlap o = Overlapping;
        for (unsigned j = 0; j < 3; ++j) {
            const float lo = std::max(g.lower.value[j], h.lower.value[j]);
            const float hi = std::min(g.upper.value[j], h.upper.value[j]);
            if (lo > hi) return Apart;
            if (lo == hi) o = Touching;
        }
        return o;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        for (const RefT<Body>& b : bodies)
            if (coin(rng) == 0)
                b->getStateMat().set(cell.manager.getStep(),
                                     M::makeTranslation({coordinate(), coordinate(), coordinate()}));
        const VCD::BodyPairs before = bp.getCandidates();
        bp.update();
        const VCD::BodyPairs& now = bp.getCandidates();
        for (std::size_t x = 0; x < bodies.size(); ++x)
            for (std::size_t y = x + 1; y < bodies.size(); ++y) {
                const VCD::BodyPair pair(*bodies[x], *bodies[y]);
                const Overlap o = overlap(*bodies[x]->getAABB(), *bodies[y]->getAABB());
                const bool candidate = now.count(pair) > 0, separated = bp.getSeparated().count(pair) > 0;
                ASSERT_FALSE(candidate && separated);
                if (o == Overlapping) {
                    ASSERT_TRUE(candidate);
                }
                if (onGrid) continue;
                ASSERT_NE(o, Touching);
                ASSERT_EQ(candidate, o == Overlapping);
                // Pairs that started and stopped within the update may be
                // separated too, by the order in which the proxies move.
                if (o == Apart && before.count(pair)) {
                    ASSERT_TRUE(separated);
                }
            }
        bp.clearSeparated();
    }
}

TEST_F(BroadPhase, AgreesWithATestOfAllPairs) {
    randomMotion(*this, false);
    checkLists();
}

TEST_F(BroadPhase, MissesNoPairWhenEndsMeet) {
    randomMotion(*this, true);
    checkLists();
}

// Adds, moves and removes in random order, in two cells: one looks at its
// pairs after every add, the other adds in bursts and removes bodies it has
// not looked at yet. Both hold the same lists and pairs, and these are the
// pairs of a test of all stored cubes (on a grid, where cubes touch, every
// pair of cubes that overlap beyond touching).
struct LifeCell : TestSupport::VCDCell {
    void TestBody() override {}
};

void randomLife(bool onGrid) {
    LifeCell one, burst;
    std::mt19937 rng(onGrid ? 41 : 42);
    std::uniform_int_distribution<int> grid(0, 24), op(0, 2), burstSize(1, 80), coin(0, 5), size(0, 1);
    std::uniform_real_distribution<double> real(0, 6);
    auto coordinate = [&] { return onGrid ? grid(rng) * 0.25 : real(rng); };
    const ProtoRef big = makeSpheres({{0, 0, 0, 0.5}}), small = makeSpheres({{0, 0, 0, 0.25}});
    std::vector<RefT<Body>> bodiesOne, bodiesBurst;
    int made = 0;
    // Bodies of both cells by the number of their make (kept after removal:
    // separated pairs may hold removed bodies).
    std::map<const Body*, int> ids;
    auto names = [&](const VCD::BodyPairs& s) {
        std::vector<std::pair<int, int>> out;
        for (const VCD::BodyPair& p : s) out.emplace_back(ids.at(p.first), ids.at(p.second));
        return out;
    };
    auto order = [&](const VCD::BroadPhase& bp, unsigned i) {
        std::vector<int> out;
        for (const VCD::EndPoint* e = bp.getHead(i); e; e = e->next[i])
            out.push_back(e->kind == VCD::EndPoint::Lower ? -ids.at(e->owner->body) : ids.at(e->owner->body));
        return out;
    };
    std::vector<RefT<Body>> all; // separated pairs point at removed bodies
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        switch (op(rng)) {
            case 0:
                for (int k = burstSize(rng); k > 0; --k) {
                    const ProtoRef& proto = size(rng) ? big : small;
                    const M mat = M::makeTranslation({coordinate(), coordinate(), coordinate()});
                    const std::string name = "b" + std::to_string(++made);
                    bodiesOne.push_back(one.protoBody(name, proto, mat, 0));
                    (void)one.manager.getBroadPhase().getCandidates();
                    bodiesBurst.push_back(burst.protoBody(name, proto, mat, 0));
                    ids[bodiesOne.back().get()] = ids[bodiesBurst.back().get()] = made;
                    all.push_back(bodiesOne.back());
                    all.push_back(bodiesBurst.back());
                }
                break;
            case 1:
                for (std::size_t k = bodiesOne.size(); k-- > 0;)
                    if (coin(rng) == 0) {
                        bodiesOne[k]->removeFromVCD();
                        bodiesBurst[k]->removeFromVCD();
                        bodiesOne.erase(bodiesOne.begin() + std::ptrdiff_t(k));
                        bodiesBurst.erase(bodiesBurst.begin() + std::ptrdiff_t(k));
                    }
                break;
            default:
                for (std::size_t k = 0; k < bodiesOne.size(); ++k)
                    if (coin(rng) < 2) {
                        const M mat = M::makeTranslation({coordinate(), coordinate(), coordinate()});
                        bodiesOne[k]->getStateMat().set(one.manager.getStep(), mat);
                        bodiesBurst[k]->getStateMat().set(burst.manager.getStep(), mat);
                    }
                one.manager.getBroadPhase().update();
                burst.manager.getBroadPhase().update();
                break;
        }
        const VCD::BroadPhase& bpOne = one.manager.getBroadPhase();
        const VCD::BroadPhase& bpBurst = burst.manager.getBroadPhase();
        ASSERT_EQ(names(bpBurst.getCandidates()), names(bpOne.getCandidates()));
        ASSERT_EQ(names(bpBurst.getSeparated()), names(bpOne.getSeparated()));
        ASSERT_EQ(bpBurst.getNumBoxTests(), bpOne.getNumBoxTests());
        for (unsigned i = 0; i < 3; ++i) ASSERT_EQ(order(bpBurst, i), order(bpOne, i));
        const VCD::BodyPairs& now = bpBurst.getCandidates();
        for (std::size_t x = 0; x < bodiesBurst.size(); ++x)
            for (std::size_t y = x + 1; y < bodiesBurst.size(); ++y) {
                const VCD::AABB &g = *bodiesBurst[x]->getAABB(), &h = *bodiesBurst[y]->getAABB();
                bool overlap = true, touch = false;
                for (unsigned j = 0; j < 3; ++j) {
                    const float lo = std::max(g.lower.value[j], h.lower.value[j]);
                    const float hi = std::min(g.upper.value[j], h.upper.value[j]);
                    overlap = overlap && lo <= hi;
                    touch = touch || lo == hi;
                }
                const bool candidate = now.count(VCD::BodyPair(*bodiesBurst[x], *bodiesBurst[y])) > 0;
                if (overlap && !touch) {
                    ASSERT_TRUE(candidate);
                }
                if (!onGrid) {
                    ASSERT_FALSE(touch);
                    ASSERT_EQ(candidate, overlap);
                }
            }
    }
}

TEST(BroadPhaseBatches, AddsInBurstsAgreeWithAddsOneByOne) { randomLife(false); }

TEST(BroadPhaseBatches, AddsInBurstsAgreeWithAddsOneByOneWhenEndsMeet) { randomLife(true); }

// Cells of more bodies than the broad phase keeps together in one piece of
// memory, thinned out and filled up again: every body keeps a proxy of its
// own, placed where the body is, and the pairs are those of a test of all
// cubes.
TEST_F(BroadPhase, ThinnedAndRefilledCellsKeepAProxyPerBody) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<double> real(0, 10);
    std::uniform_int_distribution<int> coin(0, 2);
    auto place = [&] { return M::makeTranslation({real(rng), real(rng), real(rng)}); };
    std::vector<RefT<Body>> live, all; // separated pairs point at removed bodies
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 700; ++k) {
            live.push_back(protoBody("p" + std::to_string(all.size()), ball, place(), 0));
            all.push_back(live.back());
        }
        bp.update();
        for (std::size_t k = live.size(); k-- > 0;)
            if (coin(rng) != 0) {
                live[k]->removeFromVCD();
                live.erase(live.begin() + std::ptrdiff_t(k));
            }
        for (const RefT<Body>& b : live) b->getStateMat().set(manager.getStep(), place());
        bp.update();
        bp.clearSeparated();
        ASSERT_EQ(bp.getNumProxies(), live.size());
        std::set<const VCD::AABB*> proxies;
        for (const RefT<Body>& b : live) {
            const VCD::AABB* g = b->getAABB();
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(g->body, b.get());
            ASSERT_TRUE(proxies.insert(g).second);
            const Vector3T<double> at = b->getStateMat().getValue().getTranslation();
            for (unsigned j = 0; j < 3; ++j) {
                ASSERT_EQ(g->lower.value[j], float(at[j]) - 0.5f);
                ASSERT_EQ(g->upper.value[j], float(at[j]) + 0.5f);
            }
        }
        Pairs expected;
        for (std::size_t x = 0; x < live.size(); ++x)
            for (std::size_t y = x + 1; y < live.size(); ++y) {
                const VCD::AABB &g = *live[x]->getAABB(), &h = *live[y]->getAABB();
                bool overlap = true;
                for (unsigned j = 0; j < 3; ++j)
                    overlap = overlap && g.lower.value[j] <= h.upper.value[j] && h.lower.value[j] <= g.upper.value[j];
                if (overlap) expected.emplace_back(live[x].get(), live[y].get());
            }
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return std::make_pair(a.first->getCreationNumber(), a.second->getCreationNumber()) <
                   std::make_pair(b.first->getCreationNumber(), b.second->getCreationNumber());
        });
        ASSERT_EQ(candidates(), expected);
        ASSERT_GT(expected.size(), live.size() / 4); // the cell is crowded enough to pair
        checkLists();
    }
}

// Adds, moves and removals in a seeded random order: each removal takes out
// exactly the candidate pairs that hold the body, whether it is their first
// or their second, and leaves the separated ones. Crowded cells give bodies
// many pairs on both sides. Each case ends by removing every body left.
TEST_F(BroadPhase, RemovalTakesOutExactlyTheBodysPairs) {
    struct Case {
        std::string name;
        std::uint32_t seed;
        double side; //!< coordinates lie in [0, side]
        double step; //!< on a grid of this step, where ends meet; 0: off any grid
    };
    const Case cases[] = {
        {"sparse", 51, 6, 0},
        {"crowded", 52, 1.5, 0},
        {"ends meet", 53, 3, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> real(0, c.side);
        std::uniform_int_distribution<int> op(0, 2), burstSize(1, 30), coin(0, 3), size(0, 1);
        auto coordinate = [&] { return c.step > 0 ? std::round(real(rng) / c.step) * c.step : real(rng); };
        auto place = [&] { return M::makeTranslation({coordinate(), coordinate(), coordinate()}); };
        const ProtoRef big = makeSpheres({{0, 0, 0, 0.5}}), small = makeSpheres({{0, 0, 0, 0.25}});
        std::vector<RefT<Body>> live, all; // separated pairs point at removed bodies
        std::map<const Body*, int> ids;
        auto names = [&](const VCD::BodyPairs& pairs, const Body* without) {
            std::vector<std::pair<int, int>> out;
            for (const VCD::BodyPair& p : pairs)
                if (p.first != without && p.second != without) out.emplace_back(ids.at(p.first), ids.at(p.second));
            return out;
        };
        // Removals of a body that was first of one pair and second of another.
        std::size_t removals = 0, bothSides = 0;
        auto removeChecked = [&](std::size_t k) {
            const Body* gone = live[k].get();
            bool first = false, second = false;
            for (const VCD::BodyPair& p : bp.getCandidates()) {
                first = first || p.first == gone;
                second = second || p.second == gone;
            }
            const auto kept = names(bp.getCandidates(), gone);
            const auto separatedBefore = names(bp.getSeparated(), nullptr);
            live[k]->removeFromVCD();
            live.erase(live.begin() + std::ptrdiff_t(k));
            ASSERT_EQ(names(bp.getCandidates(), nullptr), kept);
            ASSERT_EQ(names(bp.getSeparated(), nullptr), separatedBefore);
            ASSERT_EQ(bp.getNumProxies(), live.size());
            ++removals;
            bothSides += first && second;
        };
        for (int round = 0; round < 80; ++round) {
            SCOPED_TRACE(round);
            switch (op(rng)) {
                case 0:
                    for (int k = burstSize(rng); k > 0; --k) {
                        live.push_back(
                            protoBody(c.name + std::to_string(all.size()), size(rng) ? big : small, place(), 0));
                        ids[live.back().get()] = int(all.size());
                        all.push_back(live.back());
                    }
                    break;
                case 1:
                    for (std::size_t k = live.size(); k-- > 0;)
                        if (coin(rng) == 0) {
                            ASSERT_NO_FATAL_FAILURE(removeChecked(k));
                        }
                    break;
                default:
                    for (const RefT<Body>& b : live)
                        if (coin(rng) < 2) b->getStateMat().set(manager.getStep(), place());
                    bp.update();
                    if (coin(rng) == 0) bp.clearSeparated();
                    break;
            }
        }
        checkLists();
        while (!live.empty()) ASSERT_NO_FATAL_FAILURE(removeChecked(live.size() / 2));
        EXPECT_EQ(candidates(), Pairs{});
        checkLists();
        bp.clearSeparated();
        // The case reaches what it is for.
        EXPECT_GT(removals, 20u);
        EXPECT_GT(bothSides, 5u);
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
