// Array state writes and the update pass of bound states beside plain C++;
// each benchmark reports the counter "ratio" (our time / the baseline's):
// - replace of 100 body elements by equal ones beside == of two
//   std::vector<void*> (goal: within 3);
// - replace of 100 body elements by other ones beside assign of a
//   std::vector<void*> (goal: within 3). Each element leaves its old body's
//   list of weak pointers and joins its new one's, each under the stripe
//   of the pointer read and the body's lock: four locked instructions an
//   element, on which 85 % of the samples stand (perf: Ptr::unlinkTarget
//   44 %, Ptr::assignWeakSlow 41 %, on the instructions behind the exchange
//   and the compare-and-swap); 193 instructions an element and no cache
//   misses (callgrind). The baseline copies 800 bytes, and most of its 40
//   to 47 ns is the clock read that ends its run (25 ns). The figure thus
//   follows what a locked instruction and a clock read cost on the machine
//   (6 to 16 ns an exchange and its release as the load changes): the code
//   from before the changed elements were relinked in place measured 69 to
//   72 beside this code's 75 to 87, run alternately at the same load and
//   at the same 3.4 to 3.6 us a round; earlier runs read 37 to 43 (17 ns an
//   element, 34 now). Weak-pointer elements cost this relink; within 3 the
//   whole write would have about 1 ns an element;
// - replace of 100 body elements of which one changes, in turn, beside the
//   same assign (goal: within 3); the change of the content given, which
//   relinks a weak pointer on our side only, is made untimed on each side.
//   The compare of equal counts reads each element's target, an atomic
//   read: with the vector and the source reloaded after each one it took 12
//   instructions an element (1 180 a write of 100, callgrind); held in
//   registers and four per branch, some 5. What is left of the write that
//   changes one element is the relink of that element under two locks. In
//   perf the clock reads around the timed runs take 47 % of this
//   benchmark's samples, the compare 14 % and the relinks 27 % (half of
//   them the untimed change of the content given): the baseline is mostly
//   a clock read, so this figure too follows the machine's clock;
// - 100 000 double states, each bound to a leaf of its own: every leaf
//   changes, then one step, beside changing as many unbound leaves, solving
//   them and assigning their values in a plain loop (goal: within 2).
//   Ours waits on memory: each bound state is three objects of 150 to 230
//   bytes (the leaf, the link node the leaf marks, the state the link
//   queues and the update pass reads), where the baseline reads its leaves
//   alone. The pass loads the lines of the state after next and the bound
//   expression of the next one ahead, which took its own share of the
//   profile from a fifth to a fortieth; what is left is the marking, which
//   meets the leaf, the link node and the state one after the other, each
//   load waiting for the one before (Expr::setModified and the queueing
//   about two fifths of the samples), and the first loads of the state and
//   the leaf in the update (a fifth). Within Expr::setModified the samples
//   stand on the test of the leaf's mark (43 %) and of the link node's
//   count (32 %), the first touch of each object; the marking's own
//   instructions (29 a state, 26 since a single reader costs one test of the
//   list) do not show in the time. Callgrind, whose caches do not prefetch:
//   a state costs 56 instructions and 5.9 missed lines in the marking and
//   71 and 5.8 in the pass, where the baseline's leaf costs 19 and 1.3 to
//   set and 8 and 1.4 to solve; timed apart, 33 to 51 ns and 34 to 39 ns
//   against 12 to 18 ns and 6 to 11 ns. Asking for each state's lines three
//   states ahead and for its bound expression two ahead did not make the
//   pass faster (31 to 46 ns a state, 41 on average against 36, the figure
//   of this benchmark unchanged): each look ahead waits for the links of
//   the state before it. States and expression nodes come from the general
//   heap; with the states and the leaves of this cell from the pool of
//   Ko::Class::newPooled instead (64-byte blocks, on large pages once the
//   steps start; the link nodes still from the heap) a state took 40 to 49
//   ns to mark and 24 to 33 to update, against 50 to 64 and 38 to 53 (load
//   33), but the baseline's leaves gained more (13 to 21 ns against 28 to
//   42): ours would run a third faster and this figure read 3.5 to 5.

#include "../Ratio.h"
#include "NumberedName.h"

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Bodies = StateArrayT<TypePrimT<TypeIdBody>>;
using Leaf = TestSupport::LeafT<TypeIdDouble>;
using Dbl = StateT<TypePrimT<TypeIdDouble>>;

constexpr int NumBodies = 100;
constexpr int NumStates = 100000;

struct BodyFixture {
    Manager manager{2};
    Ko::RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
    std::vector<Ko::RefT<Body>> owned;
    std::vector<Ko::PtrT<Body>> first, second; //!< two sets of bodies
    std::vector<void*> plainFirst, plainSecond;
    Bodies& state = *new Bodies(*node, "bodies", false);

