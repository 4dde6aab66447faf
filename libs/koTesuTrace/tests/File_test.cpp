// The annotation file: round trips, the golden file, failures and files
// written by hand.
#include <koTesuTrace/AnnotationFile.h>

#include <koKest/XmlError.h>
#include <koTest/ScratchDir.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Trace::Kest;
using Ko::RefT;
using Ko::Kest::Object;

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that can't be
// opened gives an empty string, not a failure.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is written out before a
// load that follows. An existing file is truncated first.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string dataFile(const char* name) { return std::string(KO_TEST_SOURCE_DIR) + "/data/" + name; }

/// The player's side of a file: one importer with the annotation classes,
/// and the error texts and warnings of each load.
class TraceFile : public ::testing::Test {
protected:
    // Registers the classes once for each test, then records every error as it is added.
    // `errorTexts` and `warnings` are never emptied, so `errors.clear()` resets the manager's
    // count but leaves both lists.
    TraceFile() {
        init(importer);
        errors.sigAdd.connect([this](const Ko::ErrorManager::SigAddData& d) { errorTexts.push_back(d.error.text); });
        log.sigAdd.connect([this](const Ko::Log::SigAddData& d) {
            if (d.msg.level == Ko::LogLevelWarn) warnings.push_back(d.msg.text);
        });
    }

    RefT<Project> loadFile(const std::string& path) { return load(importer, path, errors, progress); }
    // Goes through a real file because `load` takes a path. Each call overwrites the same file, so
    // one test can load many texts in turn.
    RefT<Project> loadText(const std::string& text) {
        const std::string path = dir / "hand.tesu.trace.a";
        writeText(path, text);
        return loadFile(path);
    }
    // Saves and reads back with the fixture's one error manager. The count covers everything since
    // the test began or since the last `errors.clear()`, so an earlier reported error makes this
    // check fail too.
    RefT<Project> roundTrip(Project& project) {
        const std::string path = dir / "run.tesu.trace.a";
        save(project, path, errors, progress);
        RefT<Project> back = loadFile(path);
        EXPECT_EQ(errors.getNum(), 0u);
        return back;
    }

    // The order matters: `errors` is built on `log` and `importer` on `classes`, so each must be
    // declared after what it uses.
    ScratchDir dir;
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    // `init` fills `classes` through this importer, which lets a test look up and call the
    // factories directly.
    Ko::Kest::Xml::Importer importer{xmlImporterName, "title", xmlImporterFileExts, classes};
    std::vector<std::string> errorTexts;
    std::vector<std::string> warnings;
};

TEST(TraceFileTypes, NamesTitleAndExtension) {
    EXPECT_STREQ(xmlImporterName, "Ko::Tesu::Trace Project File");
    EXPECT_STREQ(Ko::Tesu::Trace::_XmlImporterTitle,
                 "[Ko::Tesu::Trace::XmlImporterTitle]Ko::Tesu Trace Annotation File");
    EXPECT_STREQ(xmlImporterFileExts[0], "tesu.trace.a");
    EXPECT_EQ(xmlImporterFileExts[1], nullptr);
}

// The fixture's constructor has already called `init`, so this is the second call; four entries
// afterwards show that it replaced and did not add.
TEST_F(TraceFile, InitRegistersTheFourClassesInAnyNumberOfCalls) {
    init(importer);
    ASSERT_EQ(classes.size(), 4u);
    const char* names[] = {"TesuTraceProject", "TesuTraceTrack", "TesuTraceViewPos", "TesuTraceViewTime"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(classes.count(name));
        RefT<Object> obj = classes.at(name)(Ko::FilePos());
        ASSERT_TRUE(obj);
        // The name an object reports must be the key it was registered under, or a saved element
        // would not be made again as the same class.
        EXPECT_STREQ(obj->getClassInfo().name, name);
    }
    // The track factory makes a track that annotates no recorded track.
    EXPECT_EQ(RefT<Track>(classes.at("TesuTraceTrack")(Ko::FilePos()))->index.get(), -1);
}

