// Track body generation: the cut cases of the extrude with their winding,
// caps and bands, frames along curves, stretches, the repeat alignments,
// "Track too short!", the primitive limit, and a failed regeneration that
// keeps the track's prototype.
#include "KinematicsFixtures.h"

#include <koTesuKest/edit/GeoStats.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBodyGen.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using V = Ko::Vector3T<double>;
namespace Vertex = Ko::Tesu::Vertex;
using Ko::Tesu::BufferT;

/// Runs generations and keeps their log.
struct Gen {
    // Must stay ahead of "errors", which is constructed from it: members are built in the order of
    // their declaration.
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::vector<std::string> infos, errorTexts;
    Ko::Signal::Connection c;
    Gen() {
        // Every level other than info lands in "errorTexts", so a warning would show up there too.
        c = log.sigAdd.connect([this](const Ko::Log::SigAddData& d) {
            (d.msg.level == Ko::LogLevelInfo ? infos : errorTexts).push_back(d.msg.text);
        });
    }
    // Disconnecting in the destructor body comes before any member is destroyed, so the handler
    // cannot write into vectors that are already gone.
    ~Gen() { c.disconnect(); }
    // Returns what was built even after an error; tests tell success from failure by "errors" and
    // the logged texts. Both accumulate over several runs of one Gen.
    RefT<BodyProto> run(Track& t) { return buildTrackBodyProto(t, errors, progress); }
};

// The single line runs from the origin along +x, so a distance along the track and an x coordinate
// are the same number.
RefT<Track> straightTrack(double length) {
    RefT<Track> t(new Track());
    t->name.set("belt");
    t->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(length, 0, 0)))));
    return t;
}

/// A profile holding the given primitives of position-only vertices.
RefT<BodyProto> profile(const std::vector<float>& vtcs, const std::vector<unsigned>& indices,
                        unsigned kind = BodyProto::Triangles, const RefT<GState>& gs = RefT<GState>()) {
    RefT<BodyProto> proto(new BodyProto());
    proto->name.set("profile");
    BodyProto::GeoManager m(*proto, "");
    m.getVtxBuffer(0) = BufferT<float>(std::vector<float>(vtcs));
    m.getIndexBuffers(kind)[Vertex::TypePos][gs] = BufferT<unsigned>(std::vector<unsigned>(indices));
    m.commit();
    return proto;
}

