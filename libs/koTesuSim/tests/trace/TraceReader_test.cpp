// The trace reader: the header, inventories, tracks and frames, where the
// project data come from, the files read again that must be the ones opened
// before, the errors of loading, and moving readers.
#include "trace/TraceFixture.h"

#include <koTesuSim/trace/Reader.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>

#include <koTest/NonRegularFiles.h>
#include <koTest/ScratchFile.h>
#include <koUtil/InFileStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace TraceTest;
namespace Trace = Ko::Tesu::Sim::Trace;
using TraceViewPos = Ko::Tesu::Trace::Kest::ViewPos;

struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
};

std::stringstream streamOf(const Bytes& b) {
    return std::stringstream(text(b), std::ios_base::in | std::ios_base::binary);
}

TEST(TraceReader, Header) {
    struct Case {
        std::string header;
        std::int64_t failsAt; //!< -1: reads
        Trace::Version version;
    };
    const std::string prefix = "Ko::Tesu::Trace V";
    const Case cases[] = {
        {prefix + "1.1\n", -1, Trace::V1_1},
        {prefix + "1.0\n", -1, Trace::V1_0},
        {prefix + "1\n", -1, Trace::V1_0}, // no dot, no minor number
        {prefix + "01.0001\n", -1, Trace::V1_1},
        {prefix + "1.2\n", 20, Trace::V1_0},
        {prefix + "2.0\n", 20, Trace::V1_0},
        {prefix + "1.1", 20, Trace::V1_0}, // a zero byte after the minor number
        {prefix + "1.1\r\n", 20, Trace::V1_0},
        {prefix + ".1\n", 19, Trace::V1_0}, // major 0
        {"Ko::Tesu::Trace v1.1\n", 0, Trace::V1_0},
        {"Ko::Tesu::Trac", 0, Trace::V1_0},
        // Long runs of digits wrap in 32 bits: they never overflow.
        {prefix + std::string(14, '9') + "\n", 31, Trace::V1_0},
        {prefix + std::string(15, '9'), 32, Trace::V1_0},
        {prefix + "1." + std::string(13, '7'), 32, Trace::V1_0},
        {prefix + "1." + std::string(12, '7') + "\n", 31, Trace::V1_0},
    };
    for (const Case& c : cases) {
        TraceBuilder b("", c.header);
        b.addEmptyGeometry();
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        Trace::Version version = Trace::Version(0);
        EXPECT_EQ(
            decodeFailure([&] { version = Trace::Reader(ss, "t.tesu.trace", io.errors, io.progress).getVersion(); }),
            c.failsAt)
            << c.header;
        if (c.failsAt < 0) {
            EXPECT_EQ(version, c.version) << c.header;
        }
    }
}

TEST(TraceReader, TrackIndexOutOfRange) {
    Io io;
    for (unsigned numTracks : {0u, 2u}) {
        TraceBuilder b;
        b.addEmptyGeometry();
        for (unsigned i = 0; i < numTracks; ++i) b.addTrack(i, i + 0.5, frameRecord(Ko::Time(double(i)), "x"));
        std::stringstream ss = streamOf(b.bytes);
        Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
        EXPECT_EQ(r.getNumTracks(), numTracks);
        double start = -1, end = -1;
        if (numTracks > 0) {
            r.readTrackStart(numTracks - 1, start, end);
            EXPECT_EQ(start, numTracks - 1.0);
            EXPECT_EQ(end, numTracks - 0.5);
        }
        for (std::uint32_t index : {numTracks, numTracks + 7}) {
            try {
                r.readTrackStart(index, start, end);
                ADD_FAILURE() << index;
            } catch (const Ko::ErrorOutOfRange& e) {
                EXPECT_EQ(e.text,
                          "Value " + std::to_string(index) + " out of range [0, " + std::to_string(numTracks) + "]!");
            }
        }
    }
}

TEST(TraceReader, FramesOfATrack) {
    Io io;
    TraceBuilder b;
    b.addEmptyGeometry();
    const Bytes f1 = frameRecord(Ko::Time(1.0), "one");
    const Bytes f2 = frameRecord(Ko::Time(2.0), "two!");
    b.addTrack(1.0, 2.0, batch({f1, f2}));
    b.addTrack(3.0, 3.0, f1);      // its single frame fills it
    b.addTrack(4.0, 4.0, Bytes()); // closed without frames
    const std::uint64_t last = b.addTrack(5.0, 5.0, f2);
    std::stringstream ss = streamOf(b.bytes);
    Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
    ASSERT_EQ(r.getNumTracks(), 4u);
    Bytes frames;
    // Without a current track there is no frame.
    EXPECT_GE(decodeFailure([&] { r.readFrame(frames); }), 0);

    double start = 0, end = 0;
    r.readTrackStart(0, start, end);
    frames.clear();
    EXPECT_TRUE(r.readFrame(frames));
    EXPECT_FALSE(r.readFrame(frames)); // not cleared: both records, in order
    EXPECT_EQ(frames, batch({f1, f2}));
    // Past its last frame the next block's head is read and refused.
    EXPECT_GE(decodeFailure([&] { r.readFrame(frames); }), 0);

    r.readTrackStart(1, start, end);
    frames.clear();
    EXPECT_FALSE(r.readFrame(frames));
    EXPECT_EQ(frames, f1);

    r.readTrackStart(2, start, end);
    EXPECT_EQ(start, 4.0);
    EXPECT_EQ(decodeFailure([&] { r.readFrame(frames); }), std::int64_t(last + 9));

    // Any track can be opened again, in any order.
    r.readTrackStart(0, start, end);
    frames.clear();
    r.readFrame(frames);
    EXPECT_EQ(frames, f1);
}

