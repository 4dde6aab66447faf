// Traces that could make a trusting reader hang, exhaust memory or overflow
// its stack, made by hand; the geometry records' edge cases; and every
// prefix of a written trace.
#include "trace/TraceFixture.h"

#include <koTesuSim/trace/Reader.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>

#include <gtest/gtest.h>

#include <functional>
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

/// A varint of 10 bytes holding 2^64 - 1.
Bytes maxVarint64() {
    Bytes b;
    putVarint(b, ~std::uint64_t(0));
    return b;
}

/// The geometry payload of the four lists given as their encoded bytes
/// (count and records).
Bytes lists(const Bytes& materials, const Bytes& textures, const Bytes& gStates, const Bytes& protos) {
    Bytes g;
    for (const Bytes* l : {&materials, &textures, &gStates, &protos}) g.insert(g.end(), l->begin(), l->end());
    return g;
}
Bytes one(const Bytes& rec) {
    Bytes l{1};
    l.insert(l.end(), rec.begin(), rec.end());
    return l;
}
const Bytes none{0};

Bytes materialPayload(std::uint32_t id) {
    Bytes m;
    putVarint(m, id);
    putZigzag(m, 0);
    for (int i = 0; i < 14; ++i) putF32(m, 0.5f);
    return m;
}
Bytes gPrim(std::uint32_t id, std::uint32_t gState) {
    Bytes p;
    putVarint(p, id);
    putZigzag(p, 0);
    putVarint(p, gState);
    putZigzag(p, 1);
    return record('P', p);
}

struct FaultCase {
    const char* what;
    /// Fills the builder; returns the offset that the reader must name.
    std::function<std::uint64_t(TraceBuilder&)> make;
};

