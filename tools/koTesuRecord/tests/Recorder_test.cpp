// The recorder: the sample cell and the turning cell make traces whose tracks
// have the asked lengths, whose bodies move from frame to frame, and whose
// annotation file lies beside them; the sample's bodies draw lit, each in a
// colour of its own, and its data file is made with the blocks its text names.
#include <koTesuRecord/Recorder.h>

#include <koTesuRecord/SampleCell.h>

#include <koTest/FileSizeLimit.h>
#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>
#include <koTesuKest/edit/GeoVerify.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/FileSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Ko::Tesu::Record {
namespace {

const std::string SampleCell = std::string(KO_TEST_SOURCE_DIR) + "/../data/sample-cell.tesu";

/// The smallest and the largest of the values added.
struct Span {
    double lo = INFINITY, hi = -INFINITY;
    void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
    double width() const { return hi >= lo ? hi - lo : 0; }
};

struct TrackSummary {
    double start = 0, end = 0;
    std::size_t frames = 0;
    std::size_t framesWithMotion = 0; //!< frames after the first in which some body's matrix changed
    Span armAngle;                    //!< degrees the body "arm" turned about z, counted on past a full turn
    Span sliderX;                     //!< x positions of the body "slider"
};

/// The angle in degrees of the image of the x axis under `m` about z.
double angleAboutZ(const Matrix4x4T<double>& m) { return std::atan2(m(1, 0), m(0, 0)) * 180 / M_PI; }

std::vector<TrackSummary> summarise(const std::string& path) {
    KoTest::Sink sink;
    Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
    Sim::Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
    std::vector<TrackSummary> tracks;
    for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
        TrackSummary s;
        reader.readTrackStart(t, s.start, s.end);
        decoder.reset(Ko::Time(s.start));
        std::vector<Matrix4x4T<double>> before;
        double armAngle = 0, armAngleBefore = 0;
        for (bool more = true; more;) {
            std::vector<unsigned char> frame;
            more = reader.readFrame(frame);
            decoder.swapBuffers(frame);
            decoder.decode();
            std::vector<Matrix4x4T<double>> now;
            const Sim::Project& p = std::as_const(decoder.getSimManager()).getProject();
            for (const Sim::Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get()) {
                const Matrix4x4T<double>& m = b->getStateMat().getValue();
                now.push_back(m);
                if (b->getStateId().getValue() == "slider") s.sliderX.add(m.getTranslation()[0]);
                if (b->getStateId().getValue() != "arm") continue;
                // Between two frames the arm turns by less than half a turn.
                const double a = angleAboutZ(m);
                if (s.frames > 0) armAngle += std::remainder(a - armAngleBefore, 360.0);
                armAngleBefore = a;
                s.armAngle.add(armAngle);
            }
            if (s.frames > 0 && now != before) ++s.framesWithMotion;
            before = std::move(now);
            ++s.frames;
        }
        tracks.push_back(s);
    }
    return tracks;
}

/// Copies the sample cell into `dir` and makes its data file there, as the
/// build does; the copy's path.
std::string makeSample(const ScratchDir& dir, KoTest::Sink& sink) {
    const std::string cell = dir / "sample-cell.tesu";
    std::filesystem::copy_file(SampleCell, cell);
    makeSampleCellData(cell, sink.errors, sink.progress);
    return cell;
}

/// Records the sample cell into `dir`, one track per entry of `seconds`;
/// the trace's path.
std::string recordSample(const ScratchDir& dir, const std::vector<double>& seconds, KoTest::Sink& sink) {
    RefT<Ko::Tesu::Kest::Project> model = loadCell(makeSample(dir, sink), sink.errors, sink.progress);
    EXPECT_EQ(sink.reported.size(), 0u) << "loading: " << ::testing::PrintToString(sink.reported);
    const std::string path = dir / "sample.tesu.trace";
    Settings settings;
    settings.trackSeconds = seconds;
    record(*model, path, settings, sink.errors, sink.progress);
    return path;
}

/// Records `model` into `path`, one track per entry of `seconds`; the full
/// text of the Ko::Error that ends the recording, "" for none.
std::string recordError(Ko::Tesu::Kest::Project& model, const std::string& path, const std::vector<double>& seconds,
                        KoTest::Sink& sink) {
    Settings settings;
    settings.trackSeconds = seconds;
    try {
        record(model, path, settings, sink.errors, sink.progress);
    } catch (const Ko::Error& e) {
        return e.getFullText();
    }
    return std::string();
}

/// The number of frames of each track of the trace `path`.
std::vector<std::size_t> framesOf(const std::string& path) {
    std::vector<std::size_t> frames;
    for (const TrackSummary& t : summarise(path)) frames.push_back(t.frames);
    return frames;
}

