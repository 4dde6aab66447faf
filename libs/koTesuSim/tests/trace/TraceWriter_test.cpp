// The trace writer: the file's layout, the geometry block's records byte by
// byte, tracks and frames, the second inventory, the annotation file and the
// failures of a file writer.
#include "trace/TraceFixture.h"

#include <koImage/Object.h>
#include <koKest/MFieldT.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/model/ViewPos.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/FileSystem.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>

namespace {

using namespace TraceTest;
namespace Trace = Ko::Tesu::Sim::Trace;
using TraceViewPos = Ko::Tesu::Trace::Kest::ViewPos;

// Binary mode keeps the bytes as they are written, with no translation of line ends that would
// shift the offsets the tests rely on.
std::stringstream newStream() {
    return std::stringstream(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
}
// `str()` gives the whole content wherever the stream's positions stand, so this can be called
// without rewinding.
Bytes bytesOf(const std::stringstream& ss) {
    const std::string s = ss.str();
    return Bytes(s.begin(), s.end());
}

TEST(TraceWriter, LayoutWithAndWithoutEmbeddedData) {
    CellFixture cell;
    {
        // The writer's inner block ends before the bytes are taken, so they include what its
        // destructor does.
        std::stringstream ss = newStream();
        { Trace::Writer w(ss, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap()); }
        const Bytes b = bytesOf(ss);
        // The inventory starts at 33 and takes 9 + 288 = 297 bytes, up to 330. The data block's
        // tag and size take nine more, which puts its payload at 339.
        ASSERT_GT(b.size(), 339u);
        EXPECT_EQ(text(Bytes(b.begin(), b.begin() + 32)),
                  std::string("Ko::Tesu::Trace V1.1\n") + std::string(11, '\0'));
        EXPECT_EQ(b[32], 0x00); // no name: the data are embedded
        EXPECT_EQ(b[33], 'I');
        // 32 entries of nine bytes each, a tag and a 64-bit offset. The size does not count the
        // nine bytes of the block's own tag and size.
        EXPECT_EQ(getU64(b, 34), 288u);
        EXPECT_EQ(b[42], 'D');
        EXPECT_EQ(getU64(b, 43), 330u);
        EXPECT_EQ(b[330], 'D');
        EXPECT_EQ(text(Bytes(b.begin() + 339, b.begin() + 353)), "Ko::Tesu::data");
        // The geometry block starts where the data block's payload ends: the payload's start plus
        // the size stored behind the tag.
        const std::uint64_t geometry = 339 + getU64(b, 331);
        EXPECT_EQ(b[51], 'O');
        EXPECT_EQ(getU64(b, 52), geometry);
        EXPECT_EQ(b[60], 0x00); // nothing else is listed
        EXPECT_EQ(b[geometry], 'O');
        // Without tracks the geometry block is the last one and has to reach exactly to the end of
        // the file.
        EXPECT_EQ(geometry + 9 + getU64(b, geometry + 1), b.size());
    }
    {
        // Only the data file's name is stored, whatever its directories.
        std::stringstream ss = newStream();
        { Trace::Writer w(ss, Trace::V1_0, false, "some/dir\\cell.tesu.data", *cell.project, Trace::KestObjMap()); }
        const Bytes b = bytesOf(ss);
        EXPECT_EQ(text(Bytes(b.begin(), b.begin() + 21)), "Ko::Tesu::Trace V1.0\n");
        // The length byte and the 14 characters of the name move the inventory to 32 + 1 + 14 =
        // 47. Its first entry, at 56, is the geometry at once, since no data block exists to be
        // listed.
        EXPECT_EQ(b[32], 14);
        EXPECT_EQ(text(Bytes(b.begin() + 33, b.begin() + 47)), "cell.tesu.data");
        EXPECT_EQ(b[47], 'I');
        EXPECT_EQ(b[56], 'O');
        EXPECT_EQ(getU64(b, 57), 47u + 297u);
        EXPECT_EQ(b[65], 0x00);
    }
}

TEST(TraceWriter, EmptyProjectGivesFourZeroCounts) {
    RefT<TK::Project> project(new TK::Project());
    std::stringstream ss = newStream();
    { Trace::Writer w(ss, Trace::V1_1, false, "x.data", *project, Trace::KestObjMap()); }
    const Bytes b = bytesOf(ss);
    // The header's 32 bytes, a length byte and six characters for "x.data", and the inventory's
    // 297 bytes.
    const std::uint64_t geometry = 32 + 7 + 297;
    // A tag, eight bytes of size and one byte for each of the counts of materials, textures,
    // graphics states and body prototypes.
    ASSERT_EQ(b.size(), geometry + 13);
    EXPECT_EQ(Bytes(b.begin() + geometry, b.end()), record('O', Bytes(4, 0)));
}

/// A material, a texture and an empty slot, a graphics state naming both and
/// a body prototype with one triangle list, all values distinct.
struct SmallProject {
    RefT<TK::Project> project{new TK::Project()};
    // These numbers are all exact as floats, so `expected()` can spell them as float literals
    // without any rounding in between.
    RefT<TK::Material> m{new TK::Material(TK::Material::AmbientDiffuse, {0.5, 0.25, 1}, {2, 3, 4}, {-1, -2, -3},
                                          {0.125, 8, 16}, 2, 0.75)};
    RefT<TK::Texture> t{new TK::Texture("t.png", TK::Texture::Clamp, TK::Texture::MirroredRepeat,
                                        TK::Texture::ClampToBorder, TK::Texture::LinearMipMapLinear,
                                        TK::Texture::Nearest)};
    // The back material is never set, so that the record has to show the id 0 for a missing
    // reference.
    RefT<TK::GState> s{new TK::GState()};
    RefT<TK::BodyProto> b{new TK::BodyProto()};
    SmallProject() {
        // Nothing is embedded in the tests that use this project, so the index must turn up
        // unchanged in the texture's record.
        t->img.set(7);
        s->frontMaterial.set(PtrT<Ko::Kest::Object>(m));
        s->texture.set(PtrT<Ko::Kest::Object>(t));
        s->front.set(true);
        s->back.set(false);
        s->lighting.set(true);
        // The negative entry checks the signed encoding: in zigzag form 0 is written as 0 and -1
        // as 1.
        b->vtcs.set(std::vector<int>{0, -1});
        RefT<TK::GPrim> prim(new TK::GPrim(0, PtrT<TK::GState>(s), 3));
        b->tris.add(PtrT<Ko::Kest::Object>(prim));
        project->materials.add(PtrT<Ko::Kest::Object>(m));
        project->textures.add(PtrT<Ko::Kest::Object>(t));
        // A slot without a texture counts as an entry of the list but takes no id, so the graphics
        // state still follows the texture directly: ids 2 and 3.
        project->textures.add(PtrT<Ko::Kest::Object>());
        project->gStates.add(PtrT<Ko::Kest::Object>(s));
        project->bodyProtos.add(PtrT<Ko::Kest::Object>(b));
    }
    /// The geometry payload with the given ids.
    Bytes expected(unsigned idM, unsigned idT, unsigned idS, unsigned idB, unsigned idP) const {
        // Built from the inside out: a record's size precedes its payload, so each payload is
        // complete before `record()` wraps it and the result is appended. What is returned is the
        // whole geometry block, with tag and size.
        Bytes g;
        putVarint(g, 1);
        Bytes mat;
        putVarint(mat, idM);
        putZigzag(mat, 1);
        // Four colours of three components, then shininess and alpha: 14 floats or 56 bytes after
        // the id and the colour mode.
        for (float f : {0.5f, 0.25f, 1.f, 2.f, 3.f, 4.f, -1.f, -2.f, -3.f, 0.125f, 8.f, 16.f, 2.f, 0.75f})
            putF32(mat, f);
        const Bytes rm = record('M', mat);
        g.insert(g.end(), rm.begin(), rm.end());
        // The count includes the empty slot.
        putVarint(g, 2);
        Bytes tex;
        putVarint(tex, idT);
        for (int v : {1, 3, 4, 5, 0, 7}) putZigzag(tex, v); // wrapS, wrapR, wrapT, filters, image
        const Bytes rt = record('X', tex);
        g.insert(g.end(), rt.begin(), rt.end());
        // The empty slot: a zero tag and a zero size, with no payload.
        g.insert(g.end(), 9, 0);
        putVarint(g, 1);
        Bytes gs;
        // The state's own id, then its front material, back material and texture, the missing back
        // material being 0.
        for (unsigned v : {idS, idM, 0u, idT}) putVarint(gs, v);
        // The flags share one byte. Two bits are set, for `front` and `lighting`, and `back`
        // leaves its bit clear.
        gs.push_back(0x05);
        const Bytes rs = record('S', gs);
        g.insert(g.end(), rs.begin(), rs.end());
        putVarint(g, 1);
        // The primitive's record lies inside the prototype's payload, so it is prepared first. Its
        // id is still the higher one, since prototypes are numbered before their primitives.
        Bytes prim;
        putVarint(prim, idP);
        putZigzag(prim, 0);
        putVarint(prim, idS);
        putZigzag(prim, 3);
        Bytes proto;
        putVarint(proto, idB);
        // The number of vertex entries, then 0 and -1 themselves.
        putVarint(proto, 2);
        putZigzag(proto, 0);
        putZigzag(proto, -1);
        // Two zero counts stand before the count of 1 that belongs to the triangle list, whose
        // record follows directly.
        putVarint(proto, 0);
        putVarint(proto, 0);
        putVarint(proto, 1);
        const Bytes rp = record('P', prim);
        proto.insert(proto.end(), rp.begin(), rp.end());
        const Bytes rb = record('B', proto);
        g.insert(g.end(), rb.begin(), rb.end());
        return record('O', g);
    }
};

TEST(TraceWriter, GeometryRecordsByteByByte) {
    SmallProject small;
    struct Case {
        const char* what;
        bool protoFirst;
        Bytes expected;
    };
    const Case cases[] = {
        {"in writing order", false, small.expected(1, 2, 3, 4, 5)},
        // Ids the caller handed out before are kept; the others follow.
        {"prototype entered before", true, small.expected(2, 3, 4, 1, 5)},
    };
    for (const Case& c : cases) {
        Trace::KestObjMap map;
        // The prototype gets id 1 here. The writer then goes on with 2 for the material, 3 for the
        // texture, 4 for the graphics state and, skipping the known prototype, 5 for the
        // primitive.
        if (c.protoFirst) map.insert(small.b.get());
        std::stringstream ss = newStream();
        { Trace::Writer w(ss, Trace::V1_1, false, "x.data", *small.project, map); }
        const Bytes b = bytesOf(ss);
        const std::uint64_t geometry = 32 + 7 + 297;
        EXPECT_EQ(Bytes(b.begin() + geometry, b.end()), c.expected) << c.what;
        // The writer has numbered up to id 5 by now, yet the caller's map still ends at the id it
        // had before.
        EXPECT_EQ(map.getLastId(), c.protoFirst ? 1u : 0u) << "the caller's map is copied";
    }
}

TEST(TraceWriter, TracksFramesAndEndTimes) {
    CellFixture cell;
    std::stringstream ss = newStream();
    // The offsets of the three track blocks, taken as the stream's size just before each is
    // opened. This needs the writer to have handed everything earlier to the stream by then.
    std::uint64_t t0 = 0, t1 = 0, t2 = 0;
    {
        Trace::Writer w(ss, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap());
        EXPECT_FALSE(w.isTrackOpen());
        // An empty batch neither opens a track nor leaves its times behind: the first track below
        // starts at 1.0, not at 9.0.
        w.writeFrames(Bytes(), Ko::Time(9.0), Ko::Time(9.0), RefT<TraceViewPos>()); // nothing
        EXPECT_FALSE(w.isTrackOpen());
        t0 = ss.str().size();
        w.writeFrames(batch({frameRecord(Ko::Time(1.0), "a"), frameRecord(Ko::Time(1.1), "bb")}), Ko::Time(1.0),
                      Ko::Time(1.1), RefT<TraceViewPos>());
        EXPECT_TRUE(w.isTrackOpen());
        // The begin time of a batch counts when it opens a track. Here one is open, so the track
        // keeps its start of 1.0 and takes over just the end, 1.2.
        w.writeFrames(batch({frameRecord(Ko::Time(1.2), "c")}), Ko::Time(1.2), Ko::Time(1.2), RefT<TraceViewPos>());
        w.writeFrames(Bytes(), Ko::Time(9.0), Ko::Time(9.0), RefT<TraceViewPos>()); // keeps the end time
        w.closeTrack();
        EXPECT_FALSE(w.isTrackOpen());
        w.closeTrack(); // nothing open: nothing patched
        t1 = ss.str().size();
        // Opening a track explicitly gives no end time, which leaves the one from the batch before
        // in force.
        w.writeTrack(Ko::Time(5.0), RefT<TraceViewPos>()); // closed without frames
        w.closeTrack();
        t2 = ss.str().size();
        w.writeFrames(batch({frameRecord(Ko::Time(6.0), "d")}), Ko::Time(6.0), Ko::Time(6.5), RefT<TraceViewPos>());
        // The destructor closes this one.
    }
    const Bytes b = bytesOf(ss);
    // One frame block per record, in order, the end time that of the last batch.
    Bytes frames0;
    // The records came in two batches, but the file does not show that: each record gets its own
    // 'F' in front.
    for (const Bytes& r :
         {frameRecord(Ko::Time(1.0), "a"), frameRecord(Ko::Time(1.1), "bb"), frameRecord(Ko::Time(1.2), "c")}) {
        frames0.push_back('F');
        frames0.insert(frames0.end(), r.begin(), r.end());
    }
    EXPECT_EQ(b[t0], 'T');
    // The stored size leaves out the nine bytes of tag and size. The payload starts with the two
    // times at 9 and 17, and the frames follow at 25.
    EXPECT_EQ(getU64(b, t0 + 1), t1 - t0 - 9);
    EXPECT_EQ(getF64(b, t0 + 9), 1.0);
    EXPECT_EQ(getF64(b, t0 + 17), Ko::Time(1.2).get());
    EXPECT_EQ(Bytes(b.begin() + t0 + 25, b.begin() + t1), frames0);
    // Closed at once: size 16, the end of the previous batch.
    EXPECT_EQ(t2 - t1, 25u);
    EXPECT_EQ(getU64(b, t1 + 1), 16u);
    EXPECT_EQ(getF64(b, t1 + 9), 5.0);
    EXPECT_EQ(getF64(b, t1 + 17), Ko::Time(1.2).get());
    // The size reaches to the end of the stream, so the destructor has patched the block like
    // `closeTrack()` does.
    EXPECT_EQ(getU64(b, t2 + 1), b.size() - t2 - 9);
    // The end passed with the batch, not the time 6.0 of its frame.
    EXPECT_EQ(getF64(b, t2 + 17), 6.5);
    // Listed in creation order after the geometry block.
    const std::uint64_t inv = 32 + 15;
    // Entry i of the inventory has its tag at `inv` + 9 + 9 * i and its offset one byte further.
    // Entry 0 is the geometry, so the tracks are entries 1 to 3.
    for (unsigned i = 1; i <= 3; ++i) EXPECT_EQ(b[inv + 9 + 9 * i], 'T') << i;
    EXPECT_EQ(getU64(b, inv + 10 + 9), t0);
    EXPECT_EQ(getU64(b, inv + 10 + 18), t1);
    EXPECT_EQ(getU64(b, inv + 10 + 27), t2);

    // A new writer's track closed before any frame ends at 0.
    std::stringstream fresh = newStream();
    std::uint64_t t = 0;
    {
        Trace::Writer w(fresh, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap());
        // Taken after the constructor has written the geometry, so it is where the track's tag
        // will be.
        t = fresh.str().size();
        w.writeTrack(Ko::Time(2.5), RefT<TraceViewPos>());
    }
    const Bytes f = bytesOf(fresh);
    EXPECT_EQ(getU64(f, t + 1), 16u);
    EXPECT_EQ(getF64(f, t + 9), 2.5);
    EXPECT_EQ(getF64(f, t + 17), 0.0);
}

TEST(TraceWriter, RecordRunningPastItsBatch) {
    CellFixture cell;
    struct Case {
        const char* what;
        Bytes tail;
        // Where the failure is reported: behind the eight bytes of a length that could be read, or
        // at the record's start when not even the length fits.
        std::uint64_t offset; //!< after the good record
    };
    Bytes longer;
    // The length promises five bytes and four follow, one too few.
    putU64(longer, 5);
    longer.insert(longer.end(), {1, 2, 3, 4});
    Bytes wrapping;
    // With the good record G bytes long, q is G + 8 behind this length and L is 2^64 - 5. The sum
    // wraps to G + 3, which lies inside the batch of G + 14 bytes, so a check that adds before it
    // compares would let the record pass.
    putU64(wrapping, ~std::uint64_t(0) - 4); // q + L wraps
    wrapping.insert(wrapping.end(), {1, 2, 3, 4, 5, 6});
    const Case cases[] = {
        {"length past the end", longer, 8},
        {"length that wraps", wrapping, 8},
        {"fewer than 8 bytes left", Bytes{1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        std::stringstream ss = newStream();
        std::uint64_t t = 0;
        const Bytes good = frameRecord(Ko::Time(1.0), "ok");
        {
            Trace::Writer w(ss, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap());
            t = ss.str().size();
            // The good record in front shows how far the writer gets before it fails.
            Bytes frames = good;
            frames.insert(frames.end(), c.tail.begin(), c.tail.end());
            // The position counts from the start of the batch, so the length of the good record is
            // part of it.
            EXPECT_EQ(decodeFailure([&] { w.writeFrames(frames, Ko::Time(1.0), Ko::Time(2.0), RefT<TraceViewPos>()); }),
                      std::int64_t(good.size() + c.offset))
                << c.what;
        }
        const Bytes b = bytesOf(ss);
        Bytes expected{'F'};
        expected.insert(expected.end(), good.begin(), good.end());
        // The good frame is in the file and no byte of the broken record follows it, since the
        // comparison runs to the end of the stream.
        EXPECT_EQ(Bytes(b.begin() + t + 25, b.end()), expected) << c.what;
        // The track was still closed properly by the destructor after the failure: its size covers
        // the two times and the one frame block.
        EXPECT_EQ(getU64(b, t + 1), 16 + expected.size()) << c.what;
    }
}

TEST(TraceWriter, FramesOfEverySizeAndBatchingReadBackAsWritten) {
    CellFixture cell;
    // Frame blocks go out in pieces that end on multiples of 1 MiB: small
    // frames, frames across a piece's end, one ending on it, one of several.
    const std::size_t sizes[] = {1, 100, 300 << 10, (1 << 20) - 37, 5 << 19, 7, 1 << 20, 64};
    // Each payload is filled with its own letter, 'a' to 'h', so frames that are swapped or mixed
    // show even where their lengths would agree.
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        records.push_back(frameRecord(Ko::Time(1.0 + 0.5 * double(i)), std::string(sizes[i], char('a' + i))));
    struct Case {
        const char* what;
        // The batch lengths of a case add up to the eight records, no more, because `writeAll`
        // indexes `records` without a check.
        std::vector<std::vector<std::size_t>> tracks; //!< each a list of batch lengths
    };
    const Case cases[] = {
        {"one batch", {{8}}},
        {"a frame a batch", {{1, 1, 1, 1, 1, 1, 1, 1}}},
        {"uneven batches over two tracks", {{3, 2}, {1, 2}}},
    };
    // The values index `written`, so `Stream` has to stay first: the comparisons at the end take
    // entry 0 as the reference.
    enum class Out { Stream, FileAfterGeometry, FileAtCommit };
    for (const Case& c : cases) {
        Bytes written[3];
        for (const Out out : {Out::Stream, Out::FileAfterGeometry, Out::FileAtCommit}) {
            SCOPED_TRACE(std::string(c.what) + ", output " + std::to_string(int(out)));
            const std::string path = cell.path("sizes.tesu.trace");
            std::stringstream ss = newStream();
            const auto writeAll = [&](Trace::Writer& w) {
                // Runs on over batches and tracks, so the records are used up in order whatever
                // the grouping. In the uneven case the first track takes records 0 to 4 and the
                // second 5 to 7.
                std::size_t next = 0;
                for (const std::vector<std::size_t>& track : c.tracks) {
                    for (const std::size_t n : track) {
                        Bytes frames;
                        for (std::size_t i = 0; i < n; ++i, ++next)
                            frames.insert(frames.end(), records[next].begin(), records[next].end());
                        // The same times for each batch; this test is about the bytes of the
                        // frames.
                        w.writeFrames(frames, Ko::Time(1.0), Ko::Time(9.0), RefT<TraceViewPos>());
                    }
                    w.closeTrack();
                }
            };
            if (out == Out::Stream) {
                Trace::Writer w(ss, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap());
                writeAll(w);
            } else {
                Trace::FileWriter file(path, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap(),
                                       out == Out::FileAtCommit ? Trace::FileWriter::Placing::AtCommit
                                                                : Trace::FileWriter::Placing::AfterGeometry);
                writeAll(file);
                // Just the placing at commit needs this call for the file to appear under its
                // name; the other one is read back without it.
                if (out == Out::FileAtCommit) file.commit(RefT<Ko::Tesu::Trace::Kest::Project>());
            }
            // Both writers are out of scope here, so the output is complete.
            written[int(out)] = out == Out::Stream ? bytesOf(ss) : readBytes(path);
            // There is no file to read back for the stream. Its bytes are covered by being
            // compared with those of the two files.
            if (out == Out::Stream) continue;
            Ko::Log log;
            Ko::ErrorManager errors(log);
            Ko::Progress progress;
            Trace::FileReader reader(path, errors, progress);
            ASSERT_EQ(reader.getNumTracks(), c.tracks.size());
            std::size_t next = 0;
            for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
                double start = 0, end = 0;
                reader.readTrackStart(t, start, end);
                // `readFrame` returns false together with the last frame, so the flag is tested
                // after the frame has been checked. This relies on each track having at least one
                // frame.
                bool more = true;
                while (more) {
                    Bytes frame;
                    more = reader.readFrame(frame);
                    // Stops the test if the reader delivers more frames than were written, before
                    // `records` is indexed past its end.
                    ASSERT_LT(next, records.size());
                    EXPECT_TRUE(frame == records[next]) << "frame " << next;
                    ++next;
                }
            }
            // The loop alone would not notice frames missing at the end.
            EXPECT_EQ(next, records.size());
        }
        EXPECT_TRUE(written[1] == written[0]) << c.what;
        EXPECT_TRUE(written[2] == written[0]) << c.what;
    }
}

TEST(TraceWriter, ThirtiethTrackStartsASecondInventory) {
    CellFixture cell;
    const std::string path = cell.path("many.tesu.trace");
    std::uint64_t before = 0;
    {
        Trace::FileWriter w(path, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        for (int i = 0; i < 30; ++i) {
            // The file's size with 29 tracks in it, which is where the next block has to start.
            // This works because the file already stands under its final name while the writer is
            // still open.
            if (i == 29) before = static_cast<std::uint64_t>(std::filesystem::file_size(path));
            w.writeFrames(frameRecord(Ko::Time(double(i)), "x"), Ko::Time(double(i)), Ko::Time(double(i)),
                          RefT<TraceViewPos>());
            w.Trace::Writer::closeTrack(); // no annotation file for each
        }
    }
    const Bytes b = readBytes(path);
    // Data, geometry and 29 tracks fill entries 0 to 30; entry 31 links the
    // inventory written right before the 30th track.
    EXPECT_EQ(b[33 + 9 + 9 * 30], 'T');
    // The last of the 32 entries, at 33 + 9 + 279 = 321, is kept for the link to the next
    // inventory instead of a track.
    EXPECT_EQ(b[33 + 9 + 9 * 31], 'I');
    EXPECT_EQ(getU64(b, 33 + 10 + 9 * 31), before);
    EXPECT_EQ(b[before], 'I');
    EXPECT_EQ(b[before + 9], 'T');
    // The 30th track lies directly behind the second inventory, which takes 9 + 288 = 297 bytes
    // like the first.
    EXPECT_EQ(getU64(b, before + 10), before + 297);
    EXPECT_FALSE(std::filesystem::exists(path + ".a"));

    Trace::FileReader r(path, cell.errors, cell.progress);
    // All 30 are found, so the reader has followed the link; the first inventory lists just 29.
    ASSERT_EQ(r.getNumTracks(), 30u);
    for (std::uint32_t i = 0; i < 30; ++i) {
        double start = -1, end = -1;
        r.readTrackStart(i, start, end);
        EXPECT_EQ(start, double(i));
        Bytes frames;
        EXPECT_FALSE(r.readFrame(frames));
        EXPECT_EQ(frames, frameRecord(Ko::Time(double(i)), "x"));
    }
}

TEST(TraceWriter, DebugLineOfEachTrack) {
    CellFixture cell;
    struct Case {
        double start;
        const char* text;
    };
    // The texts are what a stream prints by default, with six significant digits: 123456789
    // becomes 1.23457e+08.
    const Case cases[] = {{1.5, "1.5"}, {1e-07, "1e-07"}, {0.0, "0"}, {123456789.0, "1.23457e+08"}, {-2.25, "-2.25"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        // The previous stream is kept and set again below. `out` dies at the end of each round,
        // and the debug output must not point to it any longer.
        std::ostream* old = Ko::Tesu::Sim::setDebugStream(&out);
        {
            // The writer is destroyed while the output is still redirected, so the comparison also
            // shows that constructing and closing add no lines.
            std::stringstream ss = newStream();
            Trace::Writer w(ss, Trace::V1_1, false, "cell.tesu.data", *cell.project, Trace::KestObjMap());
            w.writeTrack(Ko::Time(c.start), RefT<TraceViewPos>());
        }
        Ko::Tesu::Sim::setDebugStream(old);
        EXPECT_EQ(out.str(),
                  std::string("DEBUG: Ko::Tesu::Sim::Trace::Writer::writeTrack():\n  tSimBegin: ") + c.text + "\n");
    }
}

TEST(TraceWriter, AnnotationFileAfterEachClosedTrack) {
    CellFixture cell;
    // The model project's own view positions are copied after the tracks'.
    auto* viewPoses = new Ko::Kest::MFieldRefs(*cell.project, "viewPoses");
    Ko::Matrix4x4T<double> mat = Ko::Matrix4x4T<double>::identity();
    mat.m[3] = 4.0;
    viewPoses->add(RefT<Ko::Kest::Object>(new TK::ViewPos("model", mat, {1, 2, 3}, 7.0)));
    // The copy has to skip this one, which is why a single view position is expected before the
    // first track.
    viewPoses->add(RefT<Ko::Kest::Object>(new TK::Material())); // not a view position
    const std::string path = cell.path("run.tesu.trace");
    // One object is passed for several tracks. The checks below expect a separate copy in the
    // annotation file for each track that names it.
    RefT<TraceViewPos> front(new TraceViewPos("front", mat, {0, 0, 1}, 3.0));
    {
        Trace::FileWriter w(path, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        // Creating the writer does not write the annotation file; closing a track does.
        EXPECT_FALSE(std::filesystem::exists(path + ".a"));
        w.closeTrack(); // no track: the file is still saved
        RefT<Ko::Tesu::Trace::Kest::Project> none = loadAnnotations(path + ".a");
        ASSERT_TRUE(none);
        EXPECT_EQ(none->tracks.getNum(), 0u);
        // The position of the model project is there even without tracks.
        ASSERT_EQ(none->viewPoses.getNum(), 1u);

        for (int i = 0; i < 3; ++i) {
            // The middle track has no view position, so that the positions' numbers and the
            // tracks' numbers drift apart.
            w.writeFrames(frameRecord(Ko::Time(double(i)), "f"), Ko::Time(double(i)), Ko::Time(double(i)),
                          i == 1 ? RefT<TraceViewPos>() : front);
            w.closeTrack();
        }
        w.writeFrames(frameRecord(Ko::Time(9.0), "f"), Ko::Time(9.0), Ko::Time(9.0), front);
        // Destroyed with an open track: the annotation file stays at three.
    }
    RefT<Ko::Tesu::Trace::Kest::Project> a = loadAnnotations(path + ".a");
    ASSERT_TRUE(a);
    // The fourth track was never closed by a call, so it is missing here although the trace itself
    // contains it.
    ASSERT_EQ(a->tracks.getNum(), 3u);
    ASSERT_EQ(a->viewPoses.getNum(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        RefT<Ko::Tesu::Trace::Kest::Track> track = a->tracks.getRef(i);
        ASSERT_TRUE(track);
        // The name counts from 1 and the index from 0: the first track is "Track 1" with index 0.
        EXPECT_EQ(track->name.get(), "Track " + std::to_string(i + 1));
        EXPECT_EQ(track->index.get(), int(i));
        EXPECT_EQ(track->comment.get(), "");
        EXPECT_EQ(track->viewTimes.getNum(), 0u);
        if (i == 1) {
            EXPECT_FALSE(track->viewPos.get());
        } else {
            ASSERT_TRUE(track->viewPos.get());
            // Track 0 refers to position 0 and track 2 to position 1, because track 1 added none.
            // The pointers are compared, so the reference must lead to the listed object itself.
            EXPECT_EQ(track->viewPos.get().get(), a->viewPoses.getRef(i == 0 ? 0 : 1).get());
        }
    }
    for (std::uint64_t i : {0u, 1u}) {
        RefT<TraceViewPos> copy = a->viewPoses.getRef(i);
        EXPECT_EQ(copy->name.get(), "front");
        EXPECT_EQ(copy->mat.get(), front->mat.get());
        EXPECT_EQ(copy->speedPanZoom.get(), 3.0);
    }
    // The model's position comes behind the two copies made for tracks 0 and 2.
    RefT<TraceViewPos> model = a->viewPoses.getRef(2);
    EXPECT_EQ(model->name.get(), "model");
    EXPECT_EQ(model->mat.get(3), 4.0);
    EXPECT_EQ(model->centerOrbit.get(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(model->speedPanZoom.get(), 7.0);
    EXPECT_EQ(a->viewTimes.getNum(), 0u);

    // The track left open was closed by the destructor.
    Trace::FileReader r(path, cell.errors, cell.progress);
    // One more than in the annotation file.
    ASSERT_EQ(r.getNumTracks(), 4u);
    double start = 0, end = 0;
    r.readTrackStart(3, start, end);
    EXPECT_EQ(end, 9.0);
    Bytes frames;
    EXPECT_FALSE(r.readFrame(frames));
}

/// The names in `dir` other than those listed.
std::vector<std::string> othersIn(const std::string& dir, std::initializer_list<std::string> known) {
    // Looks at the directory itself and not into those below it. Any name returned is a file or
    // directory left behind, such as a temporary.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
}

TEST(TraceWriter, FailedFileWriterLeavesTheOldFileAndNoTemporary) {
    CellFixture cell;
    const std::string path = cell.path("run.tesu.trace");
    // Known content at the target path, so that a failed writer that touches the file is noticed.
    KoTest::writeFile(path, "precious");
    // An image too wide for the data file makes the embedded save report.
    RefT<TK::Texture> wide(new TK::Texture());
    {
        Ko::Image::Object img;
        img.set(70000, 1, Ko::Image::Components::Grey);
        wide->setImage(img);
    }
    RefT<TK::Project> wideProject(new TK::Project());
    wideProject->textures.add(PtrT<Ko::Kest::Object>(wide));

    struct Case {
        const char* what;
        std::string path;
        bool embed;
        std::string dataFilePath;
        // A plain pointer: the projects are held by `cell` and `wideProject`, which outlive the
        // loop.
        const TK::Project* project;
        std::string text; //!< of the error
    };
    // The first two fail for want of a data file's name, "dir/" having nothing behind its
    // separator. The third cannot create its file, and the last fails while the data are being
    // embedded.
    const Case cases[] = {
        {"data-file path without a name", path, false, "dir/", cell.project.get(),
         "No valid Tesu Data file available!"},
        {"empty data-file path", path, false, "", cell.project.get(), "No valid Tesu Data file available!"},
        {"missing directory", cell.path("missing/run.tesu.trace"), true, "", cell.project.get(),
         "Cannot open file '" + cell.path("missing/run.tesu.trace") + "'!\nNo such file or directory"},
        {"data that cannot be embedded", path, true, "", wideProject.get(), "Embedding of Tesu data failed!"},
    };
    for (const Case& c : cases) {
        // Stays empty when nothing is thrown, so a constructor that succeeds fails the comparison
        // of the texts.
        std::string what;
        try {
            // The constructor is what throws, so the object never comes to life. The old file and
            // the directory have to be in order without any later call on the writer.
            Trace::FileWriter w(c.path, Trace::V1_1, c.embed, c.dataFilePath, *c.project, Trace::KestObjMap());
        } catch (const Ko::Error& e) {
            what = e.text;
        }
        EXPECT_EQ(what, c.text) << c.what;
        EXPECT_EQ(KoTest::readFile(path), "precious") << c.what;
        // The fixture's two files and the old trace are expected; anything else would be a
        // leftover of the failed attempt.
        EXPECT_EQ(othersIn(cell.dir.path(), {"cell.tesu", "cell.tesu.data", "run.tesu.trace"}),
                  std::vector<std::string>())
            << c.what;
    }
    // A successful one replaces it.
    { Trace::FileWriter w(path, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap()); }
    // With embedded data the name's length byte at 32 is 0 and the inventory follows at 33, so
    // this byte tells the new trace from the old text. No `commit()` was needed for the
    // replacement.
    EXPECT_EQ(readBytes(path)[33], 'I');
    EXPECT_EQ(othersIn(cell.dir.path(), {"cell.tesu", "cell.tesu.data", "run.tesu.trace"}), std::vector<std::string>());
}

} // namespace
