// The export context: tracks and paths, the recording of bodies into
// indexes, and the hand-over of frames to the writer.
#include "support/SimCell.h"

#include <koTesuSimTraceUSD/Exporter.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace UsdTest;
using Ko::Tesu::Sim::Trace::USD::BodySample;
using Ko::Tesu::Sim::Trace::USD::Exporter;
using Ko::Tesu::Sim::Trace::USD::Frame;

struct ContextFixture : SimCell {
    ScratchDir dir;
    RefT<Kest::BodyProto> arm = addProto("Arm");
    RefT<Kest::BodyProto> box = addProto("Box");
    RefT<Exporter> exporter{new Exporter()};
    RefT<Exporter::Context> context{static_cast<Exporter::Context*>(exporter->open(*project).get())};
    int frameMs = 0;

    int startAt(const std::string& name) {
        context->filePath.set(name.empty() ? name : dir / name);
        return context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    }
    void record() {
        context->record(Ko::Time(Ko::Time::InitMS, frameMs), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(), sim);
        frameMs += 10;
    }
    const std::vector<Frame>& frames() const { return context->getRecorder().frames; }
};

// index → (visible, x) of a frame's samples.
std::map<std::uint32_t, std::pair<bool, double>> samplesOf(const Frame& frame) {
    std::map<std::uint32_t, std::pair<bool, double>> samples;
    for (const BodySample& s : frame.samples) {
        EXPECT_EQ(samples.count(s.index), 0u) << "index " << s.index << " twice";
        samples[s.index] = {s.visible, s.mat(0, 3)};
    }
    return samples;
}

std::vector<std::uint32_t> announced(const Frame& frame) {
    std::vector<std::uint32_t> indexes;
    for (const auto& b : frame.newBodies) indexes.push_back(b.index);
    return indexes;
}

TEST(Context, ExporterAndStart) {
    ContextFixture f;
    EXPECT_STREQ(f.exporter->getName(), "TesuSimTraceUSD");
    EXPECT_EQ(f.exporter->getFileExts(), std::vector<std::string>{"usda"});
    EXPECT_TRUE(f.exporter->canTracks());
    EXPECT_EQ(f.exporter->getTitle(), "Ko::Tesu Sim. USD Trace");
    EXPECT_STREQ(f.context->getClassInfo().name, "TesuUSDTracer");
    EXPECT_EQ(f.context->getClassInfo().base, &Ko::Tesu::Sim::Trace::Exporter::Context::classInfo);
    EXPECT_FALSE(f.context->canStart());
    EXPECT_EQ(f.startAt(""), 0);
    f.context->write(); // no path: nothing is made
    EXPECT_EQ(f.context->getWriter(), nullptr);
    f.context->filePath.set(f.dir / "cell.usda");
    EXPECT_TRUE(f.context->canStart());
    EXPECT_EQ(f.context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>()), 1);
    f.context->stop(); // before any write: no effect
    EXPECT_EQ(f.context->getTrack(), 1);
    EXPECT_FALSE(f.context->swapBuffers());
    f.context->write(); // makes the writer only
    ASSERT_NE(f.context->getWriter(), nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "cell.usda"));
    EXPECT_FALSE(f.context->getWriter()->isTraceOpen());
}

