// Products through a cell of lines: a Source, a chain of Transfers and a
// Sink per line, 100 lines that hold about 1000 products at a time against
// the same cell of 10 lines (about 100 products), run ten times as long so
// that both move the same number of products. Transfers alternate between
// mounting and not: one that does not mount waits a step for a product that
// was mounted, so a product advances two buffers per step and every line
// holds about ten. Goal: time per product at 1000 within 1.3 times that at
// 100 (ratio at most 1.3), so that no operation's cost grows with the
// number of products. KO_FLOW_LINES sets the lines of the large cell
// (default 100; the small one has a tenth), to see how the ratio moves with
// the size.
//
// Where the ratio comes from: no cost grows with the products. A run of
// cachegrind at both sizes counts the same instructions per line and step
// (about 270 000), but with a last-level cache of 1 MB three to four times
// the data misses (about 1 360 against 400 per line and step). A line holds
// some 240 KB of nodes (a buffer is 1.6 KB, an operation 1.3 KB, a resource
// body 4.5 KB, a product 8.4 KB with its joint and kinematic objects), so
// the small cell's 2.4 MB stay in the last-level cache and the large one's
// 24 MB do not, and every move of a product visits some ten of these
// nodes, one after the other. The operation phase asks the caches for the
// nodes of the next moves ahead (Operation::prefetchExec), which took the
// ratio from 2.2-2.6 to 1.6-1.9 and the time per product at 1 000 down by
// a tenth to a fifth. The operation that runs next is mostly one that the
// running one queued in front of those asked for ahead (a take queues the
// buffer's feeding operation): it is now asked for its first links as it
// is queued, and the signals and lone slots that a move emits are asked
// for with the states that hold them, which took the ratio from 1.8-2.0
// (1.88 on average) to 1.5-2.0 (1.74) on a loaded machine. A joint's kinematic joint is read through
// the joint's own pointer, not a copy linked in and out (some 46 per move).
// The fetch ahead asks for whole matrices (a resource's matrix to its
// kinematic body, that body's matrix, a buffer's placing matrix) and every
// line of a state's header, whose second and third lines were the costliest
// misses left of a place and a snap. What is left, in a profile of each
// size on its own: the locked operations of the weak pointers (the guard
// stripe's exchange and the target's lock, some two of each pointer
// change), which wait for the stores before them that missed, two fifths of
// the extra time at 1 000; the operation phase's first reads of the
// operation queued next; and the destruction of products at the sink (the
// trees of a node's states). A table of slots per target instead of the
// doubly linked list touched no neighbour records but missed more: the
// neighbours are mostly the records of nodes the move has just touched.
// The heap's small blocks on large pages changed nothing that the noise let
// through (1.30-1.56 against 1.34-1.51 in four alternating rounds); in a
// profile at 1 000 the weak pointers' operations take a third of the
// samples (unlinking 10.5 %, promotion 8 %, the target's lock 7.7 %, the
// slow assignment 6 %).
//
// Then a product's place in its buffer and a joint's arrival in its body's
// list of joints link their weak pointer in place, from the owning
// reference or the node at hand, instead of making a pointer, copying it
// (the copy of a weak pointer takes the guard stripe and the target's lock
// against the target dying on another thread) and dropping the first: one
// locked operation instead of five for each. Callgrind over the steps of
// both cells (1 MB last-level cache): 2.857 against 2.938 G instructions,
// 11.54 against 11.64 M last-level misses. Timed, 19 alternating rounds
// against the build before at a load average of 7 to 13: ratio median 1.38
// (1.14 to 1.49) against 1.39 (1.29 to 1.48), within the rounds' spread.
// What a profile at both sizes still gives the weak pointers is mostly the
// promotions that keep the bodies and kinematic joints of a joint's move
// alive while its slots run (three per move, each a stripe, a lock and a
// link into the target's list of pointers, and their releases) and the
// copies of pointers held by other nodes (a buffer's resource into a joint's
// "body1"), each guarded against its target dying on another thread.
//
// Then the joint's handler of its "body1" reads both bodies in place and
// keeps the kinematic joint by a count (the move may take it out of the last
// list that owns it before the new body's list takes it in), a Transfer
// hands its product on as it stands, and a joint's "body1", a kinematic
// joint's bodies and a kinematic body's list of joints link the node at
// hand. Callgrind over the steps of cells of 20 and 2 lines, per product
// move: promotions 6.2 -> 0.6, releases 6.9 -> 2.7, stripe locks 16.2 ->
// 8.7, casts to a joint 16.7 -> 10.6 and to a body 17.3 -> 7.7,
// instructions 11 540 -> 10 340. Timed, 16 alternating rounds against the
// build before at a load average of 10 to 21: time per iteration (both
// cells) median 168 -> 132 ms, faster in 15 rounds; but the ratio median
// 1.43 -> 1.48, since what went was a cost of every move at both sizes and
// the misses at 1 000 stayed. What a profile gives the weak pointers now is
// the link and unlink that every change of a pointer makes (each a stripe
// and the target's lock, which wait for the stores before them that missed)
// and the counts that node-array changes hold on the joints that leave and
// arrive; the rest of the extra time at 1 000 is the nodes' first reads
// (the fetch ahead's own loads among them), which a wider spacing of the
// fetch ahead (every second queued operation, one link less deep) did not
// take off in four alternating rounds. The walk of the queue ahead waited
// most for the class and the link of the last operation it reaches: the
// one behind it is now asked for those lines one move earlier (a profile of
// the cells of 100 and 10 lines on their own: the operation phase's own
// samples 12.6 -> 10.9 per 1 000 products; six alternating rounds at a load
// average of 7 to 9: ratio median 1.55 -> 1.51, time alike).
//
// Then a profile at both sizes showed the requests ahead missing lines that
// the runs then waited for: the walk of the queue read each operation's
// link on a line that no request named (it lay behind the list links, the
// last step that was asked for on the next line), three quarters of the
// operation phase's own samples; a joint's first request tested the joint's
// kind on a line of its own before it asked for anything, three fifths of
// its samples; and a run that is done stamped the operation's step, a store
// that missed. The link and the last step now share the line behind the
// node, the first request asks for the kind's line instead of testing it,
// the operation's step is asked for, and the states that an evaluation only
// reads are asked for their values without their headers (a Transfer's
// first request 11 lines -> 8). Samples of the whole benchmark: operation
// phase 3.1 % -> 1.1 %, the joint's requests 1.6 % -> 1.0 %, the Transfer's
// 3.0 % -> 2.3 %. Timed, 32 alternating rounds against the build before at
// a load average of 9 to 31: ratio median 1.44 (1.29 to 1.75) -> 1.35 (1.22
// to 1.46), per round the cell of 100 lines 7 % faster and that of 10 lines
// 2 %. A product is now 7 840 bytes of pooled nodes (body 4 160, attach
// joint 1 912, kinematic joint 1 064, kinematic body 704) and some 1 860
// bytes of the heap beside them (signal records, tables of states, lists);
// a resource body 4 160, a buffer 1 504, a Transfer 1 168. What is left:
// an operation queued in front (a take or a place queues the neighbours)
// runs next, before anything was asked for it but its first lines, so its
// chain (its states, its buffers, their resource bodies and the product's
// joints) misses one link after the other; asking the buffers' queued
// operations for their states a move earlier made the cell of 100 lines
// 8 % and that of 10 lines 16 % slower per round, the ratio only seemingly
// better. Two layouts did not help either: a node's step on the line of its
// project (the flow alike in six rounds, 1 000 conveyors by conveyors 1.23
// -> 1.34 in four) and a body's lists of joints and kinematic body behind
// its matrix (ratio 1.35 -> 1.33, but both cells some 10 % slower per round
// in ten). Most lines a move reads are states' values, each behind a header
// of 96 bytes, so that the few values a move reads lie on as many lines.
//
// Then the addresses in which the modification requests find their nodes
// are gathered when requests wait, instead of being kept by the node lists
// all the time: each product's body and joint made an entry of a hash set
// of every node of the cell (a block of the heap) as they joined their
// lists and freed it as they left. Callgrind over the steps with an 8 MB
// last-level cache (which the cell of 100 lines outgrows and that of 10
// does not): the set's inserts and erasures 78 000 of 3.89 million
// last-level misses at 100 lines, about 5 of 243 per line and step. Timed,
// 20 rounds against the build before, which of the two goes first
// alternating, at a load average of 20 to 27: ratio median 1.49 -> 1.46
// (1.31 to 1.63 against 1.18 to 1.73), products per second 25.1k ->
// 25.3k, faster in 12 rounds: within the noise. A profile of each size on its own (perf, cpu-clock at 4 kHz,
// samples per 1 000 lines and steps at 100 and at 10 lines): 335 against
// 249 in all; what grows is spread over the chain of the operation that a
// take queues in front: Kin::Joint::setBody1 13.9 against 0.0 (its read of
// the new body 1's kinematic matrix; asked for as the call starts, its
// samples went from 337 to 295, not away), Buffer::prefetch 28.5 against
// 17.5, Transfer::prefetchExec 14.1 against 6.5 and Body::prefetchJoints
// 13.4 against 7.2 (their loads of the links they follow), Transfer's
// evaluation 9.8 against 2.7, the weak pointers' unlinking 21.4 against
// 15.0. Tried and left out, with that request: the operation queued in
// front asked one link deeper at the start of the next buffer's place and
// after its "body1" is written, before it runs (12 alternating rounds of a
// driver that times this thread's CPU: ratio median 1.55 against 1.52,
// time per product at 1 000 alike).
#include "../Ratio.h"

