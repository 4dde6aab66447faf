// The main and trace layers: folders, instance prims, time samples and the
// keys of rests and visibility, several tracks, and the file names.
#include "support/Frames.h"
#include "support/ProjectFixture.h"

#include <koTesuSimTraceUSD/Writer.h>

#include <koTest/FileSizeLimit.h>
#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/UsdAssetPaths.h>
#include <koUtil/Error.h>
#include <koUtil/Path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace UsdTest;
using Ko::Tesu::Sim::Trace::USD::Writer;

// Takes the first `from` and the first `to` after it; without a `to` the rest of the text is
// returned. A missing `from` gives a marker and not an empty string, so that a failed comparison
// says what was not found.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t a = text.find(from);
    if (a == std::string::npos) return "<missing " + from + ">";
    const std::size_t b = text.find(to, a + from.size());
    return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

// The base class builds the project before `proto` is added to it, and `path` needs `dir`, so the
// order of the members matters. main() and trace() read from disk at each call and therefore show
// what has been saved so far, not what the writer still holds.
struct WriterFixture : ProjectFixture {
    ScratchDir dir;
    RefT<Kest::BodyProto> proto = addProto("Arm");
    std::string path = dir / "cell.usda";

    // The constructor of the writer already makes the folders, the prototype and materials layers,
    // so geometry and textures must be in the project before this call.
    std::unique_ptr<Writer> open() { return std::make_unique<Writer>(path, *project); }
    std::string main() const { return KoTest::readFile(path); }
    std::string trace(int track = 1) const {
        return KoTest::readFile(dir / ("cell.trace-" + std::to_string(track) + ".usda"));
    }
};

// The key lines of one block of the override prim of `body`.
std::string keys(const std::string& trace, const std::string& body, const std::string& block) {
    // A prim ends at a brace in the first column, a block of samples at one indented by two. The
    // result is the bare key lines with their indent of four, separated by commas, without a comma
    // after the last.
    return between(between(trace, "over \"" + body + "\"", "\n}\n"), block + ".timeSamples = {\n", "\n  }");
}

TEST(Writer, FoldersMainLayerAndInstances) {
    WriterFixture f;
    auto writer = f.open();
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "cell.usda.data/Materials"));
    EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "cell.usda.data/BodyProtoArm.usda"));
    const std::string header = f.main();
    // No trace layer has been made yet, so the main layer consists of its header alone.
    EXPECT_EQ(header,
              "#usda 1.0\n(\n  doc = \"Ko::Tesu::Sim::Trace::USD::Exporter\"\n  metersPerUnit = 1\n"
              "  upAxis = \"Z\"\n)\n");
    EXPECT_FALSE(writer->isTraceOpen());

    // Its name is not known to the prototype layers, so the instance refers to BodyProto.usda,
    // without a name part.
    Kest::BodyProto other; // not in the project
    // Four bodies with the indexes 1, 2, 3 and 5. The second "Robot" becomes Robot_1, the nameless
    // one Body_1 and "Body" Body_2. The one announced as hidden gets a visibility of its own in
    // the main layer; the visible ones have no such line.
    std::vector<Frame> frames = {frameAt(0), frameAt(10), frameAt(20)};
    announce(frames[0], 1, "Robot", f.proto.get(), moved(1, 2, 3));
    announce(frames[0], 2, "Robot", &other);
    announce(frames[0], 3, "", f.proto.get());
    announce(frames[2], 5, "Body", f.proto.get(), {}, false);
    writer->write(1, frames);
    EXPECT_TRUE(writer->isTraceOpen());
    EXPECT_EQ(f.main(), header); // saved with the trace layer
    writer->closeTrace();
    EXPECT_FALSE(writer->isTraceOpen());
    EXPECT_EQ(f.main(),
              header +
                  "\ndef Xform \"Robot\" (\n"
                  "  instanceable = true\n"
                  "  references = @./cell.usda.data/BodyProtoArm.usda@</BodyProto>\n"
                  ")\n"
                  "{\n"
                  "  matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1) )\n"
                  "  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
                  "}\n"
                  "\ndef Xform \"Robot_1\" (\n"
                  "  instanceable = true\n"
                  "  references = @./cell.usda.data/BodyProto.usda@</BodyProto>\n"
                  ")\n"
                  "{\n"
                  "  matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )\n"
                  "  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
                  "}\n"
                  "\ndef Xform \"Body_1\" (\n"
                  "  instanceable = true\n"
                  "  references = @./cell.usda.data/BodyProtoArm.usda@</BodyProto>\n"
                  ")\n"
                  "{\n"
                  "  matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )\n"
                  "  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
                  "}\n"
                  "\ndef Xform \"Body_2\" (\n"
                  "  instanceable = true\n"
                  "  references = @./cell.usda.data/BodyProtoArm.usda@</BodyProto>\n"
                  ")\n"
                  "{\n"
                  "  token visibility = \"invisible\"\n"
                  "  matrix4d xformOp:transform = ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )\n"
                  "  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
                  "}\n");
    // Index 4 was never announced: no prim. No samples: overrides without keys.
    const std::string trace = f.trace();
    // Time codes are milliseconds, and the range comes from the frames, not from the keys: this
    // track has no samples and still runs from 0 to 20.
    EXPECT_EQ(between(trace, "  upAxis = \"Z\"\n", "\nover"),
              "  timeCodesPerSecond = 1000\n  startTimeCode = 0\n  endTimeCode = 20\n)\n");
    EXPECT_NE(trace.find("\nover \"Robot\" (\n  prepend references = @./cell.usda@</Robot>\n)\n{\n}\n"),
              std::string::npos);
    EXPECT_EQ(trace.find("timeSamples"), std::string::npos);
    // The list is addressed by the announced index, so its size is the highest index plus one, 5 +
    // 1, with nameless entries in the gaps.
    EXPECT_EQ(writer->getBodies().size(), 6u);
    EXPECT_TRUE(writer->getBodies()[4].name.empty());
}