TEST(TraceReader, AFrameOffsetToldIsReadAgainAndNoOtherIsTaken) {
    Io io;
    TraceBuilder b;
    b.addEmptyGeometry();
    const Bytes f1 = frameRecord(Ko::Time(1.0), "one");
    const Bytes f2 = frameRecord(Ko::Time(2.0), "two!");
    const Bytes f3 = frameRecord(Ko::Time(3.0), "three");
    b.addTrack(1.0, 3.0, batch({f1, f2, f3}));
    b.addTrack(4.0, 4.0, f1);
    std::stringstream ss = streamOf(b.bytes);
    Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
    double start = 0, end = 0;
    r.readTrackStart(0, start, end);
    const std::uint64_t first = r.tellFrame();
    Bytes frames;
    r.readFrame(frames);
    const std::uint64_t second = r.tellFrame();
    r.readFrame(frames);
    r.readFrame(frames);
    const std::uint64_t trackEnd = r.tellFrame();
    // Back, and forth again, also after another track was current.
    const auto from = [&](std::uint64_t offset, const Bytes& expected, bool more) {
        r.readTrackStart(1, start, end);
        r.readTrackStart(0, start, end);
        r.seekFrame(offset);
        frames.clear();
        EXPECT_EQ(r.readFrame(frames), more);
        EXPECT_EQ(frames, expected);
    };
    from(second, f2, true);
    from(first, f1, true);
    // The end of the track is a place too: nothing follows there.
    r.seekFrame(trackEnd);
    EXPECT_GE(decodeFailure([&] { r.readFrame(frames); }), 0);
    // Outside the current track's frames: refused, the stream stays.
    r.readTrackStart(0, start, end);
    for (const std::uint64_t outside : {first - 1, trackEnd + 1, std::uint64_t(0), ~std::uint64_t(0)}) {
        SCOPED_TRACE(outside);
        EXPECT_THROW(r.seekFrame(outside), Ko::ErrorOutOfRange);
    }
    frames.clear();
    r.readFrame(frames);
    EXPECT_EQ(frames, f1);
}

TEST(TraceReader, CorruptTracksAndFrames) {
    struct Case {
        const char* what;
        std::function<std::uint64_t(TraceBuilder&)> make; //!< returns the offset expected
    };
    const Case cases[] = {
        {"non-track block at a track offset",
         [](TraceBuilder& b) {
             const std::uint64_t geometry = b.addEmptyGeometry();
             b.setEntry(b.inventory, b.used++, 'T', geometry);
             b.add('X', Bytes(20, 0), false); // room for a track's start
             return geometry;
         }},
        {"track block reaching into the next track",
         [](TraceBuilder& b) {
             b.addEmptyGeometry();
             const std::uint64_t t = b.addTrack(0, 0, frameRecord(Ko::Time(), "f"));
             b.addTrack(0, 0, frameRecord(Ko::Time(), "g"));
             setU64(b.bytes, t + 1, getU64(b.bytes, t + 1) + 1);
             return t;
         }},
        {"track block reaching into the geometry block",
         [](TraceBuilder& b) {
             const std::uint64_t t = b.addTrack(0, 0, frameRecord(Ko::Time(), "f"));
             b.addEmptyGeometry();
             setU64(b.bytes, t + 1, getU64(b.bytes, t + 1) + 1);
             return t;
         }},
        {"track block whose size wraps",
         [](TraceBuilder& b) {
             b.addEmptyGeometry();
             const std::uint64_t t = b.addTrack(0, 0, frameRecord(Ko::Time(), "f"));
             setU64(b.bytes, t + 1, ~std::uint64_t(0) - 5);
             return t;
         }},
    };
    for (const Case& c : cases) {
        TraceBuilder b;
        const std::uint64_t offset = c.make(b);
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
        double start, end;
        EXPECT_EQ(decodeFailure([&] { r.readTrackStart(0, start, end); }), std::int64_t(offset)) << c.what;
    }
    // A failed read leaves the stream failed; the next track starts over.
    // Track 0 lies last in the file, cut inside the head of its second
    // frame: it ends at its first, and a read past that fails.
    {
        TraceBuilder b;
        b.addEmptyGeometry();
        const std::uint64_t second = b.add('T', Bytes(16, 0), false);
        const std::uint64_t first =
            b.addTrack(7, 8, batch({frameRecord(Ko::Time(7.0), "frame"), frameRecord(Ko::Time(8.0), "next")}));
        b.setEntry(b.inventory, b.used - 1, 'T', first);
        b.setEntry(b.inventory, b.used++, 'T', second);
        setU64(b.bytes, second + 9, 0x4014000000000000); // 5.0
        b.bytes.resize(first + 25 + 16 + 4);             // the first frame block takes 16 bytes
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
        ASSERT_EQ(r.getNumTracks(), 2u);
        double start, end;
        r.readTrackStart(0, start, end);
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(7.0, 7.0));
        Bytes frames;
        EXPECT_FALSE(r.readFrame(frames));
        EXPECT_EQ(frames, frameRecord(Ko::Time(7.0), "frame"));
        frames.clear();
        EXPECT_THROW(r.readFrame(frames), std::ios_base::failure);
        EXPECT_TRUE(frames.empty());
        r.readTrackStart(1, start, end);
        EXPECT_EQ(start, 5.0);
        r.readTrackStart(0, start, end);
        EXPECT_EQ(end, 7.0);
    }
    // Frames that end past their track, or whose end wraps.
    for (std::uint64_t length : {std::uint64_t(30), ~std::uint64_t(0), ~std::uint64_t(0) - 20}) {
        TraceBuilder b;
        b.addEmptyGeometry();
        const std::uint64_t t = b.addTrack(0, 0, frameRecord(Ko::Time(), "four"));
        b.addTrack(0, 0, frameRecord(Ko::Time(), "more bytes after it"));
        const std::uint64_t frame = t + 25;
        setU64(b.bytes, frame + 1, length);
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
        double start, end;
        r.readTrackStart(0, start, end);
        Bytes frames;
        EXPECT_EQ(decodeFailure([&] { r.readFrame(frames); }), std::int64_t(frame + 9)) << length;
        EXPECT_TRUE(frames.empty());
    }
}

