// A cell compiled from a model project, run step by step and recorded on two
// threads through the built-in exporter, then read back and decoded: after
// every frame, and after seeking to it, the decoded project is the one that
// was recorded. The compiler makes no operations, sensors or controllers
// yet, so the test moves the joints between steps as the controllers would,
// and makes and removes products as a source and a sink would.
#include <koKest/XmlImporter.h>
#include <koTest/ScratchDir.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>

#include "trace/TraceFixture.h"

#include <support/CompileSink.h>
#include <support/FrameBytes.h>
#include <support/FrameCell.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

namespace K = Ko::Tesu::Kest;
using Bytes = std::vector<unsigned char>;
using TestSupport::CompileSink;
using TestSupport::TestManager;

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebug() { setDebugStream(old); }
};

const char* const Exts[] = {"tesu", nullptr};

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

RefT<K::Body> modelBody(K::Project& project, const std::string& id) {
    for (std::uint64_t i = 0; i < project.bodies.getNum(); ++i)
        if (RefT<K::Body> b = project.bodies.get(i); b && b->id.get() == id) return b;
    return RefT<K::Body>();
}

void declare(K::Body& body, const std::string& name, const std::string& type) {
    RefT<K::State> state(new K::State());
    state->name.set(name);
    state->type.set(type);
    body.states.add(ptr(state));
}

/// The compiler test's cell with what the trace must carry besides: a fixed
/// tool on the arm, a user-interface port driver, and declared states of a
/// body, a port driver and arrays on the base.
RefT<K::Project> loadModel(CompileSink& sink) {
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", Exts, classes));
    K::init(*importer);
    RefT<K::Project> model =
        K::load(*importer, std::string(KO_TEST_SOURCE_DIR) + "/data/compileCell.tesu", sink.errors, sink.progress);
    if (!model) return model;
    RefT<K::Body> tool(new K::Body());
    tool->id.set("tool");
    tool->name.set("tool");
    tool->role.set(1);
    model->bodies.add(ptr(tool));
    RefT<K::JointFix> fix(new K::JointFix());
    fix->id.set("fix");
    fix->name.set("fix");
    fix->body1.set(ptr(modelBody(*model, "link2")));
    fix->body2.set(ptr(tool));
    model->joints.add(ptr(fix));
    RefT<K::PortDrvUI> ui(new K::PortDrvUI());
    ui->name.set("ui");
    model->portDrvs.add(ptr(ui));
    K::Body& base = *modelBody(*model, "base");
    declare(base, "who", "body");
    declare(base, "port", "portdrv");
    declare(base, "ai", "int32[]");
    declare(base, "ab", "bool[]");
    declare(base, "ad", "double[]");
    return model;
}

/// The compiled cell and its changes between steps.
class CompiledCell {
public:
    explicit CompiledCell(K::Project& model) {
        manager.compile(model, sink.errors, sink.progress);
        const Project& p = std::as_const(manager).getProject();
        for (Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get())
            bodies[b->getStateName().getValue()] = b;
        for (Joint* j = p.getJoints().getFirst().get(); j; j = j->getNext().get())
            if (auto* axis = dynamic_cast<JointAxis*>(j))
                values.push_back(&axis->getStateValue());
            else if (auto* onTrack = dynamic_cast<JointTrack*>(j))
                values.push_back(&onTrack->getStateValue());
    }

    /// Step n (1, 2, …): after its pass, in the step that records them,
    /// the values change as a port driver's inputs would, and products come
    /// and go as a source and a sink would make and take them.
    void step(int n) {
        manager.postStep = [this, n] { change(n); };
        manager.step();
    }

