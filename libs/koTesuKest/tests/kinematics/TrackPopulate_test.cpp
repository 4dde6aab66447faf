// Populate descriptions and track ends: defaults, links kept by the
// owners' lists, type checks, copies.
#include "KinematicsFixtures.h"

#include <koKest/Error.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;

TEST(TrackPopulate, Defaults) {
    RefT<TrackRepeat> r(new TrackRepeat());
    EXPECT_EQ(r->distance.get(), 1.0);
    EXPECT_EQ(r->align.get(), 0);
    EXPECT_EQ(r->offsetBegin.get(), 0.0);
    EXPECT_EQ(r->offsetEnd.get(), 0.0);
    // The comparison above treats -0.0 and 0.0 as equal, so the sign bit needs its own test; the
    // minus sign is what makes the stretch run to the end.
    EXPECT_TRUE(std::signbit(r->offsetEnd.get())); // counts back from the end
    EXPECT_EQ(r->mat.get(), std::vector<double>(matIdentity, matIdentity + 16));
    EXPECT_EQ(RefT<TrackExtrude>(new TrackExtrude())->texMode.get(), 0);
    EXPECT_EQ(r->getClassId(), ClassId::TrackRepeat);
    EXPECT_EQ(std::string(TrackExtrude::classInfo.name), "TesuTrackExtrude");
    EXPECT_EQ(std::string(TrackEnd::classInfo.name), "TesuTrackEnd");
}

TEST(TrackPopulate, LinksAndProjects) {
    RefT<Project> p(new Project());
    RefT<Track> t(new Track());
    p->bodies.add(ptr(t));
    RefT<TrackExtrude> e(new TrackExtrude());
    // A description reaches its project through its track, a link the list sets when the
    // description is added and clears when it is removed.
    EXPECT_FALSE(e->getProject());
    t->extrudes.add(ptr(e));
    EXPECT_EQ(e->track.get().get(), t.get());
    EXPECT_EQ(e->getProject().get(), p.get());

    RefT<BodyProto> a = boxProto(0, 1), b = boxProto(0, 2);
    e->bodyProto.set(ptr(a));
    EXPECT_EQ(a->usages.getNum(), 1u);
    // Replacing the prototype also takes the description off the old one's usages, so each count
    // follows the link in both directions.
    e->bodyProto.set(ptr(b));
    EXPECT_EQ(a->usages.getNum(), 0u);
    EXPECT_EQ(b->usages.getNum(), 1u);
    EXPECT_THROW(e->bodyProto.set(ptr(t)), Ko::Error); // a track is no prototype
    // The rejected value leaves the earlier link in place.
    EXPECT_EQ(e->bodyProto.get().get(), b.get());
    t->extrudes.remove(0);
    EXPECT_FALSE(e->track.get());
}

TEST(TrackPopulate, TrackEnds) {
    RefT<TrackEnd> end(new TrackEnd());
    EXPECT_FALSE(end->getProject());
    RefT<Body> body(new Body());
    try {
        end->track.set(ptr(body));
        // Reached only if set() does not throw. The hand-written try block gives access to the
        // text, which has to name the expected class.
        FAIL();
    } catch (const Ko::Kest::ErrorTypeMismatch& err) {
        EXPECT_NE(err.text.find("TesuTrack"), std::string::npos) << err.text;
    }
    EXPECT_FALSE(end->track.get());
    RefT<Track> t(new Track());
    end->track.set(ptr(t));
    end->end.set(true);
    // A track end's copy keeps its link to the track, unlike copies of the populate descriptions,
    // which lose theirs in the test below.
    RefT<TrackEnd> copy(end->clone());
    EXPECT_EQ(copy->track.get().get(), t.get());
    EXPECT_TRUE(copy->end.get());
    EXPECT_FALSE(copy->parent.get());
}

TEST(TrackPopulate, CopiesKeepValuesNotLinks) {
    RefT<Track> t(new Track());
    RefT<TrackRepeat> r(new TrackRepeat());
    t->repeats.add(ptr(r));
    RefT<BodyProto> proto = boxProto(0, 1);
    r->bodyProto.set(ptr(proto));
    r->distance.set(2.5);
    r->align.set(4);
    r->offsetBegin.set(1);
    r->offsetEnd.set(-3);
    setMat(r->mat, translation(1, 2, 3));
    RefT<TrackRepeat> c(r->clone());
    EXPECT_EQ(c->distance.get(), 2.5);
    EXPECT_EQ(c->align.get(), 4);
    EXPECT_EQ(c->offsetBegin.get(), 1);
    EXPECT_EQ(c->offsetEnd.get(), -3);
    EXPECT_EQ(c->mat.get(), r->mat.get());
    // The copy is in no track's list until it is added to one.
    EXPECT_FALSE(c->track.get());
    EXPECT_FALSE(c->bodyProto.get());
}

} // namespace
