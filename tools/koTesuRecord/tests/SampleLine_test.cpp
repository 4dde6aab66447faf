// The sample production line that the player shows by default: it compiles
// without a message; stepped for the length of its recorded trace, its
// feeder makes and its sink takes the numbers of products that the cell's own
// rates give, each product passes every station once and in order, the
// gripper meets each product at the pick point within the pick's threshold,
// and the trace recorded from it decodes frame by frame into the poses the
// stepping showed. Every product on a belt stands on it where its value
// says. Its annotation file names the trace's tracks and marks
// the moments the stepping finds.
#include <koTesuRecord/Recorder.h>

#include <koTesuRecord/SampleCell.h>

#include <koKest/XmlImporter.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>
#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Log.h>
#include <koUtil/String.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Record {
namespace {

namespace K = Ko::Tesu::Kest;

const std::string DataDir = std::string(KO_TEST_SOURCE_DIR) + "/../data/";
/// The tracks of bin/samples/sample-line.tesu.trace, as
/// tools/koTesuRecord/CMakeLists.txt records them.
const std::vector<double> TrackSeconds = {40, 28};

/// The value of the double or bool state `name` of `node`.
double number(const Sim::Node& node, const char* name) {
    const auto it = node.getStates().find(name);
    if (it == node.getStates().end()) throw Ko::Error(std::string("no state ") + name);
    if (const auto* d = dynamic_cast<const Sim::StateT<Sim::TypePrimT<Sim::TypeIdDouble>>*>(it->second))
        return d->getValue();
    return static_cast<const Sim::StateT<Sim::TypePrimT<Sim::TypeIdBool>>&>(*it->second).getValue();
}

/// The node of `list` whose "id" is `id`; fails the test when there is none.
template <class T>
const T& byId(const Sim::NodeListT<T>& list, const std::string& id) {
    for (const T* n = list.getFirst().get(); n; n = n->getNext().get())
        if (n->getStateId().getValue() == id) return *n;
    throw Ko::Error("no node " + id);
}

/// Every body's id and matrix, in the order of the project's list.
using Poses = std::vector<std::pair<std::string, Matrix4x4T<double>>>;

/// Empty when `decoded` holds the bodies of `stepped` in their poses (the
/// trace keeps matrices in single precision); else what differs first.
std::string differences(const Poses& decoded, const Poses& stepped) {
    if (decoded.size() != stepped.size())
        return std::to_string(decoded.size()) + " bodies instead of " + std::to_string(stepped.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i].first != stepped[i].first) return "body " + decoded[i].first + " for " + stepped[i].first;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c)
                if (!(std::fabs(decoded[i].second(r, c) - stepped[i].second(r, c)) <= 1e-5))
                    return "body " + decoded[i].first + " element " + std::to_string(r) + "," + std::to_string(c) +
                           ": " + std::to_string(decoded[i].second(r, c)) + " for " +
                           std::to_string(stepped[i].second(r, c));
    }
    return std::string();
}
Poses posesOf(const Sim::Project& p) {
    Poses out;
    for (const Sim::Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get())
        out.emplace_back(b->getStateId().getValue(), b->getStateMat().getValue());
    return out;
}

/// The stations a product passes, in order; the names of their buffers.
const std::vector<std::string> Stations = {"belt 1", "pick", "gripper", "place", "belt 2"};

/// When a product entered each station and when the sink took it (NaN for
/// not yet), and how often it entered each.
struct Passage {
    std::vector<double> at = std::vector<double>(Stations.size() + 1, NAN);
    std::vector<int> times = std::vector<int>(Stations.size() + 1, 0);
};

struct SampleLine : ::testing::Test {
    KoTest::Sink sink;
    ScratchDir dir;
    std::vector<std::string> messages; //!< the warnings and errors logged
    RefT<K::Project> model;
    std::string cell;

    SampleLine() {
        sink.log.sigAdd.connect([this](const Ko::Log::SigAddData& d) {
            if (d.msg.level != Ko::LogLevelInfo) messages.push_back(d.msg.text);
        });
        cell = dir / "sample-line.tesu";
        std::filesystem::copy_file(DataDir + "sample-line.tesu", cell);
        makeSampleCellData(cell, sink.errors, sink.progress);
        model = loadCell(cell, sink.errors, sink.progress);
    }