TEST(Recorder, SampleCellMakesTwoMovingTracksAndTheirAnnotations) {
    KoTest::Sink sink;
    ScratchDir dir;
    const std::string path = recordSample(dir, {1.0, 0.6}, sink);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(Ko::fileTest((path + ".a").c_str(), Ko::FileTest::Exists));

    const std::vector<TrackSummary> tracks = summarise(path);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].frames, 50u);
    EXPECT_EQ(tracks[1].frames, 30u);
    // The second track goes on where the first ended.
    EXPECT_NEAR(tracks[0].end, 1.0, 1e-9);
    EXPECT_NEAR(tracks[1].start, 1.02, 1e-9);
    EXPECT_NEAR(tracks[1].end, 1.6, 1e-9);
    for (const TrackSummary& t : tracks) EXPECT_GE(t.framesWithMotion, (t.frames - 1) * 9 / 10);
}

TEST(Recorder, ACollisionTreeThatLeavesItsBuffersIsBuiltAnew) {
    KoTest::Sink sink;
    ScratchDir dir;
    RefT<Ko::Tesu::Kest::Project> model = loadCell(makeSample(dir, sink), sink.errors, sink.progress);
    ASSERT_TRUE(model);
    // As a data file written by hand may have it: a leaf names a triangle
    // far beyond the collision triangle list.
    RefT<Ko::Tesu::Kest::BodyProto> proto = model->bodyProtos.get(0);
    std::vector<Ko::Tesu::Kest::VCD::AABB> nodes = proto->getAABBBuffer().get();
    ASSERT_GT(nodes.size(), 1u);
    nodes.back().link = Ko::Tesu::Kest::VCD::AABB::makeLeafLink(nodes.back().getLeafType(), 0x7FFFFFFF);
    const Ko::Tesu::BufferT<unsigned> tris = proto->getVCDTriIndexBuffer();
    {
        Ko::Tesu::Kest::BodyProto::GeoManager geo(*proto, proto->uuidGeo.get());
        geo.setAABBBuffer(Ko::Tesu::BufferT<Ko::Tesu::Kest::VCD::AABB>(std::move(nodes)));
        geo.setVCDTriIndexBuffer(tris);
        geo.commit();
    }
    ASSERT_FALSE(Ko::Tesu::Kest::isVCDTreeSound(*proto));
    Settings settings;
    settings.trackSeconds = {0.2};
    record(*model, dir / "sample.tesu.trace", settings, sink.errors, sink.progress);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(proto->getAABBBuffer());
    EXPECT_TRUE(Ko::Tesu::Kest::isVCDTreeSound(*proto));
    EXPECT_EQ(summarise(dir / "sample.tesu.trace").size(), 1u);
}

TEST(Recorder, SampleCellSweepsItsJointsInEachTrack) {
    // The lengths of the build's sample trace.
    KoTest::Sink sink;
    ScratchDir dir;
    const std::string path = recordSample(dir, {10, 6}, sink);
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    const std::vector<TrackSummary> tracks = summarise(path);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].frames, 500u);
    EXPECT_EQ(tracks[1].frames, 300u);
    for (const TrackSummary& t : tracks) {
        EXPECT_GE(t.framesWithMotion, (t.frames - 1) * 9 / 10);
        // The arm goes round: more than half a turn in every track.
        EXPECT_GT(t.armAngle.width(), 180) << t.start;
        EXPECT_GT(t.sliderX.width(), 0.5) << t.start;
    }
    // Over both the slider goes through the whole range of its joint, 0 to 2.
    EXPECT_NEAR(tracks[1].sliderX.hi - tracks[0].sliderX.lo, 2, 0.01);
}

/// Sets `colour` to the colour in which the triangles of `proto` draw where
/// they face the player's head light (its default ambient 0.4 and diffuse
/// 0.6). Fails the test unless every triangle is lit from a front material
/// over vertices with unit normals: without lighting a triangle takes its
/// vertex colours, and vertices without colours draw black.
void litColour(const Ko::Tesu::Kest::BodyProto& proto, Vector3T<double>& colour) {
    namespace K = Ko::Tesu::Kest;
    namespace Vertex = Ko::Tesu::Vertex;
    colour = Vector3T<double>(-1, -1, -1);
    EXPECT_FALSE(proto.getTriIndexBuffers().empty()) << proto.name.get();
    for (const auto& [type, buffers] : proto.getTriIndexBuffers()) {
        const std::vector<float>& vtcs = proto.getVtxBuffer(type).get();
        for (const auto& [gState, idcs] : buffers) {
            ASSERT_TRUE(gState) << proto.name.get();
            EXPECT_TRUE(gState->lighting.get()) << proto.name.get();
            EXPECT_TRUE(gState->front.get()) << proto.name.get();
            const PtrT<K::Material> mtl = gState->frontMaterial.get();
            ASSERT_TRUE(mtl) << proto.name.get();
            // A colour mode would take the colours from vertices that have none.
            EXPECT_EQ(mtl->colorMode.get(), K::Material::Off) << proto.name.get();
            EXPECT_EQ(mtl->alpha.get(), 1.0) << proto.name.get();
            ASSERT_TRUE(type & Vertex::TypeNormal) << proto.name.get() << " type " << type;
            for (unsigned i : idcs.get()) {
                const float* n = &vtcs[i * Vertex::getSize(type) + Vertex::getNormalOffs(type)];
                EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6) << proto.name.get();
            }
            const Vector3T<double> c = 0.4 * K::getVec3(mtl->ambientColor) + 0.6 * K::getVec3(mtl->diffuseColor) +
                                       K::getVec3(mtl->emissionColor);
            if (colour[0] >= 0) {
                EXPECT_EQ(c, colour) << proto.name.get() << " draws in two colours";
            }
            colour = c;
        }
    }
}