V vtx(const BodyProto& proto, unsigned i) {
    const auto& v = proto.getVtxBuffer(0).get();
    return V(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
}

// Expects an entry for the null state; tests that may get no triangles check
// getTriIndexBuffers().empty() first. The reference points into "proto".
const std::vector<unsigned>& tris(const BodyProto& proto) {
    return proto.getTriIndexBuffers().at(Vertex::TypePos).at(RefT<GState>()).get();
}

/// z of the normal (the profiles lie in z = 0) and the area.
double signedArea(const V& a, const V& b, const V& c) { return ((b - a) % (c - a)).z / 2; }

/// Descriptions point to their prototypes weakly: the fixture keeps them.
struct TrackBodyGen : ::testing::Test {
    std::vector<RefT<BodyProto>> keep;

    template <class P>
    RefT<P> addPopulate(Track& t, const RefT<BodyProto>& proto) {
        keep.push_back(proto);
        RefT<P> p(new P());
        p->bodyProto.set(ptr(proto));
        if constexpr (std::is_same_v<P, TrackExtrude>)
            t.extrudes.add(ptr(p));
        else
            t.repeats.add(ptr(p));
        return p;
    }

    /// The x positions of the copies of a point prototype placed by a repeat.
    std::vector<double> copies(double length, double offBegin, double offEnd, double distance, int align) {
        // The prototype is one point at the origin, so each copy yields a single point whose x is
        // the place of that copy.
        Gen g;
        RefT<Track> t = straightTrack(length);
        RefT<TrackRepeat> r = addPopulate<TrackRepeat>(*t, profile({0, 0, 0}, {0}, BodyProto::Points));
        r->offsetBegin.set(offBegin);
        r->offsetEnd.set(offEnd);
        r->distance.set(distance);
        r->align.set(align);
        RefT<BodyProto> out = g.run(*t);
        // Holds for the calls that expect no copies too: an unusable distance or stretch gives an
        // empty result, not an error.
        EXPECT_EQ(g.errors.getNum(), 0u);
        std::vector<double> xs;
        const auto& pts = out->getPointIndexBuffers();
        if (pts.empty()) return xs;
        for (const unsigned i : pts.at(Vertex::TypePos).at(RefT<GState>()).get()) xs.push_back(vtx(*out, i).x);
        return xs;
    }
};

TEST_F(TrackBodyGen, NothingToGenerate) {
    Gen g;
    RefT<Track> t = straightTrack(10);
    RefT<BodyProto> proto = g.run(*t);
    EXPECT_EQ(proto->name.get(), "belt");
    EXPECT_FALSE(proto->getVtxBuffer(0) && !proto->getVtxBuffer(0).get().empty());
    EXPECT_EQ(g.infos, std::vector<std::string>{"Done. 0 primitives created."});
    EXPECT_EQ(g.errors.getNum(), 0u);
}

TEST_F(TrackBodyGen, CutCases) {
    struct Case {
        // x coordinates of the three corners; the plane x = 0 cuts the profile. Negative parts
        // become the start cap, positive ones the end cap. For -1, -1, +1 the negative part is a
        // quadrilateral, hence 2 triangles at the start and 1 at the end; for -1, 0, +1 the cut
        // passes through a corner and leaves 1 and 1.
        int s0, s1, s2;
        unsigned numStart, numEnd;
    };
    const Case cases[] = {
        {-1, +1, 0, 1, 1},  {+1, -1, 0, 1, 1},  {-1, 0, +1, 1, 1},  {+1, 0, -1, 1, 1},  {0, -1, +1, 1, 1},
        {0, +1, -1, 1, 1},  {-1, -1, +1, 2, 1}, {+1, +1, -1, 1, 2}, {+1, -1, +1, 1, 2}, {-1, +1, -1, 2, 1},
        {-1, +1, +1, 1, 2}, {+1, -1, -1, 2, 1}, {-1, -1, 0, 1, 0},  {0, +1, +1, 0, 1},  {0, 0, 0, 0, 0},
    };
    // The uneven heights give -1, 0, +1 an area of 0.5; heights 0, 1, 2 would put its corners on
    // one line and leave no sign to compare.
    const float ys[3] = {0, 1, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << " " << c.s1 << " " << c.s2);
        const int s[3] = {c.s0, c.s1, c.s2};
        std::vector<float> v;
        for (int k = 0; k < 3; ++k) v.insert(v.end(), {float(s[k]), ys[k], 0});
        const V p[3] = {V(v[0], v[1], 0), V(v[3], v[4], 0), V(v[6], v[7], 0)};
        const double area = signedArea(p[0], p[1], p[2]);

        Gen g;
        RefT<Track> t = straightTrack(10);
        addPopulate<TrackExtrude>(*t, profile(v, {0, 1, 2}));
        RefT<BodyProto> out = g.run(*t);
        ASSERT_EQ(g.errors.getNum(), 0u);
        // Only cap triangles are counted. For -1, -1, +1 the message says 3, although the buffer
        // holds 5 triangles with the band.
        EXPECT_EQ(g.infos.back(), "Done. " + std::to_string(c.numStart + c.numEnd) + " primitives created.");
        if (!c.numStart && !c.numEnd) {
            EXPECT_TRUE(out->getTriIndexBuffers().empty() || tris(*out).empty());
            continue;
        }
        const auto& idx = tris(*out);
        // A band arises only where the cut has a part on both sides; on this straight track it is
        // one quadrilateral, so two triangles.
        const bool split = c.numStart && c.numEnd;
        ASSERT_EQ(idx.size(), 3 * (c.numStart + c.numEnd + (split ? 2u : 0u)));
        unsigned numStart = 0, numEnd = 0, numBand = 0;
        double startArea = 0, endArea = 0;
        for (std::size_t k = 0; k < idx.size(); k += 3) {
            const V a = vtx(*out, idx[k]), b = vtx(*out, idx[k + 1]), d = vtx(*out, idx[k + 2]);
            const double ar = signedArea(a, b, d);
            // Every piece keeps the winding of the cut triangle, the band too.
            EXPECT_GT(ar * area, 0) << "triangle " << k / 3;
            // The start cap keeps x in -1 to 0 and the end cap is moved to 10 to 11. A band
            // triangle has corners at both 0 and 10 and so meets neither condition.
            const double maxX = std::max({a.x, b.x, d.x}), minX = std::min({a.x, b.x, d.x});
            if (maxX <= 0) {
                ++numStart;
                startArea += ar;
            } else if (minX >= 10) {
                ++numEnd;
                endArea += ar;
            } else {
                ++numBand;
            }
        }
        EXPECT_EQ(numStart, c.numStart);
        EXPECT_EQ(numEnd, c.numEnd);
        EXPECT_EQ(numBand, split ? 2u : 0u);
        // The caps together are the cut triangle.
        EXPECT_NEAR(startArea + endArea, area, 1e-6);
    }
}

