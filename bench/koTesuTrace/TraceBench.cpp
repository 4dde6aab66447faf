// Speed of the annotation file against what it stands on: loading against
// libxml2 parsing the same file into a tree and walking it, saving against
// Ko::writeFileAtomic of the same bytes. Real time, since both do I/O. The
// "_vs_" benchmarks run ours and the baseline in turn and give the ratios
// printed at the end. Goals: load and save within 2.5x.
//
// Where the save's time goes (perf, cycles, BM_Save): making the text 65 %
// of the samples (18 % in prefetchAhead alone, which waits there for the
// fields of the next objects that the walk would otherwise wait for later),
// the writes into the page cache 16 %, the commit's flush 14 %; in
// instructions 34 M a save, 3 100 an object. Real time is mostly the disk's:
// at a load average of 10 to 16 ours took 1.6 to 2.7 times the baseline's.
// The file, smaller than the writeback step of 4 MiB, went to the disk
// whole at the commit; its first megabyte now goes as soon as it is
// written, while the rest is made (10 alternating pairs: median 2.17 ->
// 1.93, the highest 2.66 -> 2.45).
#include <koTesuTrace/AnnotationFile.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Progress.h>

#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>
#include <koTest/TempFolder.h>

#include "../Ratio.h"
#include "../RatioReporter.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Trace::Kest;
using Ko::RefT;
using Ko::Kest::Object;

constexpr int NumTracks = 1000;
constexpr int NumViewTimes = 10000;
constexpr int NumViewPoses = 100;

/// 1 000 tracks, 100 view positions and 10 000 view times, every second one
/// of which is also listed by a track (five per track).
RefT<Project> makeProject() {
    RefT<Project> p(new Project);
    std::vector<RefT<Object>> poses, times, tracks;
    for (int i = 0; i < NumViewPoses; ++i) {
        Ko::Matrix4x4T<double> m;
        m[3] = 0.1 * i;
        m[7] = -2.0 / (i + 1);
        m[11] = 1.5 * i;
        poses.emplace_back(
            new ViewPos("view " + std::to_string(i), m, Ko::Vector3T<double>(i, 0.25 * i, -1.0), 10.0 + i));
    }
    for (int i = 0; i < NumViewTimes; ++i)
        times.emplace_back(new ViewTime("time " + std::to_string(i), i / 7.0, i % 3 ? "" : "looks <odd> & slow",
                                        RefT<ViewPos>(poses[i % NumViewPoses])));
    for (int i = 0; i < NumTracks; ++i) {
        std::vector<RefT<ViewTime>> own;
        for (int k = 0; k < 5; ++k) own.emplace_back(times[2 * (5 * i + k)]);
        tracks.emplace_back(new Track("Track " + std::to_string(i + 1), "recorded track", static_cast<std::uint32_t>(i),
                                      RefT<ViewPos>(poses[i % NumViewPoses]), own));
    }
    p->tracks.set(tracks);
    p->viewPoses.set(poses);
    p->viewTimes.set(times);
    return p;
}

struct Fixture {
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Ko::Progress& progress = sink.progress;
    Ko::Kest::NameNewObjMap classes;
    Ko::Kest::Xml::Importer importer{xmlImporterName, "Annotations", xmlImporterFileExts, classes};
    RefT<Project> project = makeProject();
    std::string dir;
    std::string path;
    std::string bytes;

    Fixture() {
        init(importer);
        std::string pattern = KoTest::tempFolder() + "/koTesuTrace_bench.XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        dir = pattern;
        path = dir + "/bench.tesu.trace.a";
        save(*project, path, errors, progress);
        bytes = KoTest::readFile(path);
    }
    ~Fixture() {
        for (const char* name : {"/bench.tesu.trace.a", "/saved.tesu.trace.a", "/atomic.tesu.trace.a"})
            std::remove((dir + name).c_str());
        ::rmdir(dir.c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fixture().bytes.size()));
    state.counters["MB"] = static_cast<double>(fixture().bytes.size()) / 1e6;
}

long walk(const xmlNode* node) {
    long sum = 0;
    for (; node; node = node->next) {
        sum += node->type;
        if (node->type == XML_ELEMENT_NODE) {
            sum += node->name[0];
            for (const xmlAttr* a = node->properties; a; a = a->next) sum += a->name[0];
        } else if (node->content) {
            sum += node->content[0];
        }
        sum += walk(node->children);
    }
    return sum;
}

/// Baseline of the load: the file's bytes read, parsed into a libxml2 tree
/// and every node visited.
void libxml2Walk(const Fixture& f) {
    const std::string text = KoTest::readFile(f.path);
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), f.path.c_str(), nullptr, 0);
    if (!doc) throw std::runtime_error("libxml2 refused the file");
    benchmark::DoNotOptimize(walk(xmlDocGetRootElement(doc)));
    xmlFreeDoc(doc);
}

RefT<Project> loadChecked(Fixture& f) {
    RefT<Project> p = load(f.importer, f.path, f.errors, f.progress);
    if (!p || f.errors.getNum() || p->viewTimes.getNum() != NumViewTimes) throw std::runtime_error("load failed");
    return p;
}

void BM_Libxml2Walk(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) libxml2Walk(f);
    report(state);
}

void BM_Load(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        RefT<Project> p = loadChecked(f);
        // Releasing the annotations is not part of the load.
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    report(state);
}

/// Baseline of the save: the same bytes saved the same safe way.
void BM_WriteFileAtomic(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/atomic.tesu.trace.a";
    for (auto _ : state)
        if (!Ko::writeFileAtomic(path, f.bytes)) throw std::runtime_error("write failed");
    report(state);
}

void BM_Save(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/saved.tesu.trace.a";
    for (auto _ : state) save(*f.project, path, f.errors, f.progress);
    report(state);
}

/// Both in turn, each with the release of what it read (the project, the
/// libxml2 tree).
void BM_Load_vs_Libxml2Walk(benchmark::State& state) {
    Fixture& f = fixture();
    koBench::ratio(
        state, [&f] { loadChecked(f); }, [&f] { libxml2Walk(f); });
}

void BM_Save_vs_WriteFileAtomic(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string saved = f.dir + "/saved.tesu.trace.a", atomic = f.dir + "/atomic.tesu.trace.a";
    koBench::ratio(
        state, [&] { save(*f.project, saved, f.errors, f.progress); },
        [&] {
            if (!Ko::writeFileAtomic(atomic, f.bytes)) throw std::runtime_error("write failed");
        });
}

BENCHMARK(BM_Libxml2Walk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFileAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_vs_Libxml2Walk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save_vs_WriteFileAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        koBench::printGoal(reporter, "load / libxml2 parse and walk", "BM_Load_vs_Libxml2Walk", 2.5);
        koBench::printGoal(reporter, "save / Ko::writeFileAtomic of the same bytes", "BM_Save_vs_WriteFileAtomic", 2.5);
    });
}
