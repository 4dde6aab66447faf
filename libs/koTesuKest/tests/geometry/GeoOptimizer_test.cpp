// Geometry optimisation: ratios 1, 0.5 and 0, point and line lists carried
// over, locked and repeated prototypes, jobs that end unapplied (abort, no
// run) keep the geometry, and lists the simplifier must not see.
#include <koTesuKest/geometry/GeoOptimizer.h>
#include <koTesuKest/model/Error.h>

#include <koUtil/Error.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::RefT;
namespace Vertex = Ko::Tesu::Vertex;
using Objects = std::vector<RefT<Ko::Kest::Object>>;

// Everything a prototype shows, to compare before and after.
struct Snapshot {
    // One array per vertex type and, in lists, one map per primitive kind. Floats compare as
    // numbers, so a snapshot holding a NaN never equals another.
    std::vector<std::vector<float>> vtcs;
    std::vector<std::map<std::pair<unsigned, const GState*>, std::vector<unsigned>>> lists;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const BodyProto& p) {
    Snapshot s;
    // A type without a buffer is stored as an empty array, which keeps the position in vtcs equal
    // to the type.
    for (unsigned t = 0; t < Vertex::NumTypes; ++t)
        s.vtcs.push_back(p.getVtxBuffer(t) ? p.getVtxBuffer(t).get() : std::vector<float>());
    for (unsigned k = 0; k < 3; ++k) {
        // Added even when the kind has no lists, so that lists[kind] is valid in the tests.
        s.lists.emplace_back();
        for (const auto& [type, byState] : p.getIndexBuffers(k))
            for (const auto& [state, buf] : byState) s.lists.back()[{type, state.get()}] = buf.get();
    }
    return s;
}

std::size_t numIndices(const BodyProto& p, unsigned kind) {
    std::size_t n = 0;
    for (const auto& [type, byState] : p.getIndexBuffers(kind))
        for (const auto& [state, buf] : byState) n += buf.get().size();
    return n;
}

// red and blue are made alike but are separate objects, and serve as separate keys of the index
// lists. Each progress update appends a value to reported, so a test can check the whole sequence.
struct GeoOptimizerTest : ::testing::Test {
    RefT<GState> red{new GState()};
    RefT<GState> blue{new GState()};
    Ko::Progress progress;
    std::vector<double> reported;
    Ko::Signal::Connection conn = progress.sigUpdate.connect(
        [this](const Ko::Progress::SigUpdateData&) { reported.push_back(progress.get().back().value); });

    // A prototype with a planar grid of size x size quads (type 0, state
    // red), one triangle and two triangles (type 1, states none and blue),
    // a point list and a line list.
    RefT<BodyProto> makeProto(unsigned size = 10) {
        RefT<BodyProto> p(new BodyProto());
        GeoManager m(*p, false, "uuid-1");
        auto v0 = [&](float x, float y) {
            const float v[3] = {x, y, 0};
            return m.addVertex(Vertex::TypePos, v);
        };
        // Each quad gives two triangles of 3 indices, so size 10 makes 10 x 10 x 6 = 600.
        // addVertex returns the number of an equal vertex added before, so neighbours share
        // corners: 11 x 11 = 121 vertices.
        std::vector<unsigned>& grid = m.getTriIndices()[Vertex::TypePos][red];
        for (unsigned i = 0; i < size; ++i)
            for (unsigned j = 0; j < size; ++j) {
                const unsigned a = v0(float(i), float(j)), b = v0(float(i + 1), float(j)),
                               c = v0(float(i + 1), float(j + 1)), d = v0(float(i), float(j + 1));
                for (unsigned k : {a, b, c, a, c, d}) grid.push_back(k);
            }
        auto v1 = [&](float x, float y) {
            const float v[6] = {x, y, 5, 0, 0, 1};
            return m.addVertex(Vertex::TypeNormal, v);
        };
        m.getTriIndices()[Vertex::TypeNormal][RefT<GState>()] = {v1(0, 0), v1(1, 0), v1(0, 1)};
        // (0, 0) is already vertex 0 of this type; the other three are new and get 3, 4 and 5.
        const unsigned a = v1(0, 0), b = v1(2, 0), c = v1(2, 2), d = v1(0, 2);
        m.getTriIndices()[Vertex::TypeNormal][blue] = {a, b, c, a, c, d};
        // Vertex 5 exists from size 2 on: the first quad makes 0 to 3, the second 4 and 5.
        m.getPointIndices()[Vertex::TypePos][RefT<GState>()] = {0, 5};
        m.getLineIndices()[Vertex::TypeNormal][blue] = {0, 1, 1, 2};
        m.commit();
        return p;
    }
};