TEST(TraceFaults, CorruptStructureFailsAtItsOffsetBeforeAllocating) {
    const FaultCase cases[] = {
        {"inventory linking to itself",
         [](TraceBuilder& b) {
             b.setEntry(b.inventory, 0, 'I', b.inventory);
             return b.inventory;
         }},
        {"two inventories in a cycle",
         [](TraceBuilder& b) {
             const std::uint64_t second = b.addInventory();
             b.setEntry(b.inventory, 31, 'I', second);
             b.setEntry(second, 31, 'I', b.inventory);
             return b.inventory;
         }},
        {"inventory overlapping the first",
         [](TraceBuilder& b) {
             b.setEntry(b.inventory, 31, 'I', b.inventory + 9 * 20);
             return b.inventory + 9 * 20;
         }},
        {"inventory overlapping one read later",
         [](TraceBuilder& b) {
             const std::uint64_t second = b.addInventory();
             b.addInventory();
             b.setEntry(b.inventory, 30, 'I', second);
             b.setEntry(b.inventory, 31, 'I', second + 296);
             return second + 296;
         }},
        {"name length 2^64 - 1",
         [](TraceBuilder& b) {
             Bytes v = maxVarint64();
             b.bytes.erase(b.bytes.begin() + 32);
             b.bytes.insert(b.bytes.begin() + 32, v.begin(), v.end());
             return std::uint64_t(32);
         }},
        {"name length 2^32 - 1",
         [](TraceBuilder& b) {
             Bytes v;
             putVarint(v, 0xFFFFFFFFu);
             b.bytes.erase(b.bytes.begin() + 32);
             b.bytes.insert(b.bytes.begin() + 32, v.begin(), v.end());
             return std::uint64_t(32);
         }},
        {"geometry block past the file",
         [](TraceBuilder& b) {
             const std::uint64_t g = b.addEmptyGeometry();
             setU64(b.bytes, g + 1, ~std::uint64_t(0));
             return g;
         }},
        {"list count 2^32 - 1",
         [](TraceBuilder& b) {
             Bytes g{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0};
             return b.add('O', g) + 9;
         }},
        {"list count above what is left",
         [](TraceBuilder& b) {
             return b.add('O', lists(Bytes{2}, none, none, none)) + 9; // 2 records need 18 bytes
         }},
        {"integer list count 2^64 - 1",
         [](TraceBuilder& b) {
             Bytes proto{1};
             const Bytes v = maxVarint64();
             proto.insert(proto.end(), v.begin(), v.end());
             proto.insert(proto.end(), {0, 0, 0});
             return b.add('O', lists(none, none, none, one(record('B', proto)))) + 9 + 3 + 1 + 9 + 1;
         }},
        {"primitive count 2^32 - 1",
         [](TraceBuilder& b) {
             Bytes proto{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0};
             return b.add('O', lists(none, none, none, one(record('B', proto)))) + 9 + 3 + 1 + 9 + 2;
         }},
        {"id 4 000 000 000",
         [](TraceBuilder& b) {
             Bytes m = materialPayload(0);
             m.erase(m.begin());
             Bytes id;
             putVarint(id, 4000000000u);
             m.insert(m.begin(), id.begin(), id.end());
             return b.add('O', lists(one(record('M', m)), none, none, none)) + 9 + 1 + 9;
         }},
        {"record size leading back",
         [](TraceBuilder& b) {
             Bytes rec = record('M', materialPayload(1));
             setU64(rec, 1, ~std::uint64_t(0) - 20);
             return b.add('O', lists(one(rec), none, none, none)) + 9 + 1;
         }},
        {"record reaching past the block",
         [](TraceBuilder& b) {
             Bytes rec = record('M', materialPayload(1));
             setU64(rec, 1, getU64(rec, 1) + 4);
             return b.add('O', lists(one(rec), none, none, none)) + 9 + 1;
         }},
        {"field reaching past its record",
         [](TraceBuilder& b) {
             Bytes rec = record('M', materialPayload(1));
             setU64(rec, 1, 3); // id and colour mode, then the colours
             return b.add('O', lists(one(rec), Bytes{0, 0, 0}, none, none)) + 9 + 1 + 9 + 2;
         }},
        {"primitive reaching past its prototype",
         [](TraceBuilder& b) {
             Bytes proto{1, 0, 1};
             const Bytes prim = gPrim(2, 0);
             proto.insert(proto.end(), prim.begin(), prim.end());
             proto.insert(proto.end(), {0, 0});
             Bytes rec = record('B', proto);
             setU64(rec, 1, 3 + 9); // room for the primitive's head only
             return b.add('O', lists(none, none, none, one(rec))) + 9 + 3 + 1 + 9 + 3;
         }},
    };
    for (const FaultCase& c : cases) {
        TraceBuilder b;
        const std::uint64_t offset = c.make(b);
        std::stringstream ss = streamOf(b.bytes);
        Io io;
        EXPECT_EQ(decodeFailure([&] { Trace::Reader(ss, "t.tesu.trace", io.errors, io.progress); }),
                  std::int64_t(offset))
            << c.what;
    }
}