#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;

constexpr unsigned NumTransfers = 20;
constexpr unsigned NumSteps = 20;

class FlowManager : public Manager {
public:
    FlowManager() : Manager(0) {}
    using Manager::checkEvalExecAll;
};

struct FlowScene {
    FlowManager manager;
    Project& project = manager.getProject();
    RefT<JointAttach> proto;
    std::vector<RefT<Buffer>> buffers;
    std::vector<RefT<Operation>> ops;

    explicit FlowScene(unsigned numLines) {
        RefT<Body> shelf(new Body(project, SrcRef(), "shelf", "shelf", RoleResource));
        RefT<Body> protoBody(new Body(project, SrcRef(), "pb", "pb", RoleProductProto));
        proto = RefT<JointAttach>(new JointAttach(project, SrcRef(), "p", "p", Ko::Matrix4x4T<double>(),
                                                  PtrT<Body>(shelf), PtrT<Body>(protoBody)));
        for (unsigned line = 0; line < numLines; ++line) {
            std::vector<RefT<Buffer>> chain;
            for (unsigned i = 0; i <= NumTransfers; ++i) {
                // One number: a chain of string additions trips a false
                // warning of GCC 12 at -O3.
                const std::string name = std::to_string(line * 1000 + i);
                RefT<Body> r(new Body(project, SrcRef(), name, name, RoleResource));
                chain.emplace_back(new Buffer(project, SrcRef(), name, name, PtrT<Body>(r)));
            }
            add(RefT<Operation>(
                    new Source(project, SrcRef(), "src", "src", PtrT<Buffer>(chain[0]), PtrT<Joint>(proto), false)),
                nullptr, chain[0].get());
            for (unsigned i = 0; i < NumTransfers; ++i)
                add(RefT<Operation>(new Transfer(project, SrcRef(), "t", "t", PtrT<Buffer>(chain[i]),
                                                 PtrT<Buffer>(chain[i + 1]), i % 2 == 0)),
                    chain[i].get(), chain[i + 1].get());
            add(RefT<Operation>(new Sink(project, SrcRef(), "sink", "sink", PtrT<Buffer>(chain.back()))),
                chain.back().get(), nullptr);
            buffers.insert(buffers.end(), chain.begin(), chain.end());
        }
        for (Body* b = std::as_const(project).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (!b->getKinBody()) project.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
        manager.checkEvalExecAll();
        // Into the steady state.
        for (unsigned i = 0; i < 4 * NumTransfers; ++i) manager.step();
    }
    void add(const RefT<Operation>& op, Buffer* in, Buffer* out) {
        const Step& step = manager.getStep();
        if (in) append(in->getStateOutOps(), op, step);
        if (out) append(out->getStateInOps(), op, step);
        ops.push_back(op);
    }
    static void append(StateArrayT<TypePrimT<TypeIdOperation>>& state, const RefT<Operation>& op, const Step& step) {
        std::vector<PtrT<Operation>> values = state.getValues();
        values.push_back(PtrT<Operation>(op));
        state.set(step, values);
    }
    unsigned numProducts() const {
        unsigned n = 0;
        for (const RefT<Buffer>& b : buffers) n += b->isOccupied();
        return n;
    }
    std::uint32_t made() const { return proto->getStateInstance().getValue(); }
    void run(unsigned steps) {
        for (unsigned i = 0; i < steps; ++i) manager.step();
    }
};

void BM_Flow_1000_vs_100(benchmark::State& state) {
    const char* env = std::getenv("KO_FLOW_LINES");
    const unsigned lines = env ? unsigned(std::atoi(env)) : 100;
    FlowScene large(lines), small(lines / 10);
    std::printf("products held: %u and %u\n", large.numProducts(), small.numProducts());
    const std::uint32_t large0 = large.made(), small0 = small.made();
    koBench::ratio(
        state, [&] { large.run(NumSteps); }, [&] { small.run(10 * NumSteps); });
    const double largeMade = large.made() - large0, smallMade = small.made() - small0;
    std::printf("products made: %.0f and %.0f\n", largeMade, smallMade);
    state.counters["products"] = benchmark::Counter(largeMade + smallMade, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Flow_1000_vs_100)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
