// Objects through MIME data. Goal: addFormats with a real exporter followed
// by the XML reader, for 10 000 objects of the test classes, within 1.2x of
// the same koKest exporter and importer saving and reading the same objects
// wrapped by hand in one owning list object (runs alternate, bench/Ratio.h).
// Beside it, the "Ref" round trip of a 100 000-object list.
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/Sink.h>

#include "../Ratio.h"

#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using ObjList = std::vector<RefT<Object>>;

const char* const exts[] = {"xml", nullptr};

struct Fixture {
    NameNewObjMap classes = KestXmlTest::makeClassMap();
    RefT<Xml::Exporter> exporter{new Xml::Exporter("xml", "XML", exts, classes)};
    RefT<Xml::Importer> importer{new Xml::Importer("xml", "XML", exts, classes)};

    /// The parts of a generated parts list, out of their list.
    static ObjList parts(std::size_t count) {
        RefT<KestXmlTest::PartList> list(KestXmlTest::makeParts(count));
        ObjList objs = list->parts.get();
        list->parts.clear();
        return objs;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_XmlMime_vs_Kest(benchmark::State& state) {
    Fixture& f = fixture();
    const ObjList objs = Fixture::parts(10000);
    std::size_t bytes = 0;
    koBench::ratio(
        state,
        [&] {
            std::unique_ptr<QMimeData> data(GUI::createMimeData(RefT<Exporter>(f.exporter), &objs));
            GUI::withdrawObjs(objs);
            ObjList read;
            if (!GUI::getFromMimeData(*data, *f.importer, read) || read.size() != objs.size())
                throw std::runtime_error("XML form not read back");
            bytes = std::size_t(data->data(GUI::TargetObjXml).size());
        },
        [&] {
            KoTest::Sink sink;
            RefT<KestXmlTest::PartList> list(new KestXmlTest::PartList);
            list->parts.set(objs);
            std::string text;
            f.exporter->open(RefT<Object>(list))->save(text, "", sink.errors, sink.progress);
            list.reset();
            RefT<KestXmlTest::PartList> read(
                f.importer->open()->read(text.data(), text.size(), "mem.xml", sink.errors, sink.progress));
            if (!read || read->parts.getNum() != objs.size()) throw std::runtime_error("text not read back");
        });
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_XmlMime_vs_Kest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_RefMime(benchmark::State& state) {
    const ObjList objs = Fixture::parts(100000);
    for (auto _ : state) {
        QMimeData data;
        GUI::addFormats(data, RefT<Exporter>(), &objs);
        ObjList read;
        if (!GUI::getFromMimeData(data, read) || read.size() != objs.size())
            throw std::runtime_error("reference not read back");
        benchmark::DoNotOptimize(read.data());
    }
    GUI::withdrawObjs(objs);
}
BENCHMARK(BM_RefMime)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