TEST(TraceFaults, GeometryRecordsAsTheyCome) {
    // References to earlier objects resolve; later and unknown ids give
    // none. A record of the wrong class is an empty entry whose id is not
    // entered. A record with bytes after its fields is read to its end.
    Bytes longer = materialPayload(1);
    longer.insert(longer.end(), {9, 9, 9});
    Bytes texture;
    putVarint(texture, 2);
    for (int v : {-1, 1, -2, 3, 4, 3}) putZigzag(texture, v); // wrapS, wrapR, wrapT, filters, image
    Bytes gs;
    for (unsigned v : {3u, 1u, 9u, 2u}) putVarint(gs, v); // front material 1, back 9 (later), texture 2
    gs.push_back(0xFA);                                   // back, other bits ignored
    Bytes gsLater;
    for (unsigned v : {4u, 5u, 0u, 77u}) putVarint(gsLater, v); // 5: not yet read; 77: unknown
    gsLater.push_back(0x01);
    Bytes materials{3};
    for (const Bytes& r : {record('M', longer), record('X', texture), Bytes(9, 0)})
        materials.insert(materials.end(), r.begin(), r.end());
    Bytes textures{1};
    const Bytes rt = record('X', texture);
    textures.insert(textures.end(), rt.begin(), rt.end());
    Bytes gStates{2};
    for (const Bytes& r : {record('S', gs), record('S', gsLater)}) gStates.insert(gStates.end(), r.begin(), r.end());
    // A prototype whose triangle list holds a primitive, a material and an
    // empty record: only the primitive is read.
    Bytes proto{5, 2, 0, 3, 0, 0};
    Bytes tris{3};
    for (const Bytes& r : {gPrim(6, 3), record('M', materialPayload(7)), Bytes(9, 0)})
        tris.insert(tris.end(), r.begin(), r.end());
    proto.insert(proto.end(), tris.begin(), tris.end());

    TraceBuilder b;
    b.add('O', lists(materials, textures, gStates, one(record('B', proto))));
    std::stringstream ss = streamOf(b.bytes);
    Io io;
    Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
    const TK::Project& p = *r.getKestProject();
    const Trace::KestObjIdMap& ids = r.getKestObjIdMap();
    ASSERT_EQ(p.materials.getNum(), 3u);
    RefT<TK::Material> m = p.materials.get(0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->alpha.get(), 0.5);
    EXPECT_FALSE(p.materials.get(1)); // the texture record
    EXPECT_FALSE(p.materials.get(2)); // the empty record
    ASSERT_EQ(p.textures.getNum(), 1u);
    RefT<TK::Texture> t = p.textures.get(0);
    EXPECT_EQ(ids.get(2).get(), t.get()); // entered by the texture list only
    EXPECT_EQ(t->wrapS.get(), -1);
    EXPECT_EQ(t->wrapR.get(), 1);
    EXPECT_EQ(t->wrapT.get(), -2);
    EXPECT_EQ(t->img.get(), 3);
    ASSERT_EQ(p.gStates.getNum(), 2u);
    RefT<TK::GState> s = p.gStates.get(0);
    EXPECT_EQ(s->frontMaterial.get().get(), m.get());
    EXPECT_FALSE(s->backMaterial.get());
    EXPECT_EQ(s->texture.get().get(), t.get());
    EXPECT_FALSE(s->front.get());
    EXPECT_TRUE(s->back.get());
    EXPECT_FALSE(s->lighting.get());
    RefT<TK::GState> later = p.gStates.get(1);
    EXPECT_FALSE(later->frontMaterial.get());
    EXPECT_FALSE(later->texture.get());
    EXPECT_TRUE(later->front.get());
    RefT<TK::BodyProto> bp = p.bodyProtos.get(0);
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->vtcs.get(), (std::vector<int>{0, -2}));
    ASSERT_EQ(bp->tris.getNum(), 3u);
    EXPECT_EQ(bp->tris.get(0)->gState.get().get(), s.get());
    EXPECT_EQ(bp->tris.get(0)->data.get(), 1);
    EXPECT_FALSE(bp->tris.get(1));
    EXPECT_FALSE(bp->tris.get(2));
    EXPECT_FALSE(ids.get(7)); // the skipped material
    EXPECT_EQ(ids.get(6).get(), bp->tris.get(0).get());
    EXPECT_EQ(ids.get(5).get(), bp.get());
}

TEST(TraceFaults, PrototypesNestedInPrimitiveListsAreSkipped) {
    // Each level: a prototype whose point list holds the next one.
    constexpr int depth = 100000;
    Bytes g{0, 0, 0, 1};
    std::vector<std::uint64_t> sizes(depth + 1);
    sizes[depth] = 5; // the innermost: id and four empty lists
    for (int k = depth - 1; k >= 0; --k) sizes[k] = sizes[k + 1] + 9 + 5;
    for (int k = 0; k < depth; ++k) {
        g.push_back('B');
        putU64(g, sizes[k]);
        g.insert(g.end(), {1, 0, 1});
    }
    g.push_back('B');
    putU64(g, sizes[depth]);
    g.insert(g.end(), {1, 0, 0, 0, 0});
    for (int k = 0; k < depth; ++k) g.insert(g.end(), {0, 0});
    TraceBuilder b;
    b.add('O', g);
    std::stringstream ss = streamOf(b.bytes);
    Io io;
    Trace::Reader r(ss, "t.tesu.trace", io.errors, io.progress);
    RefT<TK::BodyProto> proto = r.getKestProject()->bodyProtos.get(0);
    ASSERT_TRUE(proto);
    ASSERT_EQ(proto->points.getNum(), 1u);
    EXPECT_FALSE(proto->points.get(0));
}

