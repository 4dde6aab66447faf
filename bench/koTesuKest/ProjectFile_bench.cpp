// Loading and saving a project of 10,000 bodies on 100 prototypes with
// about 1,000,000 triangles. The data file against fread/fwrite of the same
// bytes (goal: within 2x), the project file against libxml2 parsing and
// walking, or writing, the same document (goal: within 3x), and under the
// load its floor: the bodies and their links made and destroyed in memory,
// without the file, against the same parse. "ratio" is our
// time over the baseline's; wall-clock time, as the work is I/O. Each ratio
// is printed beside its goal at the end of the run.
#include "../Ratio.h"
#include "../RatioReporter.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/io/TesuImporter.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/TempFolder.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
namespace fs = std::filesystem;

constexpr int NumProtos = 100;
constexpr int NumBodies = 10000;
constexpr unsigned Side = 71; // 70 x 70 quads, 9,800 triangles a prototype

constexpr std::uint32_t PackFlags = 0x1E; // what savePackAndGo writes

struct Setup {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", xmlImporterFileExts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", xmlImporterFileExts, classes)};
    fs::path dir;
    std::string path;
    std::string dataPath;
    RefT<Project> project{new Project()};
    std::vector<char> dataBytes;

    /// `z` places the prototypes: a setup with another `z` shares no geometry.
    explicit Setup(float z = 0) {
        init(*importer);
        dir = fs::path(KoTest::tempFolder()) /
              ("ko_projfile_bench_" + std::to_string(::getpid()) + "_" + std::to_string(int(z)));
        path = (dir / "cell.tesu").string();
        fs::create_directories(dir);
        RefT<GState> gs(new GState());
        project->gStates.add(PtrT<Ko::Kest::Object>(gs));
        std::vector<RefT<BodyProto>> protos;
        for (int n = 0; n < NumProtos; ++n) {
            RefT<BodyProto> proto(new BodyProto());
            project->bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
            std::vector<float> vtx;
            std::vector<unsigned> tris;
            for (unsigned i = 0; i < Side; ++i)
                for (unsigned j = 0; j < Side; ++j) vtx.insert(vtx.end(), {float(i), float(j), z + float(n)});
            for (unsigned i = 0; i + 1 < Side; ++i)
                for (unsigned j = 0; j + 1 < Side; ++j) {
                    unsigned a = i * Side + j, b = a + 1, c = a + Side, d = c + 1;
                    tris.insert(tris.end(), {a, b, c, b, d, c});
                }
            BodyProto::GeoManager m(*proto, "geo");
            m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::move(vtx));
            m.getTriIndexBuffers()[Ko::Tesu::Vertex::Type(0)][gs] = Ko::Tesu::BufferT<unsigned>(std::move(tris));
            m.commit();
            protos.push_back(proto);
        }
        // One change for all bodies: added one by one, each would regrow
        // the collision matrices.
        std::vector<RefT<Ko::Kest::Object>> bodies;
        for (int n = 0; n < NumBodies; ++n) {
            RefT<Body> body(new Body());
            body->bodyProto.set(PtrT<Ko::Kest::Object>(protos[std::size_t(n % NumProtos)]));
            bodies.push_back(RefT<Ko::Kest::Object>(body));
        }
        project->bodies.replace(0, 0, bodies);
        save(*exporter, *project, path, errors, progress);
        dataPath = project->dataFilePaths.get(project->dataFilePaths.getNum() - 1)->absFilePath.get();
        dataBytes.resize(fs::file_size(dataPath));
        std::FILE* f = std::fopen(dataPath.c_str(), "rb");
        if (!f || std::fread(dataBytes.data(), 1, dataBytes.size(), f) != dataBytes.size()) std::abort();
        std::fclose(f);
    }
    ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
    static Setup s;
    return s;
}