TEST(Writer, KeysOfRestsMovesAndVisibility) {
    WriterFixture f;
    auto writer = f.open();
    std::vector<Frame> frames;
    // 601 frames, 10 ms apart. Each body shows one pattern of rest and change, and a key is
    // expected only where a reader would otherwise get a wrong value.
    for (int ms = 0; ms <= 6000; ms += 10) {
        Frame frame = frameAt(ms);
        if (ms == 0)
            for (std::uint32_t i = 1; i <= 4; ++i) announce(frame, i, "B" + std::to_string(i), f.proto.get());
        sample(frame, 1);                                   // rests
        sample(frame, 2, ms < 5000 ? moved(0) : moved(1));  // moves at 5000
        sample(frame, 3, {}, ms < 2000 || ms >= 3000);      // hidden 2000..3000
        sample(frame, 4, ms <= 30 ? moved(ms) : moved(30)); // moves every frame, then rests
        frames.push_back(std::move(frame));
    }
    writer->write(1, frames);
    writer->closeTrace();
    const std::string trace = f.trace();
    EXPECT_EQ(keys(trace, "B1", "xformOp:translate"), "    0: (0, 0, 0)");
    EXPECT_EQ(keys(trace, "B1", "xformOp:orient"), "    0: (1, 0, 0, 0)");
    EXPECT_EQ(keys(trace, "B1", "visibility"), "    0: \"inherited\"");
    // A reader interpolates translations linearly between keys. Without the key at 4990, which
    // repeats the resting value in the last frame before the move, the body would creep from 0 to
    // 1 over the whole five seconds. The orientation did not change and keeps its single key.
    EXPECT_EQ(keys(trace, "B2", "xformOp:translate"), "    0: (0, 0, 0),\n    4990: (0, 0, 0),\n    5000: (1, 0, 0)");
    EXPECT_EQ(keys(trace, "B2", "xformOp:orient"), "    0: (1, 0, 0, 0)");
    // Visibility is a token, which USD holds and does not interpolate, so a change needs no key in
    // the frame before it.
    EXPECT_EQ(keys(trace, "B3", "visibility"),
              "    0: \"inherited\",\n    2000: \"invisible\",\n    3000: \"inherited\"");
    EXPECT_EQ(keys(trace, "B3", "xformOp:translate"), "    0: (0, 0, 0)");
    // Here each of the first frames has a key of its own, so no repeated value is needed between
    // them, and the rest after 30 adds no more keys.
    EXPECT_EQ(keys(trace, "B4", "xformOp:translate"),
              "    0: (0, 0, 0),\n    10: (10, 0, 0),\n    20: (20, 0, 0),\n    30: (30, 0, 0)");
    EXPECT_EQ(between(trace, "startTimeCode = ", "\n"), "0");
    // The range goes on to the last frame although the last key of all the bodies is at 5000.
    EXPECT_EQ(between(trace, "endTimeCode = ", "\n"), "6000");
}

