// Traces written and read back: the geometry's objects with their values,
// references and data, the tracks' times and the frames byte for byte, with
// the data embedded and beside the trace.
#include "trace/TraceFixture.h"

#include <koTesuSim/trace/Reader.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>

#include <gtest/gtest.h>

namespace {

using namespace TraceTest;
namespace Trace = Ko::Tesu::Sim::Trace;
using TraceViewPos = Ko::Tesu::Trace::Kest::ViewPos;

/// The position of `obj` in `list`, -1 when it is not there (or null).
template <class List>
int indexIn(const List& list, const Ko::Class* obj) {
    // A null `obj` ends the loop before its first pass, so an empty slot in the list is never
    // taken for a match. Objects are compared by address; one listed twice gives its first
    // position.
    for (std::uint64_t i = 0; obj && i < list.getNum(); ++i)
        if (list.get(i).get() == obj) return int(i);
    return -1;
}

/// Both empty, or holding the same values.
template <class T>
bool sameBuffer(const Ko::Tesu::BufferT<T>& a, const Ko::Tesu::BufferT<T>& b) {
    // With one or both empty the answer is whether both are, so `get()` below is reached just when
    // the two are set.
    if (!a || !b) return !a && !b;
    return a.get() == b.get();
}

// The trace keeps the material's numbers as 32-bit floats, so the expected values go through the
// same rounding and can then be compared exactly. 0.5 stays as it is, while 0.1 becomes about
// 0.1000000015.
std::vector<double> narrowed(const std::vector<double>& v) {
    std::vector<double> out;
    for (double x : v) out.push_back(double(float(x)));
    return out;
}

// The two projects are needed for their lists of graphics states alone. An ASSERT that fails in
// here leaves this helper, not its caller, which goes on with the next list.
void expectPrimsEqual(const TK::Project& a, const TK::Project& b, const TK::MFieldRefDblLinkT<TK::GPrim>& pa,
                      const TK::MFieldRefDblLinkT<TK::GPrim>& pb) {
    // The loop runs to the count of `pa` and indexes `pb` with it, so the counts have to agree
    // first.
    ASSERT_EQ(pa.getNum(), pb.getNum());
    for (std::uint64_t i = 0; i < pa.getNum(); ++i) {
        RefT<TK::GPrim> x = pa.get(i), y = pb.get(i);
        ASSERT_TRUE(y);
        EXPECT_EQ(y->type.get(), x->type.get());
        EXPECT_EQ(y->data.get(), x->data.get());
        // The read state is another object than the original, so the pointers can't be compared;
        // their positions in their own projects' lists can. A primitive without a state gives -1
        // on both sides.
        EXPECT_EQ(indexIn(b.gStates, y->gState.get().get()), indexIn(a.gStates, x->gState.get().get()));
    }
}

/// Any image block of the embedded data.
constexpr int AnyBlock = -2;

/// The geometry objects of `read` against those of `orig`; `img` gives the
/// image index expected of texture i.
void expectGeometryEqual(const TK::Project& orig, const TK::Project& read, const std::vector<int>& img) {
    // The counts are asserted before each loop because the original's count also indexes the list
    // read.
    ASSERT_EQ(read.materials.getNum(), orig.materials.getNum());
    for (std::uint64_t i = 0; i < orig.materials.getNum(); ++i) {
        RefT<TK::Material> a = orig.materials.get(i), b = read.materials.get(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->colorMode.get(), a->colorMode.get());
        EXPECT_EQ(b->ambientColor.get(), narrowed(a->ambientColor.get()));
        EXPECT_EQ(b->diffuseColor.get(), narrowed(a->diffuseColor.get()));
        EXPECT_EQ(b->specularColor.get(), narrowed(a->specularColor.get()));
        EXPECT_EQ(b->emissionColor.get(), narrowed(a->emissionColor.get()));
        // Shininess and alpha are stored as floats like the colours, hence the same narrowing.
        EXPECT_EQ(b->shininess.get(), double(float(a->shininess.get())));
        EXPECT_EQ(b->alpha.get(), double(float(a->alpha.get())));
    }
    ASSERT_EQ(read.textures.getNum(), orig.textures.getNum());
    for (std::uint64_t i = 0; i < orig.textures.getNum(); ++i) {
        RefT<TK::Texture> a = orig.textures.get(i), b = read.textures.get(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->wrapS.get(), a->wrapS.get());
        EXPECT_EQ(b->wrapR.get(), a->wrapR.get());
        EXPECT_EQ(b->wrapT.get(), a->wrapT.get());
        EXPECT_EQ(b->minFilter.get(), a->minFilter.get());
        EXPECT_EQ(b->magFilter.get(), a->magFilter.get());
        // `img` needs one entry for each texture. With `AnyBlock` the index merely has to name a
        // block, so -1, the value for no image, fails.
        if (img[i] == AnyBlock)
            EXPECT_GE(b->img.get(), 0);
        else
            EXPECT_EQ(b->img.get(), img[i]);
        // Compares the sizes of the images, not their bytes; two empty images pass.
        EXPECT_EQ(b->getImage().getSize(), a->getImage().getSize());
    }
    ASSERT_EQ(read.gStates.getNum(), orig.gStates.getNum());
    for (std::uint64_t i = 0; i < orig.gStates.getNum(); ++i) {
        RefT<TK::GState> a = orig.gStates.get(i), b = read.gStates.get(i);
        ASSERT_TRUE(b);
        // References are compared as positions, so a material that is not set must come back not
        // set: -1 against -1.
        EXPECT_EQ(indexIn(read.materials, b->frontMaterial.get().get()),
                  indexIn(orig.materials, a->frontMaterial.get().get()));
        EXPECT_EQ(indexIn(read.materials, b->backMaterial.get().get()),
                  indexIn(orig.materials, a->backMaterial.get().get()));
        EXPECT_EQ(indexIn(read.textures, b->texture.get().get()), indexIn(orig.textures, a->texture.get().get()));
        EXPECT_EQ(b->front.get(), a->front.get());
        EXPECT_EQ(b->back.get(), a->back.get());
        EXPECT_EQ(b->lighting.get(), a->lighting.get());
    }
    ASSERT_EQ(read.bodyProtos.getNum(), orig.bodyProtos.getNum());
    for (std::uint64_t i = 0; i < orig.bodyProtos.getNum(); ++i) {
        RefT<TK::BodyProto> a = orig.bodyProtos.get(i), b = read.bodyProtos.get(i);
        ASSERT_TRUE(b);
        // The vertices and primitives as the data hold them.
        for (unsigned t = 0; t < Ko::Tesu::Vertex::NumTypes; ++t)
            EXPECT_TRUE(sameBuffer(b->getVtxBuffer(t), a->getVtxBuffer(t))) << t;
        // `sameBuffer` also accepts two empty buffers. This makes sure that there were vertices of
        // type 0 to compare.
        EXPECT_TRUE(a->getVtxBuffer(0));
        // The sizes of the outer and the inner map are asserted because `begin()` of an empty one
        // must not be dereferenced.
        ASSERT_EQ(b->getTriIndexBuffers().size(), 1u);
        ASSERT_EQ(a->getTriIndexBuffers().size(), 1u);
        ASSERT_EQ(b->getTriIndexBuffers().begin()->second.size(), 1u);
        EXPECT_TRUE(sameBuffer(b->getTriIndexBuffers().begin()->second.begin()->second,
                               a->getTriIndexBuffers().begin()->second.begin()->second));
        // The number of entries is compared here, not the entries themselves.
        EXPECT_EQ(b->vtcs.getNum(), a->vtcs.getNum());
        expectPrimsEqual(orig, read, a->tris, b->tris);
        expectPrimsEqual(orig, read, a->points, b->points);
        expectPrimsEqual(orig, read, a->lines, b->lines);
    }
}

TEST(TraceRoundTrip, GeometryTracksAndFrames) {
    CellFixture cell;
    // Three tracks of three, one and two frames. The payloads include a long one, an empty one and
    // one with a zero byte in front, which needs the explicit length 3 because a plain C string
    // would end at that byte.
    const std::vector<Bytes> tracks[3] = {
        {frameRecord(Ko::Time(0.0), "s0"), frameRecord(Ko::Time(0.1), std::string(3000, 'x')),
         frameRecord(Ko::Time(0.2), "")},
        {frameRecord(Ko::Time(1.0), "one")},
        {frameRecord(Ko::Time(2.0), "a"), frameRecord(Ko::Time(2.5), std::string("\0\1\2", 3))},
    };
    struct Case {
        const char* what;
        bool embed;
        std::vector<int> img; //!< of the cell's texture and the one without image (an empty one when embedded)
    };
    const Case cases[] = {{"embedded", true, {AnyBlock, AnyBlock}}, {"beside", false, {4, -1}}};
    for (const Case& c : cases) {
        const std::string path = cell.path(std::string(c.what) + ".tesu.trace");
        {
            // The writer lives in a block of its own, so that its destructor has run before the
            // reader opens the file.
            Trace::FileWriter w(path, Trace::V1_1, c.embed, cell.path("cell.tesu.data"), *cell.project,
                                Trace::KestObjMap());
            for (int t = 0; t < 3; ++t) {
                // In two batches where there are several frames.
                const std::vector<Bytes>& f = tracks[t];
                // The first frame goes out alone and opens the track, as none is open. Its time
                // serves as start and end, which is all that the one-frame track 1 gets: 1.0 and
                // 1.0.
                w.writeFrames(f[0], Ko::Time(double(t)), Ko::Time(double(t)), RefT<TraceViewPos>());
                if (f.size() > 1) {
                    Bytes rest;
                    // The records are joined without anything between them; the writer has to find
                    // the borders from the lengths in the records.
                    for (std::size_t k = 1; k < f.size(); ++k) rest.insert(rest.end(), f[k].begin(), f[k].end());
                    // The end passed here replaces that of the first batch. It is later than the
                    // last frame on purpose: track 0 must end at 0.75 although its last frame is
                    // at 0.2, which shows that the end comes from this argument.
                    w.writeFrames(rest, Ko::Time(double(t) + 0.1), Ko::Time(double(t) + 0.75), RefT<TraceViewPos>());
                }
                // Without this the next `writeFrames` would append to the open track and the file
                // would hold a single one.
                w.closeTrack();
            }
        }
        Trace::FileReader r(path, cell.errors, cell.progress);
        EXPECT_EQ(cell.errors.getNum(), 0u) << c.what;
        EXPECT_EQ(r.getVersion(), Trace::V1_1);
        const TK::Project& read = *r.getKestProject();
        expectGeometryEqual(*cell.project, read, c.img);
        // Guards against two empty images having passed the comparison of sizes.
        EXPECT_EQ(read.textures.get(0)->getImage().getSize(), 6u);

        // Ids in writing order: materials, textures, graphics states, then
        // each prototype before its primitives.
        const Trace::KestObjIdMap& ids = r.getKestObjIdMap();
        EXPECT_EQ(ids.get(1).get(), read.materials.get(0).get());
        EXPECT_EQ(ids.get(2).get(), read.textures.get(0).get());
        EXPECT_EQ(ids.get(3).get(), read.textures.get(1).get());
        EXPECT_EQ(ids.get(4).get(), read.gStates.get(0).get());
        EXPECT_EQ(ids.get(5).get(), read.gStates.get(1).get());
        EXPECT_EQ(ids.get(6).get(), read.bodyProtos.get(0).get());
        EXPECT_EQ(ids.get(7).get(), read.bodyProtos.get(0)->tris.get(0).get());
        // One material, two textures, two graphics states, one prototype and one triangle
        // primitive make seven ids. They start at 1, so the map's size is 8 with the place of id
        // 0.
        EXPECT_EQ(ids.getSize(), 8u);

        ASSERT_EQ(r.getNumTracks(), 3u);
        for (std::uint32_t t = 0; t < 3; ++t) {
            // No track starts or ends at -1, so a value that was not filled in shows.
            double start = -1, end = -1;
            r.readTrackStart(t, start, end);
            EXPECT_EQ(start, double(t));
            EXPECT_EQ(end, tracks[t].size() > 1 ? Ko::Time(double(t) + 0.75).get() : double(t));
            for (std::size_t k = 0; k < tracks[t].size(); ++k) {
                Bytes frame;
                // `readFrame` delivers a frame and tells whether another follows. For the three
                // frames of track 0 it returns true, true, false, the last frame being delivered
                // along with the false.
                EXPECT_EQ(r.readFrame(frame), k + 1 < tracks[t].size());
                EXPECT_EQ(frame, tracks[t][k]) << c.what << " track " << t << " frame " << k;
            }
        }
    }
}

} // namespace
