// How destroying and moving grow with the size of the project: destroying
// every second body of 50,000 (prototypes shared by ten bodies each), and
// moving 1,000 bodies (with their shared prototypes) into a project of
// 10,000 bodies, each against the same work at a tenth of the size. Goal:
// linear growth, a "ratio" of at most 10 (printed after the runs). The
// collision matrices of a project are square in its bodies, so the one
// change of "bodies" that each operation makes costs the matrix's size.
//
// The destroy's ratio stays above 10 where the tenth's bodies (5 000
// of about 5.4 KB each with their share of the project) fit in the
// last-level cache and the full size's do not: its instructions grow
// linearly (52 500 per destroyed body at both sizes, callgrind), but each
// destroyed body is visited three times, by its pass, by the one replace of
// the project's bodies that cuts its "project" relation, and by its
// deletion when that replace releases it, and only the tenth finds it
// still cached on the second and third visit (last-level misses per
// destroyed body with a 32 MB cache: 119 and 226). The order of those
// three visits is the destroy run's: passes, then one removal per list,
// then the releases.
//
// Bodies and joints react to their own fields through the fields instead
// of slots of their own (four slot states of 224 bytes less per body), and
// an object that leaves its project reads only those of its fields that
// may hold objects: before that, 58 400 instructions and 136 and 273
// misses per destroyed body (with a 4 MB cache, which neither size fits,
// 269 and 314). The misses fell by 17 % at the full size and by 12 % at
// the tenth, the instructions by 10 % at both, so the ratio barely moves:
// medians of 22 alternating runs on the loaded machine 311 against 369 ms
// at the full size, 27.7 against 29.0 ms at the tenth, ratio 11.30 against
// 11.72 (each run's ratio 10.4 to 13.0 against 8.7 to 15.9). What is left
// of the second and third visits is the cut reading each relation field of
// a removed body (eight of its 25 fields) and the deletion running every
// field's destructor.
//
// Each phase timed on its own from emptied caches, the passes and the
// deletions grow by 10 and the one change of "bodies" (without the
// deletions) by 11.7 to 11.9. Its instructions grow linearly too (23 200 per
// destroyed body), its last-level misses by 19 % per destroyed body (83 and
// 99 with a 32 MB cache): after the cut of the removed bodies' relations
// (their 6 to 7 KB each, 175 MB at the full size) it moves each kept body's
// link and renumbers the body, and moving a weak pointer touches the object
// it points at; the look-ups in the list's object index miss likewise,
// where the tenth's stay cached. Tried and left out: asking for
// that memory ahead of those walks and of the releases (the ratio's median
// over 20 alternating runs on the loaded machine 11.25, against 11.07
// without), the kept references moved into the list instead of copied
// (0.7 % fewer misses), huge pages for the heap (11.1 against 11.5).
//
// Then every field holds the address of one shared copy of its name instead
// of a string of its own: 24 bytes less in every field, a body of 2 984
// bytes instead of 3 584. Per destroyed body (callgrind, a 32 MB cache, the
// destroy alone after the caches were emptied): 52 700 instructions at both
// sizes as before, last-level misses 110 and 210 instead of 120 and 226,
// 8 % fewer at both sizes, so the ratio does not move: medians of 20
// alternating runs of the two builds on the loaded machine (load average 5
// to 10) 330 against 339 ms at the full size, 28.5 against 30.3 ms at the
// tenth, ratio 11.6 against 11.4 (each run's 8.6 to 16.1 against 9.0 to
// 16.3). Where the full size's misses are: the passes miss about as often
// per body at both sizes (69 and 68 times), the end of the run 140 times
// per body at the full size and 40 at the tenth: the bodies' deletions 68
// of them (a body and its heap blocks are about as many lines, each read by
// its field's destructor), the removal from the project's list of bodies
// the other 72. What the tenth saves there is the cache holding all of its
// bodies, which a smaller body does not change.
//
// Then a search for a field by name remembers, per class and name, where the
// first member field of the name stands (Object::findFieldIndex), and the
// relations' partner search shares it: the destroy's 21 searches per
// destroyed body cost about 80 instructions each instead of 175, and per
// destroyed body it runs 24 400 instructions instead of 27 300 (callgrind,
// the destroy alone), but the ratio does not move, the misses being what
// they were: medians of 14 alternating runs of the two builds on the loaded
// machine (load average 16 to 20) 158 against 158 ms at the full size, 13.8
// against 13.5 ms at the tenth, ratio 11.3 against 11.4 (each run's 10.8 to
// 12.4 against 10.9 to 12.7).
//
// Then the two loops where many objects leave at once, the cut of the
// relations of each body that the project's list drops and the release of
// the references the change took out, ask for the fields of the next three
// objects ahead, one step each (field list, its entries, the fields). Per
// destroyed body (callgrind, the destroy alone from emptied caches, a 32 MB
// cache) 24 700 instructions instead of 23 600 at both sizes; what still
// grows between the sizes is the cut's own reads (2.7 and 16.4 last-level
// misses per body), the deletion's writes to the body (1.0 and 8.4) and the
// heap's frees (5.8 and 13.0, merging neighbours). Timed, best of 6
// alternating runs on the loaded machine (load average 12 to 17): 145 against
// 156 ms at the full size, 12.6 against 14.3 ms at the tenth. Both gain, as
// the tenth's second and third visits, which find its bodies in the
// last-level cache but not nearer, waited for it as well; so the ratio does
// not move (medians 11.4 against 10.8, each run's 10.0 to 14.0 against
// 10.1 to 11.2).
//
// Then a destroy notes the positions leaving each project list in a vector
// (sorted once at the finish) instead of a tree with a node per position,
// finds each project list once per run instead of by name per object, the
// duplicate check of a list change tells the values it puts back apart by
// their first old position instead of sorting them (n log n in the kept
// bodies), and the cut asks ahead only for the entries that leave, not for
// the kept ones between them. Per destroyed body (callgrind, the destroy
// alone) 23 300 instructions instead of 24 800 at both sizes; last-level
// misses (simulated, 32 MB, from emptied caches) 184.8 and 103.7 instead of
// 191.0 and 106.6. Timed, medians of 16 alternating runs of the two builds
// on the loaded machine (load average 14 to 17): 128 against 147 ms at the
// full size, 11.1 against 13.5 ms at the tenth, ratio 11.4 against 11.3
// (each run's 10.2 to 14.2 against 7.9 to 12.2). What grows is still the
// second and third visit (misses per destroyed body, full size against the
// tenth): the passes 48 at both, the deletions 69 against 33, the cut with
// the moves of the kept entries 62 against 20, of which the walk of the
// leaving body's relation fields that its pass emptied already 10.5 against
// 1.7, the disconnects of signal slots (among them the bodies' watches on
// the project's delete signal, one slot per body) 17 against 11 and the
// heap's frees with their merging 13.5 against 7.3.
//
// Where the time goes, sampled (perf, cpu-clock at 4 kHz, Release, the
// destroy alone from emptied caches in a driver that builds this fixture; 8
// runs at the full size, 60 at the tenth, load average 15 to 24): per run
// 877.6 samples at the full size, 77.3 at the tenth, ratio 11.35. The passes
// take 433.6 against 40.6 (10.7), the cut of the leaving bodies' relations
// inside the change of "bodies" 184.9 against 15.6 (11.9), the releases
// 171.0 against 14.9 (11.5), the rest of the finish (the kept entries, the
// list's own moves, the duplicate check) 78.4 against 5.1 (15.5). Of the 104
// samples above ten tenths, the heap's merging of small freed blocks takes
// about 33 (malloc_consolidate 36.6 against 2.4, _int_malloc 19.5 against
// 0.55, unlink_chunk 15.5 against 0.9): the first big block asked for after
// the passes (the noted positions growing, then the kept entries, the
// change's vectors) merges every small block the passes freed, long out of
// the caches. The object index's look-ups of the kept entries take 12
// (29.5 against 1.8), the project test's field search, the first touch of
// each body, 10 (38.4 against 2.9); the rest is spread over every visit.
// Simulated (callgrind, 32 MB cache) 23 390 instructions and 186.6 against
// 104.5 last-level misses per destroyed body. Tried and left out: asking
// ahead for the delete signal's state in the releases and for the index
// slots of the entries in the three walks over a big change's old values
// (medians of 20 alternating runs, ratio 11.27 against 11.33, 129.6 against
// 127.1 ms at the full size; the look-ups' samples 34.6 against 29.5, within
// the noise of the loaded machine), and room for all noted positions at the
// first (simulated misses at the full size 4.78 against 4.67 million: the
// one merge at the finish then meets every freed block cold). Without any
// merging at all the ratio would still be about 11.0 (817 over 74.2).
//
// Then the run asks ahead for the objects it is given, three, two and one
// places on, as each pass begins by reading the object's relations, and
// the walk over the entries that stay asks for each one's first line eight
// places ahead (the passes moved those entries' places in their prototypes'
// "bodies" lists, which at the tenth leaves them cached and at the full size
// not). Medians of 30 alternating runs of the whole benchmark against the
// build before (load average 13 to 21): 157 against 176 ms at the full
// size, 13.6 against 16.5 ms at the tenth, but the ratio 11.5 against 10.8
// (each run's 9.1 to 14.1 against 8.4 to 16.1): the first touch of a body
// costs about as much at both sizes, so hiding it helps the tenth most; the
// second walk alone took the ratio from 11.4 to 11.2. Sampled as above with
// the first of the two at load average 7: per run 521.5 samples at the
// full size and 50.8 at the tenth (10.3), the passes 214.8 against 23.5
// (9.1), the cut 111.1 against 11.3 (9.9), the releases 125.5 against 11.0
// (11.4), the rest of the finish 62.1 against 3.7 (16.7), where the heap's
// merging when the kept entries' vector is made takes 11.0 against 0.18.
//
// Then the lists' object index keeps its table through its objects' deaths
// and puts tables of 2 MiB or more (the project's 50 000 bodies) on large
// pages. Medians of 12 alternating runs against the build before (load
// average 16 to 20): ratio 11.25 against 11.00 (11.25 without the large
// pages), 158 against 175 ms at the full size, 14.0 against 15.8 ms at the
// tenth; the move's ratio 9.1 against 9.2. The index is not where the
// growth is (callgrind, the destroy alone from an empty 32 MB cache, 24 000
// instructions per destroyed body at both sizes, 102 and 185 last-level
// misses): its look-ups 1.3 and 2.2, the ends of the indexes of the bodies'
// own lists 0 and 1.5, while the asking ahead for fields takes 10.6 and
// 22.6, the project's unlinking of a leaving body 1.5 and 10.7, the body's
// destructor 1.0 and 8.5, the disconnects of signal slots 10.9 and 17.9 and
// the heap's frees with their merging 6.6 and 16.5 (19 merges at requests of
// big blocks, and 2 at the frees of big ones inside the change of "bodies"
// that carry most of the merging's misses).
//
// Then asking ahead for an object's fields takes the third line of each
// field's first 128 bytes as well: objects stand 16 bytes apart, so a field
// may start anywhere in a line, and one that starts late in its first has
// its value (72 bytes on in a relation field) in the third, which the cut's
// reads of the leaving bodies' relations and their deletions then missed.
// Medians of 14 alternating runs against the build before (load average 17
// to 20): 185.3 against 196.7 ms at the full size, 17.3 against 17.5 ms at
// the tenth, ratio 10.96 against 11.38 (each run's 9.8 to 13.4 against 8.2
// to 12.7); against main, with the index change of the lists below, at load
// average 12: 119.0 against 127.1 ms, 10.1 against 10.5 ms, ratio 11.9
// against 12.0. The ratio's median moves with the machine's load more than
// with either change (10.9 at load average 25, 12.0 at 12). Callgrind does
// not carry out prefetches (its counts are the same with and without
// them): the misses it gives "the asking ahead" are the loads of the field
// lists that the asking walks, and the 102.8 and 185.5 last-level misses per
// destroyed body (32 MB cache) are as before. Of their growth (per destroyed
// body, tenth against full size): those loads 9.4 and 19.6, the cut's reads
// of the relations' values (unlinkAll) 1.5 and 10.7, the heap's merging and
// frees (malloc_consolidate, unlink_chunk, _int_free) 3.6 and 12.7, the
// disconnects 8.6 and 15.2 (those of the bodies' watches that the index
// drops after the change 0.6 and 4.4), the deletions' writes to the bodies'
// relation fields 0 and 6.2; every other place less than 3. Each is a
// second or third visit to a body that the tenth finds in the last-level
// cache and the full size (175 MB of bodies) does not; none is a walk that
// need not be made. Tried and left out: the bodies' blocks from the pool of Ko::Class::newPooled (packed
// in the order of their making, freed without merging): 194 against 185.5
// simulated misses at the full size, ratio 11.4 against 10.9 over 16
// alternating runs; the second line of a kept entry's header asked for in
// the walk over the kept entries (the tenth gains, the full size does not:
// ratio 12.4 against 11.8 over 14 runs); glibc's heap on large pages
// (GLIBC_TUNABLES glibc.malloc.hugetlb=1, no change to the code): ratio 10.9
// against 11.35, 177 against 184 ms at the full size over 8 runs.
//
// Profiled again (callgrind, the destroy alone, a 32 MB cache, uncompressed
// names so that each call's dump can be read on its own): 24 530 and 24 515
// instructions, 102.2 and 184.4 last-level misses per destroyed body at the
// tenth and the full size. The passes miss alike at both (44.7 and 44.0):
// fewer lines touched there, kept apart or asked for ahead, take the same
// from both sizes, which raises the ratio of the two. The growth is all in
// the finish (50.2 and 133.6), whose change of "bodies" cuts each leaving
// body's relations (dropPartner 22.4 and 36.7) and whose releases delete
// the bodies (27.7 and 56.9, of them writes 15.5 and 27.0): the second and
// third visits, which come after every pass because the run removes from
// each list once and releases only after all removals.
//
// Then the heap merges the small blocks that a big run frees every 128
// passes and every 128 releases of one change (Ko::mergeFreedBlocks), while
// they and their neighbours are still cached. Sampled before (perf,
// cpu-clock at 4 kHz, Release, the destroy alone from emptied caches in a
// driver that builds this fixture, 8 runs at the full size and 60 at the
// tenth, load average 15 to 20): the C library's merging and sorting of
// freed blocks (_int_malloc, malloc_consolidate, unlink_chunk) took 98.1
// samples per run at the full size against 6.1 at the tenth, of 905 and
// 87: it ran at the growth of the vector of noted positions, at the first
// vector of the finish and at the free of the change's vector after the
// releases, each time over every block freed since, long out of the caches
// at the full size and all still cached at the tenth. After: 31.2 against
// 3.3, of 818 and 77. Then the project's new places of the entries that a
// change of "bodies" puts back come from one walk over the old and the new
// entries when the new ones are some of the old in their order, instead of
// a look-up of each old entry in the list's object index: the index's
// look-ups 41.3 against 25.4 samples per run at the full size, 2.0 against
// 1.5 at the tenth. Simulated (callgrind, a 32 MB cache, the destroy alone)
// 24 400 instructions per destroyed body at both sizes as before (70 more),
// 175.9 instead of 182.6 last-level misses at the full size (the merging's
// 1.8 instead of 7.0), 100.5 at the tenth as before. Timed, 14 alternating
// runs of the whole benchmark against the build before both (load average
// 13 to 17): medians 143.1 against 156.1 ms at the full size, 12.9 against
// 14.5 ms at the tenth, ratio 10.85 against 11.53 (each run's 7.9 to 16.5
// against 9.7 to 12.5); the move's ratio 8.69 against 8.91. What still
// grows (samples per run, the full size against ten tenths): the signal
// disconnects of the leaving bodies' watches 84 against 73; the object
// index's look-ups in the two other walks of the change of "bodies" over
// its entries, the duplicate check and the partners' notice (a walk would
// not answer them for a list filled around its checks, which may hold an
// object twice), 25.4 against 14.9, and its drop of the objects that left
// 16.0 against 6.3: a table of 50 000 objects that the tenth's 5 000 keep
// in the second-level cache.
//
// Then the object index ends the watches of the objects that a change lets
// go after their entries went, in one walk over those objects alone that
// asks for each one's signal word, its state and its slot some objects
// ahead, instead of right after each entry, waiting for each leaving
// body's lines in turn; and its walks over a change's positions (the cut,
// the relisting, the drop) ask for each object's home slot in the table
// eight places ahead. Sampled (perf, cpu-clock at 4 kHz, Release, the
// destroy alone from emptied caches in a driver that builds this fixture,
// 16 alternating rounds of 6 runs at the full size and 60 at the tenth,
// load average 12 to 30): per run 726.6 samples at the full size and 66.9
// at the tenth before (10.87), 650.8 and 66.7 after (9.76; the three
// batches' ratios 10.96, 10.37 and 11.14 before, 10.07, 9.63 and 9.69
// after); the signal disconnects 82.2 samples per run at the full size
// before and 54.1 after (7.6 and 6.0 at the tenth), the index's own
// functions 74.3 and 68.9 (4.8 and 5.4).
// Callgrind does not carry out prefetches: 160 instructions more per
// destroyed body (24 560 at both sizes), the same simulated last-level
// misses (100.6 and 176.2 per destroyed body, 32 MB). The benchmark itself,
// 20 alternating rounds of the whole program against the build before at
// load average 10 to 12: medians 122.3 against 129.5 ms at the full size,
// 11.5 against 11.8 ms at the tenth, ratio 10.53 against 10.87 (each run's
// 7.5 to 13.2 against 9.5 to 12.6); at load average 30 to 40 it does not
// show beyond its spread (ratio 10.74 against 10.69, 9.3 to 11.7 against
// 9.1 to 11.5). The move's ratio 8.76 against 8.87. What still grows,
// sampled: the look-ups in the list's object index by the change's
// duplicate check and the walk for the kept entries' links (about 24
// against 16 samples: the table of 50 000 objects outgrows the second-level
// cache, the tenth's does not), the cut's and the deletions' reads and
// writes of the leaving bodies (the second and third visits).
//
// Profiled again (perf, cpu-clock at 4 kHz, Release, the destroy alone from
// emptied caches, sampled only while it runs: 16 runs at the full size and
// 160 at the tenth, load average about 30): 782 against 97.8 samples per
// run (8.0); the object index's look-ups 21.0 against 2.1 (10.1), its cut
// 17.6 against 1.9 and its relisting 13.1 against 1.2, every other function
// between 6 and 12 times its tenth's figure but the casts to a body (11.7
// against 0.7, each a first read of a body): no search, copy or rescan
// grows faster than the bodies. The look-ups of the duplicate check and of
// the kept entries' links are 2.7 % of the run at both sizes, so that a
// walk in their place (which a list that may hold an object twice would
// not allow without the index) would move the ratio less than the noise.
// Callgrind (32 MB cache, which carries out no prefetch): 24 100
// instructions per destroyed body at both sizes, 164.7 and 97.2 last-level
// misses, of them the releases' 65.4 and 32.1, the cut's 31.4 and 18.5,
// the leaving bodies' unlinking of their fields 13.2 and 2.3, the loads of
// the field lists that the asking ahead walks 21.9 and 10.1: the second and
// third visits, whose order the run fixes (the passes, one removal per list
// telling the partners from the last entry back, then the releases in the
// list's order). The ratio moves with the machine's load, the code alike:
// 8.0 sampled at load average 30, 9.7 timed at 38, medians of
// 11.4 and 11.8 at 23 (two builds of the same code, 13 runs). Those two
// builds, run one after the other with the same one always first, differed
// by a fifth at the full size (medians 155 and 193 ms over six rounds):
// which one goes first has to alternate.
#include "../RatioReporter.h"
#include "ScalingRatio.h"

