// Generating the body of a 100-segment track (lines and arcs) with one
// extrude of a box profile and one repeat of a 192-triangle roller: the
// primitives made per second, and the time against a plain baseline that
// only transforms the same number of vertices into an array (no sharing of
// equal vertices, no model): the counter "ratio" is ours ÷ baseline.
#include "../Ratio.h"

#include <koTesuKest/edit/GeoStats.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBodyGen.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>

#include <koTest/Sink.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using V = Ko::Vector3T<double>;
namespace Vertex = Ko::Tesu::Vertex;

// Takes both arrays by value, so callers can move them in. A vertex is six floats, position then
// normal, as both shape builders below lay them out. All triangles go under one null GState key,
// and commit() comes after both buffers are filled.
Ko::RefT<BodyProto> makeProto(std::vector<float> vtcs, std::vector<unsigned> tris) {
    Ko::RefT<BodyProto> proto(new BodyProto());
    BodyProto::GeoManager m(*proto, "");
    m.getVtxBuffer(Vertex::TypeNormal) = Ko::Tesu::BufferT<float>(std::move(vtcs));
    m.getTriIndexBuffers()[Vertex::TypeNormal][Ko::RefT<GState>()] = Ko::Tesu::BufferT<unsigned>(std::move(tris));
    m.commit();
    return proto;
}

/// A box from -0.5 to 0.5 in x (across the cut), 1 wide and 0.2 high.
Ko::RefT<BodyProto> boxProfile() {
    std::vector<float> v;
    std::vector<unsigned> t;
    const float xs[2] = {-0.5f, 0.5f}, ys[2] = {-0.5f, 0.5f}, zs[2] = {0, 0.2f};
    // The six faces get four vertices each, 24 in all, because a corner shared between faces would
    // need three different normals.
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2, side = face % 2;
        // Taken before this face's vertices are appended: six floats make one vertex, so face 2
        // starts at 48 / 6 = 8.
        const unsigned base = unsigned(v.size() / 6);
        for (int k = 0; k < 4; ++k) {
            const int a = k & 1, b = (k >> 1) & 1;
            int c[3];
            // c picks the low or high bound per axis. Face 3 has axis 1 and side 1, so y stays at
            // 0.5 while a runs over z and b over x.
            c[axis] = side;
            c[(axis + 1) % 3] = a;
            c[(axis + 2) % 3] = b;
            float n[3] = {0, 0, 0};
            n[axis] = side ? 1.f : -1.f;
            v.insert(v.end(), {xs[c[0]], ys[c[1]], zs[c[2]], n[0], n[1], n[2]});
        }
        // Corner k has bit 0 from a and bit 1 from b, so 0 and 3 lie opposite and both triangles
        // share that diagonal.
        t.insert(t.end(), {base, base + 1, base + 3, base, base + 3, base + 2});
    }
    return makeProto(std::move(v), std::move(t));
}

/// A closed cylinder of 48 sides across the track: 192 triangles.
Ko::RefT<BodyProto> roller() {
    std::vector<float> v;
    std::vector<unsigned> t;
    constexpr unsigned sides = 48;
    // Vertex 2k lies at y = -0.45 and 2k + 1 at 0.45, with the same radial normal; the index loop
    // relies on this numbering.
    for (unsigned k = 0; k < sides; ++k) {
        const float a = float(2 * std::numbers::pi * k / sides);
        for (const float y : {-0.45f, 0.45f})
            v.insert(v.end(), {0.05f * std::cos(a), y, 0.05f * std::sin(a), std::cos(a), 0, std::sin(a)});
    }
    for (unsigned k = 0; k < sides; ++k) {
        // The modulo closes the ring: for k = 47, a is 94 and b is 0.
        const unsigned a = 2 * k, b = 2 * ((k + 1) % sides);
        t.insert(t.end(), {a, b, a + 1, b, b + 1, a + 1});
        // The ends are fans around vertices 0 and 1 that reuse the wall's vertices. With two wall
        // triangles per side this gives 48 * 4 = 192, counting the fan triangles at k = 0 and 47
        // that repeat a corner.
        t.insert(t.end(), {0, b, a, 1, a + 1, b + 1});
    }
    return makeProto(std::move(v), std::move(t));
}

