// Collision detection of the engine beside other libraries on the same
// motion:
// - the collision pass for 1000 moving bodies of 12- to 2028-triangle
//   prototypes, every matrix bit set, against the Flexible Collision
//   Library's dynamic AABB tree with an OBBRSS model per prototype, each pair
//   stopped at its first contact (goal: ratio below 1, the same contact
//   pairs; pairs within 1e-6 of touching by the reference triangle distance
//   are listed and not counted as disagreements);
// - BroadPhase::update against a test of all pairs (goal: ratio at most 0.1
//   at 1000 bodies) and against Bullet's 3-axis sweep and prune (goal: ratio
//   at most 2), at 100, 1000 and 10 000 bodies;
// - taking every body out of the collision world, 10 000 bodies against
//   1 000, with and without the contacts they leave: the growth exponent
//   (log₁₀ of the ratio) at most 1.1.
// Every body moves a little each step along a closed path of Frames steps.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/vcd/BroadPhase.h>
#include <koTesuSim/kinematics/vcd/World.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include "../ColdCaches.h"
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "TriTriReference.h"
#include "support/VCDShapes.h"

#include <benchmark/benchmark.h>

#if KO_HAVE_FCL
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/narrowphase/collision.h>
#endif
#if KO_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V3d = Ko::Vector3T<double>;
using Pairs = std::set<std::pair<std::size_t, std::size_t>>;

constexpr unsigned Frames = 64;