TEST_F(GeoOptimizerTest, RatioOneRebuildsTheListsBehindTheOldVertices) {
    RefT<BodyProto> p = makeProto();
    const Snapshot before = snapshot(*p);
    const std::size_t oldVtcs0 = before.vtcs[0].size();
    optimizeGeometry({RefT<Ko::Kest::Object>(p)}, 1.0f, progress);

    const Snapshot after = snapshot(*p);
    // The point and line lists still index the old vertices, which is why those must keep their
    // numbers.
    EXPECT_EQ(after.lists[BodyProto::Points], before.lists[BodyProto::Points]);
    EXPECT_EQ(after.lists[BodyProto::Lines], before.lists[BodyProto::Lines]);
    // Every list asked for its full count keeps its triangles.
    EXPECT_EQ(numIndices(*p, BodyProto::Triangles), numIndices(*makeProto(), BodyProto::Triangles));
    // The previous vertices stay in front; the lists index only vertices
    // behind them.
    ASSERT_GT(after.vtcs[0].size(), oldVtcs0);
    EXPECT_TRUE(std::equal(before.vtcs[0].begin(), before.vtcs[0].end(), after.vtcs[0].begin()));
    // k is a vertex number and oldVtcs0 a number of floats, hence the factor: 121 old vertices are
    // 363 floats, so k must be at least 121.
    for (unsigned k : p->getTriIndexBuffers().at(Vertex::TypePos).at(red).get()) EXPECT_GE(k * 3, oldVtcs0);
    EXPECT_EQ(p->uuidGeo.get(), "uuid-1");
    // One prototype in the list, one report: 1 of 1.
    EXPECT_EQ(reported, (std::vector<double>{1.0}));
}

TEST_F(GeoOptimizerTest, RatioHalfDropsSmallListsAndSimplifiesTheRest) {
    RefT<BodyProto> p = makeProto();
    const Snapshot before = snapshot(*p);
    optimizeGeometry({RefT<Ko::Kest::Object>(p)}, 0.5f, progress);

    const auto& tris1 = p->getTriIndexBuffers().at(Vertex::TypeNormal);
    // The target is the index count times the ratio, cut to a whole number: 3 x 0.5 gives 1, less
    // than a triangle, so the list goes; 6 x 0.5 gives 3, and the list stays.
    EXPECT_EQ(tris1.count(RefT<GState>()), 0u) << "3 indices give target 1";
    ASSERT_EQ(tris1.count(blue), 1u) << "6 indices give target 3";
    EXPECT_LE(tris1.at(blue).get().size(), 6u);
    EXPECT_EQ(tris1.at(blue).get().size() % 3, 0u);
    const std::vector<unsigned>& grid = p->getTriIndexBuffers().at(Vertex::TypePos).at(red).get();
    EXPECT_LE(grid.size(), 300u);
    EXPECT_GE(grid.size(), 3u);
    const std::size_t numVtcs = p->getVtxBuffer(0).get().size() / 3;
    for (unsigned k : grid) EXPECT_LT(k, numVtcs);
    EXPECT_EQ(snapshot(*p).lists[BodyProto::Lines], before.lists[BodyProto::Lines]);
}

TEST_F(GeoOptimizerTest, RatioZeroAndOutOfRangeRatios) {
    struct Case {
        float ratio;
        bool keepsTris;
    };
    // Negative and NaN ratios end like 0, without triangles; 5 and infinity keep some, as a ratio
    // within the range does.
    const Case cases[] = {{0.0f, false},
                          {-1.0f, false},
                          {std::numeric_limits<float>::quiet_NaN(), false},
                          {5.0f, true},
                          {std::numeric_limits<float>::infinity(), true}};
    for (const Case& c : cases) {
        RefT<BodyProto> p = makeProto(3);
        const Snapshot before = snapshot(*p);
        optimizeGeometry({RefT<Ko::Kest::Object>(p)}, c.ratio, progress);
        const Snapshot after = snapshot(*p);
        EXPECT_EQ(numIndices(*p, BodyProto::Triangles) > 0, c.keepsTris) << c.ratio;
        EXPECT_EQ(after.lists[BodyProto::Points], before.lists[BodyProto::Points]) << c.ratio;
        EXPECT_EQ(after.lists[BodyProto::Lines], before.lists[BodyProto::Lines]) << c.ratio;
        if (!c.keepsTris) {
            // With no triangle list to rebuild, no vertices are appended. The old ones stay
            // because the point and line lists still index them.
            EXPECT_EQ(after.vtcs, before.vtcs) << c.ratio;
            // No triangle list is left.
            EXPECT_TRUE(p->getTriIndexBuffers().empty()) << c.ratio;
        }
    }
}