// A data file whose geometry the pool does not hold, as when a program opens
// a project: every buffer is made anew. Ours also releases what it loaded,
// so that the next run loads anew.
void BM_DataFileFirstLoad_vs_fread(benchmark::State& state) {
    static Setup s(1000);
    s.project = RefT<Project>();
    RefT<Project> p = loadXml(*s.importer, s.path, s.errors, s.progress);
    std::vector<char> buffer(s.dataBytes.size());
    koBench::ratio(
        state,
        [&] {
            loadData(*p, s.dataPath, s.errors, s.progress);
            for (std::uint64_t i = 0; i < p->bodyProtos.getNum(); ++i) {
                BodyProto::GeoManager m(*p->bodyProtos.get(i), "");
                m.getVtxBuffers() = BodyProto::VtxBuffers();
                m.getIndexBuffers() = BodyProto::IndexBufferArray();
                m.commit();
            }
        },
        [&] {
            std::FILE* f = std::fopen(s.dataPath.c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        });
    state.counters["MB"] = double(s.dataBytes.size()) / 1e6;
}

void BM_DataFileSave_vs_fwrite(benchmark::State& state) {
    Setup& s = setup();
    const std::string ours = (s.dir / "ours.data").string(), base = (s.dir / "base.data").string();
    koBench::ratio(
        state,
        [&] {
            std::ofstream os(ours, std::ios::binary | std::ios::trunc);
            Data::Blocks blocks;
            // Every block, as a pack-and-go writes them: the project's data
            // already sits in its data file, and a plain save skips it.
            Data::save(*s.project, os, ours, PackFlags, blocks, s.errors, s.progress);
        },
        [&] {
            std::FILE* f = std::fopen(base.c_str(), "wb");
            std::fwrite(s.dataBytes.data(), 1, s.dataBytes.size(), f);
            std::fclose(f);
        });
    state.counters["MB"] = double(s.dataBytes.size()) / 1e6;
}

void BM_DataFileLoad_vs_fread(benchmark::State& state) {
    Setup& s = setup();
    RefT<Project> p = loadXml(*s.importer, s.path, s.errors, s.progress);
    std::vector<char> buffer(s.dataBytes.size());
    koBench::ratio(
        state, [&] { loadData(*p, s.dataPath, s.errors, s.progress); },
        [&] {
            std::FILE* f = std::fopen(s.dataPath.c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        });
    state.counters["MB"] = double(s.dataBytes.size()) / 1e6;
}

std::size_t walk(const xmlNode* node) {
    std::size_t n = 0;
    for (; node; node = node->next) {
        ++n;
        for (const xmlAttr* a = node->properties; a; a = a->next) ++n;
        n += walk(node->children);
    }
    return n;
}

/// The baseline of the loads: libxml2 parses the file, the walk visits every
/// element and attribute, and the document is freed.
void libxml2ParseWalkFree(const std::string& path) {
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(walk(xmlDocGetRootElement(doc)));
    xmlFreeDoc(doc);
}

void BM_ProjectFileLoad_vs_libxml2(benchmark::State& state) {
    Setup& s = setup();
    // Both sides free what they built: the loaded project dies at the end
    // of its run as the document does in xmlFreeDoc.
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(loadXml(*s.importer, s.path, s.errors, s.progress)); },
        [&] { libxml2ParseWalkFree(s.path); });
}

