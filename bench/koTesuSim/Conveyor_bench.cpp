// One whole step (port drivers with a master time, operations, controllers,
// kinematics, sensors; collision off) of a cell whose products ride on loop
// conveyors with "accumulate" on: 100 products (10 conveyors of 10) against
// 1000 and 10 000, grown once by the number of conveyors and once by the
// products on each. The small cell runs as many more steps as it has fewer
// products, so the ratio is the time per product. Goal: at 1000 products
// within 1.3 times that at 100, at 10 000 (beyond the caches) within 2, so
// that no cost of the step grows with the square of the products (walks
// over a track's joints, the accumulation test).
//
// Where the ratio comes from: no cost grows with the products. Callgrind
// counts the same instructions per product and step at 100 and at 1000
// products (about 5 500), but a cache simulation with a last-level cache
// of 1 MB none of its misses at 100 products and some 86 lines per product
// and step at 1000 on 100 conveyors, about three quarters of them in the
// kinematics pass (forward kinematics alone more than half) and the rest
// in the conveyors' walks. Within a long track those walks fetch ahead, so
// the ratio by products stays near 1; the walks over many short tracks met
// each tree's and each conveyor's first joints cold. The kinematics pass
// now fetches the start of the trees of the static bodies it reaches next,
// and the controller pass asks the controllers ahead for what they will
// read (Ctrl::prefetchExec), which took the ratio by conveyors at 1000 from
// 1.4-2.2 to 1.3-1.4 and at 10 000 from 4.8-5.4 to 3.7-4.0 (at a load of
// 14 to 18 on 15 cores). At 10 000 products the cell (some 80 MB) is beyond
// the last-level cache too: the step then waits on memory at the rate at
// which the core keeps misses in flight, about 86 lines per product and step
// against some 0.4 us of work in a cell that fits. Those lines lie in four
// objects of some 10 KB together (a body of 4.5 KB, its track joint of
// 3.7 KB, their kinematic body and joint), so that on pages of 4 KiB nearly
// every object a product's step meets also missed its address translation;
// the nodes and kinematic objects now come from chunks of large pages
// (Ko::Class::newPooled), which took the ratio at 10 000 by products from
// 2.1-2.5 to 1.7-1.8 and by conveyors from 3.2-3.9 to 3.1-3.4 (at a load of
// 15 to 20). The tree searches, one from every joint of a static body, now
// fetch the joints and the bodies they reach some joints ahead, as forward
// kinematics does (callgrind counts some 4.5 missed lines per product and
// step there): 3.2-4.2 to 2.7-3.3 by conveyors, 1.6-2.0 to 1.3-1.8 by
// products. The signal records of the watched states that a step writes
// (each track joint's "value", each body's and joint's "mat") were heap
// blocks beside the objects, and each write missed two or three lines of
// its record: they now come from the same pool, the first slot on the line
// after the head, and the conveyor walk and forward kinematics fetch them a
// joint or a body ahead, with the node each write stamps: 2.9-3.6 to
// 2.4-2.7 by conveyors (at a load of 5 to 7). The pool's chunks were asked
// onto large pages as they were made, so that a compile of a large cell
// faulted in large pages, and where the system had none free each fault
// waited for it to compact its memory (the compile of 10 000 bodies grew to
// 12-17 times that of 1 000): they now stay on small pages until a manager
// steps, which moves them (some 0.3 s once for this cell of 10 000 products,
// against some 4 ms saved in each of its steps). Measured against main
// alternately in five rounds at a load of 7 to 25: 1 000 by conveyors
// 1.37-1.89 to 1.17-1.32, 10 000 by conveyors 3.6-4.1 to 2.5-3.0, the
// compile's growth as noisy as before (8.7-11.2 against 7.6-12.2; alone,
// 8.3-8.9 against 7.0-9.7). What is left by conveyors is the
// misses of the walks that the fetches ahead cannot reach in time: each
// short tree's first joints and bodies, the track joints' own matrices
// (JointTrack::getJntMat, some 7 % of the step's samples) and the joint
// lists of the kinematic bodies; forward kinematics alone takes some 12 %.
// Callgrind (a last-level cache of 1 MB, 1 000 products on 100 conveyors)
// then counted some 85 missed lines per product and step, 62 of them in
// the kinematics pass and 23 in the controllers'. Two layouts cost lines
// for nothing: the four matrices of a kinematic joint started 16 bytes
// into a line and its search members spilled onto a third line; a track
// joint's matrices started mid-line and a driven joint read the link to
// its group. Laid out again: 85 to 80 lines, the instructions alike;
// measured against main alternately in eight rounds at a load of 5 to 14,
// 10 000 by conveyors 2.2-3.1 to 2.3-3.0 (medians 2.92 and 2.65). A node's
// step, which every write of a state stamps, lies on a line of its own:
// beside the flags on the node's first line it saved five lines more (to
// 75), but the decoder's reset and first frame then took some 15 % longer
// in half the runs (decode of new nodes 1.15-1.2 to 1.15-1.48), so it
// stays where it is. Forward kinematics wrote two caches in every step
// that nothing read before the next step wrote them again: a cluster's
// matrix as last written into its members (now the matrix itself until
// something else moves the cluster) and a moving joint's transform from
// body 1 to body 2 (now made aside): 78.1 to 74.7 missed lines per product
// and step, three of them written lines. The heap's small blocks beside
// the pooled objects (signal records, lists: 39 MB at 10 000 products) were
// on small pages, each missing its translation as well: they now move onto
// large pages with the pool's chunks. A body that a visit placed had its
// matrix fetched ahead but not its lists, which forward kinematics reads
// for their ends though a product's are empty: two lines of every product,
// the largest stall of the pass in a profile. A placed body's stages are
// fetched further ahead, so that the signal record of its "mat" is asked
// for two products before the write (by products 1.23 to 1.14, by
// conveyors alike). Measured against main alternately in four rounds at a
// load of 10 to 21: 10 000 by conveyors 2.43-2.88 to 2.12-2.42 (medians
// 2.70 and 2.33), 10 000 by products 1.30-1.56 to 1.13-1.34; in four more
// at a load of 22 to 35, 2.55-2.95 to 2.07-2.60 (medians 2.68 and 2.38) and
// 1.34-1.48 to 1.15-1.31; the other rows alike. Fetching further ahead in
// the walk over the bodies, in the searches and in the conveyors' walks,
// and the searches' first joints across static bodies, gave nothing that
// the noise let through by conveyors.
// What is left, in a profile at 10 000: forward kinematics 9 % of the
// samples and the joint matrix 8 % (spread over its arithmetic), the
// searches 5 % (most of it the first read of a reached body's track
// groups), the fetches ahead over the static bodies 3.5 % waiting on their
// own reads, and the weak pointers' locks some 4 %: the first lines of the
// four objects that each pass meets for every product, their links and
// states' values and the signal records of the states a step writes.
#include "../Ratio.h"