TEST_F(GeoOptimizerTest, LockedAndRepeatedPrototypesAreSkipped) {
    RefT<BodyProto> a = makeProto(), b = makeProto(), locked = makeProto();
    const Snapshot lockedBefore = snapshot(*locked);
    std::ostringstream err;
    // The messages about skipped prototypes go to std::cerr; its buffer is swapped to read them
    // and put back below before err is destroyed.
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    {
        BodyProto::GeoManager open(*locked, "");
        optimizeGeometry({RefT<Ko::Kest::Object>(a), RefT<Ko::Kest::Object>(locked), RefT<Ko::Kest::Object>(b),
                          RefT<Ko::Kest::Object>(a), RefT<Ko::Kest::Object>()},
                         0.5f, progress);
    }
    std::cerr.rdbuf(old);
    // One message is for locked, the other for the second a, which the job of its first entry
    // still holds. The null reference is passed over silently.
    EXPECT_EQ(err.str(), "Locked body proto used\nLocked body proto used\n");
    // Progress is counted over all five entries although just two jobs run, so the values are 1/5
    // and 2/5 and 1.0 is not reached.
    EXPECT_EQ(reported, (std::vector<double>{0.2, 0.4}));
    // A full prototype has 600 grid indices and 3 + 6 in the small lists.
    EXPECT_LT(numIndices(*a, BodyProto::Triangles), 600u + 9u);
    EXPECT_LT(numIndices(*b, BodyProto::Triangles), 600u + 9u);
    EXPECT_EQ(snapshot(*locked), lockedBefore);
    EXPECT_EQ(a->getGeoManager(), nullptr);

    // No job, no progress.
    reported.clear();
    optimizeGeometry({}, 0.5f, progress);
    EXPECT_TRUE(reported.empty());
}

TEST_F(GeoOptimizerTest, JobsNotAppliedKeepTheGeometry) {
    // Ended without a run or an apply.
    RefT<BodyProto> p = makeProto();
    const Snapshot before = snapshot(*p);
    { GeoOptimizer job(*p, 0.5f); }
    EXPECT_EQ(snapshot(*p), before);
    {
        // run() alone does not touch the prototype: the job ends without applying its result, and
        // its end releases p, as the null manager shows.
        GeoOptimizer job(*p, 0.5f);
        job.run();
    }
    EXPECT_EQ(snapshot(*p), before);
    EXPECT_EQ(p->getGeoManager(), nullptr);

    // A cancel after the first prototype: the first is optimised, the others
    // keep every triangle, and all of them are free again.
    RefT<BodyProto> q = makeProto(), r = makeProto();
    const Snapshot qBefore = snapshot(*q), rBefore = snapshot(*r);
    // The exception leaves from the update that follows the first prototype's result. Ratio 0
    // makes the difference plain: p has lost its triangles, q and r keep theirs.
    auto abort = progress.sigUpdate.connect([](const Ko::Progress::SigUpdateData&) { throw Ko::Abort(); });
    EXPECT_THROW(optimizeGeometry({RefT<Ko::Kest::Object>(p), RefT<Ko::Kest::Object>(q), RefT<Ko::Kest::Object>(r)},
                                  0.0f, progress),
                 Ko::Abort);
    EXPECT_EQ(numIndices(*p, BodyProto::Triangles), 0u);
    EXPECT_EQ(snapshot(*q), qBefore);
    EXPECT_EQ(snapshot(*r), rBefore);
    // Unwinding ends the waiting jobs too, which releases their prototypes.
    EXPECT_EQ(q->getGeoManager(), nullptr);
    EXPECT_EQ(r->getGeoManager(), nullptr);
}