/// A trace of three tracks of frames of several lengths, written with the
/// writer; with `closeLast` false its bytes are taken while the last track
/// is still open, as a writer that was killed leaves them.
std::string threeTracks(bool closeLast) {
    TK::Project project;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    std::string open;
    {
        Trace::Writer w(out, Trace::V1_1, true, std::string(), project, Trace::KestObjMap());
        for (int t = 0; t < 3; ++t) {
            w.writeFrames(batch({frameRecord(Ko::Time(t, 0), "a"), frameRecord(Ko::Time(t, 1000), std::string(40, 'b')),
                                 frameRecord(Ko::Time(t, 2000), "def")}),
                          Ko::Time(t, 0), Ko::Time(t, 2000), RefT<TraceViewPos>());
            if (t < 2 || closeLast) w.closeTrack();
        }
        open = out.str();
    }
    return closeLast ? out.str() : open;
}

/// Where the tracks of a whole trace lie: per track its offset, the end of
/// each frame block and the end of the block as its size says (0 for an
/// open track).
struct Layout {
    struct Track {
        std::uint64_t offset = 0;
        std::vector<std::uint64_t> frameEnds;
        std::uint64_t declaredEnd = 0;
    };
    std::vector<Track> tracks;

    explicit Layout(const Bytes& b) {
        const std::uint64_t inventory = 33; // after the header and an empty name
        for (unsigned i = 0; i < 31; ++i) {
            const std::uint64_t entry = inventory + 9 + 9 * i;
            if (b[entry] != 'T') continue;
            Track t;
            t.offset = getU64(b, entry + 1);
            const std::uint64_t size = getU64(b, t.offset + 1);
            t.declaredEnd = size == 0 ? 0 : t.offset + 9 + size;
            const std::uint64_t end = size == 0 ? b.size() : t.declaredEnd;
            for (std::uint64_t at = t.offset + 25; at < end; at += 9 + getU64(b, at + 1))
                t.frameEnds.push_back(at + 9 + getU64(b, at + 1));
            tracks.push_back(t);
        }
    }
};