    BodyFixture() {
        for (int i = 0; i < 2 * NumBodies; ++i) {
            owned.push_back(TestSupport::makeNode<Body>(manager.getProject()));
            (i < NumBodies ? first : second).emplace_back(owned.back());
            (i < NumBodies ? plainFirst : plainSecond).push_back(owned.back().get());
        }
        state.set(Step(1), first);
    }
};

void BM_ArrayReplaceEqual_vs_VectorEq(benchmark::State& bm) {
    BodyFixture f;
    std::vector<void*> other = f.plainFirst;
    bool equal = false;
    koBench::ratio(
        bm, [&] { f.state.replace(Step(2), NumBodies, NumBodies, f.first.data()); },
        [&] {
            equal = f.plainFirst == other;
            benchmark::DoNotOptimize(equal);
        });
    if (f.state.getStep().get() != 1) bm.SkipWithError("an equal write changed the state");
}
BENCHMARK(BM_ArrayReplaceEqual_vs_VectorEq)->Unit(benchmark::kNanosecond);

void BM_ArrayReplaceChanged_vs_VectorAssign(benchmark::State& bm) {
    BodyFixture f;
    std::vector<void*> plain = f.plainFirst;
    bool flip = false, plainFlip = false;
    std::uint32_t step = 1;
    koBench::ratio(
        bm,
        [&] {
            flip = !flip;
            f.state.replace(Step(++step), NumBodies, NumBodies, (flip ? f.second : f.first).data());
        },
        [&] {
            plainFlip = !plainFlip;
            const std::vector<void*>& src = plainFlip ? f.plainSecond : f.plainFirst;
            plain.assign(src.begin(), src.end());
            benchmark::DoNotOptimize(plain.data());
        });
}
BENCHMARK(BM_ArrayReplaceChanged_vs_VectorAssign)->Unit(benchmark::kNanosecond);

void BM_ArrayReplaceOneChanged_vs_VectorAssign(benchmark::State& bm) {
    BodyFixture f;
    std::vector<Ko::PtrT<Body>> next = f.first;
    std::vector<void*> plain = f.plainFirst, plainNext = f.plainFirst;
    std::uint32_t step = 1;
    std::size_t k = 0, plainK = 0;
    // Each side makes its next content untimed: on our side that relinks a
    // weak pointer under two locks, where the baseline stores a plain one.
    koBench::ratioPrepared(
        bm,
        [&] {
            // Element k alternates between its body of each set.
            next[k] = next[k] == f.first[k] ? f.second[k] : f.first[k];
            k = (k + 1) % NumBodies;
        },
        [&] { f.state.replace(Step(++step), NumBodies, NumBodies, next.data()); },
        [&] {
            plainNext[plainK] =
                plainNext[plainK] == f.plainFirst[plainK] ? f.plainSecond[plainK] : f.plainFirst[plainK];
            plainK = (plainK + 1) % NumBodies;
        },
        [&] {
            plain.assign(plainNext.begin(), plainNext.end());
            benchmark::DoNotOptimize(plain.data());
        });
    if (f.state.getValues() != next) bm.SkipWithError("the state differs from what it was given");
}
BENCHMARK(BM_ArrayReplaceOneChanged_vs_VectorAssign)->Unit(benchmark::kNanosecond);

void BM_UpdatePass_vs_PlainLoop(benchmark::State& bm) {
    Manager manager{2};
    Ko::RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
    std::vector<Ko::RefT<Leaf>> owned;
    std::vector<Leaf*> leaves, plainLeaves; // read without the typed reference's cast
    std::vector<Dbl*> states;
    std::vector<double> plain(NumStates);
    for (int i = 0; i < NumStates; ++i) {
        leaves.push_back(owned.emplace_back(new Leaf(0)).get());
        plainLeaves.push_back(owned.emplace_back(new Leaf(0)).get());
        states.push_back(new Dbl(*node, koBench::numberedName("s", unsigned(i)).c_str(), false, 0.0));
        states.back()->bindExpr(owned[owned.size() - 2]);
    }
    manager.step();
    double value = 0, plainValue = 0;
    koBench::ratio(
        bm,
        [&] {
            ++value;
            for (Leaf* leaf : leaves) leaf->set(value);
            manager.step();
        },
        [&] {
            ++plainValue;
            for (Leaf* leaf : plainLeaves) leaf->set(plainValue);
            const Step step(manager.getStep().get());
            for (int i = 0; i < NumStates; ++i) plain[i] = plainLeaves[i]->solve(step);
            benchmark::DoNotOptimize(plain.data());
        });
    if (states.back()->getValue() != value) bm.SkipWithError("the states did not follow their leaves");
}
BENCHMARK(BM_UpdatePass_vs_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
