// Speed of the object-file reader and writer against the library and the
// C library underneath them, all in real time, on two shapes of model: a
// scene (a tree of nodes with matrices, 46 MB of text) and a parts list
// (30 000 small objects of one class in one reference list, each with a
// dozen fields, reals with default values among them). Goals, printed as
// ratios at the end of the run: a load of the scene within 2x of the bare
// text-reader walk; on both shapes, a save to a file within 2.5x of
// Ko::writeFileAtomic of the same bytes, a save to text within 5x of one
// fwrite of them and no slower than the save to a file. The save goals are
// measured by runs that alternate ours and the baseline (bench/Ratio.h).
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/FileSystem.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include "../Ratio.h"
#include "../RatioReporter.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace Ko;
using namespace Ko::Kest;

const char* const exts[] = {"xml", nullptr};

/// One model and its saved text.
struct Shape {
    const char* name;
    RefT<Object> root;
    std::string text;
};

struct Fixture {
    KoTest::Sink sink;
    ErrorManager& errors = sink.errors;
    Progress& progress = sink.progress;
    NameNewObjMap classes = KestXmlTest::makeClassMap();
    RefT<Xml::Exporter> exporter;
    RefT<Xml::Importer> importer;
    Shape scene{"scene", makeGraph(50u << 20), {}};
    Shape parts{"parts", KestXmlTest::makeParts(30000), {}};
    std::string dir;

    Fixture() {
        exporter = RefT<Xml::Exporter>(new Xml::Exporter("xml", "XML", exts, classes));
        importer = RefT<Xml::Importer>(new Xml::Importer("xml", "XML", exts, classes));
        scene.text = save(scene.root);
        parts.text = save(parts.root);
        dir = getCurDir();
    }

    /// Nodes until the saved text reaches `bytes`.
    static RefT<Object> makeGraph(std::size_t bytes) { return KestXmlTest::makeScene(bytes / 900); }

    std::string save(const RefT<Object>& obj) {
        std::string out;
        exporter->open(obj)->save(out, "bench.xml", errors, progress);
        return out;
    }
    void saveFile(const RefT<Object>& obj, const std::string& path) {
        exporter->open(obj)->save(path, errors, progress);
    }
    std::string path(const char* what, const Shape& shape) const {
        return dir + "/koKestXml_bench_" + what + "_" + shape.name + ".xml";
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Shape& shapeOf(std::size_t which) { return which == 0 ? fixture().scene : fixture().parts; }

void report(benchmark::State& state, const Shape& shape) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(shape.text.size()));
    state.counters["MB"] = static_cast<double>(shape.text.size()) / 1e6;
}

void fwriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot open " + path);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void BM_BareTextReaderWalk(benchmark::State& state) {
    const std::string& text = fixture().scene.text;
    for (auto _ : state) {
        xmlTextReaderPtr reader =
            xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "file:///bench.xml", nullptr, 0);
        long nodes = 0;
        while (xmlTextReaderRead(reader) == 1) nodes += xmlTextReaderNodeType(reader);
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(nodes);
    }
    report(state, fixture().scene);
}

/// The walk with what the loader asks of every node: name, value, depth,
/// attributes and line.
void BM_TextReaderWalkWithAccess(benchmark::State& state) {
    const std::string& text = fixture().scene.text;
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
    report(state, fixture().scene);
}

void BM_Load(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        RefT<Kest::Importer::Context> ctx = f.importer->open();
        RefT<Object> root =
            ctx->read(f.scene.text.data(), f.scene.text.size(), f.dir + "/bench.xml", f.errors, f.progress);
        if (!root || f.errors.getNum()) throw std::runtime_error("load failed");
        benchmark::DoNotOptimize(root.get());
        // Destroying the graph is not part of the load.
        state.PauseTiming();
        root.reset();
        ctx.reset();
        state.ResumeTiming();
    }
    report(state, f.scene);
}

/// The load and the bare walk one after the other in each iteration, the
/// first of them alternating: the counter "ratio" is the load goal's ratio,
/// fair under a changing machine load. The destruction of the graph is timed
/// on neither side.
void BM_Load_vs_BareWalk(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture& f = fixture();
    const std::string& text = f.scene.text;
    Clock::duration loadTime{}, walkTime{};
    const auto load = [&] {
        const auto t0 = Clock::now();
        RefT<Kest::Importer::Context> ctx = f.importer->open();
        RefT<Object> root = ctx->read(text.data(), text.size(), f.dir + "/bench.xml", f.errors, f.progress);
        loadTime += Clock::now() - t0;
        if (!root || f.errors.getNum()) throw std::runtime_error("load failed");
    };
    const auto walk = [&] {
        const auto t0 = Clock::now();
        xmlTextReaderPtr reader =
            xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "file:///bench.xml", nullptr, 0);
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
    report(state, f.scene);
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
    report(state, fixture().scene);
}

// The save benchmarks below run once per shape; `which` picks it.