TEST(Context, RecordingIndexes) {
    ContextFixture f;
    f.startAt("cell.usda");
    auto a = f.body("a", f.arm);
    auto b = f.body("b", f.arm);
    f.body("none", f.arm, Ko::Tesu::Sim::RoleNone);
    f.body("proto", f.arm, Ko::Tesu::Sim::RoleProductProto);
    f.body("noProto", RefT<Kest::BodyProto>());
    auto c = f.body("c", f.box);
    f.record(); // 0: a 1, b 2, c 3
    f.move(*a, 1);
    f.record(); // 1
    auto late = f.body("late", f.box);
    f.show(*b, false);
    f.record(); // 2: late 4, not from the first frame
    f.move(*c, 7);
    f.record(); // 3
    f.remove(c);
    f.record(); // 4: c gone: invisible with its last transform
    f.record(); // 5: nothing more of c
    f.remove(b);
    auto d = f.body("d", f.arm);
    f.record(); // 6: d takes b's index 2: no NewBody, no invisible sample
    auto first = f.body("first", f.box);
    f.toBack(a);
    f.toBack(late);
    f.toBack(d);
    f.record(); // 7: first stands before the recorded bodies

    const auto& frames = f.frames();
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(announced(frames[0]), (std::vector<std::uint32_t>{1, 2, 3}));
    for (const auto& nb : frames[0].newBodies) EXPECT_TRUE(nb.fromFirstFrame);
    EXPECT_EQ(frames[0].newBodies[0].name, "a");
    EXPECT_EQ(frames[0].newBodies[2].proto, f.box.get());
    using S = std::map<std::uint32_t, std::pair<bool, double>>;
    EXPECT_EQ(samplesOf(frames[0]), (S{{1, {true, 0}}, {2, {true, 0}}, {3, {true, 0}}}));
    EXPECT_EQ(samplesOf(frames[1]), (S{{1, {true, 1}}, {2, {true, 0}}, {3, {true, 0}}}));
    ASSERT_EQ(announced(frames[2]), std::vector<std::uint32_t>{4});
    EXPECT_FALSE(frames[2].newBodies[0].fromFirstFrame);
    EXPECT_EQ(samplesOf(frames[2]), (S{{1, {true, 1}}, {2, {false, 0}}, {3, {true, 0}}, {4, {true, 0}}}));
    EXPECT_EQ(samplesOf(frames[4]), (S{{1, {true, 1}}, {2, {false, 0}}, {3, {false, 7}}, {4, {true, 0}}}));
    EXPECT_EQ(samplesOf(frames[5]), (S{{1, {true, 1}}, {2, {false, 0}}, {4, {true, 0}}}));
    EXPECT_TRUE(frames[6].newBodies.empty());
    EXPECT_EQ(samplesOf(frames[6]), (S{{1, {true, 1}}, {2, {true, 0}}, {4, {true, 0}}}));
    // Frame 7: a, late and d count as gone; first takes box's freed index 3
    // (freed last: 4 (late), pushed after 3 (c)), then a takes arm's 2 (d,
    // freed last), late takes 3, d takes arm's 1. Nothing is drawn anew.
    EXPECT_TRUE(frames[7].newBodies.empty());
    EXPECT_EQ(samplesOf(frames[7]), (S{{4, {true, 0}}, {2, {true, 1}}, {3, {true, 0}}, {1, {true, 0}}}));
    EXPECT_EQ(f.context->getRecorder().lastIndex, 4u);
    (void)first;
}

TEST(Context, TracksAndPaths) {
    ContextFixture f;
    auto a = f.body("a", f.arm);
    EXPECT_EQ(f.startAt("cell.usda"), 1);
    f.record();
    ASSERT_TRUE(f.context->swapBuffers());
    f.context->write();
    f.context->stop();
    EXPECT_EQ(f.context->getTrack(), 2);
    const auto* writer = f.context->getWriter();
    EXPECT_EQ(f.startAt("cell.usda"), 2);
    EXPECT_EQ(f.context->getWriter(), writer);
    f.record();
    EXPECT_EQ(announced(f.frames()[0]), std::vector<std::uint32_t>{1}); // indexes restart
    f.context->swapBuffers();
    f.context->stop(); // writes what is left
    EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "cell.trace-1.usda"));
    EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "cell.trace-2.usda"));
    EXPECT_EQ(f.context->getTrack(), 3);

    EXPECT_EQ(f.startAt("other.usda"), 1);
    EXPECT_EQ(f.context->getWriter(), nullptr);
    f.record();
    f.context->swapBuffers();
    f.context->stop(); // no writer yet: nothing
    EXPECT_EQ(f.context->getTrack(), 1);
    f.context->write();
    f.context->stop();
    EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "other.trace-1.usda"));
    const std::string main = KoTest::readFile(f.dir / "cell.usda");
    EXPECT_NE(main.find("def Xform \"a\""), std::string::npos);
    EXPECT_NE(main.find("def Xform \"a_1\""), std::string::npos); // the second track's announcement
}

TEST(Context, TheEndOfAnExportSavesTheWholeMainLayer) {
    // Three tracks of a body each: the main layer is saved after the first
    // and the second on its own, the third's prim comes with the end.
    for (const bool lastStop : {true, false}) {
        SCOPED_TRACE(lastStop ? "a stop that ends no track" : "the context goes");
        ContextFixture f;
        auto a = f.body("a", f.arm);
        for (int track = 1; track <= 3; ++track) {
            EXPECT_EQ(f.startAt("cell.usda"), track);
            f.record();
            f.context->swapBuffers();
            f.context->write();
            f.context->stop();
        }
        if (lastStop)
            f.context->stop();
        else
            f.context = RefT<Exporter::Context>();
        const std::string main = KoTest::readFile(f.dir / "cell.usda");
        for (const char* prim : {"a", "a_1", "a_2"})
            EXPECT_NE(main.find("def Xform \"" + std::string(prim) + "\""), std::string::npos) << prim;
    }
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = KoTest::readFile(entry.path());
    return files;
}