// Nothing differs from a new project, so the file holds just the root element, closed at once,
// with id 1.
TEST_F(TraceFile, EmptyProjectRoundTrip) {
    Project project;
    RefT<Project> back = roundTrip(project);
    ASSERT_TRUE(back);
    EXPECT_NE(back.get(), &project);
    EXPECT_EQ(back->tracks.getNum(), 0u);
    EXPECT_EQ(back->viewPoses.getNum(), 0u);
    EXPECT_EQ(back->viewTimes.getNum(), 0u);
    EXPECT_EQ(readText(dir / "run.tesu.trace.a"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuTraceProject id=\"1\"/>\n");
}

// One view time hangs in both tracks and in the project's list. After the round trip these must
// again be one object, so the checks on the links compare addresses and not values.
TEST_F(TraceFile, SharedViewTimeAndViewPosStayShared) {
    RefT<Project> project(new Project);
    RefT<ViewPos> vp(new ViewPos("side", Ko::Matrix4x4T<double>(), Ko::Vector3T<double>(0, 1, 0), 2.0));
    RefT<ViewTime> vt(new ViewTime("both", 4.5, "", vp));
    project->tracks.add(RefT<Object>(new Track("one", "", 0, vp, {vt})));
    project->tracks.add(RefT<Object>(new Track("two", "", 1, vp, {vt})));
    project->viewPoses.add(RefT<Object>(vp));
    project->viewTimes.add(RefT<Object>(vt));

    RefT<Project> back = roundTrip(*project);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tracks.getNum(), 2u);
    ASSERT_EQ(back->viewPoses.getNum(), 1u);
    ASSERT_EQ(back->viewTimes.getNum(), 1u);
    RefT<ViewPos> vp2 = back->viewPoses.getRef(0);
    RefT<ViewTime> vt2 = back->viewTimes.getRef(0);
    ASSERT_TRUE(vp2);
    ASSERT_TRUE(vt2);
    for (std::uint64_t i = 0; i < 2; ++i) {
        RefT<Track> t = back->tracks.getRef(i);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->index.get(), static_cast<std::int32_t>(i));
        EXPECT_EQ(t->viewPos.get().get(), vp2.get());
        ASSERT_EQ(t->viewTimes.getNum(), 1u);
        EXPECT_EQ(t->viewTimes.get(0).get(), vt2.get());
    }
    EXPECT_EQ(vt2->viewPos.get().get(), vp2.get());
    EXPECT_EQ(vt2->name.get(), "both");
    EXPECT_EQ(vp2->centerOrbit.get(), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(vp2->speedPanZoom.get(), 2.0);

    // The tracks come first: their pointers refer to a view position that
    // is defined further down.
    const std::string text = readText(dir / "run.tesu.trace.a");
    const auto ref = text.find("<TesuTraceViewPos ref=");
    const auto def = text.find("<TesuTraceViewPos id=");
    ASSERT_NE(ref, std::string::npos);
    ASSERT_NE(def, std::string::npos);
    EXPECT_LT(ref, def);
}

TEST_F(TraceFile, ViewPosDestroyedBeforeSavingReadsNull) {
    Project project;
    RefT<ViewPos> vp(new ViewPos);
    project.tracks.add(RefT<Object>(new Track("t", "", 0, vp)));
    // Drops the last owner: the track points weakly and the project doesn't list the view
    // position, so the object is destroyed here.
    vp.reset();
    RefT<Project> back = roundTrip(project);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tracks.getNum(), 1u);
    EXPECT_FALSE(back->tracks.getRef(0)->viewPos.get());
}

// A track is a registered class, so the file reads without complaint; only the conversion of the
// root to `Project` comes out empty.
TEST_F(TraceFile, RootOfAnotherClassGivesNullWithoutError) {
    RefT<Project> p = loadText("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuTraceTrack id=\"1\"/>\n");
    EXPECT_FALSE(p);
    EXPECT_EQ(errors.getNum(), 0u);
}