#include <koTesuKest/edit/Destroy.h>
#include <koTesuKest/edit/Move.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>

#include <cstdio>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using KObject = Ko::Kest::Object;
using Ko::PtrT;
using Ko::RefT;

// n bodies in `p`, every `share` of them on one prototype.
std::vector<RefT<Body>> fill(Project& p, std::size_t n, std::size_t share) {
    std::vector<RefT<Body>> bodies;
    std::vector<RefT<KObject>> values, protos;
    bodies.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        bodies.emplace_back(new Body());
        values.emplace_back(bodies.back());
    }
    for (std::size_t i = 0; i < n; i += share) protos.emplace_back(new BodyProto());
    p.bodyProtos.set(protos);
    p.bodies.set(values);
    for (std::size_t i = 0; i < n; ++i) bodies[i]->bodyProto.set(PtrT<KObject>(protos[i / share]));
    return bodies;
}

void BM_DestroyHalfOf50kBodies(benchmark::State& state) {
    RefT<Project> project;
    std::vector<PtrT<KObject>> half;
    koBench::scalingRatio(state, 50'000,
                          {[&](std::size_t n) {
                               project = RefT<Project>(new Project());
                               const std::vector<RefT<Body>> bodies = fill(*project, n, 10);
                               half.clear();
                               for (std::size_t i = 0; i < n; i += 2) half.emplace_back(bodies[i]);
                           },
                           [&] { destroy(half); },
                           [&] {
                               half.clear();
                               project = nullptr;
                           }});
}

void BM_Move1kBodiesInto10k(benchmark::State& state) {
    RefT<Project> source, target;
    std::vector<RefT<KObject>> moved;
    koBench::scalingRatio(state, 10'000,
                          {[&](std::size_t n) {
                               target = RefT<Project>(new Project());
                               fill(*target, n, 10);
                               source = RefT<Project>(new Project());
                               const std::vector<RefT<Body>> bodies = fill(*source, n / 10, 100);
                               moved.assign(bodies.begin(), bodies.end());
                           },
                           [&] {
                               CopyPtrMap map;
                               DeferredActions actions;
                               move(moved, target, map, actions);
                               for (const auto& a : actions) a();
                           },
                           [&] {
                               moved.clear();
                               source = nullptr;
                               target = nullptr;
                           }});
}

} // namespace

BENCHMARK(BM_DestroyHalfOf50kBodies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Move1kBodiesInto10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals (the full size over a tenth of it):\n");
        koBench::printGoal("destroy half of 50 000 bodies", r.findRatio("BM_DestroyHalfOf50kBodies"), 10);
        koBench::printGoal("move 1 000 bodies into 10 000", r.findRatio("BM_Move1kBodiesInto10k"), 10);
    });
}