// Readers hold a block's first key for all earlier times: a body that
// joins a track after the track's first frame must read as hidden before
// it joins, in every track.
TEST(Writer, ABodyThatJoinsATrackLateIsHiddenUntilItJoins) {
    struct Case {
        const char* what;
        int track;
        std::int32_t start, joins; // ms: the track's first frame, the body's
        bool visible;              // when it joins
        const char* keys;
    };
    // A body that is visible when it joins at 20 needs the extra "invisible" at the track's first
    // frame. One that is hidden when it joins does not: its first key, at 20, already says
    // invisible and is held backwards. The later tracks start at 500 to show that the extra key
    // goes to the first frame of the track and not to time 0.
    const std::vector<Case> cases = {
        {"from the first frame", 1, 0, 0, true, "    0: \"inherited\""},
        {"in the third frame", 1, 0, 20, true, "    0: \"invisible\",\n    20: \"inherited\""},
        {"hidden when it joins", 1, 0, 20, false, "    20: \"invisible\",\n    30: \"inherited\""},
        {"late in a second track", 2, 500, 530, true, "    500: \"invisible\",\n    530: \"inherited\""},
        {"first in a second track", 2, 500, 500, true, "    500: \"inherited\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriterFixture f;
        auto writer = f.open();
        // A second track needs a finished first one. Its body uses index 1, which "Stays" takes
        // over in the second track.
        if (c.track == 2) {
            std::vector<Frame> first = {frameAt(0)};
            sample(announce(first[0], 1, "Early", f.proto.get()), 1);
            writer->write(1, first);
            writer->closeTrace();
        }
        std::vector<Frame> frames;
        for (std::int32_t ms = c.start; ms <= c.start + 60; ms += 10) {
            Frame frame = frameAt(ms);
            if (ms == c.start)
                sample(announce(frame, 1, "Stays", f.proto.get()), 1);
            else
                sample(frame, 1);
            // The announcement declares the body visible only if it is there from the first frame.
            // The samples say when it is really shown: in the joining frame as the case wants, and
            // in all later frames visible.
            if (ms == c.joins) announce(frame, 2, "Joins", f.proto.get(), moved(3), ms == c.start);
            if (ms >= c.joins) sample(frame, 2, moved(3), ms > c.joins || c.visible);
            frames.push_back(std::move(frame));
        }
        writer->write(c.track, frames);
        writer->closeTrace();
        const std::string trace = f.trace(c.track);
        EXPECT_EQ(keys(trace, "Joins", "visibility"), c.keys);
        // The body that is there from the start is the counter-check: one key at the first frame
        // and no hidden one.
        EXPECT_EQ(keys(trace, "Stays", "visibility"), "    " + std::to_string(c.start) + ": \"inherited\"");
    }
}

// Translation and orientation hold a rigid transform only: a body that a
// script scales, shears or mirrors keeps its whole transform in the layer,
// while rotations, also single-precision ones, keep their keys.
TEST(Writer, ABodyThatIsNotRigidKeepsItsWholeTransform) {
    // Takes the upper-left 3×3 row by row, k / 3 being the row and k % 3 the column, and puts it
    // over a translation by (1, 2, 3). Translation and shape thus change in the same frame.
    const auto upper = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        Ko::Matrix4x4T<double> m = moved(1, 2, 3);
        const double v[9] = {a, b, c, d, e, f, g, h, i};
        for (int k = 0; k < 9; ++k) m(unsigned(k / 3), unsigned(k % 3)) = v[k];
        return m;
    };
    // Computed in float, so the columns have length 1 only to about seven digits. The check for a
    // rigid transform has to leave room for that, or such a body would lose its translation and
    // orientation keys.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    struct Case {
        const char* what;
        Ko::Matrix4x4T<double> later; // the body's transform from 10 ms on
        const char* keys;             // of its transform block, "" for translation and orientation
    };
    const char* const first = "    0: ( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) ),\n";
    // USD writes matrices for row vectors, so the layer shows the transpose of `later`: the
    // shear's 0.5, in row 0 and column 1 here, stands in the second row of the text, and the
    // translation in the last row.
    const std::vector<Case> cases = {
        {"a rotation", upper(0, -1, 0, 1, 0, 0, 0, 0, 1), ""},
        {"a single-precision rotation", upper(c, -s, 0, s, c, 0, 0, 0, 1), ""},
        {"a uniform scale", upper(2, 0, 0, 0, 2, 0, 0, 0, 2),
         "    10: ( (2, 0, 0, 0), (0, 2, 0, 0), (0, 0, 2, 0), (1, 2, 3, 1) )"},
        {"a scale along z, turned", upper(0, -1, 0, 1, 0, 0, 0, 0, 0.5),
         "    10: ( (0, 1, 0, 0), (-1, 0, 0, 0), (0, 0, 0.5, 0), (1, 2, 3, 1) )"},
        {"a shear", upper(1, 0.5, 0, 0, 1, 0, 0, 0, 1),
         "    10: ( (1, 0, 0, 0), (0.5, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1) )"},
        {"a mirror", upper(-1, 0, 0, 0, 1, 0, 0, 0, 1),
         "    10: ( (-1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1) )"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriterFixture f;
        auto writer = f.open();
        std::vector<Frame> frames = {frameAt(0), frameAt(10), frameAt(20)};
        // The body starts as a rigid one, at the identity, and changes at 10 ms, so the writer
        // cannot know from the first sample which form the prim needs.
        sample(announce(frames[0], 1, "B", f.proto.get()), 1);
        sample(frames[1], 1, k.later);
        sample(frames[2], 1, k.later);
        writer->write(1, frames);
        writer->closeTrace();
        const std::string prim = between(f.trace(), "over \"B\"", "\n}\n");
        EXPECT_EQ(keys(f.trace(), "B", "visibility"), "    0: \"inherited\"");
        if (*k.keys == 0) {
            EXPECT_NE(prim.find("\"xformOp:translate\", \"xformOp:orient\""), std::string::npos) << prim;
            // The third frame repeats the second, so there is no key at 20. The same holds for the
            // matrices below.
            EXPECT_EQ(keys(f.trace(), "B", "xformOp:translate"), "    0: (0, 0, 0),\n    10: (1, 2, 3)");
            EXPECT_EQ(prim.find("xformOp:transform"), std::string::npos) << prim;
        } else {
            EXPECT_NE(prim.find("  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"), std::string::npos)
                << prim;
            // The prim has one kind of transform for the whole track. The rigid sample at 0 must
            // therefore appear as a matrix too, and nothing of translation and orientation may be
            // left.
            EXPECT_EQ(keys(f.trace(), "B", "matrix4d xformOp:transform"), first + std::string(k.keys));
            EXPECT_EQ(prim.find("xformOp:orient"), std::string::npos) << prim;
        }
    }
}

// The rigid samples of a body that is scaled later are written as the
// matrices their translation and orientation stand for.
TEST(Writer, TheRigidKeysOfABodyScaledLaterKeepTheirTransform) {
    // A rotation about one coordinate axis, with the other two in cyclic order: axis 0 gives u = 1
    // and v = 2, so the sine goes to (2, 1) and its negative to (1, 2).
    const auto turned = [](unsigned axis, double angle, double x, double y, double z) {
        Ko::Matrix4x4T<double> m = moved(x, y, z);
        const unsigned u = (axis + 1) % 3, v = (axis + 2) % 3;
        m(u, u) = m(v, v) = std::cos(angle);
        m(v, u) = std::sin(angle);
        m(u, v) = -std::sin(angle);
        return m;
    };
    // The angles reach different branches of the conversion to a quaternion, which goes by the sum
    // of the diagonal, 1 + 2 cos(angle). For 0.5 that is about 2.76; for 3.0 about -0.98 and for
    // -2.5 about -0.60, where the largest diagonal element decides.
    const std::vector<Ko::Matrix4x4T<double>> rigid = {turnedAboutZ(1, 2), turned(0, 1.5707963267948966, 0, 0, 4),
                                                       turned(1, 0.5, -1, 2, 3), turned(2, 3.0, 5, 0, 0),
                                                       turned(0, -2.5, 0, 1, 0)};
    for (const Ko::Matrix4x4T<double>& m : rigid) {
        WriterFixture f;
        auto writer = f.open();
        // Three times the rotation part is no longer rigid, which forces matrices for the whole
        // prim. The translation column is left alone.
        Ko::Matrix4x4T<double> scaled = m;
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) scaled(r, c) *= 3;
        std::vector<Frame> frames = {frameAt(0), frameAt(10)};
        sample(announce(frames[0], 1, "B", f.proto.get()), 1, m);
        sample(frames[1], 1, scaled);
        writer->write(1, frames);
        writer->closeTrace();
        const std::string first = between(keys(f.trace(), "B", "xformOp:transform"), "    0: ", ",\n    10:");
        std::vector<double> read;
        // Reads the numbers out of the nested brackets: where strtod finds no number it leaves
        // `end` at `p`, and the loop steps over one bracket or comma. Each round moves on, so it
        // ends at the end of the text.
        for (const char* p = first.c_str(); *p;) {
            char* end = nullptr;
            const double value = std::strtod(p, &end);
            if (end == p) {
                ++p;
                continue;
            }
            read.push_back(value);
            p = end;
        }
        ASSERT_EQ(read.size(), 16u) << first;
        // The text holds the transpose, hence 4 * c + r. The tolerance is needed because the
        // values went through a quaternion and back, which may change the last digits.
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(read[4 * c + r], m(r, c), 1e-15) << first;
    }
}

