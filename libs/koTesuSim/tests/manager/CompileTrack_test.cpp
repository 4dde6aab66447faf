// Tracks in the project compiler: segments, vertices, helices and the
// faults of the path.
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;
using V = Vector3T<double>;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// A segment of a class that tracks do not know.
struct OddSegment : K::TrackLine {
    using K::TrackLine::TrackLine;
    // The geometry is that of a line, and only this id differs. It leads to the wrong segment type
    // message, after which the segment is still taken as a line.
    K::ClassId getClassId() const override { return K::ClassId::TrackExtrude; }
};

struct TrackCompile : TestSupport::CompileFixture, ::testing::Test {
    RefT<K::Track> track{new K::Track()};

    TrackCompile() {
        // A role of 0 is reported as missing, which would show up in the message lists that the
        // tests compare.
        track->role.set(1);
        project->bodies.add(ptr(track));
    }
    template <class S>
    RefT<S> add(S* segment) {
        RefT<S> s(segment);
        track->segments.add(ptr(s));
        return s;
    }
    RefT<Track> compile() { return compiler.compileTrack(*track, 0, 0); }
};

// For positions that come out of a rotation and carry rounding. Values taken over unchanged are
// compared exactly instead.
void expectNear(const V& a, const V& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST_F(TrackCompile, ALine) {
    add(new K::TrackLine(V(1, 0, 0)));
    const RefT<Track> t = compile();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSegments(), std::vector<Track::SegType>{Track::Line});
    // A track of n segments has n + 1 vertices: here the start at the origin and the end of the
    // line.
    ASSERT_EQ(t->getSegVtcs().size(), 2u);
    EXPECT_EQ(t->getSegVtcs()[0].pos, V(0, 0, 0));
    EXPECT_EQ(t->getSegVtcs()[1].pos, V(1, 0, 0));
    EXPECT_EQ(t->getSegVtcs()[0].up, V(0, 0, 1));
    EXPECT_EQ(t->getSegVtcs()[1].up, V(0, 0, 1));
    EXPECT_TRUE(t->getHelices().empty());
    EXPECT_EQ(t->getStateCoG().getValue(), V(0.5, 0, 0));
    EXPECT_EQ(t->getLength(), 1.0);
    EXPECT_EQ(compiler.findNode<Track>(track.get()), t.get());
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(TrackCompile, LineArcAndCubicBezier) {
    add(new K::TrackLine(V(2, 0, 0)));
    // The arc starts where the line ended, at (2, 0, 0), which is (0, -1, 0) from the centre (2,
    // 1, 0). Turning that by 90 degrees about z gives (1, 0, 0), so the radius is 1 and the arc
    // ends at (3, 1, 0).
    add(new K::TrackArc(V(0, 0, 1), V(2, 1, 0), V(0, 0, 1), DegreeT<double>(90), 0));
    add(new K::TrackBezier3(V(3, 4, 0), V(0, 0, 1), V(3, 2, 0), V(3, 3, 0)));
    const RefT<Track> t = compile();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSegments(), (std::vector<Track::SegType>{Track::Line, Track::Arc, Track::Bezier3}));
    const auto& v = t->getSegVtcs();
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(t->getHelices().size(), 1u);
    // The helix index sits on the vertex that ends the segment. Vertex 1 ends the line and holds
    // the marker -1 for no helix, vertex 2 ends the arc and holds index 0.
    EXPECT_EQ(v[1].helix, std::size_t(-1));
    EXPECT_EQ(v[2].helix, 0u);
    const Track::Helix& h = t->getHelices()[0];
    EXPECT_EQ(h.start, V(2, 0, 0));
    expectNear(h.center, V(2, 1, 0));
    EXPECT_NEAR(h.radius, 1, 1e-12);
    expectNear(v[2].pos, V(3, 1, 0));
    EXPECT_EQ(v[2].ctrlOut, V(3, 2, 0));
    EXPECT_EQ(v[3].ctrlIn, V(3, 3, 0));
    EXPECT_EQ(v[3].pos, V(3, 4, 0));
    EXPECT_TRUE(sink.msgs.empty());
}

TEST_F(TrackCompile, ZeroRadiusArcsAreLines) {
    // The first arc turns about its own start: no radius.
    add(new K::TrackArc(V(0, 0, 1), V(0, 0, 0), V(0, 0, 1), DegreeT<double>(90), 0));
    add(new K::TrackLine(V(1, 0, 0)));
    // This arc starts at (1, 0, 0), one unit from its centre, so it stays an arc. Since the first
    // one made no helix, this one gets index 0.
    add(new K::TrackArc(V(0, 0, 1), V(1, 1, 0), V(0, 0, 1), DegreeT<double>(90), 0));
    const RefT<Track> t = compile();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSegments(), (std::vector<Track::SegType>{Track::Line, Track::Line, Track::Arc}));
    ASSERT_EQ(t->getHelices().size(), 1u);
    EXPECT_EQ(t->getSegVtcs()[3].helix, 0u);
}