TEST(Recorder, SampleCellBodiesDrawLitEachInAColourOfItsOwn) {
    KoTest::Sink sink;
    ScratchDir dir;
    const std::string path = recordSample(dir, {0.1}, sink);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);

    // What the player draws is what the trace rebuilds.
    Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
    const auto& protos = reader.getKestProject()->bodyProtos;
    std::vector<Vector3T<double>> colours;
    for (std::uint64_t i = 0; i < protos.getNum(); ++i) {
        const RefT<Ko::Tesu::Kest::BodyProto> proto = protos.get(i);
        ASSERT_TRUE(proto);
        Vector3T<double> c;
        litColour(*proto, c);
        EXPECT_GE(std::max({c[0], c[1], c[2]}), 0.3) << proto->name.get() << " draws dark";
        for (const Vector3T<double>& other : colours) EXPECT_NE(c, other) << proto->name.get();
        colours.push_back(c);
    }
    // One prototype for each of the three bodies.
    EXPECT_EQ(colours.size(), 3u);
}

TEST(Recorder, SampleCellDataRefusesATextThatNamesOtherBlocks) {
    const std::string text = KoTest::readFile(SampleCell);
    // A prototype's collision tree, the texture's image, the matrix.
    for (const auto& [was, is] :
         {std::pair{"<aabbs>6</aabbs>", "<aabbs>7</aabbs>"}, std::pair{"<img>12</img>", "<img>13</img>"},
          std::pair{"<vcdMat>13</vcdMat>", "<vcdMat>12</vcdMat>"}}) {
        const std::size_t at = text.find(was);
        ASSERT_NE(at, std::string::npos) << was;
        KoTest::Sink sink;
        ScratchDir dir;
        const std::string cell = dir / "sample-cell.tesu";
        std::ofstream(cell) << std::string(text).replace(at, std::strlen(was), is);
        EXPECT_THROW(makeSampleCellData(cell, sink.errors, sink.progress), Ko::Error) << is;
        // Refused before it took the data file's place: no data file, and
        // no temporary left beside the cell.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"sample-cell.tesu"}) << is;
    }
}

TEST(Recorder, TurningCellMovesInEveryFrame) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(5);
    ScratchDir dir;
    const std::string path = dir / "turning.tesu.trace";
    Settings settings;
    settings.trackSeconds = {0.2};
    record(*model, path, settings, sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    const std::vector<TrackSummary> tracks = summarise(path);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].frames, 10u);
    EXPECT_EQ(tracks[0].framesWithMotion, 9u);
}

TEST(Recorder, WithoutTracksWritesATraceOfNone) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    ScratchDir dir;
    const std::string path = dir / "empty.tesu.trace";
    record(*model, path, Settings(), sink.errors, sink.progress);
    ASSERT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
    EXPECT_TRUE(summarise(path).empty());
}

TEST(Recorder, RefusesWhatCannotBeRecorded) {
    KoTest::Sink sink;
    ScratchDir dir;
    EXPECT_THROW(loadCell(dir / "missing.tesu", sink.errors, sink.progress), Ko::Error);
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(1);
    for (double seconds : {0.0, -1.0, 0.001, std::nan("")}) {
        Settings settings;
        settings.trackSeconds = {seconds};
        EXPECT_THROW(record(*model, dir / "x.tesu.trace", settings, sink.errors, sink.progress), Ko::ErrorOutOfRange)
            << seconds;
    }
    EXPECT_FALSE(Ko::fileTest((dir / "x.tesu.trace").c_str(), Ko::FileTest::Exists));
}