/// The cube [-0.5, 0.5]³ with every face cut into n × n squares of two
/// triangles: 12·n² triangles.
std::vector<float> gridCube(unsigned n) {
    std::vector<float> out;
    auto corner = [&](unsigned axis, float side, float u, float v) {
        float p[3];
        p[axis] = side;
        p[(axis + 1) % 3] = u;
        p[(axis + 2) % 3] = v;
        out.insert(out.end(), p, p + 3);
    };
    for (unsigned axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
            for (unsigned i = 0; i < n; ++i)
                for (unsigned j = 0; j < n; ++j) {
                    const float u0 = -0.5f + float(i) / float(n), u1 = -0.5f + float(i + 1) / float(n);
                    const float v0 = -0.5f + float(j) / float(n), v1 = -0.5f + float(j + 1) / float(n);
                    corner(axis, side, u0, v0), corner(axis, side, u1, v0), corner(axis, side, u1, v1);
                    corner(axis, side, u0, v0), corner(axis, side, u1, v1), corner(axis, side, u0, v1);
                }
    return out;
}

/// Bodies on closed paths: a start pose, an amplitude of motion and a slow
/// turn about an axis of their own.
struct Motion {
    struct Path {
        V3d base, amplitude, axis;
        double phase, angle; //!< angle in degrees
    };
    std::vector<Path> paths;

    Motion(std::size_t n, double side, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(0, side), unit(-1, 1), phase(0, 6.283185307179586), angle(0, 360);
        for (std::size_t i = 0; i < n; ++i) {
            V3d axis(unit(rng), unit(rng), unit(rng));
            if (axis * axis < 1e-6) axis = V3d(0, 0, 1);
            paths.push_back(Path{V3d(pos(rng), pos(rng), pos(rng)), V3d(unit(rng), unit(rng), unit(rng)) * 0.3, axis,
                                 phase(rng), angle(rng)});
        }
    }
    M at(std::size_t i, unsigned frame) const {
        const Path& p = paths[i];
        const double t = 6.283185307179586 * double(frame % Frames) / Frames + p.phase;
        const V3d pos =
            p.base + V3d(p.amplitude.x * std::sin(t), p.amplitude.y * std::cos(t), p.amplitude.z * std::sin(2 * t));
        return M::makeTranslation(pos) * M::makeRotation(p.axis, Ko::DegreeT<double>(p.angle + 12 * std::sin(t)));
    }
};

/// The engine's side: a manager whose bodies are all collidable with each
/// other.
struct Engine {
    Manager manager{0};
    std::vector<RefT<Body>> bodies;

    Engine(const std::vector<TestSupport::ProtoRef>& protos, const std::vector<std::size_t>& protoOf,
           const Motion& motion) {
        manager.setVCDMatrix(Ko::MatrixT<bool>(1, 1, true));
        // Each body is made where the first frame puts it, so its cube enters
        // the broad phase in place. Made at the origin, every cube walked the
        // axis lists to its place at the first update: at 10 000 bodies about
        // 22 s of set-up per scene, which also filled the broad phase's
        // profile with walks that no timed update makes.
        for (std::size_t i = 0; i < protoOf.size(); ++i)
            bodies.emplace_back(new Body(manager.getProject(), SrcRef(), "b", "b", RoleResource, motion.at(i, 0),
                                         V3d(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                         protos[protoOf[i]], 0));
        manager.getBroadPhase().update();
        manager.getBroadPhase().clearSeparated();
    }
    void move(const Motion& motion, unsigned frame) {
        manager.incStep();
        for (std::size_t i = 0; i < bodies.size(); ++i)
            bodies[i]->getStateMat().set(manager.getStep(), motion.at(i, frame));
    }
    /// The pairs in contact after the last pass, by body number.
    Pairs contacts() const {
        Pairs out;
        for (std::size_t i = 0; i < bodies.size(); ++i)
            for (const Ko::PtrT<Body>& other : bodies[i]->getStateCollisions().getValues()) {
                const auto j = std::size_t(std::find(bodies.begin(), bodies.end(), other.get()) - bodies.begin());
                out.emplace(std::min(i, j), std::max(i, j));
            }
        return out;
    }
};

std::vector<TestSupport::ProtoRef> makeProtos() {
    std::vector<TestSupport::ProtoRef> protos;
    for (unsigned n : {1u, 3u, 6u, 9u, 13u}) protos.push_back(TestSupport::makeProto(gridCube(n)));
    return protos;
}

/// 1000 bodies in a box in which each touches about two others.
struct PassScene {
    std::vector<TestSupport::ProtoRef> protos = makeProtos();
    std::vector<std::size_t> protoOf;
    Motion motion{1000, 12.0, 37};
    PassScene() {
        for (std::size_t i = 0; i < 1000; ++i) protoOf.push_back(i % protos.size());
    }
};

#if KO_HAVE_FCL
using Model = fcl::BVHModel<fcl::OBBRSSd>;

struct Fcl {
    std::vector<std::shared_ptr<Model>> models;
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> objects;
    fcl::DynamicAABBTreeCollisionManagerd broad;
    Pairs pairs;

    explicit Fcl(const PassScene& scene) {
        for (unsigned n : {1u, 3u, 6u, 9u, 13u}) {
            const std::vector<float> tris = gridCube(n);
            std::vector<fcl::Vector3d> vertices;
            std::vector<fcl::Triangle> triangles;
            for (std::size_t k = 0; k < tris.size(); k += 3) vertices.emplace_back(tris[k], tris[k + 1], tris[k + 2]);
            for (std::size_t k = 0; k < vertices.size(); k += 3) triangles.emplace_back(k, k + 1, k + 2);
            auto model = std::make_shared<Model>();
            model->beginModel();
            model->addSubModel(vertices, triangles);
            model->endModel();
            models.push_back(model);
        }
        std::vector<fcl::CollisionObjectd*> raw;
        for (std::size_t i = 0; i < scene.protoOf.size(); ++i) {
            objects.push_back(std::make_unique<fcl::CollisionObjectd>(models[scene.protoOf[i]]));
            objects.back()->setUserData(reinterpret_cast<void*>(i));
            raw.push_back(objects.back().get());
        }
        broad.registerObjects(raw);
        broad.setup();
    }
    void move(const std::vector<M>& mats) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const M& m = mats[i];
            fcl::Transform3d tf = fcl::Transform3d::Identity();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) tf.linear()(r, c) = m.m[4 * r + c];
                tf.translation()(r) = m.m[4 * r + 3];
            }
            objects[i]->setTransform(tf);
            objects[i]->computeAABB();
        }
        broad.update();
    }
    static bool onPair(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
        const fcl::CollisionRequestd request(1, false);
        fcl::CollisionResultd result;
        fcl::collide(a, b, request, result);
        if (result.isCollision()) {
            const auto i = reinterpret_cast<std::size_t>(a->getUserData());
            const auto j = reinterpret_cast<std::size_t>(b->getUserData());
            static_cast<Pairs*>(data)->emplace(std::min(i, j), std::max(i, j));
        }
        return false;
    }
    void collide() {
        pairs.clear();
        broad.collide(&pairs, &Fcl::onPair);
    }
};

