// Controllers: defaults and type checks, and the track ends of the
// track-connecting controllers, which leave the list as soon as they no
// longer lead to a track of a project.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;

TEST(Ctrl, DefaultsAndTypeChecks) {
    RefT<CtrlConveyor> conv(new CtrlConveyor());
    EXPECT_EQ(conv->vMax.get(), 0.0);
    EXPECT_TRUE(std::isinf(conv->aMax.get()) && conv->aMax.get() > 0);
    EXPECT_FALSE(conv->loop.get());
    EXPECT_FALSE(conv->accumulate.get());
    EXPECT_EQ(conv->getClassId(), ClassId::CtrlConveyor);

    RefT<Body> body(new Body());
    std::string text = errorText<Ko::Kest::ErrorTypeMismatch>([&] { conv->track.set(ptr(body)); });
    EXPECT_NE(text.find("TesuTrack"), std::string::npos) << text;
    EXPECT_NO_THROW(conv->track.set(PtrT<Ko::Kest::Object>()));

    RefT<CtrlJointValue> jv(new CtrlJointValue());
    jv->joints.add(ptr(RefT<JointPrismatic>(new JointPrismatic())));
    jv->joints.add(ptr(RefT<JointRevolute>(new JointRevolute())));
    jv->joints.add(ptr(RefT<JointTrack>(new JointTrack())));
    text = errorText<Ko::Kest::ErrorTypeMismatch>([&] { jv->joints.add(ptr(RefT<JointFix>(new JointFix()))); });
    EXPECT_NE(text.find("[3]"), std::string::npos) << text;
    EXPECT_NE(text.find("TesuJointAxis"), std::string::npos) << text;
    EXPECT_NE(text.find("TesuJointTrack"), std::string::npos) << text;

    RefT<CtrlTrackAttach> ta(new CtrlTrackAttach());
    EXPECT_EQ(ta->tiltAngle.get(), 15.0);
    RefT<CtrlTrackMatch> tm(new CtrlTrackMatch());
    EXPECT_EQ(tm->threshold.get(), 0.01);
    EXPECT_EQ(tm->upAngleThreshold.get(), 0.1);
    text = errorText<Ko::Kest::ErrorField>([&] { tm->trackEnds.add(ptr(body)); });
    EXPECT_FALSE(text.empty());
}

/// A project with four tracks and a match controller that lists one end of
/// each.
struct TrackEnds : ::testing::Test {
    RefT<Project> project{new Project()};
    RefT<Project> other{new Project()};
    RefT<CtrlTrackMatch> ctrl{new CtrlTrackMatch()};
    std::vector<RefT<Track>> tracks;
    std::vector<PtrT<TrackEnd>> ends;

    void SetUp() override {
        project->actions.add(ptr(ctrl));
        for (int i = 0; i < 4; ++i) {
            RefT<Track> t(new Track());
            project->bodies.add(ptr(t));
            tracks.push_back(t);
        }
        for (int i = 0; i < 3; ++i) ends.push_back(add(i));
    }
    PtrT<TrackEnd> add(int track, std::uint64_t at = Ko::Kest::NoIndex) {
        RefT<TrackEnd> e(new TrackEnd());
        e->track.set(ptr(tracks[track]));
        ctrl->trackEnds.add(ptr(e), at);
        return PtrT<TrackEnd>(e);
    }
    std::vector<TrackEnd*> listed() const {
        std::vector<TrackEnd*> v;
        for (std::uint64_t i = 0; i < ctrl->trackEnds.getNum(); ++i) v.push_back(ctrl->trackEnds.get(i).get());
        return v;
    }
};

TEST_F(TrackEnds, EmptyingOrDestroyingTheTrackDropsTheEnd) {
    EXPECT_EQ(ends[1]->parent.get().getClass(), ctrl.get());
    // The same track again changes nothing.
    ends[1]->track.set(ptr(tracks[1]));
    EXPECT_EQ(listed().size(), 3u);
    // Another track is followed.
    ends[1]->track.set(ptr(tracks[3]));
    EXPECT_EQ(listed().size(), 3u);
    ends[1]->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{ends[0].get(), ends[2].get()}));

    // Destroying track 2 drops the end that is now at position 1.
    project->bodies.remove(2);
    tracks[2].reset();
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{ends[0].get()}));
    // Dropped ends are released once a later change has run.
    ends[0]->track.set(ptr(tracks[3]));
    EXPECT_FALSE(ends[1]);
    EXPECT_FALSE(ends[2]);
}

TEST_F(TrackEnds, TheTracksProjectDecides) {
    // Moving the track to another project keeps its end.
    tracks[0]->project.set(ptr(other));
    EXPECT_EQ(listed().size(), 3u);
    // Emptying its project drops it.
    other->bodies.clear();
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{ends[1].get(), ends[2].get()}));
    // So does emptying the project that holds everything.
    project->bodies.clear();
    EXPECT_TRUE(listed().empty());
}

TEST_F(TrackEnds, WatchesFollowInsertsAndReplaces) {
    // An insert at 0 shifts every position; the end now at 3 is handled for
    // position 3.
    PtrT<TrackEnd> first = add(3, 0);
    EXPECT_EQ(listed().size(), 4u);
    ends[2]->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{first.get(), ends[0].get(), ends[1].get()}));

    // Replacing position 1: the new end is watched, the old one no more.
    RefT<TrackEnd> fresh(new TrackEnd());
    fresh->track.set(ptr(tracks[3]));
    RefT<TrackEnd> old(ctrl->trackEnds.get(1));
    ctrl->trackEnds.set(1, ptr(fresh));
    old->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(listed().size(), 3u);
    fresh->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{first.get(), ends[1].get()}));
    ends[1]->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(listed(), (std::vector<TrackEnd*>{first.get()}));
}

TEST_F(TrackEnds, CopiesAndDestroyedControllers) {
    ctrl->revertMode.set(3);
    ctrl->separate.set(true);
    ctrl->threshold.set(0.5);
    RefT<CtrlTrackMatch> copy(ctrl->clone());
    EXPECT_EQ(copy->trackEnds.getNum(), 0u);
    EXPECT_EQ(copy->revertMode.get(), 3);
    EXPECT_TRUE(copy->separate.get());
    EXPECT_EQ(copy->threshold.get(), 0.5);
    EXPECT_FALSE(copy->project.get());

    // A destroyed controller's ends hear nothing more.
    RefT<TrackEnd> kept(ctrl->trackEnds.get(0));
    project->actions.clear();
    ctrl.reset();
    kept->track.set(PtrT<Ko::Kest::Object>());
    project->bodies.clear();
    SUCCEED();
}

} // namespace