// The floor under the load: the file's prototypes and bodies made in memory,
// each body linked to its prototype through the same relation fields and all
// joined to a project in one change, then destroyed with it; no XML, no
// geometry. What this costs over the baseline the load cannot save.
//
// Where the floor's time goes (perf, cycles, 4 s of this benchmark; ours
// 74 % of the samples, the baseline 21 %): destroying the project with its
// bodies 45 % of ours, building the bodies 22 %, linking them to their
// prototypes 18 %, joining them to the project in one change 12 %. Over all
// of it malloc and free (with glibc's consolidation of the small blocks that
// each body's free sets off) take about a quarter, the locks of objects and
// of pointer records about a tenth; a third of building a field is the
// first write to the body's new memory. In instructions (callgrind) a body
// costs 14 300: 4 600 to build (25 fields of about 160 each: name, entry in
// the object's list, the field's own reference), 2 600 for the prototype
// link (three slots connected: the pointer's watch on the prototype, the
// prototype list's watch on the body, the body's slot on the prototype's
// geometry; 1 200 of the 2 600), 2 200 to join the project (the list's
// watch, the partner link back, the project's slot on the body's bounds)
// and 4 300 to destroy; the load adds 1 800 (parse, ids, registrations).
// The slots and watches are what lets each side see the other change or
// die, in the order the slots were connected.
//
// The bodies' lists with defaults (colour, placement) now take them straight
// from their arrays instead of from a temporary vector each, the importer
// builds its registrations in place, and it tries the place after the last
// id read before it searches the id map for the next: 1.1 % fewer
// instructions for the floor (283.5 M to 280.3 M over the run's 20 000
// bodies), 4.6 % for the load (321.8 M to 315.0 M, then 307.0 M with the
// id place), but no change of time that the loaded machine shows: ours over
// four batches of 15 to 20 alternating runs (load average 9 to 16),
// pairwise medians of new over old 0.97 to 1.08 for the load and 0.96 to
// 1.06 for the floor, either way about as often. Tried and left out: the
// registrations in deques instead of vectors (no entry moved as they grow),
// 306.6 M instructions but slower (median 124 against 115 ms): their blocks
// lie between the bodies the load makes.
//
// Bodies, tracks and prototypes now take room for their member fields at
// once: a body's list of 25 no longer starts at eight and moves those eight
// at the ninth. Building a body 9 440 -> 8 580 instructions, the load
// 316.4 M -> 306.6 M; eight alternating runs each at a load average of 30
// to 37: the floor's median 3.45 -> 3.03, the load's 4.25 -> 4.16. In time
// (perf, cycles) the load is 49 % of the samples of the run, the project's
// destroy 28 %, the baseline the rest; of the load, reading the text and
// making the objects 27 %, resolving the references 19 % (linking each
// body to its prototype and joining them to the project, with the slots
// and watches above). The floor alone stands at the goal of the load or
// above it: the goal asks for objects that cost less to build, link and
// destroy, not for a faster reading of the file.
//
// Where a body's objects spend, by phase (a program of the floor's steps
// timed apart, Release, medians of 11 runs at a load average of about 20):
// making the 10 000 bodies 15 to 17 ms, linking them to their prototypes
// 13 to 20, joining the project 10 to 11, destroying the project 36 to 46,
// of 75 to 95 ms. In instructions (callgrind, one floor of 10 000 bodies,
// 280.5 M) the 251 800 member fields cost about 300 each to make (the
// field's base 113, of which its shared name 55 and the count's set-up 23;
// registering in the object's list 128) and about 250 to destroy; the heap
// gives a body 11.5 blocks (heaptrack): the body and its field list, three
// value lists ("mat", "matProto", "colorHighlight"), four slots (the
// watches of "bodyProto" and "project" on their targets, the body's slot on
// its prototype's geometry, the project's on its bounds) and the two
// indexes' watches on the body's deletion (its prototype's "bodies" and the
// project's), of which the second makes the signal's full state: 4.7 KB a
// body at the peak. Now pointer and reference fields watch their target by
// the slot's id and the target's delete signal instead of a handle (16
// bytes less each, a body 2 984 -> 2 936 bytes, the floor's peak 47.23 ->
// 46.74 MB), a member field's registration leaves the insertion into the
// list out of line, and the reader tries the class of the last new
// object's tag before it seeks the tag among all classes: floor 280.5 M ->
// 275.2 M instructions, load and destroy 392.1 M -> 384.1 M. In time four
// rounds of old, new, new, old at a load average of 18 to 22 gave medians
// of the load 4.16 -> 3.97 (the new run the lower in 6 of 8 pairs) and of
// the floor 3.33 -> 3.18; four rounds before the reader's change, at 11 to
// 14, 4.03 -> 3.97 and 3.08 -> 3.16: within the machine's swings. What is
// left of the floor lies in the lists' indexes and their watches (the
// destroy's half, 36 to 46 ms), in the value lists and signals whose types
// callers read directly, and in the first touch of a body's memory: the
// floor alone stays at the load's goal.
//
// The project's list of bodies holds a count of each, which keeps it alive
// while listed: its index no longer watches a body's deletion, so a body
// keeps the one slot of its prototype's "bodies" and its signal stays in
// its small state. The floor 275.6 M -> 265.6 M instructions (callgrind,
// one floor); eight rounds of the day's start, the change's base and the
// change by turns at a load average of 13 to 23: medians of the floor
// 3.96, 3.82 -> 3.29 and of the load 4.62, 4.47 -> 4.39.
//
// What the reader adds to the floor (callgrind, a load of 10 000 bodies on
// 100 prototypes without geometry, 292.9 M instructions, the destroy left
// out): making the bodies 28 %, resolving the references 36 % (each body's
// "bodyProto" 18 %, the project's "bodies" 16 %), reading the text, the ids
// and the registrations the rest. The heap gives a loaded body 12.6 blocks
// (heaptrack): the floor's 11, its id's entry in the id map and its share
// of the growing registrations. Every registration and every object
// element's frame held its file by two counted references, its position's
// and its reference's: made, moved as the lists of registrations and the
// stack of frames grew, and dropped, each under the one file's lock and
// relinking that file's list of pointers. The registrations and the frames
// now keep their files by their place in a table of the context: 26 fewer
// counted references handled a body (Ref::set, moveOwned and releaseTarget
// 543 200 -> 279 200 calls, 30.7 M -> 16.8 M instructions), the load 292.9 M
// -> 283.3 M instructions, and 276.6 M with the frames (-5.6 %);
// simulated cache misses of the whole program at 50 000 bodies: first
// level 17.1 M -> 16.3 M, last level 4.01 M -> 3.92 M. In time no change
// that the loaded machine shows: twelve rounds of old, new, new, old at a
// load average of 11 to 18 gave the load's median 3.88 -> 3.88 (3.91 ->
// 3.75 in the first six, 3.84 -> 4.03 in the next), and the load alone, 10
// rounds of seven, new over old 0.98 in the median round, new the faster
// in 7 of 10. Left as they are: a body's own
// blocks (its field list and the value lists "mat", "matProto" and
// "colorHighlight", whose types callers read), and the slots and watches
// of the floor.
//
// Where the load's field look-ups stand (callgrind, one load of 10 000
// bodies): the reader meets about two field elements a body (22 209
// readField calls in all), so finding an element's field costs under 1 %;
// building the bodies' 504 585 member fields costs about 120 instructions
// each (the field's base with its shared name 56, registering it 56). In
// time both the building and the destroy wait for memory more than they
// execute (perf: three quarters of the shared name's samples on the first
// read of the field's new memory, most of a field's destroy on the lock and
// guard of the owner's list entry, which stall on the misses before them).
// Bodies now take their blocks from the pool of objects walked by the
// thousand (Ko::Class::newPooled) instead of the C library's path for
// blocks of kilobytes, which merges the heap's freed small blocks and
// splits or coalesces a chunk at each body made or freed. Eight rounds of
// old and new by turns at a load average of 11 to 28: the load's median
// 3.76 -> 3.07 (new the lower in 8 of 8), the floor's 3.13 -> 2.68, the
// save's 2.40 -> 2.33. The pool keeps the blocks of a destroyed project for
// the next one (the player gives the empty chunks back after a read), so a
// run that loads again reuses them as this benchmark's runs do. Tried and
// left out: a member field's destroy taking its owner's list entry out
// without the guard that a pointer of another thread needs (one locked
// operation a field fewer, 7 % more instructions for the destroy), with no
// change of time the machine showed in ten rounds.
void BM_BodiesInMemory_vs_libxml2(benchmark::State& state) {
    Setup& s = setup();
    koBench::ratio(
        state,
        [&] {
            RefT<Project> project(new Project());
            std::vector<RefT<BodyProto>> protos;
            for (int n = 0; n < NumProtos; ++n) {
                protos.emplace_back(new BodyProto());
                project->bodyProtos.add(PtrT<Ko::Kest::Object>(protos.back()));
            }
            std::vector<RefT<Ko::Kest::Object>> bodies;
            bodies.reserve(NumBodies);
            for (int n = 0; n < NumBodies; ++n) {
                RefT<Body> body(new Body());
                body->bodyProto.set(PtrT<Ko::Kest::Object>(protos[std::size_t(n % NumProtos)]));
                bodies.push_back(RefT<Ko::Kest::Object>(body));
            }
            project->bodies.replace(0, 0, bodies);
            benchmark::DoNotOptimize(project.get());
        },
        [&] { libxml2ParseWalkFree(s.path); });
}