    /// The number of the constant define `name` of the cell's script.
    double define(const std::string& name) const {
        for (std::uint64_t i = 0; i < model->actions.getNum(); ++i) {
            const auto* script = dynamic_cast<const K::ActionScript*>(model->actions.get(i).get());
            if (!script) continue;
            for (std::uint64_t d = 0; d < script->defines.getNum(); ++d) {
                const auto* c = dynamic_cast<const K::ActionScriptDefineConst*>(script->defines.get(d).get());
                if (c && c->name.get() == name) return Ko::strToD(c->text.get().c_str());
            }
        }
        throw Ko::Error("no define " + name);
    }
};

TEST_F(SampleLine, CompilesWithoutAMessage) {
    RefT<Sim::Manager> manager(new Sim::Manager(1));
    manager->compile(*model, sink.errors, sink.progress);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.fullTexts);
    EXPECT_EQ(messages, std::vector<std::string>()) << ::testing::PrintToString(messages);
    const Sim::Project& p = std::as_const(*manager).getProject();
    EXPECT_EQ(p.getOps().getNum(), 6u);
    EXPECT_EQ(p.getBufs().getNum(), Stations.size());
    EXPECT_EQ(p.getSensors().getNum(), 2u);
}

TEST_F(SampleLine, RunsAtTheRatesOfTheCellAndRecordsWhatItRan) {
    RefT<Sim::Manager> manager(new Sim::Manager(1));
    manager->compile(*model, sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.fullTexts);
    const Ko::Time dtStep = Settings().dtStep;
    manager->dtSimStep.set(dtStep);
    const double dt = dtStep.get();
    const Sim::Project& p = std::as_const(*manager).getProject();

    // The rates, as the cell gives them.
    const double period = define("period"), swing = define("swing"), hover = define("hover");
    const Sim::Ctrl& conveyor1 = byId(p.getCtrls(), "conveyor 1");
    const Sim::Ctrl& conveyor2 = byId(p.getCtrls(), "conveyor 2");
    const double v1 = number(conveyor1, "vMax"), v2 = number(conveyor2, "vMax");
    const double arrive = number(byId(p.getSensors(), "at pick"), "value1");
    const double leave = number(byId(p.getSensors(), "at sink"), "value1");
    const double handOver = number(byId(p.getOps(), "feed"), "value");
    const double threshold = number(byId(p.getOps(), "pick"), "threshold");
    ASSERT_GT(period, 0);
    ASSERT_GT(v1, 0);
    ASSERT_GT(v2, 0);
    // Run to the sensor, down from the hover point, the swing back, the run
    // to the sink's sensor.
    const double latency = arrive / v1 + (1 - hover) * swing + swing + (leave - handOver) / v2;
    double seconds = 0;
    for (double s : TrackSeconds) seconds += s;
    // The feeder opens at the start of every period (the first at the first
    // step).
    unsigned made = 0, taken = 0;
    for (unsigned k = 0; k * period <= seconds; ++k) {
        ++made;
        if (k * period + latency <= seconds) ++taken;
        // No product is made or taken so close to the end that a step or
        // the conveyors' start-up could decide whether it counts.
        ASSERT_GT(std::fabs(k * period + latency - seconds), 1.0) << k;
        ASSERT_GT(std::fabs(k * period - seconds), 1.0) << k;
    }
    ASSERT_GT(taken, 5u);

    // Which product entered which station when, by the buffers' own signal.
    std::map<unsigned, Passage> passages;
    std::map<const Sim::Buffer*, unsigned> holds;
    std::vector<std::string> faults;
    const Sim::Buffer* grip = nullptr;
    const Sim::Buffer* pickBuf = nullptr;
    for (Sim::Buffer* b = p.getBufs().getFirst().get(); b; b = b->getNext().get()) {
        const std::string id = b->getStateId().getValue();
        const std::size_t station = std::find(Stations.begin(), Stations.end(), id) - Stations.begin();
        ASSERT_LT(station, Stations.size()) << id;
        if (id == "gripper") grip = b;
        if (id == "pick") pickBuf = b;
        b->getStateProduct().sigSet.connect([&, b, station](const auto&) {
            const double t = manager->tSim.get().get();
            Sim::Joint* j = b->getStateProduct().getValue().get();
            if (!j) {
                // The sink takes from the last station.
                if (station + 1 == Stations.size()) {
                    Passage& gone = passages[holds[b]];
                    gone.at.back() = t;
                    ++gone.times.back();
                }
                return;
            }
            const unsigned i = j->getStateInstance().getValue();
            holds[b] = i;
            Passage& at = passages[i];
            at.at[station] = t;
            ++at.times[station];
            if (b == grip) {
                // The pick took it where the gripper's frame met the pick
                // point.
                const double d = (grip->getMat().getTranslation() - pickBuf->getMat().getTranslation()).getLength();
                if (!(d <= threshold))
                    faults.push_back("product " + std::to_string(i) + " picked " + std::to_string(d) + " away");
            }
        });
    }
    ASSERT_TRUE(grip && pickBuf);

    // Every product on a belt stands on it where its value says, from the
    // feeder to the bin.
    auto standOnTheirBelts = [&] {
        for (Sim::Joint* j = p.getJoints().getFirst().get(); j; j = j->getNext().get()) {
            const auto* joint = dynamic_cast<const Sim::JointTrack*>(j);
            const auto* belt = joint ? dynamic_cast<const Sim::Track*>(j->getStateBody1().getValue().get()) : nullptr;
            if (!belt || j->getStateRole().getValue() != Sim::RoleProduct) continue;
            const double value = joint->getStateValue().getValue();
            const Vector3T<double> on = (belt->getStateMat().getValue() * belt->getTransform(value)).getTranslation();
            const Vector3T<double> at = j->getStateBody2().getValue()->getStateMat().getValue().getTranslation();
            // The first few say enough.
            if (!((at - on).getLength() <= 1e-9) && faults.size() < 10)
                faults.push_back("product " + std::to_string(j->getStateInstance().getValue()) + " at " +
                                 std::to_string(manager->tSim.get().get()) + " s stands " +
                                 std::to_string((at - on).getLength()) + " off " + belt->getStateId().getValue());
        }
    };

    std::vector<Poses> stepped;
    std::size_t steps = 0;
    for (double s : TrackSeconds) steps += std::size_t(std::round(s / dt));
    for (std::size_t n = 0; n < steps; ++n) {
        manager->stepRunning();
        stepped.push_back(posesOf(p));
        standOnTheirBelts();
    }
    EXPECT_EQ(faults, std::vector<std::string>());

    // Made and taken as the rates give; each product went through every
    // station once, in order, and the sink took it about when the rates say.
    ASSERT_EQ(passages.size(), made);
    unsigned removed = 0;
    for (const auto& [i, at] : passages) {
        SCOPED_TRACE("product " + std::to_string(i));
        EXPECT_NEAR(at.at[0], std::max(i * period, dt), dt / 2);
        const bool gone = !std::isnan(at.at.back());
        removed += gone;
        double before = -1;
        for (std::size_t s = 0; s <= Stations.size(); ++s) {
            if (std::isnan(at.at[s])) {
                // Not there yet: nor at any later station.
                for (std::size_t later = s; later <= Stations.size(); ++later) EXPECT_EQ(at.times[later], 0);
                break;
            }
            EXPECT_EQ(at.times[s], 1) << s;
            EXPECT_GE(at.at[s], before) << s;
            before = at.at[s];
        }
        if (gone) {
            EXPECT_NEAR(at.at.back(), i * period + latency, 1.0);
        }
    }
    EXPECT_EQ(removed, taken);
    // What was not taken is still in the cell, each product in one buffer.
    unsigned products = 0, held = 0;
    for (const Sim::Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get())
        products += b->getStateRole().getValue() == Sim::RoleProduct;
    for (const Sim::Buffer* b = p.getBufs().getFirst().get(); b; b = b->getNext().get())
        held += bool(b->getStateProduct().getValue());
    EXPECT_EQ(products, made - taken);
    EXPECT_EQ(held, made - taken);

    // The trace of the same cell decodes into the same poses, frame by frame.
    const std::string path = dir / "sample-line.tesu.trace";
    Settings settings;
    settings.trackSeconds = TrackSeconds;
    record(*model, path, settings, sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.fullTexts);
    Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
    ASSERT_EQ(reader.getNumTracks(), TrackSeconds.size());
    Sim::Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
    std::size_t frame = 0;
    for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
        double start = 0, end = 0;
        reader.readTrackStart(t, start, end);
        decoder.reset(Ko::Time(start));
        for (bool more = true; more; ++frame) {
            std::vector<unsigned char> bytes;
            more = reader.readFrame(bytes);
            decoder.swapBuffers(bytes);
            decoder.decode();
            ASSERT_LT(frame, stepped.size());
            ASSERT_EQ(differences(posesOf(std::as_const(decoder.getSimManager()).getProject()), stepped[frame]), "")
                << "frame " << frame << " of track " << t;
        }
    }
    EXPECT_EQ(frame, stepped.size());
}

