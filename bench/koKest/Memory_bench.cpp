// Heap bytes of model objects and fields, as the C library's allocator
// counts them (allocator overhead included), beside the bytes of the same
// model in an object file. Goal: a loaded model takes at most 8 times the
// bytes of its file ("per_file_byte" column).
//
// Columns: bytes per empty object; per dynamic field of each of the twelve
// types (empty values, a short name); sizeof of each member field; and for
// a scene-like model, bytes per node built in memory and loaded from its
// file, file bytes per node, and the ratio.
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Progress.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Ko;
using namespace Ko::Kest;

namespace {

constexpr std::size_t Count = 20'000;

double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

/// Heap bytes that `make` allocates per item, for Count items.
double bytesPer(const std::function<void()>& make) {
    const double before = heapBytes();
    make();
    return (heapBytes() - before) / static_cast<double>(Count);
}

void BM_BytesPerObjectAndField(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<RefT<Object>> objs;
        objs.reserve(Count);
        state.counters["object"] = bytesPer([&] {
            for (std::size_t k = 0; k < Count; ++k) objs.emplace_back(new Object);
        });
        struct Type {
            const char* name;
            std::function<void(Object&)> add;
        };
        const Type types[] = {
            {"f01_bool", [](Object& o) { new FieldBool(o, "f"); }},
            {"f02_int", [](Object& o) { new FieldInt(o, "f"); }},
            {"f03_real", [](Object& o) { new FieldReal(o, "f"); }},
            {"f04_string", [](Object& o) { new FieldString(o, "f"); }},
            {"f05_ptr", [](Object& o) { new FieldPtr(o, "f"); }},
            {"f06_ref", [](Object& o) { new FieldRef(o, "f"); }},
            {"f07_bools", [](Object& o) { new MFieldBools(o, "f"); }},
            {"f08_ints", [](Object& o) { new MFieldInts(o, "f"); }},
            {"f09_reals", [](Object& o) { new MFieldReals(o, "f"); }},
            {"f10_strings", [](Object& o) { new MFieldStrings(o, "f"); }},
            {"f11_ptrs", [](Object& o) { new MFieldPtrs(o, "f"); }},
            {"f12_refs", [](Object& o) { new MFieldRefs(o, "f"); }},
        };
        for (const Type& t : types) {
            // The object's field list grows from empty here; take it out.
            std::vector<RefT<Object>> owners;
            owners.reserve(Count);
            for (std::size_t k = 0; k < Count; ++k) {
                owners.emplace_back(new Object);
                FieldInt probe(*owners.back(), "probe");
                owners.back()->removeField(probe);
            }
            state.counters[t.name] = bytesPer([&] {
                for (auto& o : owners) t.add(*o);
            });
        }
    }
    state.counters["sizeof_object"] = sizeof(Object);
    state.counters["sizeof_int"] = sizeof(FieldInt);
    state.counters["sizeof_string"] = sizeof(FieldString);
    state.counters["sizeof_ptr"] = sizeof(FieldPtr);
    state.counters["sizeof_reals"] = sizeof(MFieldReals);
    state.counters["sizeof_refs"] = sizeof(MFieldRefs);
}
BENCHMARK(BM_BytesPerObjectAndField)->Iterations(1);

using KestXmlTest::SceneNode;

/// Count nodes in a tree of fan-out 8.
RefT<Object> makeGraph() { return KestXmlTest::makeScene(Count); }

void BM_BytesPerLoadedNode(benchmark::State& state) {
    const char* const exts[] = {"xml", nullptr};
    KoTest::Sink sink;
    ErrorManager& errors = sink.errors;
    Progress& progress = sink.progress;
    NameNewObjMap classes;
    classes["SceneNode"] = KestXmlTest::factory<SceneNode>();
    RefT<Xml::Exporter> exporter(new Xml::Exporter("xml", "XML", exts, classes));
    RefT<Xml::Importer> importer(new Xml::Importer("xml", "XML", exts, classes));
    for (auto _ : state) {
        RefT<Object> root;
        state.counters["built"] = bytesPer([&] { root = makeGraph(); });
        std::string text;
        exporter->open(root)->save(text, "mem.xml", errors, progress);
        root.reset();
        state.counters["file"] = static_cast<double>(text.size()) / Count;
        RefT<Kest::Importer::Context> ctx = importer->open();
        const double loaded = bytesPer([&] {
            root = ctx->read(text.data(), text.size(), getCurDir() + "/mem.xml", errors, progress);
            ctx.reset();
        });
        if (!root || errors.getNum()) throw std::runtime_error("load failed");
        state.counters["loaded"] = loaded;
        state.counters["per_file_byte"] = loaded / (static_cast<double>(text.size()) / Count);
    }
}
BENCHMARK(BM_BytesPerLoadedNode)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
