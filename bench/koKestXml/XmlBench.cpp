// Speed of the object-file reader and writer against the library and the
// C library underneath them, in bytes per second over one generated 46 MB
// file, all in real time. Goals, printed as ratios at the end of the run: a
// load within 2x of the bare text-reader walk, a save to a file within 2.5x
// of Ko::writeFileAtomic of the same bytes, a save to text within 5x of one
// fwrite of them.
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/FileSystem.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace Ko;
using namespace Ko::Kest;

using KestXmlTest::SceneNode;

const char* const exts[] = {"xml", nullptr};

struct Fixture {
    KoTest::Sink sink;
    ErrorManager& errors = sink.errors;
    Progress& progress = sink.progress;
    NameNewObjMap classes;
    RefT<Xml::Exporter> exporter;
    RefT<Xml::Importer> importer;
    RefT<Object> root;
    std::string text;
    std::string dir;

    Fixture() {
        classes["SceneNode"] = KestXmlTest::factory<SceneNode>();
        exporter = RefT<Xml::Exporter>(new Xml::Exporter("xml", "XML", exts, classes));
        importer = RefT<Xml::Importer>(new Xml::Importer("xml", "XML", exts, classes));
        root = makeGraph(50u << 20);
        text = save(root);
        dir = getCurDir();
    }

    /// Nodes until the saved text reaches `bytes`.
    static RefT<Object> makeGraph(std::size_t bytes) { return KestXmlTest::makeScene(bytes / 900); }

    std::string save(const RefT<Object>& obj) {
        std::string out;
        exporter->open(obj)->save(out, "bench.xml", errors, progress);
        return out;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fixture().text.size()));
    state.counters["MB"] = static_cast<double>(fixture().text.size()) / 1e6;
}

void BM_BareTextReaderWalk(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        xmlTextReaderPtr reader =
            xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "file:///bench.xml", nullptr, 0);
        long nodes = 0;
        while (xmlTextReaderRead(reader) == 1) nodes += xmlTextReaderNodeType(reader);
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(nodes);
    }
    report(state);
}

/// The walk with what the loader asks of every node: name, value, depth,
/// attributes and line.
void BM_TextReaderWalkWithAccess(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        xmlTextReaderPtr reader =
            xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "file:///bench.xml", nullptr, 0);
        long sum = 0;
        while (xmlTextReaderRead(reader) == 1) {
            const int type = xmlTextReaderNodeType(reader);
            sum += type + xmlTextReaderDepth(reader);
            if (type == 1) {
                sum += xmlTextReaderConstName(reader)[0] + xmlTextReaderIsEmptyElement(reader);
                sum += xmlGetLineNo(xmlTextReaderCurrentNode(reader));
                while (xmlTextReaderMoveToNextAttribute(reader) == 1) sum += xmlTextReaderConstValue(reader)[0];
                xmlTextReaderMoveToElement(reader);
            } else if (type == 3) {
                sum += xmlTextReaderConstValue(reader)[0];
            }
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(sum);
    }
    report(state);
}

void BM_Load(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        RefT<Kest::Importer::Context> ctx = f.importer->open();
        RefT<Object> root = ctx->read(f.text.data(), f.text.size(), f.dir + "/bench.xml", f.errors, f.progress);
        if (!root || f.errors.getNum()) throw std::runtime_error("load failed");
        benchmark::DoNotOptimize(root.get());
        // Destroying the graph is not part of the load.
        state.PauseTiming();
        root.reset();
        ctx.reset();
        state.ResumeTiming();
    }
    report(state);
}

/// The load and the bare walk one after the other in each iteration, the
/// first of them alternating: the counter "ratio" is the load goal's ratio,
/// fair under a changing machine load. The destruction of the graph is timed
/// on neither side.
void BM_Load_vs_BareWalk(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    Clock::duration loadTime{}, walkTime{};
    const auto load = [&] {
        const auto t0 = Clock::now();
        RefT<Kest::Importer::Context> ctx = f.importer->open();
        RefT<Object> root = ctx->read(f.text.data(), f.text.size(), f.dir + "/bench.xml", f.errors, f.progress);
        loadTime += Clock::now() - t0;
        if (!root || f.errors.getNum()) throw std::runtime_error("load failed");
    };
    const auto walk = [&] {
        const auto t0 = Clock::now();
        xmlTextReaderPtr reader =
            xmlReaderForMemory(f.text.data(), static_cast<int>(f.text.size()), "file:///bench.xml", nullptr, 0);
        long nodes = 0;
        while (xmlTextReaderRead(reader) == 1) nodes += xmlTextReaderNodeType(reader);
        xmlFreeTextReader(reader);
        walkTime += Clock::now() - t0;
        benchmark::DoNotOptimize(nodes);
    };
    bool loadFirst = true;
    for (auto _ : state) {
        if (loadFirst) {
            load();
            walk();
        } else {
            walk();
            load();
        }
        loadFirst = !loadFirst;
    }
    if (walkTime.count() > 0)
        state.counters["ratio"] = static_cast<double>(loadTime.count()) / static_cast<double>(walkTime.count());
    report(state);
}

/// The floor under the load: making the same graph in memory, through the
/// same fields and signals, without any XML.
void BM_BuildGraphOnly(benchmark::State& state) {
    for (auto _ : state) {
        RefT<Object> root = Fixture::makeGraph(50u << 20);
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    report(state);
}

void BM_Fwrite(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/koKestXml_bench_fwrite.xml";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(f.text.data(), 1, f.text.size(), file);
        std::fclose(file);
    }
    unlinkFile(path.c_str());
    report(state);
}

void BM_WriteFileAtomic(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/koKestXml_bench_atomic.xml";
    for (auto _ : state) writeFileAtomic(path, f.text);
    unlinkFile(path.c_str());
    report(state);
}

void BM_SaveText(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.save(f.root).size());
    report(state);
}

/// Every field written: no default object is made per object.
void BM_SaveTextAllFields(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        RefT<Kest::Exporter::Context> ctx = f.exporter->open(f.root);
        ctx->setConfig("noDefaultFields", "no", f.errors);
        std::string out;
        ctx->save(out, "bench.xml", f.errors, f.progress);
        benchmark::DoNotOptimize(out.size());
    }
    report(state);
}

void BM_SaveFile(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.dir + "/koKestXml_bench_save.xml";
    for (auto _ : state) f.exporter->open(f.root)->save(path, f.errors, f.progress);
    unlinkFile(path.c_str());
    report(state);
}

BENCHMARK(BM_BareTextReaderWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextReaderWalkWithAccess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_vs_BareWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGraphOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFileAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTextAllFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The console report, and at its end each goal's ratio of real times (of
/// the medians when the run has repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians_.count(name))
                times_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Goal {
            const char* what;
            const char* base;
            double most;
        };
        static const Goal goals[] = {{"BM_Load", "BM_BareTextReaderWalk", 2.0},
                                     {"BM_SaveFile", "BM_WriteFileAtomic", 2.5},
                                     {"BM_SaveText", "BM_Fwrite", 5.0},
                                     {"BM_SaveTextAllFields", "BM_Fwrite", 5.0}};
        std::printf("\nRatios of real time (goal):\n");
        for (const Goal& goal : goals) {
            auto what = times_.find(goal.what), base = times_.find(goal.base);
            if (what == times_.end() || base == times_.end() || base->second <= 0) continue;
            const double ratio = what->second / base->second;
            std::printf("  %-22s / %-22s %6.2fx  (<= %.1fx) %s\n", goal.what, goal.base, ratio, goal.most,
                        ratio <= goal.most ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