TEST(TraceFaults, ACutTraceDeliversEveryWholeFrameBeforeTheCut) {
    for (bool closed : {true, false}) {
        const std::string whole = threeTracks(closed);
        const Bytes bytes(whole.begin(), whole.end());
        const Layout layout(bytes);
        ASSERT_EQ(layout.tracks.size(), 3u);
        // The frames and times of the whole trace.
        std::vector<std::vector<Bytes>> frames(3);
        std::vector<std::pair<double, double>> times(3);
        {
            std::stringstream in(whole, std::ios_base::in | std::ios_base::binary);
            Io io;
            Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
            ASSERT_EQ(r.getNumTracks(), 3u);
            for (std::uint32_t t = 0; t < 3; ++t) {
                r.readTrackStart(t, times[t].first, times[t].second);
                for (bool more = true; more;) {
                    Bytes f;
                    more = r.readFrame(f);
                    frames[t].push_back(f);
                }
                EXPECT_EQ(frames[t].size(), 3u);
                // Open or closed, a track ends at its last frame.
                EXPECT_EQ(times[t], std::make_pair(Ko::Time(int(t), 0).get(), Ko::Time(int(t), 2000).get()))
                    << (closed ? "closed" : "open") << ", track " << t;
            }
        }
        // Every cut from the first track's start to the whole file.
        for (std::uint64_t n = layout.tracks[0].offset; n <= bytes.size(); ++n) {
            std::stringstream in(whole.substr(0, n), std::ios_base::in | std::ios_base::binary);
            Io io;
            std::vector<std::string> warnings;
            io.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) {
                if (d.msg.level == Ko::LogLevelWarn) warnings.push_back(d.msg.text);
            });
            Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
            // Whole frames before the cut, per track.
            std::vector<std::size_t> numWhole(3, 0);
            for (std::uint32_t t = 0; t < 3; ++t)
                for (std::uint64_t frameEnd : layout.tracks[t].frameEnds) numWhole[t] += frameEnd <= n;
            // Listed: the tracks whose times lie in the file, the last of
            // them only with a whole frame when the cut falls inside it.
            std::uint32_t listed = 0;
            while (listed < 3 && layout.tracks[listed].offset + 25 <= n) ++listed;
            if (listed > 0) {
                const Layout::Track& last = layout.tracks[listed - 1];
                const bool cutInside = last.declaredEnd == 0 || last.declaredEnd > n;
                if (cutInside && numWhole[listed - 1] == 0) --listed;
            }
            ASSERT_EQ(r.getNumTracks(), listed) << "cut at " << n;
            // Said once, unless the file is whole.
            const bool isWhole = closed && n == bytes.size();
            EXPECT_EQ(warnings, isWhole ? std::vector<std::string>()
                                        : std::vector<std::string>{"In file 't.tesu.trace': Premature end of file!"})
                << "cut at " << n;
            for (std::uint32_t t = 0; t < listed; ++t) {
                const Layout::Track& track = layout.tracks[t];
                double start = 0, end = 0;
                r.readTrackStart(t, start, end);
                // A track that the file holds whole ends where its block
                // says; one never closed or cut, at its last whole frame.
                const double frameTimes[] = {Ko::Time(int(t), 0).get(), Ko::Time(int(t), 1000).get(),
                                             Ko::Time(int(t), 2000).get()};
                const bool held = track.declaredEnd != 0 && track.declaredEnd <= n;
                const double expectedEnd = held ? times[t].second : frameTimes[numWhole[t] - 1];
                EXPECT_EQ(std::make_pair(start, end), std::make_pair(times[t].first, expectedEnd)) << "cut at " << n;
                // Its whole frames, and then its end, as in the whole file.
                std::vector<Bytes> got;
                for (bool more = true; more;) {
                    Bytes f;
                    more = r.readFrame(f);
                    got.push_back(f);
                }
                EXPECT_EQ(got, std::vector<Bytes>(frames[t].begin(), frames[t].begin() + numWhole[t]))
                    << "cut at " << n << ", track " << t;
            }
        }
    }
}

TEST(TraceFaults, EveryPrefixOfATraceFailsCleanly) {
    CellFixture cell;
    std::stringstream out(std::ios_base::in | std::ios_base::out | std::ios_base::binary);
    {
        Trace::Writer w(out, Trace::V1_1, true, std::string(), *cell.project, Trace::KestObjMap());
        for (int t = 0; t < 2; ++t) {
            w.writeFrames(batch({frameRecord(Ko::Time(t, 0), "a"), frameRecord(Ko::Time(t, 1000), "bc"),
                                 frameRecord(Ko::Time(t, 2000), "def")}),
                          Ko::Time(t, 0), Ko::Time(t, 2000), RefT<TraceViewPos>());
            w.closeTrack();
        }
    }
    const std::string whole = out.str();
    unsigned readers = 0, frames = 0;
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        std::stringstream in(whole.substr(0, n), std::ios_base::in | std::ios_base::binary);
        Io io;
        try {
            Trace::Reader r(in, "t.tesu.trace", io.errors, io.progress);
            ++readers;
            for (std::uint32_t t = 0; t < r.getNumTracks(); ++t) {
                try {
                    double start, end;
                    r.readTrackStart(t, start, end);
                    Bytes f;
                    while (r.readFrame(f)) ++frames;
                    ++frames;
                } catch (const std::ios_base::failure&) {
                } catch (const Ko::Error&) {}
            }
        } catch (const std::ios_base::failure&) {
        } catch (const Ko::Error&) {}
    }
    EXPECT_GE(readers, 1u);
    EXPECT_GE(frames, 6u); // the whole file at least
}

} // namespace
