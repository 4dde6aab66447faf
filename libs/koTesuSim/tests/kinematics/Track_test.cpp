// Straight tracks: lengths, segment positions and tangents.
#include "project/Fixture.h"

#include <cmath>
#include <limits>

namespace Ko::Tesu::Sim {
namespace {

struct Tracks : TestSupport::Cell {
    RefT<Track> t = track(); // (0,0,0) -> (2,0,0) -> (2,3,0)
};

TEST_F(Tracks, LengthsAndSegmentPositions) {
    EXPECT_EQ(5.0, t->getLength());
    EXPECT_EQ(5.0, t->getStateLength().getValue());
    EXPECT_EQ(0u, t->getStateLength().getStep().get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t none = std::size_t(-1);
    struct Case {
        double x;
        std::size_t seg;
        double t;
    };
    const Case cases[] = {
        {0.0, 0, 0.0}, {1.0, 0, 0.5},    {2.0, 0, 1.0},     {3.5, 1, 0.5},
        {5.0, 1, 1.0}, {5.5, none, 0.0}, {-1.0, none, 0.0}, {nan, none, 0.0},
    };
    for (const Case& c : cases) {
        const std::pair<std::size_t, double> p = t->findSegByLen(c.x);
        EXPECT_EQ(c.seg, p.first) << c.x;
        EXPECT_EQ(c.t, p.second) << c.x;
        if (c.seg != none) {
            EXPECT_EQ(c.x, t->getLength(p.first, p.second)) << c.x;
        }
    }
}

TEST_F(Tracks, TangentsAreUnitVectorsClampedToTheTrack) {
    struct Case {
        double x;
        Vector3T<double> tan;
    };
    const Case cases[] = {
        {-1.0, {1, 0, 0}},
        {1.0, {1, 0, 0}},
        {2.5, {0, 1, 0}},
        {9.0, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Vector3T<double> tan = t->getTan(c.x);
        EXPECT_EQ(c.tan.x, tan.x) << c.x;
        EXPECT_EQ(c.tan.y, tan.y) << c.x;
        EXPECT_EQ(c.tan.z, tan.z) << c.x;
    }
    // A segment of no length keeps its zero tangent.
    RefT<Track> point(new Track(project, SrcRef(), "p", "p", {Track::Line}, {Track::Vtx(), Track::Vtx()}));
    EXPECT_EQ(0.0, point->getTan(0.0).getLength());
    EXPECT_EQ(0.0, point->getLength());
}

TEST_F(Tracks, TooFewVerticesEndThePath) {
    RefT<Track> shortTrack(new Track(project, SrcRef(), "s", "s", {Track::Line, Track::Line}, {Track::Vtx()}));
    EXPECT_EQ(0u, shortTrack->getNumSegs());
    EXPECT_EQ(0.0, shortTrack->getLength());
    EXPECT_EQ(0.0, shortTrack->getTan(1.0).getLength());
}

} // namespace
} // namespace Ko::Tesu::Sim