TEST(Recorder, ACellThatDoesNotCompileIsNamedAsTheCauseAndNothingIsWritten) {
    KoTest::Sink sink;
    ScratchDir dir;
    const std::string cell = dir / "bad.tesu";
    KoTest::writeFile(cell,
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<TesuProject id=\"1\"><noData>TRUE</noData><actions>"
                      "<TesuActionScriptText id=\"2\"><name>cell script</name>"
                      "<text>var y = nothing;</text></TesuActionScriptText></actions></TesuProject>\n");
    RefT<Ko::Tesu::Kest::Project> model = loadCell(cell, sink.errors, sink.progress);
    ASSERT_TRUE(model);
    const std::string path = dir / "bad.tesu.trace";
    // The trace was never to be loaded: the cell is what failed.
    EXPECT_EQ(recordError(*model, path, {1.0}, sink), "The cell does not compile.");
    EXPECT_EQ(sink.reported.size(), 1u) << ::testing::PrintToString(sink.reported);
    EXPECT_FALSE(Ko::fileTest(path.c_str(), Ko::FileTest::Exists));
}

/// The names of the entries of `dir`, sorted.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A cell of one resource body "b" with a user int32 state "g" that the
/// script `script` binds.
std::string scriptCell(const std::string& script) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<TesuProject id=\"1\"><noData>TRUE</noData><bodies><TesuBody id=\"2\"><id>b</id><name>b</name>"
           "<fix>TRUE</fix><role>1</role><states><TesuState id=\"3\"><name>g</name><type>int32</type></TesuState>"
           "</states></TesuBody></bodies><actions><TesuActionScriptText id=\"4\"><name>cell script</name><text>" +
           script + "</text></TesuActionScriptText></actions></TesuProject>\n";
}

TEST(Recorder, AScriptErrorInAStepEndsTheRecordingThereAndKeepsTheStepsBefore) {
    struct Case {
        const char* script;
        std::vector<double> seconds;
        std::vector<std::size_t> frames; // of each track kept
        const char* where;               // the step named
    };
    // Steps of 20 ms: from the sixth on, the time is past 0.1 s.
    const Case cases[] = {
        {"body[\"b\"].g = 1 / (getTime() &gt; 0.11 ? 0 : 1);", {1.0}, {5}, "step 6 of track 1"},
        {"body[\"b\"].g = 1 / (getTime() &gt; 0.11 ? 0 : 1);", {0.04, 1.0}, {2, 3}, "step 4 of track 2"},
        // A track without frames is not written: a trace of none is left.
        {"body[\"b\"].g = 1 / (getTime() &gt; 0 ? 0 : 1);", {1.0, 1.0}, {}, "step 1 of track 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        KoTest::Sink sink;
        ScratchDir dir;
        const std::string cell = dir / "cell.tesu";
        KoTest::writeFile(cell, scriptCell(c.script));
        RefT<Ko::Tesu::Kest::Project> model = loadCell(cell, sink.errors, sink.progress);
        ASSERT_TRUE(model);
        const std::string path = dir / "cell.tesu.trace";
        KoTest::writeFile(path, "the old trace");
        EXPECT_EQ(recordError(*model, path, c.seconds, sink),
                  std::string("TesuActionScriptText 'cell script' field 'text', line 1, col 16: Division by "
                              "zero!\nThe recording stopped in ") +
                      c.where + "; the trace holds the steps before it.");
        EXPECT_EQ(framesOf(path), c.frames);
    }
}

TEST(Recorder, WhatABindingReadsIsOfTheStepItIsRecordedIn) {
    // a counts the steps; b2 reads a, c reads b2: whatever the order of the
    // bindings, each frame holds the values of one step.
    const std::string a = "body[\"b\"].a = getTime() * 50 + 0.5;";
    const std::string b2 = "body[\"b\"].b2 = getStateInt32(body[\"b\"], \"a\") + 1;";
    const std::string c = "body[\"b\"].c = getStateInt32(body[\"b\"], \"b2\") * 10;";
    const std::string orders[] = {a + b2 + c, c + b2 + a, b2 + a + c};
    for (const std::string& script : orders) {
        SCOPED_TRACE(script);
        KoTest::Sink sink;
        ScratchDir dir;
        const std::string cell = dir / "cell.tesu";
        std::string text = scriptCell(script);
        const std::string g = "<TesuState id=\"3\"><name>g</name><type>int32</type></TesuState>";
        text.replace(text.find(g), g.size(),
                     "<TesuState id=\"10\"><name>a</name><type>int32</type></TesuState>"
                     "<TesuState id=\"11\"><name>b2</name><type>int32</type></TesuState>"
                     "<TesuState id=\"12\"><name>c</name><type>int32</type></TesuState>");
        KoTest::writeFile(cell, text);
        RefT<Ko::Tesu::Kest::Project> model = loadCell(cell, sink.errors, sink.progress);
        ASSERT_TRUE(model);
        const std::string path = dir / "cell.tesu.trace";
        ASSERT_EQ(recordError(*model, path, {0.1}, sink), "");
        Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
        Sim::Trace::Decoder decoder(reader.getVersion(), reader.getKestObjIdMap(), 1);
        double start = 0, end = 0;
        reader.readTrackStart(0, start, end);
        decoder.reset(Ko::Time(start));
        std::vector<std::vector<std::int32_t>> frames;
        for (bool more = true; more;) {
            std::vector<unsigned char> frame;
            more = reader.readFrame(frame);
            decoder.swapBuffers(frame);
            decoder.decode();
            const Sim::Node& b = *std::as_const(decoder.getSimManager()).getProject().getBodies().getFirst();
            std::vector<std::int32_t> values;
            for (const char* name : {"a", "b2", "c"})
                values.push_back(
                    static_cast<const Sim::StateT<Sim::TypePrimT<Sim::TypeIdInt32>>&>(*b.getStates().find(name)->second)
                        .getValue());
            frames.push_back(values);
        }
        const std::vector<std::vector<std::int32_t>> expected = {
            {1, 2, 20}, {2, 3, 30}, {3, 4, 40}, {4, 5, 50}, {5, 6, 60}};
        EXPECT_EQ(frames, expected);
    }
}

TEST(Recorder, AFailureOutsideTheScriptsInAStepKeepsTheStepsBeforeToo) {
    KoTest::Sink sink;
    ScratchDir dir;
    // The sample line with its wrist driven to no angle: the gripper's
    // matrix goes bad, and a transform of it fails in a later step.
    std::string text = KoTest::readFile(std::string(KO_TEST_SOURCE_DIR) + "/../data/sample-line.tesu");
    const std::string wrist = "ctrl[\"wrist drive\"].value = -(";
    const std::size_t at = text.find(wrist);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find(';', at) - at, "ctrl[\"wrist drive\"].value = 0.0 / 0.0");
    const std::string cell = dir / "sample-line.tesu";
    KoTest::writeFile(cell, text);
    makeSampleCellData(cell, sink.errors, sink.progress);
    RefT<Ko::Tesu::Kest::Project> model = loadCell(cell, sink.errors, sink.progress);
    ASSERT_TRUE(model);
    const std::string path = dir / "cell.tesu.trace";
    EXPECT_EQ(recordError(*model, path, {20.0}, sink),
              "Bad matrix!\nThe recording stopped in step 208 of track 1; the trace holds the steps before it.");
    EXPECT_EQ(framesOf(path), std::vector<std::size_t>{207});
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
}

