// Trace frames against a recorder without deltas, which copies the bytes of
// every transmitted state's value into one buffer each step (the
// "snapshot"). A cell of about 1000 nodes (600 bodies, 200 revolute joints,
// 100 objects, 40 buffers, 40 operations, 10 sensors, 10 controllers), all
// lists recorded. Steady steps change the matrices of 60 bodies and the
// values of 20 joints; "all changed" steps stamp every transmitted state,
// whose values stay: the decoder then passes over each node's record, which
// equals its last one that changed nothing, compares its bytes and no value.
// Goals: encoding within 1x of the snapshot steady and 3x all changed;
// decoding within 1x of copying the snapshot back steady and 8x all changed;
// recording to a file within 1x of fwrite of the snapshot (real time);
// seeking from a track's end to its middle within 1.5x of as many steady
// decodes (real time); a reset and the first frame, which brings every node
// anew, within 1.5x of building and removing the same nodes with their
// constructors.
#include "../Ratio.h"
#include "ScratchFolder.h"

#include <koKest/MFieldT.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuSim/trace/Frame.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;
constexpr Trace::Version Version = Trace::V1_1;

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebug() { setDebugStream(old); }
};

/// Puts the goal and whether the ratio met it beside the figures.
void labelGoal(benchmark::State& state, double goal) {
    const auto ratio = state.counters.find("ratio");
    if (ratio == state.counters.end()) return;
    char label[48];
    std::snprintf(label, sizeof label, "goal <= %gx %s", goal, ratio->second <= goal ? "met" : "MISSED");
    state.SetLabel(label);
}

koBench::ScratchFolder& scratch() {
    static koBench::ScratchFolder s("ko_traceframes_bench_");
    return s;
}

/// Appends the bytes that hold a state's value: a scalar's object, a
/// string's characters, an array's elements, a reference's pointer.
using AppendValue = void (*)(const State&, Bytes&);

template <class V>
void appendObject(const V& v, Bytes& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof(V));
}
void appendObject(const std::string& s, Bytes& out) { out.insert(out.end(), s.begin(), s.end()); }

template <unsigned N>
void appendScalar(const State& s, Bytes& out) {
    appendObject(static_cast<const StateT<TypePrimT<N>>&>(s).getValue(), out);
}
template <unsigned N>
void appendArray(const State& s, Bytes& out) {
    const auto& values = static_cast<const StateArrayT<TypePrimT<N>>&>(s).getValues();
    if constexpr (N == TypeIdString) {
        for (const std::string& v : values) out.insert(out.end(), v.begin(), v.end());
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(values.data());
        out.insert(out.end(), p, p + values.size() * sizeof(values[0]));
    }
}

template <unsigned N>
AppendValue appenderFor(const Type* type) {
    if (type == TypePrimT<N>::get()) return &appendScalar<N>;
    // Port-driver arrays do not exist.
    if constexpr (N != TypeIdPortDrv)
        if (type == TypeArrayT<TypePrimT<N>>::get()) return &appendArray<N>;
    return nullptr;
}
template <unsigned... N>
AppendValue appenderOf(const State& s, std::integer_sequence<unsigned, N...>) {
    AppendValue f = nullptr;
    ((f = f ? f : appenderFor<N>(&s.getType())), ...);
    return f;
}

template <class X, class F>
void forEach(const NodeListT<X>& list, F&& f) {
    for (X* node = list.getFirst().get(); node; node = node->getNext().get()) f(*node);
}

