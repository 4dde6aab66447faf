// The member fields of tracks and view times tell this thread's listeners
// of every change before the change signal's slots; other fields do not.
#include <koTesuTrace/Project.h>
#include <koTesuTrace/ReportedField.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Ko::Tesu::Trace::Kest;
using Ko::RefT;
using Ko::Kest::Field;
using Ko::Kest::Object;

/// Notes each report as the field's name, "+" for a replace.
struct Noting : ChangeListener {
    std::vector<std::string> heard;
    std::function<void()> then;
    void onMemberSet(Field& field) override {
        heard.push_back(field.getName());
        if (then) then();
    }
    void onMemberReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) override {
        heard.push_back("+" + field.getName() + std::to_string(data.numNew));
        if (then) then();
    }
};

/// Listens while it lives.
struct Listening : Noting {
    Listening() { listen(*this); }
    ~Listening() { unlisten(*this); }
};

TEST(ReportedField, EveryMemberFieldReportsBeforeTheSlotsAndOthersDoNot) {
    Track track("t");
    ViewTime time;
    Listening l;
    std::vector<std::string> order;
    track.name.sigSet.connect([&](const auto&) { order.push_back(l.heard.back()); });
    track.name.set("t");
    track.comment.set("c");
    track.index.set(2);
    track.viewPos.set(Ko::PtrT<Object>());
    track.viewTimes.add(RefT<ViewTime>(new ViewTime(1.0)));
    time.name.set("n");
    time.time.set(1.0);
    time.comment.set("c");
    time.viewPos.set(Ko::PtrT<Object>());
    EXPECT_EQ(l.heard, (std::vector<std::string>{"name", "comment", "index", "viewPos", "+viewTimes1", "name", "time",
                                                 "comment", "viewPos"}));
    EXPECT_EQ(order, std::vector<std::string>{"name"});
    // A view position, the project and dynamic fields have slots to tell.
    Project project;
    const RefT<Track> listed(new Track);
    ViewPos pos;
    l.heard.clear();
    project.tracks.add(listed);
    pos.name.set("p");
    (new Ko::Kest::FieldString(track, "extra"))->set("e");
    EXPECT_TRUE(l.heard.empty());
}

TEST(ReportedField, ReportsItselfNamesTheMemberFieldsOfTracksAndViewTimes) {
    Track track;
    ViewTime time;
    Project project;
    ViewPos pos;
    const Field& extra = *new Ko::Kest::FieldInt(track, "extra");
    for (const Field* f : {static_cast<const Field*>(&track.name), static_cast<const Field*>(&track.comment),
                           static_cast<const Field*>(&track.index), static_cast<const Field*>(&track.viewPos),
                           static_cast<const Field*>(&track.viewTimes), static_cast<const Field*>(&time.name),
                           static_cast<const Field*>(&time.time), static_cast<const Field*>(&time.comment),
                           static_cast<const Field*>(&time.viewPos)})
        EXPECT_TRUE(reportsItself(*f)) << f->getName();
    for (const Field* f : {&extra, static_cast<const Field*>(&project.tracks), static_cast<const Field*>(&pos.name)})
        EXPECT_FALSE(reportsItself(*f)) << f->getName();
}

TEST(ReportedField, ListenersComeAndGoWithinAReport) {
    Track track;
    Noting late;
    Listening leaving, staying;
    leaving.then = [&] {
        unlisten(leaving);
        listen(late);
    };
    track.name.set("a");
    track.name.set("b");
    EXPECT_EQ(leaving.heard.size(), 1u);
    EXPECT_EQ(staying.heard.size(), 2u);
    // The one that came during the first report heard the second only.
    EXPECT_EQ(late.heard.size(), 1u);
    unlisten(late);
    // Listening twice counts once; an unlisten of a stranger does nothing.
    listen(staying);
    unlisten(late);
    track.name.set("c");
    EXPECT_EQ(staying.heard.size(), 3u);
}

TEST(ReportedField, AnotherThreadsChangesReachNoListenerHere) {
    Listening l;
    std::thread([] { Track("t").name.set("u"); }).join();
    EXPECT_TRUE(l.heard.empty());
}

} // namespace