TEST(Writer, BatchesOfAnySizeWriteTheSameLayers) {
    // Three bodies over eight frames; frame 3 lists its samples in another
    // order and frame 5 lacks body 2, so that some batches are taken frame
    // by frame and others body by body.
    const auto framesOf = [](const Kest::BodyProto* proto) {
        std::vector<Frame> frames;
        for (int f = 0; f < 8; ++f) {
            Frame frame = frameAt(10 * f);
            if (f == 0)
                for (std::uint32_t i = 1; i <= 3; ++i) announce(frame, i, "B" + std::to_string(i), proto);
            std::vector<std::uint32_t> order = {1, 2, 3};
            if (f == 3) order = {3, 1, 2};
            if (f == 5) order = {1, 3};
            // Body 1 alternates between two places, body 2 goes round three and body 3 round four,
            // so the keys differ from body to body. Body 3 is also hidden in frame 6 alone.
            for (const std::uint32_t i : order) sample(frame, i, moved(f % (i + 1), i), f != 6 || i != 3);
            frames.push_back(std::move(frame));
        }
        return frames;
    };
    std::string expected;
    // All eight frames at once come first and set the expected text. Batches of 1, 2 and 3 then
    // cut the track in other places: with 3 they are frames 0 to 2, 3 to 5 and 6 to 7. Rests and
    // changes that cross a cut must come out the same, so the writer has to carry each body's last
    // state from one call to the next.
    for (const std::size_t batch : {8, 1, 2, 3}) {
        SCOPED_TRACE(batch);
        WriterFixture f;
        auto writer = f.open();
        const std::vector<Frame> frames = framesOf(f.proto.get());
        for (std::size_t first = 0; first < frames.size(); first += batch) {
            std::vector<Frame> part(frames.begin() + std::ptrdiff_t(first),
                                    frames.begin() + std::ptrdiff_t(std::min(first + batch, frames.size())));
            writer->write(1, part);
        }
        writer->closeTrace();
        const std::string layers = f.main() + f.trace();
        if (expected.empty()) expected = layers;
        EXPECT_EQ(layers, expected);
    }
    // Makes sure that the texts compared above contain the bodies at all.
    EXPECT_NE(expected.find("over \"B3\""), std::string::npos);
}

TEST(Writer, TranslationIsDividedByTheHomogeneousElement) {
    WriterFixture f;
    auto writer = f.open();
    auto m = moved(2, 4, 6);
    // The last element of the matrix is a common divisor: (2, 4, 6) / 2 = (1, 2, 3).
    m(3, 3) = 2;
    std::vector<Frame> frames = {frameAt(1000)};
    announce(frames[0], 1, "B", f.proto.get());
    sample(frames[0], 1, m);
    // One second and 999999 ns are 1000.999999 ms. The key is 1000, so the part below a
    // millisecond is cut off, not rounded up to 1001.
    frames[0].time = Ko::Time(1, 999999);
    writer->write(1, frames);
    writer->closeTrace();
    EXPECT_EQ(keys(f.trace(), "B", "xformOp:translate"), "    1000: (1, 2, 3)");
}

TEST(Writer, SecondTrackReplacesTheIndexesItAnnounces) {
    WriterFixture f;
    auto writer = f.open();
    std::vector<Frame> first = {frameAt(0)};
    announce(first[0], 1, "A", f.proto.get());
    announce(first[0], 2, "B", f.proto.get());
    sample(sample(first[0], 1), 2);
    writer->write(1, first);
    writer->closeTrace();

    std::vector<Frame> second = {frameAt(100), frameAt(110)};
    // Index 1 now means C, and a sample with index 1 must no longer reach A. Index 2 is not
    // announced again, so B is still known but has no samples in this track.
    announce(second[0], 1, "C", f.proto.get());
    sample(second[0], 1, moved(5));
    sample(second[1], 1, moved(5));
    writer->write(2, second);
    EXPECT_EQ(writer->getTracePath(), f.dir / "cell.trace-2.usda");
    writer->closeTrace();

    const std::string trace = f.trace(2);
    EXPECT_EQ(trace.find("over \"A\""), std::string::npos);
    EXPECT_EQ(keys(trace, "C", "xformOp:translate"), "    100: (5, 0, 0)");
    // B of the first track is not in the second: hidden from the track's start.
    EXPECT_NE(trace.find("\nover \"B\" (\n  prepend references = @./cell.usda@</B>\n)\n{\n"
                         "  token visibility.timeSamples = {\n    100: \"invisible\"\n  }\n}\n"),
              std::string::npos)
        << trace;
    EXPECT_EQ(between(trace, "startTimeCode = ", "\n"), "100");
    const std::string main = f.main();
    // A is gone from the second trace layer but not from the main layer, because the first trace
    // layer still overrides its prim.
    EXPECT_NE(main.find("def Xform \"A\""), std::string::npos);
    EXPECT_NE(main.find("def Xform \"C\""), std::string::npos);
    // The first track's layer is untouched by the second.
    EXPECT_NE(f.trace(1).find("over \"A\""), std::string::npos);
}