/// Builds the cell's nodes into `p` with their constructors, as the trace
/// tests build theirs, keeping them in `nodes` (and the bodies and joints
/// where asked).
void buildCellNodes(Project& p, std::vector<RefT<Node>>& nodes, std::vector<Body*>* bodies = nullptr,
                    std::vector<JointRevolute*>* joints = nullptr) {
    for (int i = 0; i < 600; ++i) {
        RefT<Body> b(new Body(p, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
        if (bodies) bodies->push_back(b.get());
        nodes.emplace_back(b);
    }
    for (int i = 0; i < 200; ++i) {
        RefT<JointRevolute> j(new JointRevolute(p, SrcRef()));
        if (joints) joints->push_back(j.get());
        nodes.emplace_back(j);
    }
    for (int i = 0; i < 100; ++i) nodes.emplace_back(new Object(p, SrcRef()));
    for (int i = 0; i < 40; ++i) nodes.emplace_back(new Ko::Tesu::Sim::Buffer(p, SrcRef()));
    for (int i = 0; i < 20; ++i) nodes.emplace_back(new Source(p, SrcRef()));
    for (int i = 0; i < 20; ++i) nodes.emplace_back(new Sink(p, SrcRef()));
    for (int i = 0; i < 10; ++i) nodes.emplace_back(new SensorDistance(p, SrcRef()));
    for (int i = 0; i < 10; ++i) nodes.emplace_back(new CtrlJointAxis(p, SrcRef()));
}

/// The cell, built with the nodes' constructors as the trace tests build
/// theirs, and the snapshot of its transmitted states.
struct Cell {
    Manager manager{1};
    std::vector<RefT<Node>> nodes;
    std::vector<Body*> bodies;
    std::vector<JointRevolute*> joints;
    std::vector<std::pair<State*, AppendValue>> states; //!< every transmitted state
    Bytes snapshot;
    unsigned steps = 0;

    Cell() {
        Project& p = manager.getProject();
        buildCellNodes(p, nodes, &bodies, &joints);

        Trace::SupportedStates names(Version);
        std::vector<State*> out;
        const auto collect = [&](Node& node) {
            Trace::getTransmittedStates(node, names.get(node), out);
            for (State* s : out)
                if (AppendValue f = appenderOf(*s, std::make_integer_sequence<unsigned, NumTypePrim>()))
                    states.emplace_back(s, f);
        };
        const Project& lists = p;
        forEach(lists.getBodies(), collect);
        forEach(lists.getJoints(), collect);
        forEach(lists.getObjs(), collect);
        forEach(lists.getBufs(), collect);
        forEach(lists.getOps(), collect);
        forEach(lists.getPortDrvs(), collect);
        forEach(lists.getSensors(), collect);
        forEach(lists.getCtrls(), collect);
        takeSnapshot();
    }

    const Step& next() {
        manager.incStep();
        ++steps;
        manager.tSim.set(Ko::Time(double(steps) * 0.01));
        manager.dtSimStep.set(Ko::Time(0, 10000000));
        return manager.getStep();
    }
    /// The matrices of 60 bodies and the values of 20 joints.
    void steady() {
        const Step& now = next();
        const double x = 0.001 * (steps % 1000);
        for (unsigned i = 0; i < 60; ++i) {
            Ko::Matrix4x4T<double> m;
            m.m[12] = x + i;
            m.m[13] = -x;
            bodies[(steps * 60 + i) % bodies.size()]->getStateMat().set(now, m);
        }
        for (unsigned i = 0; i < 20; ++i) joints[(steps * 20 + i) % joints.size()]->getStateValue().set(now, x * i);
    }
    void allChanged() {
        const Step& now = next();
        for (const auto& s : states) s.first->setStep(now);
    }
    void takeSnapshot() {
        snapshot.clear();
        for (const auto& [state, append] : states) append(*state, snapshot);
    }
};

Cell& cell() {
    static Cell c;
    return c;
}

/// An encoder that has recorded the cell once, so that the next frames are
/// deltas.
struct WarmEncoder {
    Trace::KestObjMap objMap;
    Trace::Encoder encoder{Version, objMap};
    explicit WarmEncoder(Cell& c) { encode(c); }
    const Bytes& encode(Cell& c) {
        encoder.getBuffer().clear();
        const Manager& m = c.manager;
        encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), c.manager.getProject(), 0xFF);
        return encoder.getBuffer();
    }
};

void encodeVsSnapshot(benchmark::State& state, bool all) {
    QuietDebug quiet;
    Cell& c = cell();
    WarmEncoder e(c);
    const auto step = [&] { all ? c.allChanged() : c.steady(); };
    std::size_t frameBytes = 0;
    // Only our side steps: each frame then holds one step's changes; the
    // snapshot copies every value whatever changed.
    koBench::ratioPrepared(
        state, step, [&] { frameBytes = e.encode(c).size(); }, [] {}, [&] { c.takeSnapshot(); });
    state.counters["bytes"] = double(frameBytes);
    state.counters["snapshotBytes"] = double(c.snapshot.size());
    labelGoal(state, all ? 3 : 1);
}