void BM_ProjectFileSave_vs_libxml2(benchmark::State& state) {
    Setup& s = setup();
    xmlDoc* doc = xmlReadFile(s.path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    const std::string ours = (s.dir / "ours.tesu").string(), base = (s.dir / "base.tesu").string();
    koBench::ratio(
        state,
        [&] {
            RefT<Ko::Kest::Exporter::Context> ctx = s.exporter->open(RefT<Ko::Kest::Object>(s.project));
            ctx->save(ours, s.errors, s.progress);
        },
        [&] { xmlSaveFile(base.c_str(), doc); });
    xmlFreeDoc(doc);
}

BENCHMARK(BM_DataFileSave_vs_fwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DataFileLoad_vs_fread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DataFileFirstLoad_vs_fread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectFileLoad_vs_libxml2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodiesInMemory_vs_libxml2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectFileSave_vs_libxml2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        koBench::printGoal(reporter, "data file save / fwrite", "BM_DataFileSave_vs_fwrite", 2.0);
        koBench::printGoal(reporter, "data file load / fread", "BM_DataFileLoad_vs_fread", 2.0);
        koBench::printGoal(reporter, "data file first load / fread", "BM_DataFileFirstLoad_vs_fread", 2.0);
        koBench::printGoal(reporter, "project file load / libxml2 parse and walk", "BM_ProjectFileLoad_vs_libxml2",
                           3.0);
        koBench::printGoal(reporter, "  floor: its bodies made and destroyed in memory / the same",
                           "BM_BodiesInMemory_vs_libxml2", 0);
        koBench::printGoal(reporter, "project file save / libxml2 save", "BM_ProjectFileSave_vs_libxml2", 3.0);
    });
}