TEST_F(TrackBodyGen, BandFollowsTheTessellation) {
    Gen g;
    RefT<Track> t(new Track());
    // The centre is (0, 5, 0), so from the origin the radius is 5. After 90 degrees about z the
    // track is at (5, 5, 0), heading along +y.
    t->segments.add(ptr(RefT<TrackArc>(new TrackArc(V(0, 0, 1), V(0, 5, 0), V(0, 0, 1), Ko::DegreeT<double>(90), 0))));
    // A cross-section at the origin: a triangle across the cut plane.
    addPopulate<TrackExtrude>(*t, profile({-1, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}));
    RefT<BodyProto> out = g.run(*t);
    ASSERT_EQ(g.errors.getNum(), 0u);
    // 19 samples of 90 degrees: 18 inside the stretch, its two ends, and
    // 19 band pieces of two triangles between them.
    EXPECT_EQ(tris(*out).size(), 3u * (1 + 1 + 2 * 19));
    // The end cap stands at the end of the quarter circle, turned with it:
    // its crossing point at the end, its positive corner one further on.
    const auto& idx = tris(*out);
    // The last triangle is read as the end cap, positive corner first and crossing point last. The
    // profile's +x has become +y there, which takes the corner from (1, 0, 0) to (5, 6, 0).
    const V corner = vtx(*out, idx[idx.size() - 3]), cut = vtx(*out, idx.back());
    EXPECT_NEAR((cut - V(5, 5, 0)).getLength(), 0, 1e-5);
    EXPECT_NEAR((corner - V(5, 6, 0)).getLength(), 0, 1e-5);
}

void expectPositions(const std::vector<double>& got, const std::vector<double>& want) {
    // Leaves only this helper, not the calling test, but keeps the loop from reading past the end
    // of "got".
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << k;
}