struct Scene {
    Ko::RefT<Track> track{new Track()};
    Ko::RefT<BodyProto> profile = boxProfile(), copy = roller();
    Scene() {
        for (unsigned i = 0; i < 100; ++i) {
            Ko::RefT<TrackSegment> seg;
            if (i % 2 == 0)
                seg = Ko::RefT<TrackSegment>(new TrackLine());
            else
                seg = Ko::RefT<TrackSegment>(new TrackArc(V(0, 0, 1), V(), V(0, 0, 1), Ko::DegreeT<double>(30), 0));
            track->segments.add(Ko::PtrT<Ko::Kest::Object>(seg));
        }
        // Lines of length 2 and arcs of radius 3 after them, laid out in turn.
        for (std::uint64_t i = 0; i < 100; ++i) {
            // Goes in ascending order, since the frame at the start of segment i follows from the
            // segments before it, which must already have their final place.
            const Ko::Matrix4x4T<double> at = track->getTransform(i, 0.0);
            const Ko::RefT<TrackSegment> seg = track->segments.get(i);
            if (auto* arc = dynamic_cast<TrackArc*>(seg.get())) {
                // Three units along the local y axis from the arc's start, which makes the radius
                // 3.
                const V c = at.transformAffPos(V(0, 3, 0));
                arc->center.set(std::vector<double>{c.x, c.y, c.z});
            } else {
                const V e = at.transformAffPos(V(2, 0, 0));
                seg->pos.set(std::vector<double>{e.x, e.y, e.z});
            }
        }
        track->maxPrims.set(100000000);
        Ko::RefT<TrackExtrude> e(new TrackExtrude());
        e->bodyProto.set(Ko::PtrT<Ko::Kest::Object>(profile));
        track->extrudes.add(Ko::PtrT<Ko::Kest::Object>(e));
        Ko::RefT<TrackRepeat> r(new TrackRepeat());
        r->bodyProto.set(Ko::PtrT<Ko::Kest::Object>(copy));
        r->distance.set(0.25);
        track->repeats.add(Ko::PtrT<Ko::Kest::Object>(r));
    }
    Ko::RefT<BodyProto> generate() {
        KoTest::Sink sink;
        return buildTrackBodyProto(*track, sink.errors, sink.progress);
    }
};

// Sums over both levels of the counts. The caller must keep the proto alive meanwhile; a temporary
// from generate() lasts until the full expression ends.
std::uint64_t numPrims(const BodyProto& proto) {
    const auto c = getGeoStats({Ko::RefT<Ko::Kest::Object>(const_cast<BodyProto*>(&proto))}).total.counts;
    std::uint64_t n = 0;
    for (const auto& kind : c.prims)
        for (const auto x : kind) n += x;
    return n;
}

void BM_TrackBodyGen(benchmark::State& state) {
    Scene scene;
    std::uint64_t prims = 0;
    // The measured time covers generating, counting and releasing each result; the scene is built
    // once, before the loop.
    for (auto _ : state) prims += numPrims(*scene.generate());
    state.counters["prims/s"] = benchmark::Counter(double(prims), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrackBodyGen)->Unit(benchmark::kMillisecond);

void BM_TrackBodyGen_vs_PlainTransform(benchmark::State& state) {
    Scene scene;
    const auto proto = scene.generate();
    // Three vertices per primitive, as if no corner were shared. This untimed first build only
    // supplies the count.
    const std::size_t numVtcs = 3 * numPrims(*proto);
    const Ko::Matrix4x4T<float> m(scene.track->getTransform(1.0));
    // Only 64 source vertices, reused in turn, so the baseline reads little memory and mostly
    // transforms and writes.
    std::vector<float> src(6 * 64, 0.5f), dst;
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(scene.generate()); },
        [&] {
            // clear() keeps the capacity, so only the first baseline run allocates.
            dst.clear();
            dst.reserve(6 * numVtcs);
            for (std::size_t k = 0; k < numVtcs; ++k) {
                const float* s = &src[6 * (k % 64)];
                const auto p = m.transformAffPos(Ko::Vector3T<float>(s[0], s[1], s[2]));
                const auto n = m.transformAffDir(Ko::Vector3T<float>(s[3], s[4], s[5]));
                dst.insert(dst.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
            }
            benchmark::DoNotOptimize(dst.data());
        });
    state.counters["prims"] = double(numVtcs / 3);
}
BENCHMARK(BM_TrackBodyGen_vs_PlainTransform)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
