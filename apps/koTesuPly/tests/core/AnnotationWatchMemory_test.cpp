// What the watch table holds for a project of many tracks, counted by
// operator new: a few hundred bytes a track.
#include <koTest/CountedNew.h>

#include <koTesuPly/AnnotationWatch.h>

#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace Ko::Tesu {
namespace {

TEST(AnnotationWatchMemory, ATrackCostsTheWatchAFewHundredBytes) {
    constexpr std::size_t NumTracks = 10'000;
    // A slot on each of a track's five fields and its record cost about
    // 820 bytes; the record and the slots on its field list's changes 240;
    // the record alone, its field list heard through the thread's
    // listeners, about 100.
    constexpr std::size_t BytesPerTrack = 150;
    Trace::Kest::Project project;
    std::vector<Ko::RefT<Ko::Kest::Object>> tracks;
    for (std::size_t i = 0; i < NumTracks; ++i) tracks.emplace_back(new Trace::Kest::Track("t", "", 0));
    project.tracks.replace(0, 0, tracks);
    unsigned changes = 0;
    AnnotationWatch watch([&] { ++changes; });
    const std::size_t before = KoTest::liveBytes();
    watch.watchObject(PtrT<Ko::Kest::Object>(&project));
    const std::size_t held = KoTest::liveBytes() - before;
    ASSERT_EQ(watch.size(), NumTracks + 1);
    EXPECT_LT(held, NumTracks * BytesPerTrack) << held / NumTracks << " bytes a track";
    // Still watched: a change of the last track is reported.
    project.tracks.getRef(NumTracks - 1)->name.set("renamed");
    EXPECT_EQ(changes, 1u);
}

} // namespace
} // namespace Ko::Tesu
