// Tracks: cumulative lengths and their lazy update, the queries by length
// and by segment with their out-of-range errors, the nearest point, frames,
// the derived "length", snapping and prototype replacement.
#include "KinematicsFixtures.h"

#include <koKest/Error.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using V = Ko::Vector3T<double>;

// A line is given by its end point alone; it starts where the segment before it ends, or at the
// origin if it is first. The default index appends, and an explicit one inserts before the entry
// there.
RefT<TrackLine> addLine(Track& t, V end, std::uint64_t at = Ko::Kest::NoIndex) {
    RefT<TrackLine> line(new TrackLine(end));
    t.segments.add(ptr(line), at);
    return line;
}

/// Straight segments ending at the given points.
RefT<Track> lineTrack(std::initializer_list<V> ends) {
    RefT<Track> t(new Track());
    for (const V& e : ends) addLine(*t, e);
    return t;
}

TEST(Track, NewTrackIsEmpty) {
    RefT<Track> t(new Track());
    EXPECT_EQ(t->getLength(), 0.0);
    EXPECT_EQ(t->length.get(), 0.0);
    EXPECT_EQ(t->findSegByLen(0).first, Track::NotFound);
    EXPECT_EQ(t->findValue(V(1, 2, 3)), 0.0);
    EXPECT_EQ(t->normal.get(), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(t->epsLen.get(), 0.00001);
    EXPECT_EQ(t->maxPrims.get(), 1000000);
    EXPECT_EQ(t->getClassId(), ClassId::Track);
    EXPECT_TRUE(t->length.getFlags() & Ko::Kest::Field::FlagTransient);
}

// The segments cover [0, 2] and [2, 5]. A length becomes a parameter by its share of the segment
// it falls in: 2.5 lies 0.5 into the second, which is 3 long, so t is 0.5 / 3 = 1/6. The shared
// border 2.0 goes to the earlier segment with t = 1.
TEST(Track, FindSegmentByLength) {
    RefT<Track> t = lineTrack({V(2, 0, 0), V(5, 0, 0)});
    EXPECT_EQ(t->getLength(), 5.0);
    EXPECT_EQ(t->length.get(), 5.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // There is no tolerance past the end: 5.000001 is refused although it is over by less than
    // epsLen. NaN needs its own row because comparisons with it are false, so a test for "below"
    // or "above" would not reject it.
    const struct {
        double len;
        std::uint64_t seg;
        double t;
    } cases[] = {{0.0, 0, 0.0},
                 {2.0, 0, 1.0},
                 {2.5, 1, 1.0 / 6},
                 {5.0, 1, 1.0},
                 {1.0, 0, 0.5},
                 {5.000001, Track::NotFound, 0},
                 {-0.1, Track::NotFound, 0},
                 {nan, Track::NotFound, 0}};
    for (const auto& c : cases) {
        const auto [seg, param] = t->findSegByLen(c.len);
        EXPECT_EQ(seg, c.seg) << c.len;
        EXPECT_NEAR(param, c.t, 1e-12) << c.len;
    }
    expectNear(t->getPos(0.0), V());
    expectNear(t->getPos(t->getLength()), V(5, 0, 0));
    EXPECT_EQ(t->getLength(1, 0.5), 3.5);
}

// Queries by length are checked against [0, total length], queries by segment against [0, count -
// 1]. On an empty track both fail: length 0 is refused although the range reads [0, 0], and the
// index range reads [0, -1], so its upper bound must be printed as a signed number.
TEST(Track, OutOfRangeQueriesSayValueAndRange) {
    RefT<Track> t = lineTrack({V(2, 0, 0), V(5, 0, 0)});
    RefT<Track> empty(new Track());
    struct Case {
        const char* name;
        std::function<void()> query;
        const char* text;
    };
    const Case cases[] = {
        {"getPos(len)", [&] { t->getPos(6.0); }, "Value 6 out of range [0, 5]!"},
        {"getUp(len)", [&] { t->getUp(-1.0); }, "Value -1 out of range [0, 5]!"},
        {"getTan(len)", [&] { t->getTan(5.5); }, "Value 5.5 out of range [0, 5]!"},
        {"getTransform(len)", [&] { t->getTransform(1e7 / 3); }, "Value 3.33333e+06 out of range [0, 5]!"},
        {"empty getPos(len)", [&] { empty->getPos(0.0); }, "Value 0 out of range [0, 0]!"},
        {"getPos(i, t)", [&] { t->getPos(std::uint64_t(2), 0.5); }, "Value 2 out of range [0, 1]!"},
        {"getUp(i, t)", [&] { t->getUp(std::uint64_t(7), 0.0); }, "Value 7 out of range [0, 1]!"},
        {"getTan(i, t)", [&] { t->getTan(std::uint64_t(2), 0.0); }, "Value 2 out of range [0, 1]!"},
        {"getTransform(i, t)", [&] { t->getTransform(std::uint64_t(3), 0.0); }, "Value 3 out of range [0, 1]!"},
        {"getLength(i, t)", [&] { t->getLength(std::uint64_t(2), 0.0); }, "Value 2 out of range [0, 1]!"},
        {"empty getPos(i, t)", [&] { empty->getPos(std::uint64_t(0), 0.0); }, "Value 0 out of range [0, -1]!"},
    };
    for (const Case& c : cases) {
        try {
            c.query();
            ADD_FAILURE() << c.name;
        } catch (const Ko::ErrorOutOfRange& e) {
            EXPECT_EQ(e.text, c.text) << c.name;
        }
    }
}

TEST(Track, InsertingASegmentRenumbersAndRecomputesFromThere) {
    RefT<Track> t = lineTrack({V(1, 0, 0), V(2, 0, 0), V(3, 0, 0), V(4, 0, 0)});
    EXPECT_EQ(t->getLength(), 4.0);
    Counter<Track::SigLengthData> lengths(t->sigLength);
    Counter<> geo(t->sigGeo);
    RefT<TrackLine> inserted = addLine(*t, V(1, 5, 0), 1);
    EXPECT_EQ(lengths.n, 1);
    EXPECT_EQ(lengths.last.index, 1u);
    EXPECT_EQ(geo.n, 1);
    // The numbering shows in the change signals of the segments.
    for (std::uint64_t i = 0; i < 5; ++i) {
        RefT<TrackSegment> s = t->segments.get(i);
        Counter<TrackSegment::SigChangeData> change(s->sigChange);
        s->normal.set(0, 0.0);
        EXPECT_EQ(change.last.index, i);
    }
    // (0,0,0) → (1,0,0) → (1,5,0) → (2,0,0) → (3,0,0) → (4,0,0).
    EXPECT_NEAR(t->getLength(), 1 + 5 + std::sqrt(26.0) + 1 + 1, 1e-12);
    EXPECT_NEAR(t->length.get(), t->getLength(), 1e-12);
    expectNear(t->getPos(std::uint64_t(2), 0.0), V(1, 5, 0));
}

// Moving pos, the end of a segment, also moves the start of the next. Segment 2 first becomes
// (2,0,0) to (2,3,0), so the total is 1 + 1 + 3 = 5, and the signal names the first segment
// affected.
TEST(Track, ChangingASegmentUpdatesLength) {
    RefT<Track> t = lineTrack({V(1, 0, 0), V(2, 0, 0), V(3, 0, 0)});
    t->getLength();
    Counter<Track::SigLengthData> lengths(t->sigLength);
    Counter<> geo(t->sigGeo);
    RefT<TrackSegment> s2 = t->segments.get(2);
    s2->pos.set(std::vector<double>{2, 3, 0});
    EXPECT_EQ(lengths.n, 1);
    EXPECT_EQ(lengths.last.index, 2u);
    EXPECT_EQ(geo.n, 1);
    EXPECT_EQ(t->length.get(), 5.0);
    // Segment 0 moved: segments behind it follow their new start.
    RefT<TrackSegment> s0 = t->segments.get(0);
    s0->pos.set(std::vector<double>{2, 0, 0});
    EXPECT_EQ(lengths.last.index, 0u);
    // The sum stays 5 with other parts: segment 0 is now 2 long, segment 1 shrinks to 0 because
    // its start meets its end, and segment 2 keeps its 3.
    EXPECT_EQ(t->getLength(), 5.0);
    EXPECT_EQ(t->getLength(std::uint64_t(1), 1.0), 2.0);
}

// A null entry keeps its index but has no length, and the next segment starts where the one before
// it ended. The total is 2 + 0 + 3 = 5, length 2.0 still belongs to segment 0, and length 3.5 lies
// 1.5 into segment 2.
TEST(Track, EmptyEntriesKeepTheEndBeforeThem) {
    RefT<Track> t(new Track());
    t->normal.set(std::vector<double>{0, 1, 0});
    addLine(*t, V(2, 0, 0));
    t->segments.add(PtrT<Ko::Kest::Object>());
    addLine(*t, V(2, 3, 0));
    EXPECT_EQ(t->getLength(), 5.0);
    EXPECT_EQ(t->findSegByLen(2.0), std::make_pair(std::uint64_t(0), 1.0));
    expectNear(t->getPos(std::uint64_t(1), 0.5), V(2, 0, 0));
    // An empty entry has no direction, so its tangent is the zero vector. Its up is a fixed (0, 0,
    // 1); the track's normal was set to (0, 1, 0) above to tell the two apart.
    expectNear(t->getTan(std::uint64_t(1), 0.5), V());
    expectNear(t->getUp(std::uint64_t(1), 0.5), V(0, 0, 1));
    EXPECT_EQ(t->getLength(std::uint64_t(1), 0.7), 2.0);
    expectNear(t->getPos(3.5), V(2, 1.5, 0));
    // A track of empty entries only starts at its origin.
    RefT<Track> blank(new Track());
    // One null entry is enough for getPos(0.0) to answer, whereas a track with no entries throws
    // for the same length.
    blank->segments.add(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(blank->getLength(), 0.0);
    EXPECT_EQ(blank->findValue(V(3, 3, 3)), 0.0);
    expectNear(blank->getPos(0.0), V());
}

TEST(Track, FindValuePrefersTheEarlierSegmentOnATie) {
    // A U: along x, up, and back; (1, 1, 0) is 1 from segments 0 and 2.
    RefT<Track> t = lineTrack({V(4, 0, 0), V(4, 2, 0), V(0, 2, 0)});
    // (1,1,0) projects to length 1 on segment 0 and to 4 + 2 + 3 = 9 on segment 2, and the tie
    // goes to 1. (9,1,0) is nearest to (4,1,0) on segment 1, which gives 4 + 1 = 5.
    EXPECT_NEAR(t->findValue(V(1, 1, 0)), 1.0, 1e-12);
    EXPECT_NEAR(t->findValue(V(1, 3, 0)), 4 + 2 + 3, 1e-12);
    EXPECT_NEAR(t->findValue(V(9, 1, 0)), 5.0, 1e-12);
    // The point is given in the space of "mat".
    RefT<Track> moved = lineTrack({V(4, 0, 0), V(4, 2, 0), V(0, 2, 0)});
    setMat(moved->mat, translation(10, 0, 0));
    for (const V& p : {V(1, 3, 0), V(12, 1, 5), V(-3, 0.5, 0)})
        EXPECT_NEAR(moved->findValue(p), t->findValue(p - V(10, 0, 0)), 1e-12);
    // Curved segments too.
    RefT<Track> curved(new Track());
    // The arguments are end, normal and the two control points. The curve is symmetric about x =
    // 1.5, so a point above its middle must lead to half the length.
    curved->segments.add(ptr(RefT<TrackBezier3>(new TrackBezier3(V(3, 0, 0), V(0, 0, 1), V(1, 2, 0), V(2, 2, 0)))));
    EXPECT_NEAR(curved->findValue(V(1.5, 5, 0)), curved->getLength() / 2, 1e-9);
}

/// A winding track of lines and curves of both kinds, with an empty entry.
RefT<Track> windingTrack(unsigned n, std::uint32_t seed) {
    RefT<Track> t(new Track());
    std::uint32_t state = seed;
    auto rnd = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24) - 0.5;
    };
    V at;
    for (unsigned i = 0; i < n; ++i) {
        const V end = at + V(1 + rnd(), 2 * rnd(), rnd());
        const V c0 = at + V(rnd(), 2 * rnd(), rnd()), c1 = end + V(rnd(), 2 * rnd(), rnd());
        switch (i % 4) {
            case 0: t->segments.add(ptr(RefT<TrackLine>(new TrackLine(end)))); break;
            case 1: t->segments.add(ptr(RefT<TrackBezier2>(new TrackBezier2(end, V(0, 0, 1), c0)))); break;
            case 2: t->segments.add(ptr(RefT<TrackBezier3>(new TrackBezier3(end, V(0, 0, 1), c0, c1)))); break;
            // The continue belongs to the for loop and skips the update of "at", since a null
            // entry does not move the point where the next segment starts.
            default: t->segments.add(PtrT<Ko::Kest::Object>()); continue;
        }
        at = end;
    }
    return t;
}

// The expected answer comes from measuring the distance to each segment in turn, with the earlier
// one kept on a tie. The comparison is exact, so findValue must settle on the same segment and
// parameter, not merely on a point about as near.
TEST(Track, FindValueAnswersAsAWalkOverAllSegments) {
    RefT<Track> t = windingTrack(60, 7);
    std::uint32_t state = 99;
    auto rnd = [&state] {
        state = state * 22695477u + 1u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int q = 0; q < 300; ++q) {
        const V p(rnd() * 50 - 5, rnd() * 20 - 10, rnd() * 10 - 5);
        std::uint64_t best = Track::NotFound;
        double bestT = 0, bestDist = 0;
        for (std::uint64_t i = 0; i < t->segments.getNum(); ++i) {
            RefT<TrackSegment> seg = t->segments.get(i);
            if (!seg) continue;
            const V start = t->getPos(i, 0.0);
            const double u = seg->getClosestPoint(start, p);
            const double d = (seg->getPos(start, u) - p).getSqrLength();
            if (best == Track::NotFound || d < bestDist) best = i, bestT = u, bestDist = d;
        }
        EXPECT_EQ(t->findValue(p), t->getLength(best, bestT)) << q;
    }
}

// The columns are the tangent, up cross tangent, up and the position. At length 1.0 the tangent is
// (0,1,0) and up is (0,0,1), which makes the second column (-1,0,0).
TEST(Track, TransformIsTangentUpAndPosition) {
    RefT<Track> t = lineTrack({V(0, 2, 0), V(0, 2, 3)});
    const Ko::Matrix4x4T<double> m = t->getTransform(1.0);
    EXPECT_EQ(m.getColumn(0), V(0, 1, 0));
    EXPECT_EQ(m.getColumn(1), V(-1, 0, 0));
    EXPECT_EQ(m.getColumn(2), V(0, 0, 1));
    EXPECT_EQ(m.getColumn(3), V(0, 1, 0));
    // Up along the tangent: no rotation, only the position.
    const Ko::Matrix4x4T<double> up = t->getTransform(std::uint64_t(1), 0.5);
    EXPECT_EQ(up.getColumn(0), V(1, 0, 0));
    EXPECT_EQ(up.getColumn(1), V(0, 1, 0));
    EXPECT_EQ(up.getColumn(2), V(0, 0, 1));
    EXPECT_EQ(up.getColumn(3), V(0, 2, 1.5));
    EXPECT_EQ(up(3, 3), 1.0);
}

TEST(Track, LengthIsWrittenOnlyByTheTrack) {
    RefT<Track> t = lineTrack({V(2, 0, 0)});
    EXPECT_THROW(t->length.set(7.0), Ko::Kest::ErrorFieldLocked);
    EXPECT_EQ(t->length.get(), 2.0);
    // A clone takes over no segments, so its derived length is 0 and not a copy of the 2.
    RefT<Track> copy(t->clone());
    EXPECT_EQ(copy->segments.getNum(), 0u);
    EXPECT_EQ(copy->length.get(), 0.0);
}

TEST(Track, ListsTakeOnlyTheirKinds) {
    RefT<Track> t = lineTrack({V(2, 0, 0)});
    // An extrude has a "track" to link with but is no segment.
    RefT<TrackExtrude> extrude(new TrackExtrude());
    try {
        t->segments.add(ptr(extrude));
        ADD_FAILURE();
    } catch (const Ko::Kest::ErrorTypeMismatch& e) {
        // The message names the index the entry would have had, which is 1 behind the one segment
        // present. The refused add leaves the list as it was.
        EXPECT_NE(e.text.find("segments[1]"), std::string::npos) << e.text;
    }
    EXPECT_EQ(t->segments.getNum(), 1u);
    t->extrudes.add(ptr(extrude));
    EXPECT_EQ(extrude->track.get().get(), t.get());
    EXPECT_THROW(t->repeats.add(ptr(extrude)), Ko::Kest::ErrorTypeMismatch);
    RefT<JointTrack> jt(new JointTrack());
    RefT<JointAttach> ja(new JointAttach());
    t->snapJoints.add(ptr(jt));
    // Unlike segments, which accept null entries, snapJoints refuses null just as it refuses a
    // joint of the wrong kind.
    for (const PtrT<Ko::Kest::Object>& bad : {ptr(ja), PtrT<Ko::Kest::Object>()}) {
        try {
            t->snapJoints.add(bad);
            ADD_FAILURE();
        } catch (const Ko::Kest::ErrorTypeMismatch& e) {
            EXPECT_NE(e.text.find("[1]"), std::string::npos) << e.text;
        }
    }
    EXPECT_EQ(t->snapJoints.getNum(), 1u);
}

TEST(Track, UpdateBodyProtoReplacesOnlyItsOwnPrototype) {
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    RefT<Track> loose = lineTrack({V(1, 0, 0)});
    // Outside a project the call reports one error to the manager instead of throwing, and sets no
    // prototype. The same count at the end of the test shows that the later calls reported
    // nothing.
    EXPECT_NO_THROW(loose->updateBodyProto(errors, progress));
    EXPECT_EQ(errors.getNum(), 1u);
    EXPECT_FALSE(loose->bodyProto.get());

    RefT<Project> p(new Project());
    RefT<Track> t = lineTrack({V(1, 0, 0)});
    t->name.set("belt");
    p->bodies.add(ptr(t));
    t->updateBodyProto(errors, progress);
    ASSERT_EQ(p->bodyProtos.getNum(), 1u);
    // A PtrT does not keep its target alive and turns null once that is gone, which lets the check
    // below see the old prototype disappear. A RefT would hold it.
    PtrT<BodyProto> first = t->bodyProto.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name.get(), "belt");
    t->updateBodyProto(errors, progress);
    EXPECT_EQ(p->bodyProtos.getNum(), 1u);
    EXPECT_FALSE(first) << "the only user's old prototype went";
    // A prototype shared with another body stays; the new one is appended.
    RefT<Body> other(new Body());
    p->bodies.add(ptr(other));
    other->bodyProto.set(PtrT<Ko::Kest::Object>(t->bodyProto.get()));
    // The old prototype still has a user in "other", so it keeps index 0 and the new one goes to
    // index 1.
    t->updateBodyProto(errors, progress);
    EXPECT_EQ(p->bodyProtos.getNum(), 2u);
    EXPECT_NE(t->bodyProto.get().get(), other->bodyProto.get().get());
    EXPECT_EQ(p->bodyProtos.get(1).get(), t->bodyProto.get().get());
    EXPECT_EQ(errors.getNum(), 1u);
}

TEST(Track, SegmentsOutlivingTheTrackCallNothing) {
    // Declared outside the block so that segment 1 stays alive when the project and the track go
    // at the closing brace.
    RefT<TrackLine> kept;
    {
        RefT<Project> p(new Project());
        RefT<Track> t = lineTrack({V(1, 0, 0), V(2, 0, 0)});
        p->bodies.add(ptr(t));
        kept = RefT<TrackLine>(t->segments.get(1));
        t->getLength();
    }
    EXPECT_FALSE(kept->track.get());
    // Under the sanitizers this shows that no slot calls into the dead track.
    kept->pos.set(std::vector<double>{9, 9, 9});
    SUCCEED();
}

} // namespace