TEST_F(GeoOptimizerTest, ListsTheSimplifierMustNotSee) {
    // An index beyond the vertices and an incomplete triangle: the first
    // list is kept as it is, the second loses its trailing index.
    RefT<BodyProto> p(new BodyProto());
    {
        GeoManager m(*p, false, "");
        for (int i = 0; i < 4; ++i) {
            const float v[3] = {float(i & 1), float(i >> 1), 0};
            m.addVertex(Vertex::TypePos, v);
        }
        // The four vertices have numbers 0 to 3, so 9 is out of range and the entire list passes
        // through unchanged, its valid first triangle included.
        m.getTriIndices()[Vertex::TypePos][red] = {0, 1, 2, 0, 2, 9};
        // Seven indices are two triangles and a rest of one, so 6 remain.
        m.getTriIndices()[Vertex::TypePos][blue] = {0, 1, 3, 0, 3, 2, 1};
        m.commit();
    }
    optimizeGeometry({RefT<Ko::Kest::Object>(p)}, 1.0f, progress);
    EXPECT_EQ(p->getTriIndexBuffers().at(Vertex::TypePos).at(red).get(), (std::vector<unsigned>{0, 1, 2, 0, 2, 9}));
    EXPECT_EQ(p->getTriIndexBuffers().at(Vertex::TypePos).at(blue).get().size(), 6u);
}

TEST_F(GeoOptimizerTest, NonFiniteVerticesAreNoCrash) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    RefT<BodyProto> p(new BodyProto());
    {
        GeoManager m(*p, false, "");
        std::vector<unsigned>& tris = m.getTriIndices()[Vertex::TypePos][red];
        for (int i = 0; i < 60; ++i) {
            // The first corner of each triangle has a NaN for x, every fifth vertex an infinite y,
            // and all have z at minus infinity.
            const float v[3] = {i % 3 == 0 ? nan : float(i), i % 5 == 0 ? inf : float(i % 7), -inf};
            tris.push_back(m.addVertex(Vertex::TypePos, v));
        }
        m.commit();
    }
    optimizeGeometry({RefT<Ko::Kest::Object>(p)}, 0.5f, progress);
    // Asks for valid indices alone; how many triangles are left is open, and with none the loops
    // check nothing.
    const std::size_t numVtcs = p->getVtxBuffer(0).get().size() / 3;
    for (const auto& [type, byState] : p->getTriIndexBuffers())
        for (const auto& [state, buf] : byState)
            for (unsigned k : buf.get()) EXPECT_LT(k, numVtcs);
}

TEST_F(GeoOptimizerTest, EqualVerticesOfTwoStatesAreShared) {
    RefT<BodyProto> p(new BodyProto());
    {
        GeoManager m(*p, false, "");
        for (int i = 0; i < 4; ++i) {
            const float v[3] = {float(i & 1), float(i >> 1), 0};
            m.addVertex(Vertex::TypePos, v);
        }
        m.getTriIndices()[Vertex::TypePos][red] = {0, 1, 3};
        // The triangles share corners 0 and 3, so this one brings just corner 2 as a new vertex.
        m.getTriIndices()[Vertex::TypePos][blue] = {0, 3, 2};
        m.commit();
    }
    optimizeGeometry({RefT<Ko::Kest::Object>(p)}, 1.0f, progress);
    // 4 previous vertices, then 3 of red and only the new one of blue.
    EXPECT_EQ(p->getVtxBuffer(0).get().size(), (4u + 4u) * 3u);
    const auto& lists = p->getTriIndexBuffers().at(Vertex::TypePos);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.at(red).get().size(), 3u);
    EXPECT_EQ(lists.at(blue).get().size(), 3u);
}

TEST_F(GeoOptimizerTest, ManyPrototypesOnThePool) {
    Objects protos;
    std::vector<RefT<BodyProto>> ps;
    for (int i = 0; i < 40; ++i) {
        ps.push_back(makeProto(6));
        protos.emplace_back(ps.back());
    }
    optimizeGeometry(protos, 0.25f, progress);
    ASSERT_EQ(reported.size(), 40u);
    EXPECT_EQ(reported.back(), 1.0);
    for (const RefT<BodyProto>& p : ps) {
        EXPECT_EQ(p->getGeoManager(), nullptr);
        // The grid starts with 6 x 6 x 6 = 216 indices. At 0.25 the small lists have targets 0 and
        // 1 and go, so the count is that of the simplified grid, whose target is 54.
        EXPECT_LT(numIndices(*p, BodyProto::Triangles), 6u * 6u * 6u);
    }
}

} // namespace