/// The reference distance of two placed triangle sets.
double referenceDistance(const std::vector<float>& ta, const M& ma, const std::vector<float>& tb, const M& mb) {
    auto place = [](const std::vector<float>& t, const M& m) {
        std::vector<V3d> out;
        for (std::size_t k = 0; k < t.size(); k += 3) out.push_back(m.transformAffPos(V3d(t[k], t[k + 1], t[k + 2])));
        return out;
    };
    const std::vector<V3d> a = place(ta, ma), b = place(tb, mb);
    double best = 1e300;
    for (std::size_t i = 0; i < a.size(); i += 3)
        for (std::size_t j = 0; j < b.size(); j += 3) best = std::min(best, KoTest::triTriDistance(&a[i], &b[j]));
    return best;
}

/// Both sides over a few frames: the contact pairs must agree but for pairs
/// within 1e-6 of touching.
void checkAgreement(const PassScene& scene, Engine& engine, Fcl& fcl) {
    const unsigned grids[] = {1, 3, 6, 9, 13};
    std::size_t numPairs = 0, numDisagreements = 0, numSettled = 0;
    for (unsigned frame = 0; frame < 8; ++frame) {
        std::vector<M> mats;
        for (std::size_t i = 0; i < scene.protoOf.size(); ++i) mats.push_back(scene.motion.at(i, frame));
        engine.move(scene.motion, frame);
        engine.manager.step();
        fcl.move(mats);
        fcl.collide();
        const Pairs ours = engine.contacts();
        numPairs += ours.size();
        Pairs diff;
        std::set_symmetric_difference(ours.begin(), ours.end(), fcl.pairs.begin(), fcl.pairs.end(),
                                      std::inserter(diff, diff.end()));
        for (const auto& [i, j] : diff) {
            const double d = referenceDistance(gridCube(grids[scene.protoOf[i]]), mats[i],
                                               gridCube(grids[scene.protoOf[j]]), mats[j]);
            const bool settled = d < 1e-6;
            std::printf("  frame %u, bodies %zu and %zu: %s, reference distance %.3g%s\n", frame, i, j,
                        ours.count({i, j}) ? "ours only" : "FCL only", d, settled ? " (touching, settled)" : "");
            ++(settled ? numSettled : numDisagreements);
        }
    }
    std::printf("Contact pairs over 8 frames: %zu; within 1e-6 of touching: %zu; disagreements: %zu (goal: 0)\n",
                numPairs, numSettled, numDisagreements);
}
#endif

void BM_CollisionPass_vs_FCL(benchmark::State& state) {
#if KO_HAVE_FCL
    static PassScene scene;
    Engine engine(scene.protos, scene.protoOf, scene.motion);
    Fcl fcl(scene);
    static bool checked = false;
    if (!checked) {
        checkAgreement(scene, engine, fcl);
        checked = true;
    }
    unsigned frameOurs = 0, frameFcl = 0;
    std::vector<M> mats(scene.protoOf.size());
    koBench::ratioPrepared(
        state, [&] { engine.move(scene.motion, ++frameOurs); }, [&] { engine.manager.detectCollisions(); },
        [&] {
            ++frameFcl;
            for (std::size_t i = 0; i < mats.size(); ++i) mats[i] = scene.motion.at(i, frameFcl);
        },
        [&] {
            fcl.move(mats);
            fcl.collide();
        });
#else
    state.SkipWithError("left out: FCL (libfcl-dev) was not found when the benchmark was built");
#endif
}
BENCHMARK(BM_CollisionPass_vs_FCL)->Unit(benchmark::kMillisecond)->MinTime(3);

/// Spheres of radius 0.5 in a box in which each cube meets about two others.
struct BroadScene {
    TestSupport::ProtoRef ball = TestSupport::makeSpheres({{0, 0, 0, 0.5}});
    std::size_t n;
    Motion motion;
    Engine engine;
    std::vector<M> mats;
    std::vector<float> lower, upper;

    explicit BroadScene(std::size_t num)
        : n(num),
          motion(num, std::cbrt(double(num)) * 1.6, 38),
          engine({ball}, std::vector<std::size_t>(num, 0), motion),
          mats(num),
          lower(3 * num),
          upper(3 * num) {}
    void frame(unsigned f) {
        for (std::size_t i = 0; i < n; ++i) mats[i] = motion.at(i, f);
    }
    /// The world cubes as the broad phase computes them.
    void cubes() {
        for (std::size_t k = 0; k < n; ++k) {
            const M& m = mats[k];
            for (unsigned i = 0; i < 3; ++i) {
                const float c = float(m.m[4 * i + 3]);
                lower[3 * k + i] = c - 0.5f;
                upper[3 * k + i] = c + 0.5f;
            }
        }
    }
};