TEST(Recorder, ACellWhoseLoadReportsAnErrorIsNotRecorded) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuProject id=\"1\"><noData>TRUE</noData>";
    struct Case {
        const char* what;
        std::string body; // of the project element
        const char* reported;
        int exitCode;
    };
    const Case cases[] = {
        {"a missing object",
         "<objects><TesuObject id=\"2\"><name>o</name><bodies><TesuBody ref=\"#9\"/></bodies>"
         "</TesuObject></objects>",
         "Cannot find object with ID", 1},
        {"an object its own child",
         "<objects><TesuObject id=\"2\"><name>o</name><children><TesuObject ref=\"#2\"/>"
         "</children></TesuObject></objects>",
         "Access to TesuObject 'o' denied!", 1},
        // A warning leaves the cell as it is written.
        {"too few values",
         "<materials><TesuMaterial id=\"2\"><name>m</name><ambientColor fix=\"yes\" n=\"3\">0.5"
         "</ambientColor></TesuMaterial></materials>",
         "Too less (1) values", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string cell = dir / "cell.tesu", out = dir / "out";
        KoTest::writeFile(cell, head + c.body + "</TesuProject>\n");
        const char* const argv[] = {"koTesuRecord", cell.c_str(), out.c_str(), "1"};
        ::testing::internal::CaptureStderr();
        const int code = runCmdLine(4, argv);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.exitCode);
        EXPECT_NE(printed.find(c.reported), std::string::npos) << printed;
        const bool failed =
            printed.find("koTesuRecord: The cell does not load as it is written.\n") != std::string::npos;
        EXPECT_EQ(failed, c.exitCode != 0) << printed;
        EXPECT_EQ(Ko::fileTest((out + ".tesu.trace").c_str(), Ko::FileTest::Exists), c.exitCode == 0);
    }
}

// Bodies added by hand after the data file was written: the matrix no
// longer fits, the load sets it aside with its message, and the cell is
// still recorded, as the load itself goes on without it.
TEST(Recorder, ACellWhoseCollisionMatrixNoLongerFitsItsBodiesIsRecorded) {
    KoTest::Sink sink;
    ScratchDir dir;
    const std::string cell = dir / "sample-line.tesu", out = dir / "out";
    std::filesystem::copy_file(std::string(KO_TEST_SOURCE_DIR) + "/../data/sample-line.tesu", cell);
    makeSampleCellData(cell, sink.errors, sink.progress);
    std::string text = KoTest::readFile(cell);
    const std::size_t at = text.find("<bodies>");
    ASSERT_NE(at, std::string::npos);
    // So many that no layout of the stored bits fits them.
    std::string added;
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        added += "<TesuBody id=\"" + std::to_string(9900 + i) + "\"><id>added" + n + "</id><name>added" + n +
                 "</name><role>1</role><fix>TRUE</fix><bodyProto><TesuBodyProto ref=\"#101\"/></bodyProto></TesuBody>";
    }
    text.insert(at + std::strlen("<bodies>"), added);
    KoTest::writeFile(cell, text);
    const char* const argv[] = {"koTesuRecord", cell.c_str(), out.c_str(), "1"};
    ::testing::internal::CaptureStderr();
    const int code = runCmdLine(4, argv);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << printed;
    // The message as the user reads it, without its translation key.
    EXPECT_NE(printed.find("': Volume Collision Detection matrix size does not match number of bodies!"),
              std::string::npos)
        << printed;
    std::vector<std::size_t> frames;
    for (const TrackSummary& t : summarise(out + ".tesu.trace")) frames.push_back(t.frames);
    EXPECT_EQ(frames.size(), 1u);
}

TEST(Recorder, AnOutputThatIsAFileTheCellIsReadFromIsRefused) {
    struct Case {
        const char* what;
        const char* cell;     // the cell's file name
        const char* dataFile; // the name that the cell gives its data file
        const char* link;     // a link to the cell made under this name, or none
        const char* output;   // the file named in the message
        const char* input;
    };
    const Case cases[] = {
        {"the cell as the trace", "out.tesu.trace", "cell.tesu.data", nullptr, "out.tesu.trace", "out.tesu.trace"},
        {"a link to the cell as the annotations", "cell.tesu", "cell.tesu.data", "out.tesu.trace.a", "out.tesu.trace.a",
         "cell.tesu"},
        {"the data file as the trace", "cell.tesu", "out.tesu.trace", nullptr, "out.tesu.trace", "out.tesu.trace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KoTest::Sink sink;
        ScratchDir dir;
        std::string text = KoTest::readFile(SampleCell);
        const std::string sampleData = "sample-cell.tesu.data";
        const std::string named = "<filePath>" + sampleData + "</filePath>";
        const std::size_t at = text.find(named);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, named.size(), std::string("<filePath>") + c.dataFile + "</filePath>");
        KoTest::writeFile(dir / c.cell, text);
        std::filesystem::copy_file(SampleCell, dir / "sample-cell.tesu");
        makeSampleCellData(dir / "sample-cell.tesu", sink.errors, sink.progress);
        std::filesystem::rename(dir / sampleData, dir / c.dataFile);
        if (c.link) std::filesystem::create_symlink(c.cell, dir / c.link);
        const std::string cellBytes = KoTest::readFile(dir / c.cell), dataBytes = KoTest::readFile(dir / c.dataFile);
        const std::string cell = dir / c.cell, out = dir / "out";
        const char* const argv[] = {"koTesuRecord", cell.c_str(), out.c_str(), "1"};
        ::testing::internal::CaptureStderr();
        const int code = runCmdLine(4, argv);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        const std::string refusal = "koTesuRecord: The output '" + (dir / c.output) + "' is the file '" +
                                    (std::string(c.input) == c.cell ? cell : dir / c.input) +
                                    "' that the cell is read from.\n";
        EXPECT_NE(printed.find(refusal), std::string::npos) << printed;
        EXPECT_EQ(KoTest::readFile(dir / c.cell), cellBytes);
        EXPECT_EQ(KoTest::readFile(dir / c.dataFile), dataBytes);
    }
}

/// A run of koTesuRecord in a child process over a small cell, where an old
/// trace is: `start` forks it, `expectFailedAndKeptTheOldTrace` waits for
/// its end and checks that it failed by itself, leaving the folder as it was.
struct RunOverAnOldTrace {
    RunOverAnOldTrace() {
        KoTest::writeFile(cell, scriptCell("body[\"b\"].g = 1;"));
        KoTest::writeFile(out + ".tesu.trace", "the old trace");
        before = entriesOf(dir.path());
    }