TEST(Writer, PathWithoutExtension) {
    ProjectFixture p;
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    Writer writer(dir / "out/cell", *p.project);
    // A frame without bodies is enough to make a trace layer.
    std::vector<Frame> frames = {frameAt(0)};
    writer.write(1, frames);
    writer.closeTrace();
    // Without an extension there is nothing to replace, so ".trace-1.usda" is appended. The data
    // folder is the whole file name plus ".data" in either case: cell.data here, cell.usda.data
    // elsewhere.
    EXPECT_EQ(writer.getTracePath(), dir / "out/cell.trace-1.usda");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/cell.trace-1.usda"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/cell.data/Materials"));
}

TEST(Writer, FileNamesInAssetPaths) {
    // Every asset path of the main and the trace layer names a file beside
    // the layer, as USD's grammar reads it back.
    for (const char* name :
         {"a@b.usda", "cell@", "x@@@y.usda", "@@@", "ends@@@@.usda", "with space.usda", "zelle-\xc3\xbc.usda"}) {
        SCOPED_TRACE(name);
        ProjectFixture p;
        ScratchDir dir;
        RefT<Kest::BodyProto> proto = p.addProto("P");
        {
            // The writer lives in a block of its own, so both layers are complete on disk before
            // they are read.
            Writer writer(dir / name, *p.project);
            std::vector<Frame> frames = {frameAt(0)};
            announce(frames[0], 1, "X", proto.get());
            sample(frames[0], 1);
            writer.write(1, frames);
            writer.closeTrace();
        }
        const std::string trace = Ko::fileNameReplaceExt(dir / name, ".trace-1.usda");
        for (const std::string& layer : {dir / name, trace}) {
            const std::vector<std::string> paths = KoTest::assetPaths(KoTest::readFile(layer));
            // Each layer has exactly one asset path here: the main layer names the one prototype
            // layer, the trace layer names the main layer.
            ASSERT_EQ(paths.size(), 1u) << layer;
            EXPECT_TRUE(paths[0].starts_with("./")) << paths[0];
            EXPECT_TRUE(std::filesystem::is_regular_file(dir / paths[0])) << paths[0] << " of " << layer;
        }
    }
}

TEST(Writer, FileNamesWithAtAndControlBytes) {
    ProjectFixture p;
    ScratchDir dir;
    RefT<Kest::BodyProto> proto = p.addProto("P");
    for (const char* name : {"a@b.usda", "x@@@y.usda"}) {
        Writer writer(dir / name, *p.project);
        std::vector<Frame> frames = {frameAt(0)};
        announce(frames[0], 1, "X", proto.get());
        writer.write(1, frames);
        writer.closeTrace();
    }
    // A path that contains '@' is enclosed in three of them. If the name itself has three in a
    // row, they would end the path early, so they are escaped with a backslash, as in x\@@@y.
    EXPECT_NE(KoTest::readFile(dir / "a@b.usda").find("references = @@@./a@b.usda.data/BodyProtoP.usda@@@</BodyProto>"),
              std::string::npos);
    EXPECT_NE(KoTest::readFile(dir / "a@b.trace-1.usda").find("prepend references = @@@./a@b.usda@@@</X>"),
              std::string::npos);
    EXPECT_NE(
        KoTest::readFile(dir / "x@@@y.usda").find("references = @@@./x\\@@@y.usda.data/BodyProtoP.usda@@@</BodyProto>"),
        std::string::npos);
    EXPECT_NE(KoTest::readFile(dir / "x@@@y.trace-1.usda").find("prepend references = @@@./x\\@@@y.usda@@@</X>"),
              std::string::npos);
    // An asset path has no way to write a control byte, so the constructor refuses such names, and
    // it does so before it has made any file or folder.
    for (const char* name : {"a\nb.usda", "tab\t.usda", "del\x7f.usda"}) {
        ScratchDir empty;
        EXPECT_THROW(Writer(empty / name, *p.project), Ko::ErrorSaveFile) << name;
        EXPECT_TRUE(std::filesystem::is_empty(empty.path())) << name;
    }
}

TEST(Writer, ReExportRemovesTheEarlierExportsLayersOnly) {
    ScratchDir dir;
    const std::string path = dir / "cell.usda";
    const auto writeTrack = [](Writer& writer, int track, const Kest::BodyProto* proto) {
        std::vector<Frame> frames = {frameAt(0)};
        announce(frames[0], 1, "B", proto);
        sample(frames[0], 1);
        writer.write(track, frames);
    };
    {
        ProjectFixture p;
        const auto arm = p.addProto("Arm");
        p.addProto("Box");
        Writer writer(path, *p.project);
        // Leaves three trace layers and the prototype layers Arm and Box, of which the second
        // export below writes only tracks 1 and 3 and Arm.
        for (int track = 1; track <= 3; ++track) {
            writeTrack(writer, track, arm.get());
            writer.closeTrace();
        }
    }
    // Files of the same folders that this export would not name so.
    const std::vector<std::string> others = {"cell.trace-01.usda",
                                             "cell.trace-.usda",
                                             "cell.trace-2x.usda",
                                             "cell.trace-4.usda.bak",
                                             "other.trace-2.usda",
                                             "cell.usda.data/BodyProtoMine-1.usda",
                                             "cell.usda.data/BodyProto.usda",
                                             "cell.usda.data/readme.usda",
                                             "cell.usda.data/Materials/BodyProtoBox.usda"};
    // Each name misses the writer's own pattern by a little: a track number with a leading zero,
    // without digits or with a letter after them, another stem or ending, a '-' that a layer name
    // cannot contain, or a layer name in the wrong folder. Clean-up has to match the full pattern,
    // or it would delete a user's files.
    for (const std::string& other : others) ASSERT_TRUE(KoTest::writeFile(dir / other, "not ours"));
    // This name does fit the pattern, but it is a folder, and only files may be removed.
    std::filesystem::create_directory(dir / "cell.trace-7.usda");

    ProjectFixture p;
    const auto arm = p.addProto("Arm");
    Writer writer(path, *p.project);
    writeTrack(writer, 1, arm.get());
    // Until this export's main layer is in place, the earlier one is whole.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.trace-3.usda"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.usda.data/BodyProtoBox.usda"));
    // Closing the first track saves the new main layer. From then on nothing refers to the
    // leftovers of the earlier export, and they can go.
    writer.closeTrace();
    writeTrack(writer, 3, arm.get()); // track 2 recorded nothing
    writer.closeTrace();

    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.trace-1.usda"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cell.trace-2.usda"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.trace-3.usda"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.usda.data/BodyProtoArm.usda"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cell.usda.data/BodyProtoBox.usda"));
    for (const std::string& other : others) EXPECT_EQ(KoTest::readFile(dir / other), "not ours") << other;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cell.trace-7.usda"));
}