#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using V = Ko::Vector3T<double>;

constexpr unsigned NumSteps = 10;

/// The master: its port counts the steps in tenths of a second.
class ClockDrv final : public PortDrv {
public:
    explicit ClockDrv(Project& project)
        : PortDrv(project, SrcRef(), "clock", "clock"), ticks(*this, "ticks", true, 0) {}
    void exec(const Step& step) override { ticks.set(step, ticks.getValue() + 1); }

    StateT<TypePrimT<TypeIdUInt64>> ticks;
};

struct ConveyorScene {
    Manager manager{0};
    Project& project = manager.getProject();
    std::vector<RefT<Node>> nodes;
    unsigned products;

    ConveyorScene(unsigned numConveyors, unsigned perConveyor) : products(numConveyors * perConveyor) {
        RefT<ClockDrv> clock(new ClockDrv(project));
        manager.setMasterPort(&clock->ticks, 0.1, 0.0);
        nodes.push_back(clock);
        for (unsigned c = 0; c < numConveyors; ++c) {
            const std::string name = std::to_string(c);
            std::vector<Track::Vtx> vtcs(2);
            vtcs[0].pos = V(0, 2.0 * c, 0);
            vtcs[1].pos = V(perConveyor, 2.0 * c, 0);
            RefT<Track> track(new Track(project, SrcRef(), "t" + name, "t" + name, {Track::Line}, vtcs, {},
                                        RoleResource, Ko::Matrix4x4T<double>(), V(0, 0, 0), true));
            nodes.push_back(track);
            for (unsigned p = 0; p < perConveyor; ++p) {
                const std::string id = name + "." + std::to_string(p);
                RefT<Body> product(new Body(project, SrcRef(), "b" + id, "b" + id, RoleProduct));
                nodes.push_back(product);
                nodes.emplace_back(new JointTrack(project, SrcRef(), "j" + id, "j" + id, Ko::Matrix4x4T<double>(),
                                                  PtrT<Body>(track), PtrT<Body>(product), false, false, p + 0.5, true));
            }
            nodes.emplace_back(
                new CtrlConveyor(project, SrcRef(), "c" + name, "c" + name, *track, true, 1.0, 2.0, true));
            // A user-interface driver per conveyor, idle.
            nodes.emplace_back(
                new PortDrvUI(project, SrcRef(), "ui" + name, "ui" + name, true, false, {PtrT<Body>(track)}));
        }
        for (Body* b = std::as_const(project).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (!b->getKinBody()) project.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
        manager.setDisableVCD(true);
        // Up to speed.
        run(20);
    }
    void run(unsigned steps) {
        for (unsigned i = 0; i < steps; ++i) manager.step();
    }
};

/// `large` against 10 conveyors of 10 products.
void perProduct(benchmark::State& state, unsigned conveyors, unsigned perConveyor) {
    ConveyorScene large(conveyors, perConveyor), small(10, 10);
    const unsigned factor = large.products / small.products;
    koBench::ratio(
        state, [&] { large.run(NumSteps); }, [&] { small.run(factor * NumSteps); });
    state.counters["products"] = large.products;
}

void BM_Conveyors_1000_vs_100_ByConveyors(benchmark::State& state) { perProduct(state, 100, 10); }
void BM_Conveyors_1000_vs_100_ByProducts(benchmark::State& state) { perProduct(state, 10, 100); }
void BM_Conveyors_10000_vs_100_ByConveyors(benchmark::State& state) { perProduct(state, 1000, 10); }
void BM_Conveyors_10000_vs_100_ByProducts(benchmark::State& state) { perProduct(state, 10, 1000); }
BENCHMARK(BM_Conveyors_1000_vs_100_ByConveyors)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Conveyors_1000_vs_100_ByProducts)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Conveyors_10000_vs_100_ByConveyors)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Conveyors_10000_vs_100_ByProducts)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace
