// Compiling a project into a simulation against loading the same project
// from its files (goal: ratio at or below 1), for a generated cell of 1,000
// and of 10,000 bodies: resource objects of a static base and a chain of
// nine revolute links, 100 shared prototypes with collision trees, the
// collision bits of neighbouring bodies set, two declared states a body and
// tracks of three segments with a track joint each. The 10,000-body run also
// prints its compile time over the 1,000-body one (goal: at most 12x).
// Making and dropping managers and projects is not timed.
#include "../Ratio.h"

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/io/TesuImporter.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <support/VCDShapes.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace K = Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using V = Ko::Vector3T<double>;
namespace fs = std::filesystem;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// `prefix` followed by the number (built by appending, which GCC 12's
/// restrict warning accepts at -O3).
std::string numbered(const char* prefix, long long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

/// The generated cell of `numBodies` bodies, saved once into a scratch
/// folder, and the importer that loads it.
struct Cell {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{
        new Ko::Kest::Xml::Importer("tesu", "Tesu", K::xmlImporterFileExts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{
        new Ko::Kest::Xml::Exporter("tesu", "Tesu", K::xmlImporterFileExts, classes)};
    fs::path dir;
    std::string path;
    RefT<K::Project> loaded;

    explicit Cell(int numBodies) {
        K::init(*importer);
        dir = fs::temp_directory_path() /
              numbered(numbered("ko_compile_bench_", ::getpid()).append("_").c_str(), numBodies);
        fs::create_directories(dir);
        path = (dir / "cell.tesu").string();
        RefT<K::Project> p = make(numBodies);
        K::save(*exporter, *p, path, errors, progress);
        loaded = load();
    }
    ~Cell() { fs::remove_all(dir); }
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    RefT<K::Project> load() { return K::load(*importer, path, errors, progress); }

    static RefT<K::Project> make(int numBodies) {
        RefT<K::Project> p(new K::Project());
        std::vector<RefT<K::BodyProto>> protos;
        for (int i = 0; i < 100; ++i) {
            RefT<K::BodyProto> proto = Ko::Tesu::Sim::TestSupport::makeProto(
                Ko::Tesu::Sim::TestSupport::cubeTriangles(-0.1f, 0.1f + 0.01f * i));
            p->bodyProtos.add(ptr(proto));
            protos.push_back(proto);
        }
        const auto body = [&](int index, const std::vector<double>& mat, bool fix) {
            RefT<K::Body> b(new K::Body());
            b->name.set(numbered("b", index));
            b->mat.set(mat);
            b->fix.set(fix);
            b->role.set(1);
            b->bodyProto.set(ptr(protos[std::size_t(index) % protos.size()]));
            p->bodies.add(ptr(b));
            for (const char* type : {"int32", "double"}) {
                RefT<K::State> s(new K::State());
                std::string name("s");
                name += type;
                s->name.set(name);
                s->type.set(type);
                b->states.add(ptr(s));
            }
            return b;
        };
        int index = 0;
        for (int o = 0; o < numBodies / 10; ++o) {
            RefT<K::Object> object(new K::Object());
            object->name.set(numbered("o", o));
            p->objects.add(ptr(object));
            p->resources.add(ptr(object));
            RefT<K::Body> prev = body(index++, translation(3.0 * o, 0, 0), true);
            object->bodies.add(ptr(prev));
            for (int l = 1; l < 10; ++l) {
                RefT<K::Body> link = body(index++, translation(3.0 * o, 0.2 * l, 0), false);
                object->bodies.add(ptr(link));
                RefT<K::JointRevolute> j(new K::JointRevolute());
                j->mat.set(translation(3.0 * o, 0.2 * (l - 1), 0));
                j->body1.set(ptr(prev));
                j->body2.set(ptr(link));
                p->joints.add(ptr(j));
                prev = link;
            }
        }
        for (int t = 0; t < numBodies / 100; ++t) {
            RefT<K::Track> track(new K::Track());
            track->role.set(1);
            track->fix.set(true);
            track->mat.set(translation(3.0 * t, -5, 0));
            track->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(2, 0, 0)))));
            track->segments.add(ptr(
                RefT<K::TrackArc>(new K::TrackArc(V(0, 0, 1), V(2, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(90), 0))));
            track->segments.add(
                ptr(RefT<K::TrackBezier3>(new K::TrackBezier3(V(3, 4, 0), V(0, 0, 1), V(3, 2, 0), V(3, 3, 0)))));
            p->bodies.add(ptr(track));
            RefT<K::Body> carriage = body(index++, translation(3.0 * t, -5, 0), false);
            RefT<K::JointTrack> j(new K::JointTrack());
            j->mat.set(translation(3.0 * t, -5, 0));
            j->body1.set(ptr(track));
            j->body2.set(ptr(carriage));
            p->joints.add(ptr(j));
        }
        K::VCDMatrixManager vcd(*p);
        for (std::uint64_t i = 0; i + 1 < p->bodies.getNum(); ++i) vcd.set(i, i + 1, true);
        vcd.commit();
        return p;
    }
};

std::map<int, double> compileSeconds;

void BM_Compile_vs_Load(benchmark::State& state) {
    const int n = int(state.range(0));
    Cell cell(n);
    std::unique_ptr<Ko::Tesu::Sim::Manager> manager;
    RefT<K::Project> loaded;
    double seconds = 0;
    std::uint64_t runs = 0;
    koBench::ratioPrepared(
        state, [&] { manager = std::make_unique<Ko::Tesu::Sim::Manager>(2); },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            manager->compile(*cell.loaded, cell.errors, cell.progress);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++runs;
        },
        [&] { loaded.reset(); }, [&] { loaded = cell.load(); });
    manager.reset();
    if (runs) compileSeconds[n] = seconds / double(runs);
    state.counters["compile_ms"] = runs ? 1000 * seconds / double(runs) : 0;
    if (n == 10000 && compileSeconds.count(1000) && compileSeconds[1000] > 0)
        state.counters["vs1000"] = compileSeconds[10000] / compileSeconds[1000];
}

} // namespace

BENCHMARK(BM_Compile_vs_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