TEST(TraceReader, TrackEntriesOutsideTheFileRepeatedOrOverlapping) {
    struct Case {
        const char* what;
        /// Adds the entries to a trace of one track at `t`; returns the
        /// offset of the entry refused.
        std::function<std::uint64_t(TraceBuilder& b, std::uint64_t t)> make;
        bool opens; //!< the reader is made, with the one track, and warns that the file ends early
    };
    const auto entry = [](TraceBuilder& b, std::uint64_t offset) {
        const std::uint64_t at = b.inventory + 9 + 9 * b.used;
        b.setEntry(b.inventory, b.used++, 'T', offset);
        return at;
    };
    const Case cases[] = {
        {"past the end of the file", [&](TraceBuilder& b, std::uint64_t) { return entry(b, b.size() + 100); }, true},
        {"at the end of the file", [&](TraceBuilder& b, std::uint64_t) { return entry(b, b.size()); }, true},
        {"at 2^64 - 1", [&](TraceBuilder& b, std::uint64_t) { return entry(b, ~std::uint64_t(0)); }, true},
        {"a track whose times the file cuts",
         [&](TraceBuilder& b, std::uint64_t) {
             const std::uint64_t at = b.add('T', Bytes(16, 0), false);
             b.bytes.resize(b.bytes.size() - 1);
             return entry(b, at);
         },
         true},
        {"repeating the track", [&](TraceBuilder& b, std::uint64_t t) { return entry(b, t); }, false},
        {"24 bytes into the track", [&](TraceBuilder& b, std::uint64_t t) { return entry(b, t + 24); }, false},
        {"the track, after an entry 24 bytes into it",
         [&](TraceBuilder& b, std::uint64_t t) {
             // Of two that overlap, the entry listed later is named,
             // wherever its track lies.
             b.setEntry(b.inventory, b.used - 1, 'T', t + 24);
             return entry(b, t);
         },
         false},
        {"inside the inventory", [&](TraceBuilder& b, std::uint64_t) { return entry(b, b.inventory + 100); }, false},
        {"overlapping a second inventory",
         [&](TraceBuilder& b, std::uint64_t) {
             const std::uint64_t second = b.addInventory();
             b.setEntry(b.inventory, 31, 'I', second);
             b.add('X', Bytes(40, 0), false);
             b.setEntry(second, 0, 'T', second + 296);
             return second + 9;
         },
         false},
    };
    for (const Case& c : cases) {
        TraceBuilder b;
        b.addEmptyGeometry();
        const std::uint64_t t = b.addTrack(1.0, 2.0, frameRecord(Ko::Time(1.0), std::string(40, 'f')));
        const std::uint64_t refused = c.make(b, t);
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        std::vector<std::string> warnings;
        io.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) {
            if (d.msg.level == Ko::LogLevelWarn) warnings.push_back(d.msg.text);
        });
        if (!c.opens) {
            EXPECT_EQ(decodeFailure([&] { Trace::Reader(ss, "t.tesu.trace", io.errors, io.progress); }),
                      std::int64_t(refused))
                << c.what;
            continue;
        }
        Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
        EXPECT_EQ(io.errors.getNum(), 0u) << c.what;
        // Where the file lists more than it holds, it ends early.
        EXPECT_EQ(warnings, std::vector<std::string>{"In file 't.tesu.trace': Premature end of file!"}) << c.what;
        ASSERT_EQ(r.getNumTracks(), 1u) << c.what;
        double start, end;
        r.readTrackStart(0, start, end);
        EXPECT_EQ(start, 1.0) << c.what;
        Bytes frames;
        EXPECT_FALSE(r.readFrame(frames)) << c.what;
    }
}