    /// Runs a track of `seconds` after `prepare`, in the child.
    pid_t start(const char* seconds, const std::function<void()>& prepare) {
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            prepare();
            const char* const argv[] = {"koTesuRecord", cell.c_str(), out.c_str(), seconds};
            _exit(runCmdLine(4, argv));
        }
        return child;
    }

    void expectFailedAndKeptTheOldTrace(pid_t child) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(entriesOf(dir.path()), before);
        EXPECT_EQ(KoTest::readFile(out + ".tesu.trace"), "the old trace");
    }

    ScratchDir dir;
    const std::string cell = dir / "cell.tesu", out = dir / "out";
    std::vector<std::string> before;
};

TEST(Recorder, AnInterruptedRecordingLeavesTheOldTraceAndNothingElse) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        RunOverAnOldTrace run;
        // A track far longer than the test waits, from a terminal: a test
        // run started in the background inherits SIGINT ignored.
        const pid_t child = run.start("1e7", [signal] { std::signal(signal, SIG_DFL); });
        ASSERT_NE(child, -1);
        // Interrupted once its unfinished trace is there.
        bool writing = false;
        int status = 0;
        pid_t ended = 0;
        while (!writing && ended == 0) {
            for (const std::string& name : entriesOf(run.dir.path())) writing = writing || name.ends_with(".tmp");
            if (!writing) ended = ::waitpid(child, &status, WNOHANG);
        }
        ASSERT_TRUE(writing) << "ended first";
        ASSERT_EQ(::kill(child, signal), 0);
        run.expectFailedAndKeptTheOldTrace(child);
    }
}

// Started in the background by a shell script, which lets the job ignore
// SIGINT: the Ctrl+C that the script's terminal sends to all of its
// processes is not meant for the recording, which goes on to its end.
TEST(Recorder, AStopSignalThatTheRunWasStartedToIgnoreDoesNotStopIt) {
    RunOverAnOldTrace run;
    const pid_t child = run.start("2000", [] { std::signal(SIGINT, SIG_IGN); });
    ASSERT_NE(child, -1);
    bool writing = false;
    int status = 0;
    pid_t ended = 0;
    while (ended == 0) {
        for (const std::string& name : entriesOf(run.dir.path())) writing = writing || name.ends_with(".tmp");
        if (writing) ::kill(child, SIGINT);
        ended = ::waitpid(child, &status, WNOHANG);
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(writing) << "ended before its unfinished trace was seen";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(KoTest::readFile(run.out + ".tesu.trace"), "the old trace");
}

// Run from a shell with a limit of the file size (ulimit -f), where a write
// past it ends the process by its signal unless the process ignores it.
TEST(Recorder, UnderAFileSizeLimitTheRunFailsWithItsMessageInsteadOfBeingEnded) {
    RunOverAnOldTrace run;
    const pid_t child = run.start("1", [] {
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_NE(child, -1);
    run.expectFailedAndKeptTheOldTrace(child);
}

TEST(Recorder, ARecordingThatRunsOutOfRoomLeavesTheOldTraceAndSaysSo) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    ScratchDir dir;
    const std::string path = dir / "cell.tesu.trace";
    record(*model, path, Settings(), sink.errors, sink.progress);
    const std::uint64_t emptySize = std::filesystem::file_size(path);
    // The room ends within the header, or after the geometry within the
    // frames of the track; where no trace was, the run leaves none.
    const struct {
        std::vector<double> seconds;
        std::uint64_t limit;
        bool old;
    } cases[] = {{{}, emptySize / 2, true}, {{10.0}, emptySize + 1000, true}, {{10.0}, emptySize + 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.old ? " over old files" : " where none were"));
        Ko::unlinkFile(path.c_str());
        Ko::unlinkFile((path + ".a").c_str());
        if (c.old) {
            KoTest::writeFile(path, "the old trace");
            KoTest::writeFile(path + ".a", "the old annotations");
        }
        Settings settings;
        settings.trackSeconds = c.seconds;
        std::string text;
        {
            KoTest::FileSizeLimit room(c.limit);
            ASSERT_TRUE(room.isSet());
            try {
                record(*model, path, settings, sink.errors, sink.progress);
            } catch (const Ko::Error& e) {
                text = e.text;
            } catch (const std::exception& e) {
                text = e.what();
            }
        }
        EXPECT_EQ(text, "Cannot save file '" + path + "'!\nFile too large");
        if (!c.old) {
            EXPECT_TRUE(entriesOf(dir.path()).empty());
            continue;
        }
        EXPECT_EQ(KoTest::readFile(path), "the old trace");
        EXPECT_EQ(KoTest::readFile(path + ".a"), "the old annotations");
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"cell.tesu.trace", "cell.tesu.trace.a"}));
    }
}