// The save may not create the missing directory, and no temporary file may be left in the existing
// one.
TEST_F(TraceFile, SaveIntoMissingDirectoryFailsAndWritesNothing) {
    Project project;
    const std::string missing = dir / "missing";
    EXPECT_THROW(save(project, missing + "/run.tesu.trace.a", errors, progress), Ko::ErrorOpenFile);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// `notes` has no extension, and neither the save nor the load adds one: the file is found again
// under the bare name.
TEST_F(TraceFile, SaveKeepsThePathAsGiven) {
    Project project;
    save(project, dir / "notes", errors, progress);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "notes"));
    EXPECT_TRUE(loadFile(dir / "notes"));
}

// The old contents are no XML, so a load that succeeds can only have read the new file.
TEST_F(TraceFile, SaveOverAnOldFileReplacesIt) {
    Project project;
    const std::string path = dir / "run.tesu.trace.a";
    writeText(path, "old contents");
    project.tracks.add(RefT<Object>(new Track("new", "", 0)));
    save(project, path, errors, progress);
    RefT<Project> back = loadFile(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tracks.getNum(), 1u);
    EXPECT_EQ(back->tracks.getRef(0)->name.get(), "new");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(TraceFile, InterruptedSaveLeavesTheOldFile) {
    const std::string path = dir / "run.tesu.trace.a";
    writeText(path, "old contents");
    RefT<Project> project(new Project);
    // Twenty tracks, so that the save is still at work when the tenth progress update comes.
    for (int i = 0; i < 20; ++i) project->tracks.add(RefT<Object>(new Track("t", "", static_cast<std::uint32_t>(i))));
    // The user cancels while the tracks are written.
    int updates = 0;
    // The slot throws out of the running save. The count stays at 10 because no update follows the
    // one that threw.
    progress.sigUpdate.connect([&updates](const Ko::Progress::SigUpdateData&) {
        if (++updates == 10) throw Ko::Abort("cancelled");
    });
    EXPECT_THROW(save(*project, path, errors, progress), Ko::Error);
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(readText(path), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A plain `TEST` without the fixture, so no importer exists and `save` has to set up the classes
// itself.
TEST(TraceFileSave, NeedsNoImporterOfTheCaller) {
    ScratchDir dir;
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Project project;
    project.tracks.add(RefT<Object>(new Track("only", "", 0)));
    save(project, dir / "a", errors, progress);
    // The comment is left out because it equals a new track's empty one; the index 0 is written
    // because a new track has -1.
    EXPECT_EQ(readText(dir / "a"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<TesuTraceProject id=\"1\">\n"
              "  <tracks>\n"
              "    <TesuTraceTrack id=\"2\">\n"
              "      <name>only</name>\n"
              "      <index>0</index>\n"
              "    </TesuTraceTrack>\n"
              "  </tracks>\n"
              "</TesuTraceProject>\n");
}

/// A small project with every field away from its default, texts that need
/// escaping and reals that need all their digits.
RefT<Project> makeSmallProject() {
    RefT<Project> p(new Project);
    Ko::Matrix4x4T<double> m;
    // `m` starts as the identity, so just the four values set here differ from a new view
    // position's matrix.
    m[0] = 0.1;
    m[3] = -2.5;
    m[7] = 1e-300;
    m[11] = 12345.678;
    RefT<ViewPos> front(new ViewPos("front & <top>", m, Ko::Vector3T<double>(0.5, -1, 2), 0.25));
    RefT<ViewPos> plain(new ViewPos("plain"));
    RefT<ViewTime> start(new ViewTime("start", 0.0, "\"quoted\" 'text'", front));
    // Made from a time alone: name, comment and view position keep their defaults and so stay out
    // of the file.
    RefT<ViewTime> late(new ViewTime(1.0 / 3.0));
    p->tracks.add(RefT<Object>(new Track("Track 1", "first\nline two", 0, front, {start})));
    // `start` is listed by both tracks and by the project, `late` by one track and the project, so
    // the file needs references as well as definitions.
    p->tracks.add(RefT<Object>(new Track("Track 2", "", 1, RefT<ViewPos>(), {start, late})));
    p->viewPoses.add(RefT<Object>(front));
    p->viewPoses.add(RefT<Object>(plain));
    p->viewTimes.add(RefT<Object>(start));
    p->viewTimes.add(RefT<Object>(late));
    return p;
}

// The comparison is of whole files, so a change of indentation, field order, escaping or number
// format fails here even if such a file still loads.
TEST_F(TraceFile, SmallProjectMatchesTheGoldenFile) {
    RefT<Project> p = makeSmallProject();
    const std::string path = dir / "small.tesu.trace.a";
    save(*p, path, errors, progress);
    const std::string golden = dataFile("small.tesu.trace.a");
    EXPECT_EQ(readText(path), readText(golden));
    // The golden file reads back to the same project.
    RefT<Project> back = loadFile(golden);
    ASSERT_TRUE(back);
    EXPECT_EQ(errors.getNum(), 0u);
    ASSERT_EQ(back->tracks.getNum(), 2u);
    RefT<Track> t1 = back->tracks.getRef(0), t2 = back->tracks.getRef(1);
    EXPECT_EQ(t1->comment.get(), "first\nline two");
    EXPECT_EQ(t2->index.get(), 1);
    EXPECT_FALSE(t2->viewPos.get());
    RefT<ViewPos> front = back->viewPoses.getRef(0);
    EXPECT_EQ(front->name.get(), "front & <top>");
    EXPECT_EQ(front->mat.get(), p->viewPoses.getRef(0)->mat.get());
    EXPECT_EQ(back->viewPoses.getRef(1)->mat.get(), p->viewPoses.getRef(1)->mat.get());
    EXPECT_EQ(t1->viewPos.get().get(), front.get());
    EXPECT_EQ(t2->viewTimes.get(0).get(), t1->viewTimes.get(0).get());
    RefT<ViewTime> late = back->viewTimes.getRef(1);
    EXPECT_EQ(late->time.get(), 1.0 / 3.0);
    EXPECT_EQ(back->viewTimes.getRef(0)->comment.get(), "\"quoted\" 'text'");
}

TEST_F(TraceFile, SaveTextIsWhatSaveWritesAndTouchesNoFile) {
    RefT<Project> p = makeSmallProject();
    const std::string path = dir / "small.tesu.trace.a";
    EXPECT_EQ(saveText(*p, path, errors, progress), readText(dataFile("small.tesu.trace.a")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(TraceFile, ThroughAGivenExporterWithoutDefaultsEveryFieldIsWritten) {
    RefT<Project> p = makeSmallProject();
    // With an empty class map the exporter can make no default object to compare with, so it
    // leaves no field out.
    const Ko::Kest::NameNewObjMap none;
    Ko::Kest::Xml::Exporter exporter(xmlImporterName, "title", xmlImporterFileExts, none);
    const std::string path = dir / "full.tesu.trace.a";
    save(exporter, *p, path, errors, progress);
    const std::string text = readText(path);
    // The plain view position's identity matrix and default speed are there.
    EXPECT_NE(text.find("<mat fix=\"yes\" n=\"16\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</mat>"), std::string::npos);
    // 10 is the default of the view position's constructor, which an exporter with the full class
    // map would leave out.
    EXPECT_NE(text.find("<speedPanZoom>10</speedPanZoom>"), std::string::npos);
    RefT<Project> back = loadFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(errors.getNum(), 0u);
    EXPECT_EQ(back->viewPoses.getNum(), 2u);
    EXPECT_EQ(back->viewTimes.getRef(1)->time.get(), 1.0 / 3.0);
}

const char* const Head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A wrong class inside a list costs that entry, not the load: the project comes back and exactly
// one error is reported.
TEST_F(TraceFile, TrackWhereViewPosBelongsIsReportedAndLeftOut) {
    RefT<Project> p = loadFile(dataFile("track-as-viewpos.tesu.trace.a"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->viewPoses.getNum(), 0u);
    ASSERT_EQ(errorTexts.size(), 1u);
    EXPECT_NE(errorTexts[0].find("TesuTraceTrack doesn't match expected TesuTraceViewPos"), std::string::npos)
        << errorTexts[0];
}

// The pointer alone is emptied; the view time stays in the project's list.
TEST_F(TraceFile, PointerToAViewTimeWhereViewPosBelongsIsReportedAndEmpty) {
    RefT<Project> p = loadFile(dataFile("viewtime-as-viewpos.tesu.trace.a"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->tracks.getNum(), 1u);
    EXPECT_FALSE(p->tracks.getRef(0)->viewPos.get());
    EXPECT_EQ(p->viewTimes.getNum(), 1u);
    ASSERT_EQ(errorTexts.size(), 1u);
    EXPECT_NE(errorTexts[0].find("TesuTraceViewTime doesn't match expected TesuTraceViewPos"), std::string::npos)
        << errorTexts[0];
}

// Writes the values 2, 3, 4 and so on, so that none equals a 0 or 1 of the identity. With `count`
// 15 the last is 16, at index 14; with 17 the value at index 15 is 17 and the one left over is 18.
std::string viewPosWithMat(const std::string& attrs, int count) {
    std::string values;
    for (int i = 0; i < count; ++i) values += (i ? " " : "") + std::to_string(i + 2);
    return std::string(Head) +
           "<TesuTraceProject id=\"1\">\n"
           "  <viewPoses>\n"
           "    <TesuTraceViewPos id=\"2\">\n"
           "      <mat" +
           attrs + ">" + values +
           "</mat>\n"
           "    </TesuTraceViewPos>\n"
           "  </viewPoses>\n"
           "</TesuTraceProject>\n";
}

// The attributes declare a fixed count of 15 against the field's 16, which is thrown and not
// passed over.
TEST_F(TraceFile, MatOfFifteenValuesDeclaredAsSuchIsRefused) {
    EXPECT_THROW(loadText(viewPosWithMat(" fix=\"yes\" n=\"15\"", 15)), Ko::Kest::ErrorXmlFieldMismatch);
}

// Without the attributes too few values are only a warning, and the load succeeds.
TEST_F(TraceFile, MatOfFifteenValuesKeepsSixteen) {
    RefT<Project> p = loadText(viewPosWithMat("", 15));
    ASSERT_TRUE(p);
    EXPECT_EQ(errors.getNum(), 0u);
    ASSERT_EQ(warnings.size(), 1u);
    RefT<ViewPos> vp = p->viewPoses.getRef(0);
    ASSERT_EQ(vp->mat.getNum(), 16u);
    EXPECT_EQ(vp->mat.get(0), 2.0);
    EXPECT_EQ(vp->mat.get(14), 16.0);
    // The value not given keeps the identity's.
    EXPECT_EQ(vp->mat.get(15), 1.0);
}

// One value too many counts as an error but is passed over: the first sixteen are kept, 18 is
// dropped.
TEST_F(TraceFile, MatOfSeventeenValuesKeepsSixteen) {
    RefT<Project> p = loadText(viewPosWithMat("", 17));
    ASSERT_TRUE(p);
    EXPECT_EQ(errors.getNum(), 1u);
    RefT<ViewPos> vp = p->viewPoses.getRef(0);
    ASSERT_EQ(vp->mat.getNum(), 16u);
    EXPECT_EQ(vp->mat.get(15), 17.0);
}

TEST_F(TraceFile, UnreadableFilesThrowErrorsOfTheSystem) {
    EXPECT_THROW(loadFile(dir / "absent.tesu.trace.a"), Ko::Error);
    EXPECT_THROW(loadText(std::string(Head) + "<TesuTraceProject id=\"1\">"), Ko::Error);
}

// No root at all is told like a root of another class: empty result, no error.
TEST_F(TraceFile, EmptyFileGivesNull) {
    EXPECT_FALSE(loadText(""));
    EXPECT_EQ(errors.getNum(), 0u);
}

// What a user can type or paste into the editors' name and comment lines,
// and the times a view time can hold: every one must read back byte for
// byte and bit for bit.
TEST_F(TraceFile, TypedTextsAndTimesComeBackExactly) {
    using namespace std::string_literals;
    // The `s` suffix keeps a text with a NUL whole, where a plain literal would be cut at it. The
    // surrogate, bad and cut entries are not valid UTF-8, and the last two texts are 10000
    // characters long.
    const std::vector<std::string> texts = {
        "",
        " lead and trail ",
        "\n\nnewlines\n",
        "\r\ncr lf\r",
        "\ttab\t",
        "  \t\n ",
        "]]>",
        "<![CDATA[x]]>",
        "&amp; &#x41; &lt;",
        "\"'<>&",
        "nul\0inside"s,
        "\0"s,
        "\x01\x1f\x7f",
        "emoji \xF0\x9F\xA4\x96 plane 1",
        "e\xCC\x81\xCC\x88 combining",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D rtl \xE2\x80\x8F\xE2\x80\xAE",
        "\xEF\xBF\xBD replacement",
        "\xEF\xBF\xBE\xEF\xBF\xBF nonchars",
        "\xF4\x8F\xBF\xBD plane 16",
        "lone \xED\xA0\x80 surrogate",
        "bad \xFF\xC0 bytes",
        "cut \xE2\x82",
        "\xC2\x85 next line \xE2\x80\xA8 ls",
        std::string(10000, 'x'),
        std::string(10000, ' '),
    };
    // -0.0 needs its sign kept, 4.9406564584124654e-324 is the smallest positive double and
    // 2.2250738585072009e-308 the largest subnormal one, so a reader that rounds or flushes small
    // values to zero fails.
    const std::vector<double> times = {0.0,
                                       -0.0,
                                       1e-300,
                                       -1e-300,
                                       0.1 + 0.2,
                                       4.9406564584124654e-324,
                                       2.2250738585072009e-308,
                                       1.7976931348623157e308,
                                       -1.7976931348623157e308,
                                       123456789.123456789,
                                       1.0 / 3.0,
                                       std::numeric_limits<double>::infinity()};

    RefT<Project> project(new Project);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        RefT<ViewPos> vp(new ViewPos(text, Ko::Matrix4x4T<double>(), Ko::Vector3T<double>(0, 0, 0), 1.0));
        // Twenty-five texts share twelve times through the remainder: text 12 gets `times[0]`
        // again, text 13 `times[1]`.
        RefT<ViewTime> vt(new ViewTime(text, times[i % times.size()], text, vp));
        project->viewPoses.add(RefT<Object>(vp));
        project->viewTimes.add(RefT<Object>(vt));
        project->tracks.add(RefT<Object>(new Track(text, text, std::int32_t(i), vp, {vt})));
    }

    RefT<Project> back = roundTrip(*project);
    ASSERT_TRUE(back);
    EXPECT_EQ(errorTexts, std::vector<std::string>());
    EXPECT_EQ(warnings, std::vector<std::string>());
    ASSERT_EQ(back->viewTimes.getNum(), texts.size());
    ASSERT_EQ(back->viewPoses.getNum(), texts.size());
    ASSERT_EQ(back->tracks.getNum(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        RefT<ViewTime> vt = back->viewTimes.getRef(i);
        RefT<ViewPos> vp = back->viewPoses.getRef(i);
        RefT<Track> track = back->tracks.getRef(i);
        ASSERT_TRUE(vt && vp && track);
        EXPECT_EQ(vt->name.get(), texts[i]);
        EXPECT_EQ(vt->comment.get(), texts[i]);
        EXPECT_EQ(vp->name.get(), texts[i]);
        EXPECT_EQ(track->name.get(), texts[i]);
        EXPECT_EQ(track->comment.get(), texts[i]);
        const double want = times[i % times.size()];
        const double got = vt->time.get();
        // `==` would take -0.0 for 0.0, so the bytes are compared.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " for " << want;
        EXPECT_EQ(vt->viewPos.get().get(), vp.get());
    }
}

/// A project of one track, one view position and one view time, with the
/// track's and the view time's inner text as given.
std::string handFile(const std::string& track, const std::string& viewTime) {
    // The view time, id 3, is defined inside the track and only referred to from the project's
    // list. The view position, id 4, comes after the track, so `#4` in `track` or `viewTime`
    // points forward.
    return std::string(Head) +
           "<TesuTraceProject id=\"1\">\n"
           "  <tracks>\n"
           "    <TesuTraceTrack id=\"2\">\n" +
           track +
           "      <viewTimes>\n"
           "        <TesuTraceViewTime id=\"3\">\n" +
           viewTime +
           "        </TesuTraceViewTime>\n"
           "      </viewTimes>\n"
           "    </TesuTraceTrack>\n"
           "  </tracks>\n"
           "  <viewPoses>\n"
           "    <TesuTraceViewPos id=\"4\"><name>p</name></TesuTraceViewPos>\n"
           "  </viewPoses>\n"
           "  <viewTimes>\n"
           "    <TesuTraceViewTime ref=\"#3\"/>\n"
           "  </viewTimes>\n"
           "</TesuTraceProject>\n";
}

// Whatever a hand-edited file gives, the file saved from it reads back
// without a complaint and saves into the same text: a Save after a load
// loses nothing that the load kept.
TEST_F(TraceFile, HandEditedFilesSaveIntoFilesThatReadBackTheSame) {
    struct Case {
        const char* what;
        std::string track;
        std::string viewTime;
    };
    // The entries range from values a field can't hold (1e999 is beyond the largest double,
    // 99999999999 beyond 32 bits) to repeated and unknown elements and pointers to a missing id or
    // to an object of another class.
    const std::vector<Case> cases = {
        {"time nan", "", "<time>nan</time>\n"},
        {"time -nan", "", "<time>-nan</time>\n"},
        {"time -inf", "", "<time>-inf</time>\n"},
        {"time past the largest", "", "<time>1e999</time>\n"},
        {"time negative", "", "<time>-12.5</time>\n"},
        {"time empty", "", "<time></time>\n"},
        {"time words", "", "<time>soon</time>\n"},
        {"time with spaces", "", "<time>  3.5  </time>\n"},
        {"index negative", "<index>-7</index>\n", ""},
        {"index past 32 bits", "<index>99999999999</index>\n", ""},
        {"index not a number", "<index>x</index>\n", ""},
        {"name twice", "<name>a</name>\n<name>b</name>\n", ""},
        {"name in CDATA", "<name><![CDATA[a<b>&]]></name>\n", ""},
        {"name with tab and newline chars", "<name>a&#9;b&#10;c&#13;d</name>\n", ""},
        {"name with a raw tab and newline", "<name>a\tb\nc</name>\n", ""},
        {"unknown field", "<colour>red</colour>\n", ""},
        {"view position of no id", "<viewPos><TesuTraceViewPos ref=\"#99\"/></viewPos>\n", ""},
        {"view position pointer twice", "<viewPos><TesuTraceViewPos ref=\"#4\"/></viewPos>\n<viewPos/>\n", ""},
        {"view time listing itself", "", "<viewPos><TesuTraceViewTime ref=\"#3\"/></viewPos>\n"},
        {"nothing inside", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        RefT<Project> first;
        try {
            // Errors reported by this load are allowed, since many of the texts are faulty on
            // purpose; an exception is not, and fails just this case before the loop goes on.
            first = loadText(handFile(c.track, c.viewTime));
        } catch (const Ko::Error& e) {
            ADD_FAILURE() << "refused: " << e.text;
            continue;
        }
        if (!first) continue;
        // Cleared again, so that the count below covers the save alone.
        errors.clear();
        const std::string saved = saveText(*first, dir / "first.tesu.trace.a", errors, progress);
        ASSERT_EQ(errors.getNum(), 0u);
        // `errorTexts` still holds what the first load reported, so the second load is judged by
        // growth, not by being empty.
        const std::size_t reported = errorTexts.size();
        RefT<Project> back = loadText(saved);
        ASSERT_TRUE(back);
        EXPECT_EQ(errorTexts.size(), reported) << saved;
        // Saving once more must give the same text: after one load and save the file has reached a
        // form that no longer changes.
        EXPECT_EQ(saveText(*back, dir / "back.tesu.trace.a", errors, progress), saved);
    }
}

} // namespace