TEST(TraceReader, InventoriesFullOfEntriesListTracksInTheFileOnly) {
    // A file of inventories only, each entry naming a track elsewhere: what
    // is listed is bounded by the bytes that could hold tracks, here none.
    TraceBuilder b;
    b.addEmptyGeometry();
    std::uint64_t inv = b.inventory;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t next = b.addInventory();
        for (unsigned e = i == 0 ? b.used : 0; e < 31; ++e) b.setEntry(inv, e, 'T', (std::uint64_t(1) << 40) + 25 * e);
        b.setEntry(inv, 31, 'I', next);
        inv = next;
    }
    std::stringstream ss = streamOf(b.bytes);
    Io io;
    unsigned warnings = 0;
    io.log.sigAdd.connect([&](const Ko::Log::SigAddData&) { ++warnings; });
    Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
    EXPECT_EQ(r.getNumTracks(), 0u);
    EXPECT_EQ(warnings, 1u); // one, not one per entry
}

TEST(TraceReader, ManyTracksOverSeveralInventoriesAllRead) {
    CellFixture cell;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    constexpr unsigned numTracks = 100; // four inventories
    {
        Trace::Writer w(out, Trace::V1_1, false, cell.path("cell.tesu.data"), *cell.project, Trace::KestObjMap());
        for (unsigned t = 0; t < numTracks; ++t) {
            const Ko::Time at{double(t)};
            w.writeFrames(batch({frameRecord(at, std::string(t % 7, 'x')), frameRecord(at, "y")}), at, at,
                          RefT<TraceViewPos>());
            w.closeTrack();
        }
    }
    std::stringstream in(out.str(), std::ios_base::in | std::ios_base::binary);
    Io io;
    Trace::Reader r(in, cell.path("t.tesu.trace"), io.errors, io.progress);
    ASSERT_EQ(r.getNumTracks(), numTracks);
    // Backwards, so that each track is found by its offset alone.
    for (unsigned t = numTracks; t-- > 0;) {
        double start, end;
        r.readTrackStart(t, start, end);
        EXPECT_EQ(start, double(t));
        Bytes frames;
        EXPECT_TRUE(r.readFrame(frames));
        EXPECT_FALSE(r.readFrame(frames));
        EXPECT_EQ(frames, batch({frameRecord(Ko::Time(double(t)), std::string(t % 7, 'x')),
                                 frameRecord(Ko::Time(double(t)), "y")}));
    }
}

TEST(TraceReader, ATraceCutInsideASecondInventoryReadsTheTracksBeforeIt) {
    // 40 tracks: the 30th starts a second inventory. Cut inside that
    // inventory, or inside the head of the track after it, the file still
    // holds 29 or 30 whole tracks, which read as in the whole file, and it
    // says once that it ends early.
    CellFixture cell;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    {
        Trace::Writer w(out, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        for (unsigned t = 0; t < 40; ++t) {
            const Ko::Time at{double(t)};
            w.writeFrames(batch({frameRecord(at, "x"), frameRecord(at, "y")}), at, at, RefT<TraceViewPos>());
            w.closeTrack();
        }
    }
    const std::string whole = out.str();
    const Bytes bytes(whole.begin(), whole.end());
    const std::uint64_t first = 33; // after the header and an empty name
    ASSERT_EQ(bytes[first + 9 + 9 * 31], 'I');
    const std::uint64_t second = getU64(bytes, first + 9 + 9 * 31 + 1);
    ASSERT_EQ(bytes[second + 9], 'T');
    const std::uint64_t track30 = getU64(bytes, second + 10);
    struct Case {
        const char* what;
        std::uint64_t size;
        std::uint32_t tracks;
    };
    const Case cases[] = {
        {"right at the second inventory", second, 29},
        {"inside the second inventory", second + 100, 29},
        {"inside the head of the track after it", track30 + 5, 29},
        {"right after that track's first frame", track30 + 25 + 12, 30}, // a frame block of 12 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::stringstream in(whole.substr(0, c.size), std::ios_base::in | std::ios_base::binary);
        Io io;
        std::vector<std::string> warnings;
        io.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) { warnings.push_back(d.msg.text); });
        Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
        EXPECT_EQ(warnings, std::vector<std::string>{"In file 't.tesu.trace': Premature end of file!"});
        ASSERT_EQ(r.getNumTracks(), c.tracks);
        for (std::uint32_t t = 0; t < c.tracks; ++t) {
            double start, end;
            r.readTrackStart(t, start, end);
            EXPECT_EQ(std::make_pair(start, end), std::make_pair(double(t), double(t))) << t;
            Bytes frames;
            const bool cutInside = t == 29 && c.tracks == 30;
            EXPECT_EQ(r.readFrame(frames), !cutInside) << t;
            if (!cutInside) {
                EXPECT_FALSE(r.readFrame(frames)) << t;
            }
            EXPECT_EQ(frames,
                      cutInside ? frameRecord(Ko::Time(29.0), "x")
                                : batch({frameRecord(Ko::Time(double(t)), "x"), frameRecord(Ko::Time(double(t)), "y")}))
                << t;
        }
    }
}

TEST(TraceReader, ATrackNeverClosedEndsWhereTheBlockCutAfterItStarts) {
    // A track never closed runs to the next listed block. When the file's
    // end cuts that block, which is left out, the track still ends where
    // the block starts, at its last whole frame, instead of reading the
    // cut block's bytes as a frame.
    struct Case {
        const char* what;
        bool inventory; //!< a second inventory follows the track, else a track
    };
    for (const Case& c : {Case{"a track after it", false}, Case{"an inventory after it", true}}) {
        TraceBuilder b;
        b.addEmptyGeometry();
        const std::uint64_t open =
            b.addTrack(1, 1, batch({frameRecord(Ko::Time(1.0), "a"), frameRecord(Ko::Time(2.0), "bc")}));
        setU64(b.bytes, open + 1, 0);
        std::uint64_t next = 0, nextSize = 0;
        if (c.inventory) {
            next = b.addInventory();
            b.setEntry(b.inventory, b.used++, 'I', next);
            nextSize = b.size() - next;
        } else {
            next = b.addTrack(5, 6, frameRecord(Ko::Time(5.0), "d"));
            nextSize = 25;
        }
        // Every cut inside the block's start, its head whole or not.
        for (std::uint64_t n = next; n < next + nextSize; ++n) {
            SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(n - next));
            std::stringstream in(text(b.bytes).substr(0, n), std::ios_base::in | std::ios_base::binary);
            Io io;
            std::vector<std::string> warnings;
            io.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) { warnings.push_back(d.msg.text); });
            Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
            EXPECT_EQ(warnings, std::vector<std::string>{"In file 't.tesu.trace': Premature end of file!"});
            ASSERT_EQ(r.getNumTracks(), 1u);
            double start, end;
            r.readTrackStart(0, start, end);
            EXPECT_EQ(std::make_pair(start, end), std::make_pair(1.0, 2.0));
            Bytes frames;
            EXPECT_TRUE(r.readFrame(frames));
            EXPECT_FALSE(r.readFrame(frames));
            EXPECT_EQ(frames, batch({frameRecord(Ko::Time(1.0), "a"), frameRecord(Ko::Time(2.0), "bc")}));
        }
    }
}

TEST(TraceReader, InventoryEntriesOfOtherTypesAreSkipped) {
    TraceBuilder b("cell.tesu.data");
    b.addTrack(0, 1, frameRecord(Ko::Time(), "f"));
    // A data block and a name, but no geometry: nothing is loaded.
    b.add('D', Bytes{1, 2, 3});
    for (char id : {'M', 'X', 'S', 'P', 'B', 'F', '\0'}) b.setEntry(b.inventory, b.used++, id, 0);
    b.addTrack(2, 3, frameRecord(Ko::Time(), "g"));
    std::stringstream ss = streamOf(b.bytes);
    Io io;
    Trace::Reader r(ss, "/nowhere/t.tesu.trace", io.errors, io.progress);
    EXPECT_EQ(r.getNumTracks(), 2u);
    EXPECT_EQ(r.getKestProject()->bodyProtos.getNum(), 0u);
    EXPECT_EQ(r.getKestObjIdMap().getSize(), 1u);
    double start, end;
    r.readTrackStart(1, start, end);
    EXPECT_EQ(start, 2.0);

    // An id byte outside the table where a head is read.
    TraceBuilder bad;
    bad.add('Q', Bytes(4, 0));
    bad.setEntry(bad.inventory, 0, 'O', bad.inventory + 297);
    std::stringstream badStream = streamOf(bad.bytes);
    try {
        Trace::Reader(badStream, "t.tesu.trace", io.errors, io.progress);
        ADD_FAILURE();
    } catch (const Ko::ErrorBinaryDecode& e) {
        EXPECT_EQ(e.text, "Corrupt binary data!");
    }
}