TEST(Writer, TextureThatCannotBeWrittenFailsTheExport) {
    struct Case {
        const char* what;
        Ko::Image::Components components;
        bool folderInTheWay;
        std::string reason;
    };
    // The first reason is the system's own text for the error number, not a literal, because its
    // wording depends on the C library. The second comes from the image code and is about a
    // texture whose image has been replaced by an empty one.
    const std::vector<Case> cases = {
        {"a folder in the way", Ko::Image::Components::RGB, true,
         std::error_code(EISDIR, std::generic_category()).message()},
        {"an image without pixels", Ko::Image::Components::None, false, "Invalid image type 0!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriterFixture f;
        const auto texture = f.addTexture("C:\\tex\\wood.jpg", Ko::Image::Components::RGB);
        if (c.components == Ko::Image::Components::None) texture->setImage(Ko::Image::Object());
        setGeometry(*f.proto, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0},
                    {{f.addGState(f.addMaterial(), texture), {0, 1, 2}}});
        const std::string png = f.dir / "cell.usda.data/Materials/wood.png";
        // Makes the data and materials folders on the way, before the writer exists, so the
        // constructor must also accept folders that are already there.
        if (c.folderInTheWay) std::filesystem::create_directories(png);
        try {
            // The constructor throws, so there is no writer afterwards whose destructor could
            // still save a main layer.
            f.open();
            ADD_FAILURE() << "no error";
        } catch (const Ko::ErrorSaveFile& error) {
            const std::string text = error.getFullText();
            EXPECT_NE(text.find("wood.png"), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        // The layers are written; the main layer, which would show the
        // export as made, is not.
        EXPECT_TRUE(std::filesystem::is_regular_file(f.dir / "cell.usda.data/Materials/TesuMaterials.usda"));
        EXPECT_FALSE(std::filesystem::exists(f.path));
    }
}

TEST(Writer, AMainLayerNameThatHoldsNoFileRefusesTheExportBeforeAnythingIsWritten) {
    // The number of kinds is known only once `targets` exists, so the loop ends from within. Each
    // kind gets a new fixture, because it is moved to the main layer's path and would be in the
    // way of the next one.
    for (std::size_t k = 0;; ++k) {
        WriterFixture f;
        KoTest::SaveTargets targets(f.dir);
        if (k == targets.kinds.size()) break;
        KoTest::SaveTargets::Target& target = targets.kinds[k];
        SCOPED_TRACE(target.what);
        target.moveTo(f.path);
        // Listed after the move, so that the target itself is part of the comparison.
        const std::vector<std::string> before = KoTest::SaveTargets::namesIn(f.dir.path());
        std::string text;
        try {
            f.open();
        } catch (const Ko::Error& error) {
            text = error.getFullText();
        }
        // `text` stays empty if nothing is thrown, so this line also catches an export that was
        // not refused.
        EXPECT_EQ(text, target.refusal("Cannot open file"));
        EXPECT_TRUE(target.unchanged());
        EXPECT_EQ(KoTest::SaveTargets::namesIn(f.dir.path()), before);
    }
}

TEST(Writer, AMainLayerNameTooLongForItsDataFolderOrFirstTraceLayerRefusesTheExportBeforeAnythingIsWritten) {
    ScratchDir probe;
    const long max = ::pathconf(probe.path().c_str(), _PC_NAME_MAX);
    // pathconf returns -1 where it knows no limit. Stopping here also keeps the unsigned
    // subtractions below, up to m - 13, from wrapping round.
    ASSERT_GT(max, 20);
    const std::size_t m = std::size_t(max);
    // "<stem>.usda", its data folder "<stem>.usda.data" and its first trace
    // layer "<stem>.trace-1.usda".
    struct Row {
        const char* what;
        std::size_t stem;
        bool refused;
    };
    // ".trace-1.usda" has 13 bytes, ".usda.data" 10 and ".usda" 5. With a limit of 255, a stem of
    // 242 gives a trace layer of exactly 255 and passes, and 243 gives 256 and is refused. From
    // 246 on the data folder is too long as well, and at 250 the main layer still fits while both
    // others do not.
    const std::vector<Row> rows = {
        {"the first trace layer as long as a name may be", m - 13, false},
        {"the first trace layer a byte too long", m - 12, true},
        {"the data folder a byte too long", m - 9, true},
        {"the main layer as long as a name may be", m - 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProjectFixture p;
        ScratchDir dir;
        RefT<Kest::BodyProto> proto = p.addProto("P");
        const std::string path = dir / (std::string(row.stem, 'n') + ".usda");
        // Covers the whole export, from the constructor to the closing of the track. A refusal
        // that came only when the trace layer is opened would be caught too, but the folder would
        // no longer be empty.
        const auto exportTrack = [&] {
            Writer writer(path, *p.project);
            std::vector<Frame> frames = {frameAt(0)};
            announce(frames[0], 1, "X", proto.get());
            sample(frames[0], 1);
            writer.write(1, frames);
            writer.closeTrace();
        };
        if (row.refused) {
            std::string text;
            try {
                exportTrack();
            } catch (const Ko::ErrorSaveFile& error) {
                text = error.getFullText();
            }
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(std::strerror(ENAMETOOLONG)), std::string::npos) << text;
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        } else {
            exportTrack();
            EXPECT_NE(KoTest::readFile(path).find("def Xform \"X\""), std::string::npos);
            EXPECT_NE(KoTest::readFile(dir / (std::string(row.stem, 'n') + ".trace-1.usda")).find("over \"X\""),
                      std::string::npos);
        }
    }
}

TEST(Writer, AnExportThatRunsOutOfRoomLeavesTheEarlierOneWhole) {
    ScratchDir dir;
    const std::string path = dir / "cell.usda";
    const auto exportTracks = [&](int tracks) {
        ProjectFixture p;
        const auto arm = p.addProto("Arm");
        setGeometry(*arm, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0},
                    {{p.addGState(p.addMaterial()), {0, 1, 2}}});
        Writer writer(path, *p.project);
        for (int track = 1; track <= tracks; ++track) {
            std::vector<Frame> frames;
            for (int i = 0; i < 200; ++i) {
                frames.push_back(frameAt(10 * i));
                if (i == 0) announce(frames[0], 1, "B", arm.get());
                // The body turns a little further in each frame, so no sample repeats the one
                // before, and the 200 frames make a trace layer much longer than its header.
                sample(frames.back(), 1, turnedAboutZ(0.01 * i));
            }
            writer.write(track, frames);
            writer.closeTrace();
        }
    };
    // Path and content of all the files, sorted so that two listings can be compared. A leftover
    // temporary file would make them differ as much as a changed layer.
    const auto files = [&] {
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file()) all.emplace_back(e.path().string(), KoTest::readFile(e.path()));
        std::sort(all.begin(), all.end());
        return all;
    };
    exportTracks(2);
    const auto before = files();
    std::uintmax_t largest = 0;
    for (const auto& file : before) largest = std::max<std::uintmax_t>(largest, file.second.size());
    // The room ends in the first layer, or in the largest.
    for (const std::uintmax_t limit : {std::uintmax_t(16), largest / 2}) {
        SCOPED_TRACE(limit);
        {
            KoTest::FileSizeLimit room(limit);
            ASSERT_TRUE(room.isSet());
            EXPECT_THROW(exportTracks(2), Ko::ErrorSaveFile);
        }
        // Compared as a whole, so that a failure does not print the contents of all the layers.
        EXPECT_TRUE(files() == before);
    }
}