TEST_F(TrackBodyGen, RepeatAlignments) {
    struct Case {
        // On a length of 10, a distance of 3 fits three times and leaves 1 over. Alignment 0
        // leaves the rest at the end, 1 halves it, 2 puts it at the start. 3 and 4 shrink the
        // spacing to 2.5 and 5 to 2, so that copies stand on both ends. 6 and -1 act like 0.
        int align;
        std::vector<double> at;
    };
    const Case cases[] = {
        {0, {0, 3, 6, 9}},         {1, {0.5, 3.5, 6.5, 9.5}}, {2, {1, 4, 7, 10}}, {3, {0, 2.5, 5, 7.5, 10}},
        {4, {0, 2.5, 5, 7.5, 10}}, {5, {0, 2, 4, 6, 8, 10}},  {6, {0, 3, 6, 9}},  {-1, {0, 3, 6, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // The end offset -0.0 is the end of the track: its sign bit says to count back.
        expectPositions(copies(10, 0, -0.0, 3, c.align), c.at);
    }
    EXPECT_TRUE(copies(10, 0, -0.0, 0, 0).empty());
    EXPECT_TRUE(copies(10, 0, -0.0, -3, 0).empty());
    EXPECT_TRUE(copies(10, 0, -0.0, std::numeric_limits<double>::quiet_NaN(), 0).empty());
    EXPECT_TRUE(copies(10, 0, -0.0, 1e-300, 0).empty()); // a count beyond 32 bits
    // A stretch of no length: one copy, or two at the same place.
    expectPositions(copies(10, 4, 4, 3, 0), {4});
    expectPositions(copies(10, 4, 4, 3, 3), {4, 4});
}

TEST_F(TrackBodyGen, Stretches) {
    expectPositions(copies(10, -2, -0.0, 100, 0), {8});
    expectPositions(copies(10, 0, 0.0, 100, 2), {0}); // positive zero is the start
    // Offsets beyond the track are clamped to it: 12 and 30 both become 10. Below, -30 gives -20
    // and becomes 0.
    expectPositions(copies(10, 12, 30, 100, 0), {10});
    expectPositions(copies(10, -30, -0.0, 100, 0), {0});
    EXPECT_TRUE(copies(10, 6, 4, 1, 0).empty());
    // Rounding puts the last copy a hair beyond the end: it is clamped.
    expectPositions(copies(3.31, 2.1, -0.0, 0.3, 2), {2.11, 2.41, 2.71, 3.01, 3.31});
}

TEST_F(TrackBodyGen, TrackTooShortAndEmptyTracks) {
    Gen g;
    RefT<Track> t = straightTrack(1);
    // The magnitude is what counts: -2 acts as a minimum length of 2, which a track of length 1
    // misses.
    t->epsLen.set(-2);
    addPopulate<TrackExtrude>(*t, profile({-1, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    RefT<BodyProto> out = g.run(*t);
    EXPECT_EQ(g.errors.getNum(), 1u);
    EXPECT_EQ(g.errorTexts.back().find("Track too short!") != std::string::npos, true) << g.errorTexts.back();
    EXPECT_TRUE(out->getTriIndexBuffers().empty());
    EXPECT_EQ(out->name.get(), "belt");
    t->epsLen.set(1); // equal passes
    g.run(*t);
    EXPECT_EQ(g.errors.getNum(), 1u);

    RefT<Track> none(new Track());
    // With tolerance 0 even a length of 0 passes the length check. A track without segments then
    // fails only once a repeat asks for a place on it.
    none->epsLen.set(0);
    g.run(*none);
    EXPECT_EQ(g.errors.getNum(), 1u);
    addPopulate<TrackRepeat>(*none, profile({0, 0, 0}, {0}, BodyProto::Points));
    g.run(*none);
    EXPECT_EQ(g.errors.getNum(), 2u);
    EXPECT_NE(g.errorTexts.back().find("out of range"), std::string::npos) << g.errorTexts.back();
}

TEST_F(TrackBodyGen, PrimitiveLimit) {
    struct Case {
        // The extrude makes two counted primitives, one for each cap, so a limit of 2 passes and 1
        // fails. A negative limit acts by its magnitude: -1 as 1, and the smallest 32-bit value as
        // a huge limit, though its magnitude does not fit an int32.
        std::int32_t maxPrims;
        const char* limitText;
        unsigned numTris; // kept
    };
    const Case cases[] = {{0, "0", 0},
                          {-1, "1", 1},
                          {1, "1", 1},
                          {2, nullptr, 2},
                          {std::numeric_limits<std::int32_t>::min(), nullptr, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxPrims);
        Gen g;
        RefT<Track> t(new Track());
        t->segments.add(
            ptr(RefT<TrackArc>(new TrackArc(V(0, 0, 1), V(0, 5, 0), V(0, 0, 1), Ko::DegreeT<double>(180), 0))));
        t->maxPrims.set(c.maxPrims);
        addPopulate<TrackExtrude>(*t, profile({-1, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}));
        RefT<BodyProto> out = g.run(*t);
        if (c.limitText) {
            ASSERT_EQ(g.errors.getNum(), 1u);
            EXPECT_NE(g.errorTexts.back().find(std::string("Generation of body proto resulted in more than ") +
                                               c.limitText + " primitives!"),
                      std::string::npos)
                << g.errorTexts.back();
            EXPECT_TRUE(g.infos.empty() || g.infos.back().rfind("Done.", 0) != 0);
            // The rejected cap's vertices are kept.
            EXPECT_GE(out->getVtxBuffer(0).get().size(), 9u);
        } else {
            // The band's 74 triangles do not count.
            EXPECT_EQ(g.errors.getNum(), 0u);
            EXPECT_EQ(tris(*out).size(), 3u * (2 + 2 * 37));
        }
    }
}

TEST_F(TrackBodyGen, RepeatKeepsKindsTypesAndStates) {
    RefT<GState> gs(new GState());
    RefT<BodyProto> proto(new BodyProto());
    {
        BodyProto::GeoManager m(*proto, "");
        m.getVtxBuffer(1) = BufferT<float>(std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0});
        // Three indices are one line and a leftover that completes none. Each copy carries two
        // indices, so three copies give the 6 expected below.
        m.getLineIndexBuffers()[Vertex::TypeNormal][gs] = BufferT<unsigned>(std::vector<unsigned>{0, 1, 1});
        m.commit();
    }
    Gen g;
    RefT<Track> t = straightTrack(4);
    RefT<TrackRepeat> r = addPopulate<TrackRepeat>(*t, proto);
    r->distance.set(2);
    // A quarter turn about z takes the second vertex from (1, 0, 0) to (0, 1, 0) before placement.
    // With distance 2 on length 4 the copies stand at 0, 2 and 4, so the last one has it at (4, 1,
    // 0).
    setMat(r->mat, Ko::Matrix4x4T<double>::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(90)));
    RefT<BodyProto> out = g.run(*t);
    ASSERT_EQ(g.errors.getNum(), 0u);
    EXPECT_EQ(g.infos.back(), "Done. 3 primitives created.");
    const auto& lines = out->getLineIndexBuffers().at(Vertex::TypeNormal).at(gs).get();
    ASSERT_EQ(lines.size(), 6u);
    const auto& v = out->getVtxBuffer(1).get();
    // The second vertex of the last copy: turned by "mat", then placed at 4.
    const std::size_t k = 6 * lines[5];
    EXPECT_NEAR(v[k], 4, 1e-6);
    EXPECT_NEAR(v[k + 1], 1, 1e-6);
    EXPECT_NEAR(v[k + 3], 0, 1e-6); // the normal turned with it
    EXPECT_NEAR(v[k + 4], 1, 1e-6);
}

TEST_F(TrackBodyGen, FailedRegenerationKeepsThePrototype) {
    Gen g;
    RefT<Project> p(new Project());
    RefT<Track> t = straightTrack(10);
    p->bodies.add(ptr(t));
    addPopulate<TrackExtrude>(*t, profile({-1, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    t->updateBodyProto(g.errors, g.progress);
    const PtrT<BodyProto> good = t->bodyProto.get();
    ASSERT_TRUE(good);
    // Both caps and the two band triangles: the statistics count the band, unlike "maxPrims".
    EXPECT_EQ(GeoStats::makeStats(*good).counts.prims[BodyProto::Triangles][0], 4u);

    t->maxPrims.set(0);
    t->updateBodyProto(g.errors, g.progress);
    EXPECT_EQ(g.errors.getNum(), 1u);
    EXPECT_EQ(t->bodyProto.get().get(), good.get());
    EXPECT_EQ(p->bodyProtos.getNum(), 1u);

    // A track without a prototype takes what was generated.
    RefT<Track> fresh = straightTrack(10);
    p->bodies.add(ptr(fresh));
    // Room for one cap but not for the second, so the run fails with a partial prototype. The
    // track had none to keep and takes it.
    fresh->maxPrims.set(1);
    addPopulate<TrackExtrude>(*fresh, profile({-1, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    fresh->updateBodyProto(g.errors, g.progress);
    EXPECT_EQ(g.errors.getNum(), 2u);
    ASSERT_TRUE(fresh->bodyProto.get());
}

TEST_F(TrackBodyGen, HugeArcAnglesStayBounded) {
    // As a hand-edited file may give them: the sampling is capped, the
    // generation ends, and what it makes is bounded.
    for (const double angle : {1e12, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(angle);
        Gen g;
        RefT<Track> t(new Track());
        t->segments.add(
            ptr(RefT<TrackArc>(new TrackArc(V(0, 0, 1), V(0, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(angle), 0))));
        addPopulate<TrackExtrude>(*t, profile({-1, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}));
        RefT<BodyProto> out = g.run(*t);
        const auto& buffers = out->getTriIndexBuffers();
        // Generating nothing is accepted too; only the amount is bounded, to two caps and at most
        // 7202 band pieces of two triangles.
        if (!buffers.empty()) {
            EXPECT_LE(tris(*out).size(), 3u * (2 + 2 * 7202));
        }
    }
}

} // namespace