TEST(Context, FailedExportsLeaveTheEarlierOneAsItWas) {
    ContextFixture f;
    auto a = f.body("a", f.arm);
    auto texture = f.addTexture("wood.png", Ko::Image::Components::RGB);
    f.arm->name.set("Arm");
    setGeometry(*f.arm, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0},
                {{f.addGState(f.addMaterial(), texture), {0, 1, 2}}});
    const auto exportOnce = [&](bool finish) {
        RefT<Exporter::Context> context(static_cast<Exporter::Context*>(f.exporter->open(*f.project).get()));
        context->filePath.set(f.dir / "cell.usda");
        context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        for (int i = 0; i < 3; ++i) {
            f.move(*a, i);
            context->record(Ko::Time(Ko::Time::InitMS, 10 * i), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(), f.sim);
        }
        context->swapBuffers();
        context->write();
        if (finish) context->stop();
    };
    exportOnce(true);
    const auto before = snapshot(f.dir.path());
    ASSERT_EQ(before.size(), 7u); // main, trace, two prototypes, two materials layers, the PNG

    // Cancelled with a trace layer open: nothing changes, nothing is left.
    f.move(*a, 5);
    exportOnce(false);
    EXPECT_EQ(snapshot(f.dir.path()), before);

    // The materials folder cannot be made: the construction fails.
    const std::string materials = f.dir / "cell.usda.data/Materials";
    const std::string saved = f.dir / "saved";
    std::filesystem::rename(materials, saved);
    KoTest::writeFile(materials, "not a folder");
    EXPECT_THROW(exportOnce(true), Ko::ErrorSaveFile);
    std::filesystem::remove(materials);
    std::filesystem::rename(saved, materials);
    EXPECT_EQ(snapshot(f.dir.path()), before);
}

TEST(Context, AnExportCutShortLeavesItsWholeTracksOnly) {
    // A cancel or an error ends the export with abandon in place of its last
    // stop: the track it cut leaves no layer, which would pass for a whole
    // one and replace an earlier export's files.
    struct Case {
        const char* name;
        bool earlier;        //!< an earlier export of three tracks is there
        int wholeTracks;     //!< tracks written whole before the cut one
        bool writtenCutting; //!< the cut track had frames written
    };
    const Case cases[] = {
        {"in its first track, over an earlier export", true, 0, true},
        {"in its second track", false, 1, true},
        {"in its third track, over an earlier export", true, 2, true},
        {"as its second track starts", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextFixture f;
        auto a = f.body("a", f.arm);
        const auto exportTracks = [&](const std::string& path, int whole, bool cut, int firstMove) {
            RefT<Exporter::Context> context(static_cast<Exporter::Context*>(f.exporter->open(*f.project).get()));
            context->filePath.set(path);
            context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
            const auto recordFrames = [&](int track) {
                for (int i = 0; i < 3; ++i) {
                    f.move(*a, firstMove + 10 * track + i);
                    context->record(Ko::Time(Ko::Time::InitMS, 10 * i), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(),
                                    f.sim);
                }
            };
            for (int track = 0; track < whole; ++track) {
                context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
                recordFrames(track);
                context->swapBuffers();
                context->write();
                context->stop();
            }
            if (!cut) {
                context->stop();
                return;
            }
            context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
            recordFrames(whole);
            if (c.writtenCutting) {
                context->swapBuffers();
                context->write();
                // Recorded and handed over, not written.
                recordFrames(whole);
                context->swapBuffers();
            }
            context->abandon();
            // What the context's end would still save was saved.
            const auto atAbandon = snapshot(f.dir.path());
            context = RefT<Exporter::Context>();
            EXPECT_EQ(snapshot(f.dir.path()), atAbandon);
        };
        std::filesystem::create_directories(f.dir / "cut");
        std::filesystem::create_directories(f.dir / "whole");
        if (c.earlier) exportTracks(f.dir / "cut/cell.usda", 3, false, 0);
        // The earlier export, when the cut one wrote no track whole; else
        // the whole tracks alone, as an export of just them leaves them.
        const bool earlierStays = c.earlier && c.wholeTracks == 0;
        if (earlierStays)
            exportTracks(f.dir / "whole/cell.usda", 3, false, 0);
        else
            exportTracks(f.dir / "whole/cell.usda", c.wholeTracks, false, 100);
        exportTracks(f.dir / "cut/cell.usda", c.wholeTracks, true, 100);
        const auto expected = snapshot(f.dir / "whole");
        const int lastLayer = earlierStays ? 3 : c.wholeTracks;
        EXPECT_EQ(expected.count("cell.trace-" + std::to_string(lastLayer) + ".usda"), lastLayer > 0 ? 1u : 0u);
        EXPECT_EQ(expected.count("cell.trace-" + std::to_string(lastLayer + 1) + ".usda"), 0u);
        EXPECT_EQ(snapshot(f.dir / "cut"), expected);
    }
}

} // namespace