// The names of the prims that `text` defines ("def Xform") or overrides
// ("over"), as `word` says.
std::set<std::string> primsOf(const std::string& text, const std::string& word) {
    std::set<std::string> names;
    // The line break in front limits the search to prims in the first column; nested ones are
    // indented and do not count.
    const std::string start = "\n" + word + " \"";
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const std::size_t from = at + start.size();
        names.insert(text.substr(from, text.find('"', from) - from));
    }
    return names;
}

TEST(Writer, AnExportEndedAfterSomeLayersLeavesAMainLayerThatNamesLayersOnDiskOnly) {
    enum class End {
        Killed,    // the process ends after the last layer, without a word
        Failed,    // the next track's layer cannot be made; the writer goes
        Cancelled, // the next track is written, not closed; the writer goes
        Finished,  // commitMain, as the context's last stop calls it
    };
    struct Case {
        End end;
        int layers; // trace layers committed
        int named;  // of them, those whose prims the main layer holds
    };
    // Killed, the main layer is that of the last save: after the 1st, 2nd,
    // 4th, 8th ... layer.
    const std::vector<Case> cases = {
        {End::Killed, 1, 1},    {End::Killed, 2, 2},    {End::Killed, 3, 2},   {End::Killed, 4, 4},
        {End::Killed, 5, 4},    {End::Killed, 7, 4},    {End::Killed, 8, 8},   {End::Killed, 9, 8},
        {End::Failed, 0, 0},    {End::Failed, 3, 3},    {End::Failed, 5, 5},   {End::Cancelled, 0, 0},
        {End::Cancelled, 3, 3}, {End::Cancelled, 6, 6}, {End::Finished, 3, 3}, {End::Finished, 6, 6},
        {End::Finished, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("layers " + std::to_string(c.layers) + ", end " + std::to_string(int(c.end)));
        WriterFixture f;
        // An earlier export of other prims, whose main layer stays while
        // this one has no trace layer.
        ASSERT_TRUE(KoTest::writeFile(f.path, "earlier"));
        // Writes the committed tracks, then begins one more and ends in the way that the case asks
        // for. The destructor of the writer runs on return, after a failed or cancelled track too.
        const auto run = [&] {
            Writer writer(f.path, *f.project);
            for (int track = 1; track <= c.layers + 1; ++track) {
                std::vector<Frame> frames = {frameAt(0), frameAt(10)};
                // Each track announces a new name under the same index, so the prims in the main
                // layer tell which tracks it knows of.
                announce(frames[0], 1, "T" + std::to_string(track), f.proto.get());
                sample(frames[0], 1, moved(track));
                sample(frames[1], 1, moved(track + 1));
                if (track > c.layers) {
                    if (c.end == End::Failed) {
                        // A folder under the name of the trace layer makes opening it fail. It
                        // remains there, so the last check of the test asks for a regular file and
                        // not for mere existence.
                        std::filesystem::create_directory(f.dir / ("cell.trace-" + std::to_string(track) + ".usda"));
                        EXPECT_THROW(writer.write(track, frames), Ko::ErrorOpenFile);
                    } else if (c.end == End::Cancelled) {
                        // The layer is left open when the writer goes. It must be dropped, and its
                        // prim must not get into the main layer.
                        writer.write(track, frames);
                    } else if (c.end == End::Finished) {
                        writer.commitMain();
                    } else {
                        // Leaves the child process at once: neither the writer nor the fixture is
                        // destroyed, and the child does not return into the test runner.
                        std::_Exit(0); // no destructor runs
                    }
                    return;
                }
                writer.write(track, frames);
                writer.closeTrace();
            }
        };
        if (c.end == End::Killed) {
            // The child works on a copy of the memory but on the same folder, so the parent can
            // look at what a killed export leaves on disk.
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0) run();
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child that died from a signal, and not by its own exit, would prove nothing about
            // the layers.
            ASSERT_TRUE(WIFEXITED(status));
        } else {
            run();
        }

        std::set<std::string> expected;
        for (int track = 1; track <= c.named; ++track) expected.insert("T" + std::to_string(track));
        const std::string main = f.main();
        if (c.named == 0) {
            // With no trace layer committed there is nothing to show, so the earlier main layer
            // must still be there, byte for byte.
            EXPECT_EQ(main, "earlier");
        } else {
            EXPECT_EQ(primsOf(main, "def Xform"), expected);
        }
        // Every committed layer is whole on disk; those that the main layer
        // names override its prims.
        for (int track = 1; track <= c.layers; ++track) {
            SCOPED_TRACE(track);
            const std::string trace = f.trace(track);
            // The text ends with the closing brace of a prim, so the layer was not cut off.
            EXPECT_EQ(trace.substr(trace.size() - 3), "\n}\n");
            EXPECT_EQ(primsOf(trace, "over"), std::set<std::string>{"T" + std::to_string(track)});
        }
        EXPECT_FALSE(
            std::filesystem::is_regular_file(f.dir / ("cell.trace-" + std::to_string(c.layers + 1) + ".usda")));
    }
}