TEST(TraceReader, StreamAnywhereAndShortFiles) {
    CellFixture cell;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    {
        Trace::Writer w(out, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        w.writeFrames(frameRecord(Ko::Time(1.0), "f"), Ko::Time(1.0), Ko::Time(1.0), RefT<TraceViewPos>());
    }
    // The reader starts at 0 wherever the stream stands.
    std::stringstream in(out.str(), std::ios_base::in | std::ios_base::binary);
    in.seekg(100);
    Trace::Reader r(in, "t.tesu.trace", cell.errors, cell.progress);
    EXPECT_EQ(r.getNumTracks(), 1u);
    EXPECT_EQ(r.getKestProject()->bodyProtos.getNum(), 1u);

    // What cannot be opened says why; what is no regular file is refused at
    // once, without the misleading reason of EINVAL.
    const std::string missing = cell.path("missing.tesu.trace");
    try {
        Trace::FileReader(missing, cell.errors, cell.progress);
        ADD_FAILURE();
    } catch (const Ko::ErrorOpenFile& e) {
        EXPECT_EQ(e.text, "Cannot open file '" + missing + "'!\nNo such file or directory");
    }
    KoTest::NonRegularFiles files(cell.dir);
    for (const auto& [what, path] : files.kinds) {
        std::string text;
        EXPECT_TRUE(files.returns([&] {
            try {
                Trace::FileReader opened(path, cell.errors, cell.progress);
            } catch (const Ko::ErrorOpenFile& e) {
                text = e.text;
            }
        })) << what;
        EXPECT_EQ(text, "Cannot open file '" + path + "'!") << what;
    }
    const std::string shortFile = cell.path("short.tesu.trace");
    KoTest::writeFile(shortFile, "Ko::Tesu::Trace V1.1\n");
    EXPECT_THROW(Trace::FileReader(shortFile, cell.errors, cell.progress), std::ios_base::failure);
    // Embedded data that end early: the data loader's own error.
    TraceBuilder b;
    b.addEmptyGeometry();
    b.add('D', Bytes{'K', 'o'});
    std::stringstream cut = streamOf(b.bytes);
    try {
        Trace::Reader(cut, "t.tesu.trace", cell.errors, cell.progress);
        ADD_FAILURE();
    } catch (const Ko::ErrorLoadFile& e) {
        EXPECT_EQ(e.text, "Cannot load file 'Tesu Data'!");
    }
}

TEST(TraceReader, EveryPrefixOfATraceFailsWithItsCauseOrReads) {
    // A trace cut anywhere (a copy stopped, a disk full): where the cut
    // falls before something the file lists, the reason is that the file
    // ends early, never the stream's own text that names no cause.
    CellFixture cell;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    {
        Trace::Writer w(out, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        w.writeFrames(frameRecord(Ko::Time(1.0), "f"), Ko::Time(1.0), Ko::Time(1.0), RefT<TraceViewPos>());
    }
    const std::string whole = out.str();
    std::size_t premature = 0;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        std::stringstream in(whole.substr(0, size), std::ios_base::in | std::ios_base::binary);
        Io io;
        try {
            Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
            for (std::uint32_t t = 0; t < r.getNumTracks(); ++t) {
                double start = 0, end = 0;
                r.readTrackStart(t, start, end);
                Bytes frame;
                while (r.readFrame(frame)) frame.clear();
            }
        } catch (const Ko::Error&) {
        } catch (const std::ios_base::failure& e) {
            EXPECT_STREQ(e.what(), "Premature end of file!");
            ++premature;
        }
    }
    EXPECT_GT(premature, 0u);
}

TEST(TraceReader, ATraceCutWhileOpenFailsAsEndingEarly) {
    // Another program cuts the file after the reader checked its size: the
    // frames it still lists end early, which is what the failure says, and
    // the frame cut leaves nothing in the caller's vector. Frames larger
    // than the file's buffer, and many that it holds a few of at a time.
    struct Row {
        const char* name;
        std::size_t bodyBytes;
        unsigned frames;
    };
    const Row rows[] = {{"large frames", std::size_t(1) << 20, 2}, {"small frames", 1000, 400}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CellFixture cell;
        const std::string trace = cell.path("cut.tesu.trace");
        const std::string body(row.bodyBytes, 'x');
        {
            Trace::FileWriter w(trace, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
            for (unsigned i = 1; i <= row.frames; ++i)
                w.writeFrames(batch({frameRecord(Ko::Time(double(i)), body)}), Ko::Time(double(i)), Ko::Time(double(i)),
                              RefT<TraceViewPos>());
        }
        Trace::FileReader r(trace, cell.errors, cell.progress);
        double start = 0, end = 0;
        r.readTrackStart(0, start, end);
        std::filesystem::resize_file(trace, std::filesystem::file_size(trace) / 2);
        std::string failure;
        Bytes frame;
        unsigned read = 0;
        try {
            for (; r.readFrame(frame); ++read) frame.clear();
        } catch (const std::ios_base::failure& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "Premature end of file!");
        EXPECT_TRUE(frame.empty());
        EXPECT_LT(read, row.frames);
        // The stream stays failed, as after its own read: the next frame
        // fails too until a track is opened again.
        EXPECT_THROW(r.readFrame(frame), std::ios_base::failure);
        EXPECT_NO_THROW(r.readTrackStart(0, start, end));
    }
}

TEST(TraceReader, FramesOfAFileReadAsFromAStreamWhateverTheirSizes) {
    // Frames that end just before, at and after the ends of the file's
    // buffer, and larger ones, appended to one vector without clearing.
    const std::size_t sizes[] = {1,     3,      65519, 65520, 65521, 65536, 65537, 200000,
                                 70000, 131000, 2,     65527, 65528, 65529, 400,   1 << 17};
    CellFixture cell;
    TraceBuilder b;
    b.addEmptyGeometry();
    Bytes frames;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string body(sizes[i], '\0');
        for (std::size_t k = 0; k < body.size(); ++k) body[k] = char((k * 31 + i) >> 2);
        const Bytes f = frameRecord(Ko::Time(double(i)), body);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    b.addTrack(0.0, double(std::size(sizes)), frames);
    const std::string path = cell.path("sizes.tesu.trace");
    writeBytes(path, b.bytes);
    Trace::FileReader file(path, cell.errors, cell.progress);
    std::stringstream ss = streamOf(b.bytes);
    Trace::Reader stream(ss, path, cell.errors, cell.progress);
    for (Trace::Reader* r : {static_cast<Trace::Reader*>(&file), &stream}) {
        double start = 0, end = 0;
        r->readTrackStart(0, start, end);
        Bytes got = {7};
        std::size_t n = 0;
        for (bool more = true; more; ++n) more = r->readFrame(got);
        EXPECT_EQ(n, std::size(sizes));
        ASSERT_EQ(got.size(), frames.size() + 1);
        EXPECT_EQ(got[0], 7);
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), got.begin() + 1));
    }
}

TEST(TraceReader, DataFileIsLookedForBesideTheTraceOnly) {
    CellFixture cell;
    std::filesystem::create_directories(cell.path("store"));
    std::filesystem::create_directories(cell.path("t"));
    std::filesystem::copy_file(cell.path("cell.tesu.data"), cell.path("store/cell.tesu.data"));
    const std::string beside = cell.path("t/cell.tesu.data");
    const std::string names[] = {cell.path("store/cell.tesu.data"), "../store/cell.tesu.data",
                                 "..\\store\\cell.tesu.data", "cell.tesu.data"};
    for (const std::string& name : names) {
        TraceBuilder b(name);
        b.addEmptyGeometry();
        const std::string path = cell.path("t/x.tesu.trace");
        writeBytes(path, b.bytes);
        std::filesystem::remove(beside);
        try {
            Trace::FileReader r(path, cell.errors, cell.progress);
            ADD_FAILURE() << name;
        } catch (const Ko::ErrorOpenFile& e) {
            EXPECT_EQ(e.text.rfind("Cannot open file '" + beside + "'!", 0), 0u) << e.text;
        }
        std::filesystem::copy_file(cell.path("cell.tesu.data"), beside);
        Trace::FileReader r(path, cell.errors, cell.progress);
        EXPECT_EQ(r.getKestProject()->bodyProtos.getNum(), 0u);
    }

    // A trace written without its data reads them from beside it, also
    // when it was moved elsewhere with its data file.
    const std::string trace = cell.path("run.tesu.trace");
    { Trace::FileWriter w(trace, Trace::V1_1, false, cell.path("cell.tesu.data"), *cell.project, Trace::KestObjMap()); }
    for (const std::string& path : {trace, cell.path("t/run.tesu.trace")}) {
        if (path != trace) std::filesystem::copy_file(trace, path);
        Trace::FileReader r(path, cell.errors, cell.progress);
        RefT<TK::BodyProto> proto = r.getKestProject()->bodyProtos.get(0);
        ASSERT_TRUE(proto);
        EXPECT_EQ(proto->getVtxBuffer(0).get(), cell.project->bodyProtos.get(0)->getVtxBuffer(0).get()) << path;
    }
}

TEST(TraceReader, FilesReadAgainMustBeThoseOpenedBefore) {
    // A file put in the name's place since the stamps were taken, or
    // written over, fails before any of it is read; a file only read since
    // passes. The reader over a stream checks the data file only.
    enum class Change { None, RenamedOver, WrittenOver, Removed };
    enum class Open { File, Stream, Check };
    struct Row {
        const char* name;
        const char* file; //!< the file changed, in the cell's folder
        Change change;
        Open open;
        const char* failing; //!< the file the failure names; empty for none
        bool opening;        //!< an ErrorOpenFile, else an ErrorLoadFile of a change
    };
    const Row rows[] = {
        {"unchanged, read again", "run.tesu.trace", Change::None, Open::File, "", false},
        {"trace renamed over", "run.tesu.trace", Change::RenamedOver, Open::File, "run.tesu.trace", false},
        {"trace written over", "run.tesu.trace", Change::WrittenOver, Open::File, "run.tesu.trace", false},
        {"data renamed over", "cell.tesu.data", Change::RenamedOver, Open::File, "cell.tesu.data", false},
        {"data written over", "cell.tesu.data", Change::WrittenOver, Open::File, "cell.tesu.data", false},
        {"data removed", "cell.tesu.data", Change::Removed, Open::File, "cell.tesu.data", true},
        {"stream, unchanged", "cell.tesu.data", Change::None, Open::Stream, "", false},
        {"stream, trace renamed over", "run.tesu.trace", Change::RenamedOver, Open::Stream, "", false},
        {"stream, data renamed over", "cell.tesu.data", Change::RenamedOver, Open::Stream, "cell.tesu.data", false},
        {"stream, data written over", "cell.tesu.data", Change::WrittenOver, Open::Stream, "cell.tesu.data", false},
        {"check, unchanged", "run.tesu.trace", Change::None, Open::Check, "", false},
        {"check, data renamed over", "cell.tesu.data", Change::RenamedOver, Open::Check, "", false},
        {"check, renamed over", "run.tesu.trace", Change::RenamedOver, Open::Check, "run.tesu.trace", false},
        {"check, written over", "run.tesu.trace", Change::WrittenOver, Open::Check, "run.tesu.trace", false},
        {"check, removed", "run.tesu.trace", Change::Removed, Open::Check, "run.tesu.trace", true},
    };
    CellFixture cell;
    const std::string trace = cell.path("run.tesu.trace");
    const std::string data = cell.path("cell.tesu.data");
    const std::string dataBytes = KoTest::readFile(data);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KoTest::writeFile(data, dataBytes);
        std::filesystem::remove(trace);
        { Trace::FileWriter w(trace, Trace::V1_1, false, data, *cell.project, Trace::KestObjMap()); }
        Trace::FileStamps stamps;
        {
            Trace::FileReader first(trace, cell.errors, cell.progress);
            stamps = first.getFileStamps();
        }
        ASSERT_NE(stamps.data, Ko::FileStamp());
        const std::string changed = cell.path(row.file);
        const std::string bytes = KoTest::readFile(changed);
        switch (row.change) {
            case Change::None: break;
            case Change::RenamedOver:
                // The same bytes under another inode.
                KoTest::writeFile(changed + ".new", bytes);
                std::filesystem::rename(changed + ".new", changed);
                break;
            case Change::WrittenOver: KoTest::writeFile(changed, bytes + "more"); break;
            case Change::Removed: std::filesystem::remove(changed); break;
        }
        std::string failure, failing;
        try {
            switch (row.open) {
                case Open::File: {
                    Trace::FileReader again(trace, cell.errors, cell.progress, &stamps);
                    EXPECT_EQ(again.getFileStamps(), stamps);
                    break;
                }
                case Open::Stream: {
                    Ko::InFileStream is(trace);
                    Trace::Reader again(is, trace, cell.errors, cell.progress, &stamps.data);
                    EXPECT_EQ(again.getDataFileStamp(), stamps.data);
                    break;
                }
                case Open::Check: Trace::checkTraceFileUnchanged(trace, stamps.trace); break;
            }
        } catch (const Ko::ErrorOpenFile& e) {
            failure = "open";
            failing = e.text;
        } catch (const Ko::ErrorLoadFile& e) {
            failure = "load";
            failing = e.text;
            EXPECT_NE(e.text.find("The file was replaced or changed since the trace was opened."), std::string::npos)
                << e.text;
        }
        if (*row.failing == 0) {
            EXPECT_EQ(failure, "") << failing;
            continue;
        }
        EXPECT_EQ(failure, row.opening ? "open" : "load");
        const std::string expected = row.opening ? "Cannot open file '" : "Cannot load file '";
        EXPECT_EQ(failing.rfind(expected + cell.path(row.failing) + "'!", 0), 0u) << failing;
    }
}