void BM_Fwrite(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string path = f.path("fwrite", shape);
    for (auto _ : state) fwriteText(path, shape.text);
    unlinkFile(path.c_str());
    report(state, shape);
}

void BM_WriteFileAtomic(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string path = f.path("atomic", shape);
    for (auto _ : state) writeFileAtomic(path, shape.text);
    unlinkFile(path.c_str());
    report(state, shape);
}

void BM_SaveText(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    for (auto _ : state) benchmark::DoNotOptimize(f.save(shape.root).size());
    report(state, shape);
}

/// Every field written: no default object is made per object.
void BM_SaveTextAllFields(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    for (auto _ : state) {
        RefT<Kest::Exporter::Context> ctx = f.exporter->open(shape.root);
        ctx->setConfig("noDefaultFields", "no", f.errors);
        std::string out;
        ctx->save(out, "bench.xml", f.errors, f.progress);
        benchmark::DoNotOptimize(out.size());
    }
    report(state, shape);
}

void BM_SaveFile(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string path = f.path("save", shape);
    for (auto _ : state) f.saveFile(shape.root, path);
    unlinkFile(path.c_str());
    report(state, shape);
}

// The goals, each ours and its baseline alternating (counter "ratio").

void BM_SaveFile_vs_WriteFileAtomic(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string saved = f.path("save", shape), atomic = f.path("atomic", shape);
    koBench::ratio(
        state, [&] { f.saveFile(shape.root, saved); },
        [&] {
            if (!writeFileAtomic(atomic, shape.text)) throw std::runtime_error("write failed");
        });
    unlinkFile(saved.c_str());
    unlinkFile(atomic.c_str());
}

void BM_SaveText_vs_Fwrite(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string path = f.path("fwrite", shape);
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(f.save(shape.root).size()); }, [&] { fwriteText(path, shape.text); });
    unlinkFile(path.c_str());
}

void BM_SaveText_vs_SaveFile(benchmark::State& state, std::size_t which) {
    Fixture& f = fixture();
    const Shape& shape = shapeOf(which);
    const std::string path = f.path("save", shape);
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(f.save(shape.root).size()); }, [&] { f.saveFile(shape.root, path); });
    unlinkFile(path.c_str());
}

BENCHMARK(BM_BareTextReaderWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextReaderWalkWithAccess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_vs_BareWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGraphOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The save benchmarks of both shapes, named "<benchmark>/<shape>".
void registerSaves() {
    using Fn = void (*)(benchmark::State&, std::size_t);
    static const std::pair<const char*, Fn> saves[] = {
        {"BM_Fwrite", BM_Fwrite},
        {"BM_WriteFileAtomic", BM_WriteFileAtomic},
        {"BM_SaveText", BM_SaveText},
        {"BM_SaveTextAllFields", BM_SaveTextAllFields},
        {"BM_SaveFile", BM_SaveFile},
        {"BM_SaveFile_vs_WriteFileAtomic", BM_SaveFile_vs_WriteFileAtomic},
        {"BM_SaveText_vs_Fwrite", BM_SaveText_vs_Fwrite},
        {"BM_SaveText_vs_SaveFile", BM_SaveText_vs_SaveFile},
    };
    for (const auto& [name, fn] : saves)
        for (std::size_t which : {std::size_t(0), std::size_t(1)}) {
            benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                (std::string(name) + "/" + (which == 0 ? "scene" : "parts")).c_str(), fn, which);
            b->Unit(benchmark::kMillisecond)->UseRealTime();
            // A goal's ratio wants more than the few pairs of a scene save
            // that the default time holds: the first ones pay for fresh
            // memory and caches.
            if (std::string_view(name).find("_vs_") != std::string_view::npos) b->MinTime(3.0);
        }
}

} // namespace

int main(int argc, char** argv) {
    registerSaves();
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        struct Goal {
            const char* what;
            const char* benchmark;
            double most;
        };
        static const Goal goals[] = {
            {"load / bare text-reader walk (scene)", "BM_Load_vs_BareWalk", 2.0},
            {"save to a file / Ko::writeFileAtomic (scene)", "BM_SaveFile_vs_WriteFileAtomic/scene", 2.5},
            {"save to text / fwrite (scene)", "BM_SaveText_vs_Fwrite/scene", 5.0},
            {"save to text / save to a file (scene)", "BM_SaveText_vs_SaveFile/scene", 1.0},
            {"save to a file / Ko::writeFileAtomic (parts)", "BM_SaveFile_vs_WriteFileAtomic/parts", 2.5},
            {"save to text / fwrite (parts)", "BM_SaveText_vs_Fwrite/parts", 5.0},
            {"save to text / save to a file (parts)", "BM_SaveText_vs_SaveFile/parts", 1.0}};
        std::printf("Ratios of real time, ours and the baseline alternating:\n");
        for (const Goal& goal : goals) koBench::printGoal(reporter, goal.what, goal.benchmark, goal.most);
    });
}