TEST_F(TrackCompile, MissingAndOddSegmentsInSegmentOrder) {
    add(new K::TrackLine(V(1, 0, 0)));
    // The empty entry is skipped, so four entries give three segments and four vertices. The
    // messages still count by place in the model's list, which is why the odd segment is reported
    // as segments[2].
    track->segments.add(PtrT<Ko::Kest::Object>());
    add(new OddSegment(V(1, 1, 0)));
    add(new K::TrackLine(V(2, 1, 0), V(0, 0, 0)));
    const RefT<Track> t = compile();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSegments(), (std::vector<Track::SegType>{Track::Line, Track::Line, Track::Line}));
    ASSERT_EQ(t->getSegVtcs().size(), 4u);
    EXPECT_EQ(t->getSegVtcs()[2].pos, V(1, 1, 0));
    EXPECT_EQ(t->getSegVtcs()[3].up, V(0, 0, 0));
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{
                             {LogLevelError, track.get(), "", "segments[1] not connected (or connection broken)!"},
                             {LogLevelError, track.get(), "", "Wrong value 0 in segments[2]!\nWrong segment type!"},
                             {LogLevelError, nullptr, "", "Wrong value in normal!\nBad null vector!"}}));
}

TEST_F(TrackCompile, Normals) {
    // The track's normal belongs to the start vertex and a segment's normal to its end vertex.
    // Both are scaled to length 1, so (0, 0, 2) becomes (0, 0, 1) and (0, 3, 0) becomes (0, 1, 0).
    track->normal.set(std::vector<double>{0, 0, 2});
    add(new K::TrackLine(V(1, 0, 0), V(0, 3, 0)));
    const RefT<Track> t = compile();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getSegVtcs()[0].up, V(0, 0, 1));
    EXPECT_EQ(t->getSegVtcs()[1].up, V(0, 1, 0));

    track->normal.set(std::vector<double>{0, 0, 0});
    CompileSink s;
    // A second compiler with its own sink takes the track again, so the first compile leaves no
    // trace in the messages. A zero normal is reported, but the track is still made.
    Compiler again(manager, *project, Manager::CompileFunc(), s.errors, s.progress);
    ASSERT_TRUE(again.compileTrack(*track, 0, 0));
    EXPECT_EQ(s.msgs,
              (std::vector<CompileMsg>{{LogLevelError, track.get(), "", "Wrong value in normal!\nBad null vector!"}}));
}

TEST_F(TrackCompile, EmptyTracks) {
    // The three calls share one sink. No segments give one message, a lone empty entry gives two,
    // and the disabled track adds none.
    EXPECT_FALSE(compile());
    track->segments.add(PtrT<Ko::Kest::Object>());
    EXPECT_FALSE(compile());
    track->disable.set(true);
    EXPECT_FALSE(compile());
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{
                             {LogLevelError, track.get(), "", "Empty track!"},
                             {LogLevelError, track.get(), "", "segments[0] not connected (or connection broken)!"},
                             {LogLevelError, track.get(), "", "Empty track!"}}));
    EXPECT_TRUE(compiler.nodes.empty());
}

TEST_F(TrackCompile, ProgressOfTracksStaysAtMostOne) {
    // Each track brings its group into the body list that pass 16 walks.
    for (int i = 0; i < 3; ++i) {
        RefT<K::Track> t(new K::Track());
        t->role.set(1);
        t->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(1, 0, 0)))));
        project->bodies.add(ptr(t));
    }
    std::vector<double> seen;
    sink.progress.sigUpdate.connect(
        [&](const Progress::SigUpdateData&) { seen.push_back(sink.progress.get().back().value); });
    TestManager m;
    m.compile(*project, sink.errors, sink.progress);
    // The model lists four bodies, the fixture's track without segments among them. More than four
    // in the simulation shows that the list did grow during the compile, which is the case that
    // could push progress past 1.
    EXPECT_GT(std::as_const(m.getProject()).getBodies().getNum(), 4u);
    ASSERT_FALSE(seen.empty());
    for (const double p : seen) EXPECT_LE(p, 1.0);
    EXPECT_EQ(seen.back(), 1.0);
}

} // namespace
} // namespace Ko::Tesu::Sim