TEST(TraceReader, ErrorsReportedWhileLoadingFailTheTrace) {
    CellFixture cell;
    const std::string trace = cell.path("run.tesu.trace");
    { Trace::FileWriter w(trace, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap()); }
    Io io;
    // Something reports an error while the data load: the reader is not made.
    bool reported = false;
    auto connection = io.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        if (!reported && io.progress.get().size() > 1) {
            reported = true;
            io.errors.add(Ko::Error("disk on fire"));
        }
    });
    try {
        Trace::FileReader r(trace, io.errors, io.progress);
        ADD_FAILURE();
    } catch (const Ko::ErrorLoadFile& e) {
        EXPECT_EQ(e.text, "Cannot load file '" + trace + "'!");
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(io.errors.getNum(), 1u);
    // Errors from before do not count.
    Trace::FileReader r(trace, io.errors, io.progress);
    EXPECT_EQ(io.progress.get().back().value, 1.0);
}

TEST(TraceReader, TwoReadersOfOneFileAndMovedReaders) {
    CellFixture cell;
    const std::string trace = cell.path("run.tesu.trace");
    const Bytes a = frameRecord(Ko::Time(1.0), "a"), b = frameRecord(Ko::Time(2.0), "b");
    const Bytes c = frameRecord(Ko::Time(3.0), "c");
    {
        Trace::FileWriter w(trace, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        w.writeFrames(batch({a, b, c}), Ko::Time(1.0), Ko::Time(3.0), RefT<TraceViewPos>());
        w.closeTrack();
        w.writeFrames(batch({c}), Ko::Time(3.0), Ko::Time(3.0), RefT<TraceViewPos>());
    }
    Trace::FileReader one(trace, cell.errors, cell.progress);
    Trace::FileReader two(trace, cell.errors, cell.progress);
    double start, end;
    one.readTrackStart(0, start, end);
    two.readTrackStart(0, start, end);
    Bytes f1, f2;
    one.readFrame(f1);
    two.readFrame(f2);
    two.readFrame(f2);
    one.readFrame(f1);
    EXPECT_EQ(f1, batch({a, b}));
    EXPECT_EQ(f2, batch({a, b}));

    // The moved reader goes on where the other stood.
    Trace::FileReader moved(std::move(one));
    EXPECT_EQ(moved.getFilePath(), trace);
    EXPECT_EQ(moved.getNumTracks(), 2u);
    EXPECT_EQ(moved.getKestProject()->bodyProtos.getNum(), 1u);
    Bytes f3;
    EXPECT_FALSE(moved.readFrame(f3));
    EXPECT_EQ(f3, c);

    // A reader moved onto another stream of the same bytes.
    std::stringstream ss(KoTest::readFile(trace), std::ios_base::in | std::ios_base::binary);
    Trace::Reader onStream(ss, std::move(two));
    onStream.readTrackStart(1, start, end);
    Bytes f4;
    EXPECT_FALSE(onStream.readFrame(f4));
    EXPECT_EQ(f4, c);
    EXPECT_EQ(onStream.getVersion(), Trace::V1_1);
}

} // namespace