TEST(Writer, ASecondExportToTheSameMainLayerIsRefusedWhileTheFirstRuns) {
    // Both would report success over trace layers of one beside the main
    // layer of the other.
    WriterFixture f;
    const auto writeTrack = [&](Writer& writer, int track, const char* name) {
        std::vector<Frame> frames = {frameAt(0)};
        announce(frames[0], 1, name, f.proto.get());
        sample(frames[0], 1);
        writer.write(track, frames);
        writer.closeTrace();
    };
    const auto namesUnder = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto first = f.open();
    writeTrack(*first, 1, "First");
    const std::vector<std::string> before = namesUnder(f.dir.path());
    std::string text;
    try {
        // If this did succeed, `text` would stay empty and the comparison below would fail.
        const auto refused = f.open();
    } catch (const Ko::Error& e) {
        text = e.text;
    }
    EXPECT_EQ(text, "Cannot save file '" + f.path + "'!\n" + std::strerror(EBUSY));
    // Refused before it wrote anything.
    EXPECT_EQ(namesUnder(f.dir.path()), before);
    // The refused attempt must not have released the name or disturbed the first writer, which
    // goes on with its next track as if nothing had happened.
    writeTrack(*first, 2, "First");
    // Destroying the writer saves the main layer and gives the name free.
    first.reset();
    EXPECT_NE(f.main().find("First"), std::string::npos);
    EXPECT_NE(f.trace(2).find("First"), std::string::npos);

    // Once the first has ended, the name is free again.
    auto second = f.open();
    writeTrack(*second, 1, "Second");
    second.reset();
    EXPECT_NE(f.main().find("Second"), std::string::npos);
    EXPECT_EQ(f.main().find("First"), std::string::npos);
    EXPECT_NE(f.trace(1).find("Second"), std::string::npos);
    // A leftover of the first export, removed because the second one did not write a track 2.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "cell.trace-2.usda"));

    // The end of an export (its main layer saved whole) lets the next one
    // begin; the first going on after its end is refused then.
    first = f.open();
    writeTrack(*first, 1, "First");
    // Gives the name free although the writer still exists, so the next open() succeeds while
    // `first` is alive.
    first->commitMain();
    second = f.open();
    text.clear();
    try {
        // To go on, `first` would have to take the name again, but `second` holds it now. It gets
        // the same error as a new export would, and no trace layer is made.
        writeTrack(*first, 2, "First");
    } catch (const Ko::Error& e) {
        text = e.text;
    }
    EXPECT_EQ(text, "Cannot save file '" + f.path + "'!\n" + std::strerror(EBUSY));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "cell.trace-2.usda"));
}

TEST(Writer, RotationToQuaternion) {
    struct Case {
        const char* what;
        double m[9]; // the upper-left 3×3, row by row
        double w, x, y, z;
    };
    const double h = std::sqrt(0.5);
    // The largest of the four components is computed from a square root and the others are divided
    // by it. For the tie of x and y the root is √(1 + 0 - 0 + 1) = √2, and half of it is h. For
    // the trace of exactly 0 it is √(1 + 1 + 0.5 + 0.5) = √3, so x = √3 / 2. The scaled identity
    // has trace 12 and gives w = √13 / 2.
    const std::vector<Case> cases = {
        {"trace above 0: 90° about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, h, 0, 0, h},
        {"x largest: 180° about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, 0, 1, 0, 0},
        {"y largest: 180° about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, 0, 0, 1, 0},
        {"z largest: 180° about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, 0, 0, 0, 1},
        // Ties fall through the strict comparisons to the later branches.
        {"x ties y: y branch", {0, 0, 0, 0, 0, 0, 0, 0, -1}, 0, 0, h, 0},
        {"all equal: z branch", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, 0, 0, 0, h},
        {"trace exactly 0: x branch", {1, 0, 0, 0, -0.5, 0, 0, 0, -0.5}, 0, std::sqrt(3.0) / 2, 0, 0},
        // A uniform scale of 4 is kept: no normalisation.
        {"scaled identity", {4, 0, 0, 0, 4, 0, 0, 0, 4}, 2 * std::sqrt(13.0) / 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Ko::Matrix4x4T<double> m;
        // Only the upper-left 3×3 is filled in, since the rotation is all that the cases describe.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) m(r, col) = c.m[3 * r + col];
        const auto q = Writer::toQuaternion(m);
        EXPECT_DOUBLE_EQ(q.w, c.w) << c.what;
        EXPECT_DOUBLE_EQ(q.x, c.x) << c.what;
        EXPECT_DOUBLE_EQ(q.y, c.y) << c.what;
        EXPECT_DOUBLE_EQ(q.z, c.z) << c.what;
    }
}

} // namespace