void BM_TraceEncodeSteady_vs_Snapshot(benchmark::State& state) { encodeVsSnapshot(state, false); }
void BM_TraceEncodeAllChanged_vs_Snapshot(benchmark::State& state) { encodeVsSnapshot(state, true); }

/// A full first frame and a cycle of 100 following frames of one kind.
struct Recording {
    Bytes first;
    std::vector<Bytes> frames;
    explicit Recording(bool all) {
        Cell& c = cell();
        WarmEncoder e(c);
        e.encoder.reset();
        first = e.encode(c);
        for (int i = 0; i < 100; ++i) {
            all ? c.allChanged() : c.steady();
            frames.push_back(e.encode(c));
        }
    }
};

void decodeVsSnapshot(benchmark::State& state, bool all) {
    QuietDebug quiet;
    const Recording r(all);
    Cell& c = cell();
    Trace::KestObjIdMap ids;
    Trace::Decoder decoder(Version, ids, 1);
    Bytes work = r.first;
    decoder.swapBuffers(work);
    decoder.decode();
    Bytes copy;
    copy.reserve(c.snapshot.size());
    std::size_t k = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            work = r.frames[k];
            k = (k + 1) % r.frames.size();
        },
        [&] {
            decoder.swapBuffers(work);
            decoder.decode();
        },
        [] {}, [&] { copy.assign(c.snapshot.begin(), c.snapshot.end()); });
    state.counters["bytes"] = double(r.frames[0].size());
    state.counters["snapshotBytes"] = double(c.snapshot.size());
    labelGoal(state, all ? 8 : 1);
}

void BM_TraceDecodeSteady_vs_SnapshotCopy(benchmark::State& state) { decodeVsSnapshot(state, false); }
void BM_TraceDecodeAllChanged_vs_SnapshotCopy(benchmark::State& state) { decodeVsSnapshot(state, true); }

/// Makes the heap take in the small blocks freed so far, as the next large
/// allocation would: glibc's malloc keeps freed small blocks aside and
/// merges them all at the next request of a kilobyte or more. A side that
/// frees thousands of blocks pays for that in its own time instead of
/// leaving it to whichever side allocates a node next.
void settleHeap() {
    void* large = std::malloc(std::size_t(1) << 14);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

/// A track's start, as a player opens a trace or seeks: the decoder reset
/// and the cell's first frame decoded, which brings every node anew, against
/// building the same nodes with their constructors into a project and
/// removing them again. Each side starts from a settled heap and ends by
/// settling it, in its own time: the merging of the blocks that a teardown
/// frees is the teardown's cost, which our side pays where its first new
/// node follows the reset and the baseline would otherwise leave behind.
void BM_TraceDecodeNewNodes_vs_Construct(benchmark::State& state) {
    QuietDebug quiet;
    Bytes first;
    {
        Cell& c = cell();
        WarmEncoder e(c);
        e.encoder.reset();
        first = e.encode(c);
    }
    Trace::KestObjIdMap ids;
    Trace::Decoder decoder(Version, ids, 1);
    Bytes work;
    Manager plain(1);
    std::vector<RefT<Node>> nodes;
    // Each side's own mean, so that builds can be compared by their times.
    using Clock = std::chrono::steady_clock;
    Clock::duration decodeTime{}, constructTime{};
    std::int64_t runs = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            work = first;
            settleHeap();
        },
        [&] {
            const Clock::time_point t0 = Clock::now();
            decoder.reset(Ko::Time());
            decoder.swapBuffers(work);
            decoder.decode();
            settleHeap();
            decodeTime += Clock::now() - t0;
            ++runs;
        },
        settleHeap,
        [&] {
            const Clock::time_point t0 = Clock::now();
            Project& p = plain.getProject();
            buildCellNodes(p, nodes);
            nodes.clear();
            const Project& lists = p;
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    while (lists.get##Plural().getFirst()) p.remove##Singular(lists.get##Plural().getFirst());
#include <koTesuSim/project/NodeLists.def>
            settleHeap();
            constructTime += Clock::now() - t0;
        });
    const auto meanUs = [&](Clock::duration d) {
        return runs ? std::chrono::duration<double, std::micro>(d).count() / double(runs) : 0.0;
    };
    state.counters["decodeUs"] = meanUs(decodeTime);
    state.counters["constructUs"] = meanUs(constructTime);
    state.counters["bytes"] = double(first.size());
    labelGoal(state, 1.5);
}

struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
};

/// The exporter's run over the cell into `path`, all lists recorded.
struct Run {
    RefT<Ko::Tesu::Kest::Project> model{new Ko::Tesu::Kest::Project()};
    RefT<Trace::FileExporter> exporter{new Trace::FileExporter(Version)};
    RefT<Trace::Exporter::Context> run = exporter->open(*model);
    explicit Run(const std::string& path) {
        run->filePath.set(path);
        static_cast<Trace::FileExporter::Context&>(*run).flags.set(0xFF);
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    }
    void record(Cell& c) {
        const Manager& m = c.manager;
        run->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), c.manager.getProject());
    }
};

void BM_TraceRecordToFile_vs_fwrite(benchmark::State& state) {
    QuietDebug quiet;
    Cell& c = cell();
    Run run(scratch().path("record.tesu.trace"));
    std::FILE* file = std::fopen(scratch().path("record.bin").c_str(), "wb");
    koBench::ratioPrepared(
        state, [&] { c.steady(); },
        [&] {
            run.record(c);
            run.run->swapBuffers();
            run.run->write();
        },
        [] {},
        [&] {
            c.takeSnapshot();
            std::fwrite(c.snapshot.data(), 1, c.snapshot.size(), file);
        });
    run.run->stop();
    std::fclose(file);
    labelGoal(state, 1);
}

/// A track of `n` steady frames in a scratch file.
std::string writeTrack(std::size_t n) {
    const std::string path = scratch().path(("seek" + std::to_string(n) + ".tesu.trace").c_str());
    if (fs::exists(path)) return path;
    Cell& c = cell();
    Run run(path);
    for (std::size_t i = 0; i < n; ++i) {
        c.steady();
        run.record(c);
        if (i % 100 == 99) {
            run.run->swapBuffers();
            run.run->write();
        }
    }
    run.run->swapBuffers();
    run.run->stop();
    return path;
}

void BM_TraceSeekToMiddle_vs_Decodes(benchmark::State& state) {
    QuietDebug quiet;
    const std::size_t n = std::size_t(state.range(0)), k = n / 2;
    const std::string path = writeTrack(n);
    const Recording steady(false);
    Io io;
    Trace::FileReader reader(path, io.errors, io.progress);
    Trace::KestObjIdMap ids;
    Trace::Decoder decoder(Version, ids, 1);
    Bytes frame;
    double start = 0, end = 0, seekMs = 0;
    int seeks = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            // At the track's end, as a player is before it seeks back.
            reader.readTrackStart(0, start, end);
        },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            reader.readTrackStart(0, start, end);
            decoder.reset(Ko::Time());
            for (std::size_t i = 0; i < k; ++i) {
                frame.clear(); // readFrame appends
                reader.readFrame(frame);
                decoder.swapBuffers(frame);
                decoder.decode();
            }
            seekMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++seeks;
        },
        [&] {
            decoder.reset(Ko::Time());
            frame = steady.first;
            decoder.swapBuffers(frame);
            decoder.decode();
        },
        [&] {
            for (std::size_t i = 0; i < k; ++i) {
                frame = steady.frames[i % steady.frames.size()];
                decoder.swapBuffers(frame);
                decoder.decode();
            }
        });
    state.counters["seekMs"] = seeks ? seekMs / seeks : 0.0;
    labelGoal(state, 1.5);
}

} // namespace

BENCHMARK(BM_TraceEncodeSteady_vs_Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceEncodeAllChanged_vs_Snapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceDecodeSteady_vs_SnapshotCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceDecodeAllChanged_vs_SnapshotCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceDecodeNewNodes_vs_Construct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceRecordToFile_vs_fwrite)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceSeekToMiddle_vs_Decodes)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