TEST_F(SampleLine, AnnotationsNameTheTracksAndMarkTheirMoments) {
    // When the stepping reaches the moments the annotations mark: the first
    // product at the pick point, in the gripper, into the bin.
    RefT<Sim::Manager> manager(new Sim::Manager(1));
    manager->compile(*model, sink.errors, sink.progress);
    manager->dtSimStep.set(Settings().dtStep);
    const Sim::Project& p = std::as_const(*manager).getProject();
    std::map<std::string, double> first;
    for (Sim::Buffer* b = p.getBufs().getFirst().get(); b; b = b->getNext().get()) {
        const std::string id = b->getStateId().getValue();
        b->getStateProduct().sigSet.connect([&, b, id](const auto&) {
            const std::string key = b->getStateProduct().getValue() ? id : "taken from " + id;
            first.emplace(key, manager->tSim.get().get());
        });
    }
    while (!first.count("taken from belt 2")) {
        manager->stepRunning();
        ASSERT_LT(manager->tSim.get().get(), TrackSeconds[0]);
    }

    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer(
        Ko::Tesu::Trace::Kest::xmlImporterName, "Tesu", Ko::Tesu::Trace::Kest::xmlImporterFileExts, classes));
    Ko::Tesu::Trace::Kest::init(*importer);
    const RefT<Ko::Tesu::Trace::Kest::Project> notes =
        Ko::Tesu::Trace::Kest::load(*importer, DataDir + "sample-line.tesu.trace.a", sink.errors, sink.progress);
    ASSERT_TRUE(notes);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.fullTexts);
    ASSERT_EQ(notes->tracks.getNum(), TrackSeconds.size());
    for (std::uint64_t t = 0; t < notes->tracks.getNum(); ++t) {
        const RefT<Ko::Tesu::Trace::Kest::Track> track = notes->tracks.get(t);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->index.get(), int(t));
        EXPECT_FALSE(track->name.get().empty()) << t;
        // Every track opens on the view of the whole line.
        EXPECT_TRUE(track->viewPos.get()) << t;
    }
    const std::map<std::string, std::string> moments = {
        {"first product at the pick point", "pick"},
        {"first pick", "gripper"},
        {"first product into the bin", "taken from belt 2"},
    };
    // Marked in the first track, where the moments fall, as the player
    // saves them: no view time is left for the player to place.
    EXPECT_EQ(notes->viewTimes.getNum(), 0u);
    std::map<std::string, double> marked;
    const RefT<Ko::Tesu::Trace::Kest::Track> firstTrack = notes->tracks.get(0);
    for (std::uint64_t i = 0; i < firstTrack->viewTimes.getNum(); ++i)
        if (const RefT<Ko::Tesu::Trace::Kest::ViewTime> v = firstTrack->viewTimes.get(i)) {
            marked[v->name.get()] = v->time.get();
            EXPECT_TRUE(v->viewPos.get()) << v->name.get();
        }
    for (const auto& [name, station] : moments) {
        ASSERT_TRUE(marked.count(name)) << name;
        ASSERT_TRUE(first.count(station)) << station;
        // Shortly before the moment, so that playing on from it shows it.
        EXPECT_LE(marked[name], first[station]) << name;
        EXPECT_GE(marked[name], first[station] - 0.5) << name;
    }
}

} // namespace
} // namespace Ko::Tesu::Record