    CompileSink sink;
    TestManager manager;
    std::map<std::string, Body*> bodies;
    /// The values of the revolute, prismatic and track joints.
    std::vector<StateT<TypePrimT<TypeIdDouble>>*> values;
    std::vector<RefT<Body>> products;
    int removed = 0;

private:
    void change(int n) {
        const Step& now = manager.getStep();
        const double x = 0.1 * n;
        // A product every four steps; every seven the oldest leaves, from
        // the middle of the list once a younger one follows it.
        if (n % 4 == 0) {
            RefT<Body> product = bodies.at("part")->clone();
            product->getStateMat().set(now, Matrix4x4T<double>::makeTranslation(Vector3T<double>(x, 0, 0)));
            products.push_back(product);
        }
        if (n % 7 == 0 && !products.empty()) {
            manager.getProject().removeBody(products.front());
            products.erase(products.begin());
            ++removed;
        }
        for (std::size_t i = 0; i < values.size(); ++i) values[i]->set(now, 0.5 + x * double(i + 1));
        Body& base = *bodies.at("base");
        TraceTest::setCellState<TypeIdInt32>(base, "count", now, std::int32_t(n) - 20);
        TraceTest::setCellState<TypeIdDouble>(base, "speed", now, x);
        TraceTest::setCellState<TypeIdVec3>(base, "offset", now, Vector3T<double>(x, 2 * x, 1.0 / 3));
        TraceTest::setCellState<TypeIdString>(base, "label", now, std::string(std::size_t(n % 4), 'x'));
        TraceTest::setCellState<TypeIdBool>(base, "flags", now, Ko::Bool(n % 2 == 0));
        const Project& p = std::as_const(manager).getProject();
        TraceTest::setCellState<TypeIdBody>(base, "who", now, PtrT<Body>(p.getBodies().getLast().get()));
        TraceTest::setCellArray<TypeIdInt32>(base, "ai", now,
                                             std::vector<std::int32_t>(std::size_t(n % 5), std::int32_t(n)));
        std::vector<Ko::Bool> bits(std::size_t(n % 11));
        for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = (k + std::size_t(n)) % 3 == 0;
        TraceTest::setCellArray<TypeIdBool>(base, "ab", now, bits);
        TraceTest::setCellArray<TypeIdDouble>(base, "ad", now, std::vector<double>{x, 0.1, 1.0 / 3});
    }
};

/// What was recorded at each step: the snapshot bytes and the time.
struct Recorded {
    std::vector<Bytes> snapshots;
    std::vector<Time> times;
};

/// One track of `steps` steps: this thread steps and records, a second
/// thread swaps the buffers and writes, and stops the track at the end.
void recordTrack(CompiledCell& cell, Trace::Exporter::Context& run, Trace::Version version, int first, int steps,
                 Recorded& out) {
    std::mutex mutex;
    std::condition_variable recorded;
    bool done = false;
    // The writer's debug lines and those of the snapshots' encoders go to
    // one stream.
    std::mutex debugLines;
    run.start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            if (!run.swapBuffers()) {
                if (done) break;
                recorded.wait(lock);
                continue;
            }
            lock.unlock();
            std::lock_guard debug(debugLines);
            run.write();
        }
        std::lock_guard debug(debugLines);
        run.stop();
    });
    for (int n = first; n < first + steps; ++n) {
        cell.step(n);
        const Manager& m = cell.manager;
        {
            std::lock_guard lock(mutex);
            run.record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), cell.manager.getProject());
            done = n + 1 == first + steps;
        }
        recorded.notify_one();
        std::lock_guard debug(debugLines);
        out.snapshots.push_back(TraceTest::snapshot(cell.manager.getProject(), version));
        out.times.push_back(m.tSim.get());
    }
    writer.join();
}

void decodeFrame(Trace::Decoder& decoder, const Bytes& frame) {
    Bytes bytes = frame;
    decoder.swapBuffers(bytes);
    decoder.decode();
}

/// What a decoder makes of the recorded project in one frame: the recorded
/// project but for its declared states that carry no value, which a decoded
/// node does not have.
Bytes decodedOnce(const Bytes& snapshot, Trace::Version version, const Trace::KestObjIdMap& ids) {
    Trace::Decoder decoder(version, ids, 1);
    decodeFrame(decoder, snapshot);
    return TraceTest::snapshot(decoder.getSimManager().getProject(), version);
}

template <unsigned N>
const auto& valueOf(const Node& node, const char* name) {
    return static_cast<const StateT<TypePrimT<N>>&>(*node.getStates().at(name)).getValue();
}

constexpr int StepsPerTrack = 30;