void BM_BroadPhase_vs_AllPairs(benchmark::State& state) {
    BroadScene scene(std::size_t(state.range(0)));
    scene.engine.manager.getBroadPhase().setNumBoxTests(0);
    unsigned frameOurs = 0, frameAll = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    koBench::ratioPrepared(
        state, [&] { scene.engine.move(scene.motion, ++frameOurs); },
        [&] {
            scene.engine.manager.getBroadPhase().update();
            scene.engine.manager.getBroadPhase().clearSeparated();
        },
        [&] { scene.frame(++frameAll); },
        [&] {
            scene.cubes();
            pairs.clear();
            const float* lo = scene.lower.data();
            const float* hi = scene.upper.data();
            for (std::size_t a = 0; a < scene.n; ++a)
                for (std::size_t b = a + 1; b < scene.n; ++b)
                    if (lo[3 * a] <= hi[3 * b] && lo[3 * b] <= hi[3 * a] && lo[3 * a + 1] <= hi[3 * b + 1] &&
                        lo[3 * b + 1] <= hi[3 * a + 1] && lo[3 * a + 2] <= hi[3 * b + 2] &&
                        lo[3 * b + 2] <= hi[3 * a + 2])
                        pairs.emplace_back(std::uint32_t(a), std::uint32_t(b));
            benchmark::DoNotOptimize(pairs.data());
        });
    state.counters["pairs"] = double(scene.engine.manager.getBroadPhase().getCandidates().size());
    // Cube tests per update: one per swap of a lower and an upper end point.
    state.counters["boxTests"] = double(scene.engine.manager.getBroadPhase().getNumBoxTests()) / double(frameOurs);
}
BENCHMARK(BM_BroadPhase_vs_AllPairs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

/// Every body of a scene taken out of the collision world, in a seeded
/// random order, as the products of a cell leave it: a scene of 10 000
/// bodies against one of 1 000 (each built afresh before its run, untimed,
/// and each run started with cold caches: the small scene just built would
/// still be in the last-level cache, the large one not). Removal costs the
/// body's own pairs and contacts, so ten times the bodies should cost about
/// ten times as much: the counter "exponent" is log₁₀ of the ratio. With
/// `withContacts` one collision pass has recorded the contacts first and
/// each body leaves as a removed body does (Body::removeFromVCD), dropping
/// its contacts; without, the world forgets it (World::remove).
void removeAllGrowth(benchmark::State& state, bool withContacts) {
    struct Side {
        std::size_t n;
        bool withContacts;
        std::vector<std::size_t> order;
        std::unique_ptr<BroadScene> scene;

        Side(std::size_t num, bool contacts) : n(num), withContacts(contacts), order(num) {
            for (std::size_t i = 0; i < n; ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(39));
        }
        void prepare() {
            scene.reset();
            scene = std::make_unique<BroadScene>(n);
            if (withContacts) {
                scene->engine.move(scene->motion, 1);
                scene->engine.manager.detectCollisions();
            }
            koBench::coldCaches();
        }
        void removeAll() {
            Engine& engine = scene->engine;
            if (withContacts)
                for (std::size_t i : order) engine.bodies[i]->removeFromVCD();
            else
                for (std::size_t i : order) engine.manager.getVCDWorld().remove(*engine.bodies[i]);
            benchmark::DoNotOptimize(engine.manager.getBroadPhase().getNumProxies());
        }
    };
    std::uint64_t runs = 0;
    Side large(10000, withContacts), small(1000, withContacts);
    // The time of each side, from a clock of its own around the same work.
    using Clock = std::chrono::steady_clock;
    Clock::duration largeTime{}, smallTime{};
    auto timed = [](Side& side, Clock::duration& sum) {
        const auto t0 = Clock::now();
        side.removeAll();
        sum += Clock::now() - t0;
    };
    koBench::ratioPrepared(
        state, [&] { large.prepare(); }, [&] { timed(large, largeTime), ++runs; }, [&] { small.prepare(); },
        [&] { timed(small, smallTime); });
    if (const auto found = state.counters.find("ratio"); found != state.counters.end())
        state.counters["exponent"] = std::log10(double(found->second));
    if (runs > 0) {
        const double perRunMs = 1e-3 / double(runs);
        state.counters["ms10000"] =
            double(std::chrono::duration_cast<std::chrono::microseconds>(largeTime).count()) * perRunMs;
        state.counters["ms1000"] =
            double(std::chrono::duration_cast<std::chrono::microseconds>(smallTime).count()) * perRunMs;
    }
}

void BM_BroadPhaseRemoveAll_10000_vs_1000(benchmark::State& state) { removeAllGrowth(state, false); }
BENCHMARK(BM_BroadPhaseRemoveAll_10000_vs_1000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RemoveWithContacts_10000_vs_1000(benchmark::State& state) { removeAllGrowth(state, true); }
BENCHMARK(BM_RemoveWithContacts_10000_vs_1000)->Unit(benchmark::kMillisecond)->Iterations(20);

#if KO_HAVE_BULLET
void BM_BroadPhase_vs_Bullet(benchmark::State& state) {
    BroadScene scene(std::size_t(state.range(0)));
    const double side = std::cbrt(double(scene.n)) * 1.6 + 2;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btAxisSweep3 sweep(btVector3(-2, -2, -2), btVector3(btScalar(side), btScalar(side), btScalar(side)),
                       static_cast<unsigned short>(scene.n + 1));
    std::vector<btBroadphaseProxy*> proxies;
    scene.frame(0);
    scene.cubes();
    for (std::size_t k = 0; k < scene.n; ++k) {
        const float* lo = &scene.lower[3 * k];
        const float* hi = &scene.upper[3 * k];
        proxies.push_back(sweep.createProxy(btVector3(lo[0], lo[1], lo[2]), btVector3(hi[0], hi[1], hi[2]),
                                            SPHERE_SHAPE_PROXYTYPE, nullptr, 1, 1, &dispatcher));
    }
    unsigned frameOurs = 0, frameBullet = 0;
    koBench::ratioPrepared(
        state, [&] { scene.engine.move(scene.motion, ++frameOurs); },
        [&] {
            scene.engine.manager.getBroadPhase().update();
            scene.engine.manager.getBroadPhase().clearSeparated();
        },
        [&] { scene.frame(++frameBullet); },
        [&] {
            scene.cubes();
            for (std::size_t k = 0; k < scene.n; ++k) {
                const float* lo = &scene.lower[3 * k];
                const float* hi = &scene.upper[3 * k];
                sweep.setAabb(proxies[k], btVector3(lo[0], lo[1], lo[2]), btVector3(hi[0], hi[1], hi[2]), &dispatcher);
            }
        });
    state.counters["pairs"] = double(sweep.getOverlappingPairCache()->getNumOverlappingPairs());
    for (btBroadphaseProxy* p : proxies) sweep.destroyProxy(p, &dispatcher);
}
BENCHMARK(BM_BroadPhase_vs_Bullet)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
#else
void BM_BroadPhase_vs_Bullet(benchmark::State& state) {
    state.SkipWithError("left out: Bullet (libbullet-dev) was not found when the benchmark was built");
}
BENCHMARK(BM_BroadPhase_vs_Bullet);
#endif

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals (ours over the baseline, run alternately):\n");
        // The FCL goal is below 1; its contact pairs must also agree (printed
        // before the runs).
        koBench::printGoal("collision pass over FCL's", r.findRatio("BM_CollisionPass_vs_FCL"), 1);
        koBench::printGoal("broad phase over all pairs, 1 000 bodies", r.findRatio("BM_BroadPhase_vs_AllPairs/1000"),
                           0.1);
        for (const char* n : {"100", "1000", "10000"}) {
            const std::string name = std::string("BM_BroadPhase_vs_Bullet/") + n;
            const std::string what = std::string("broad phase over Bullet's sweep and prune, ") + n + " bodies";
            koBench::printGoal(what.c_str(), r.findRatio(name), 2);
        }
        koBench::printGoal("removing every body, growth exponent 1 000 -> 10 000",
                           r.findCounter("BM_BroadPhaseRemoveAll_10000_vs_1000", "exponent"), 1.1);
        koBench::printGoal("removing every body with its contacts, growth exponent 1 000 -> 10 000",
                           r.findCounter("BM_RemoveWithContacts_10000_vs_1000", "exponent"), 1.1);
    });
}
