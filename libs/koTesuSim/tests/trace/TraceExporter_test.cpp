// Trace exporters: the registry filled from plug-in directories, choosing
// an exporter by file name, and the context's start for a model view
// position.
#include <koTesuKest/model/Project.h>
#include <koTesuKest/model/ViewPos.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuTrace/ViewPos.h>

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;
using Ko::RefT;
using TraceViewPos = Ko::Tesu::Trace::Kest::ViewPos;

// The registry is shared by the whole process and only grows here, so the steps build on each
// other. The first checks hold only if nothing in the same process has filled it before.
TEST(TraceExporter, RegistryFromPlugInDirectories) {
    EXPECT_TRUE(Trace::Exporter::getPlugIns().empty());
    EXPECT_FALSE(Trace::Exporter::guess("a.test.trace"));

    // After a directory without plug-ins the built-in exporter alone.
    ScratchDir empty;
    Trace::Exporter::initPlugIns(empty.path());
    ASSERT_EQ(Trace::Exporter::getPlugIns().size(), 1u);
    const RefT<Trace::Exporter> builtIn = Trace::Exporter::getPlugIns()[0];
    EXPECT_STREQ(builtIn->getName(), "TesuSimTrace V1.1");
    // Extensions match whatever their case.
    EXPECT_EQ(Trace::Exporter::guess("A.TESU.TRACE"), builtIn);

    // One exporter; the entry that makes none adds nothing.
    const std::string dir = KO_TESUSIM_TEST_PLUGIN_DIR;
    Trace::Exporter::initPlugIns(dir);
    ASSERT_EQ(Trace::Exporter::getPlugIns().size(), 2u);
    const RefT<Trace::Exporter> first = Trace::Exporter::getPlugIns()[1];
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->getName(), "Test");
    EXPECT_FALSE(first->canTracks());
    // The plug-in lists the built-in extension too: the built-in one wins.
    EXPECT_EQ(Trace::Exporter::guess("A.TESU.TRACE"), builtIn);

    // The same directory in other spellings: loaded once.
    for (const std::string& same : {dir + "/", dir + "/../koTesuSim", dir + "/./"}) {
        Trace::Exporter::initPlugIns(same);
        EXPECT_EQ(Trace::Exporter::getPlugIns().size(), 2u) << same;
    }

    // Another directory appends its exporters after the ones there.
    ScratchDir other;
    // The same library under another path counts as a plug-in of its own and gives a new exporter
    // object, which is why the pointers are compared below.
    std::filesystem::copy_file(dir + "/koTesuSimTraceTest.so", other / "koTesuSimTraceTest.so");
    Trace::Exporter::initPlugIns(other.path());
    ASSERT_EQ(Trace::Exporter::getPlugIns().size(), 3u);
    EXPECT_EQ(Trace::Exporter::getPlugIns()[0].get(), builtIn.get());
    EXPECT_EQ(Trace::Exporter::getPlugIns()[1].get(), first.get());
    EXPECT_NE(Trace::Exporter::getPlugIns()[2].get(), first.get());

    struct Case {
        const char* path;
        bool found;
    };
    // An extension must end the path and include its dot: ".test.trace" alone matches,
    // "test.trace" does not. A directory with that ending doesn't count, nor does a last letter
    // that merely resembles the right one.
    const Case cases[] = {
        {"x.test.trace", true},    {"x.TEST.TRACE", true},
        {"/d/x.Test.Trace", true}, {".test.trace", true},
        {"xtest.trace", false},    {"test.trace", false},
        {"d.test.trace/f", false}, {"x.test.trace.a", false},
        {"x.test.tracé", false},   {"", false},
    };
    for (const Case& c : cases) {
        const RefT<Trace::Exporter> e = Trace::Exporter::guess(c.path);
        // The first one listed wins.
        EXPECT_EQ(e.get(), c.found ? first.get() : nullptr) << c.path;
    }
}

/// A run that remembers the view position its track was started with.
class RecordingRun : public Trace::Exporter::Context {
public:
    using Context::Context;
    using Context::start;
    // Ready as soon as a path is set, which lets the test see that setting the field by name
    // reaches `filePath`.
    bool canStart() const override { return !filePath.get().empty(); }
    // The base class has another start() that takes a model view position; it ends up here with
    // the converted one. Track numbers count from 1.
    int start(const RefT<TraceViewPos>& viewPos) override {
        started = viewPos;
        return ++track;
    }
    void stop() override {}
    void record(const Ko::Time&, const Ko::Time&, const Ko::Time&, const Ko::Tesu::Sim::Project&) override {}
    bool swapBuffers() override { return false; }
    void write() override {}
    int getTrack() const override { return track; }

    RefT<TraceViewPos> started;
    int track = 0;
};

// Leaves the file extensions and canTracks() to the base class, so that the test sees their
// defaults: no extensions and no tracks.
class RunExporter : public Trace::Exporter {
public:
    const char* getName() const override { return "Run"; }
    std::string getTitle() const override { return "Run"; }
    RefT<Context> open(const Ko::Tesu::Kest::Project&) override { return RefT<Context>(new RecordingRun(*this)); }
};

TEST(TraceExporter, ContextFieldsAndStartForAModelViewPosition) {
    RefT<RunExporter> exporter(new RunExporter());
    EXPECT_TRUE(exporter->getFileExts().empty());
    EXPECT_FALSE(exporter->canTracks());
    RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
    // open() returns the base type; the test needs the derived one to read `started`.
    RefT<RecordingRun> run(exporter->open(*project));
    ASSERT_TRUE(run);
    EXPECT_EQ(&run->getExporter(), exporter.get());
    EXPECT_STREQ(run->getClassInfo().name, "TesuTracer");
    EXPECT_EQ(run->getClassInfo().base, nullptr);
    EXPECT_STREQ(Trace::Exporter::Context::FieldFilePath, "filePath");
    EXPECT_FALSE(run->clone());

    // The caller sets the path by name.
    EXPECT_FALSE(run->canStart());
    // Looks the field up by name and type, as a caller would that knows only the constant. It is
    // the same field as the member `filePath`, so a value set through one is read through the
    // other.
    const Ko::PtrT<Ko::Kest::FieldString> path =
        run->findField<Ko::Kest::FieldString>(Trace::Exporter::Context::FieldFilePath);
    ASSERT_TRUE(path);
    path->set("out.trace");
    EXPECT_EQ(run->filePath.get(), "out.trace");
    EXPECT_TRUE(run->canStart());

    Ko::Matrix4x4T<double> mat = Ko::Matrix4x4T<double>::identity();
    // Gives each element a value of its own, from 0.5 to 15.5, so that a swapped or skipped one
    // would show.
    for (int i = 0; i < 16; ++i) mat.m[i] = i + 0.5;
    RefT<Ko::Tesu::Kest::ViewPos> model(new Ko::Tesu::Kest::ViewPos("top", mat, {1, 2, 3}, 4.5));
    EXPECT_EQ(run->start(model), 1);
    ASSERT_TRUE(run->started);
    EXPECT_EQ(run->started->name.get(), "top");
    EXPECT_EQ(run->started->mat.get(), model->mat.get());
    EXPECT_EQ(run->started->centerOrbit.get(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(run->started->speedPanZoom.get(), 4.5);

    // A null view position still starts a track, the second, and is passed on as null, replacing
    // the one remembered from the first start.
    EXPECT_EQ(run->start(RefT<Ko::Tesu::Kest::ViewPos>()), 2);
    EXPECT_FALSE(run->started);
}

} // namespace