// The output folder removed while the run writes into it: neither file can
// take its place, and the message must say so of the trace as well, not
// leave it to pass for written beside annotations that failed.
TEST(Recorder, AnOutputFolderThatVanishesDuringTheRunFailsItNamingTheTrace) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    ScratchDir dir;
    const std::string folder = dir / "out";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/cell.tesu.trace";
    Settings settings;
    settings.trackSeconds = {1.0};
    bool removed = false;
    // Once the unfinished trace is there.
    settings.stop = [&] {
        if (!removed && std::filesystem::exists(folder))
            for (const std::string& name : entriesOf(folder))
                if (name.ends_with(".tmp")) removed = std::filesystem::remove_all(folder) != 0;
        return false;
    };
    std::string text;
    try {
        record(*model, path, settings, sink.errors, sink.progress);
    } catch (const Ko::Error& e) {
        text = e.getFullText();
    }
    ASSERT_TRUE(removed) << "no unfinished trace was seen";
    EXPECT_EQ(text, "Cannot save file '" + path + "'!\nCannot save file '" + path + ".a'!\nNo such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(Recorder, AnOutputNameThatHoldsNoFileRefusesTheRunBeforeAnythingIsWritten) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    // Each output of a run with a track, and the trace of one without; in
    // the words of the step that would write it.
    const struct {
        const char* output;
        std::vector<double> seconds;
        const char* cannot;
    } outputs[] = {{"out.tesu.trace", {1.0}, "Cannot open file"},
                   {"out.tesu.trace.a", {1.0}, "Cannot save file"},
                   {"out.tesu.trace", {}, "Cannot save file"}};
    for (const auto& o : outputs) {
        for (std::size_t k = 0;; ++k) {
            ScratchDir dir;
            KoTest::SaveTargets targets(dir);
            if (k == targets.kinds.size()) break;
            KoTest::SaveTargets::Target& target = targets.kinds[k];
            SCOPED_TRACE(std::string(o.output) + " " + std::to_string(o.seconds.size()) + " tracks, " + target.what);
            target.moveTo(dir / o.output);
            const std::vector<std::string> before = entriesOf(dir.path());
            Settings settings;
            settings.trackSeconds = o.seconds;
            std::string text;
            try {
                record(*model, dir / "out.tesu.trace", settings, sink.errors, sink.progress);
            } catch (const Ko::Error& e) {
                text = e.text;
            }
            EXPECT_EQ(text, target.refusal(o.cannot));
            EXPECT_TRUE(target.unchanged());
            EXPECT_EQ(entriesOf(dir.path()), before);
        }
    }
    EXPECT_EQ(sink.reported.size(), 0u) << ::testing::PrintToString(sink.reported);
}

TEST(Recorder, SampleDataRefuseANameThatHoldsNoFile) {
    for (std::size_t k = 0;; ++k) {
        KoTest::Sink sink;
        ScratchDir dir;
        KoTest::SaveTargets targets(dir);
        if (k == targets.kinds.size()) break;
        KoTest::SaveTargets::Target& target = targets.kinds[k];
        SCOPED_TRACE(target.what);
        const std::string cell = dir / "sample-cell.tesu";
        std::filesystem::copy_file(SampleCell, cell);
        target.moveTo(cell + ".data");
        const std::vector<std::string> before = entriesOf(dir.path());
        std::string text;
        try {
            makeSampleCellData(cell, sink.errors, sink.progress);
        } catch (const Ko::Error& e) {
            text = e.text;
        }
        EXPECT_EQ(text, target.refusal("Cannot open file"));
        EXPECT_TRUE(target.unchanged());
        EXPECT_EQ(entriesOf(dir.path()), before);
    }
}

TEST(Recorder, ASymbolicLinkToAnOutputRecordsIntoTheFileItNames) {
    KoTest::Sink sink;
    RefT<Ko::Tesu::Kest::Project> model = makeTurningCell(2);
    ScratchDir dir;
    ASSERT_TRUE(Ko::mkDir((dir / "store").c_str(), 0777));
    KoTest::writeFile(dir / "store/kept.tesu.trace", "the old trace");
    KoTest::writeFile(dir / "store/kept.tesu.trace.a", "the old annotations");
    const std::string path = dir / "out.tesu.trace";
    ASSERT_EQ(::symlink("store/kept.tesu.trace", path.c_str()), 0);
    ASSERT_EQ(::symlink("store/kept.tesu.trace.a", (path + ".a").c_str()), 0);
    Settings settings;
    settings.trackSeconds = {1.0};
    record(*model, path, settings, sink.errors, sink.progress);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".a"));
    EXPECT_EQ(summarise(dir / "store/kept.tesu.trace").size(), 1u);
    EXPECT_NE(KoTest::readFile(dir / "store/kept.tesu.trace.a"), "the old annotations");
    EXPECT_EQ(entriesOf(dir / "store"), (std::vector<std::string>{"kept.tesu.trace", "kept.tesu.trace.a"}));
}

} // namespace
} // namespace Ko::Tesu::Record