TEST(TraceCompiledCell, RecordedOnTwoThreadsDecodesFrameByFrameAndAfterSeeking) {
    QuietDebug debug;
    for (Trace::Version version : {Trace::V1_1, Trace::V1_0}) {
        SCOPED_TRACE(version);
        CompileSink modelSink;
        RefT<K::Project> model = loadModel(modelSink);
        ASSERT_TRUE(model);
        CompiledCell cell(*model);
        ASSERT_EQ(cell.sink.errors.getNum(), 0u) << ::testing::PrintToString(cell.sink.msgs);
        // What the cell holds: the tool's fix joint, the port driver, the
        // track and the declared states that carry no value.
        const Project& p = std::as_const(cell.manager).getProject();
        ASSERT_EQ(cell.values.size(), 4u);
        EXPECT_EQ(p.getJoints().getNum(), 6u);
        EXPECT_EQ(p.getPortDrvs().getNum(), 1u);
        EXPECT_NE(dynamic_cast<Track*>(cell.bodies.at("track")), nullptr);
        EXPECT_NE(cell.bodies.at("base")->getStates().find("port"), cell.bodies.at("base")->getStates().end());

        ScratchDir dir;
        const std::string path = dir / "cell.tesu.trace";
        RefT<Trace::FileExporter> exporter(new Trace::FileExporter(version));
        RefT<Trace::Exporter::Context> run = exporter->open(*model);
        run->filePath.set(path);
        static_cast<Trace::FileExporter::Context&>(*run).flags.set(0xFF);
        Recorded recorded;
        recordTrack(cell, *run, version, 1, StepsPerTrack, recorded);
        recordTrack(cell, *run, version, 1 + StepsPerTrack, StepsPerTrack, recorded);
        run = RefT<Trace::Exporter::Context>(); // closes the file
        EXPECT_GE(cell.removed, 8);

        RefT<Ko::Tesu::Trace::Kest::Project> notes = TraceTest::loadAnnotations(path + ".a");
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->tracks.getNum(), 2u);

        KoTest::Sink readSink;
        Trace::FileReader reader(path, readSink.errors, readSink.progress);
        ASSERT_EQ(reader.getNumTracks(), 2u);
        Trace::Decoder decoder(version, reader.getKestObjIdMap(), 3);
        ManagerImg image(decoder.getSimManager(), 0);
        for (std::uint32_t t = 0; t < 2; ++t) {
            double start = 0, end = 0;
            reader.readTrackStart(t, start, end);
            std::vector<Bytes> frames;
            for (bool more = true; more;) {
                frames.emplace_back();
                more = reader.readFrame(frames.back());
            }
            ASSERT_EQ(frames.size(), std::size_t(StepsPerTrack));
            decoder.reset(Time());
            std::vector<Bytes> linear;
            bool removals = false;
            for (std::size_t k = 0; k < frames.size(); ++k) {
                const std::size_t at = t * StepsPerTrack + k;
                decodeFrame(decoder, frames[k]);
                linear.push_back(TraceTest::snapshot(decoder.getSimManager().getProject(), version));
                const Bytes expected = decodedOnce(recorded.snapshots[at], version, reader.getKestObjIdMap());
                ASSERT_EQ(linear.back(), expected) << "track " << t << " frame " << k;
                EXPECT_EQ(decoder.getSimManager().tSim.get(), recorded.times[at]);
                image.update();
                EXPECT_EQ(TraceTest::snapshot(image.getProject(), version), expected) << "frame " << k;
                for (const auto& [keep, remove] : TraceTest::parseFrame(frames[k], nullptr).lists[0].runs)
                    removals = removals || remove > 0;
            }
            EXPECT_TRUE(removals) << "track " << t;
            // The base's values beside its port-driver state, which the
            // decoded base leaves out; the state after it in name order
            // still gets its own value.
            const Project& decoded = std::as_const(decoder.getSimManager()).getProject();
            const Body& base = *decoded.getBodies().getFirst();
            ASSERT_EQ(base.getStateName().getValue(), "base");
            EXPECT_EQ(base.getStates().count("port"), 0u);
            const double x = 0.1 * double((t + 1) * StepsPerTrack);
            EXPECT_EQ(valueOf<TypeIdDouble>(base, "speed"), double(float(x)));
            EXPECT_EQ(valueOf<TypeIdBody>(base, "who").get(), decoded.getBodies().getLast().get());
            EXPECT_EQ(static_cast<const StateArrayT<TypePrimT<TypeIdDouble>>&>(*base.getStates().at("ad")).getValues(),
                      (std::vector<double>{x, 0.1, 1.0 / 3}));
            for (std::size_t k = 0; k < frames.size(); ++k) {
                decoder.reset(Time());
                for (std::size_t j = 0; j <= k; ++j) decodeFrame(decoder, frames[j]);
                EXPECT_EQ(TraceTest::snapshot(decoder.getSimManager().getProject(), version), linear[k])
                    << "seek " << k;
            }
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
