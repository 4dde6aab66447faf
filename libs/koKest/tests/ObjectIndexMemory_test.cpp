// The memory of a big pointer list's index: its table is among the bytes
// the heap hands out, the deaths of the list's objects keep it, and the
// list's next change gives it back; a list filled at once keeps no more of
// it than one filled in two steps.
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <koTest/CountedNew.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using namespace Ko::Kest;

TEST(ObjectIndexMemory, ABigListsTableStaysThroughItsDeathsAndGoesAtTheNextChange) {
    // Enough objects for a table on large pages (16 bytes a slot, at most
    // three quarters full).
    constexpr std::size_t Count = 200'000, TableBytes = 16 * Count * 4 / 3;
    Object owner;
    MFieldPtrs field(owner, "objs");
    std::vector<Ko::RefT<Object>> objs;
    for (std::size_t k = 0; k < Count; ++k) objs.emplace_back(new Object);
    const std::vector<Ko::PtrT<Object>> values(objs.begin(), objs.end());
    const std::size_t before = KoTest::liveBytes();
    field.replace(0, 0, values);
    EXPECT_GE(KoTest::liveBytes() - before, TableBytes);

    for (auto& obj : objs) obj.reset();
    ASSERT_EQ(field.findIndex(static_cast<const Object*>(nullptr)), 0u);
    const std::size_t afterDeaths = KoTest::liveBytes();
    const Ko::RefT<Object> last(new Object);
    field.set(0, Ko::PtrT<Object>(last));
    EXPECT_GE(afterDeaths, KoTest::liveBytes() + TableBytes);
    EXPECT_EQ(field.findIndex(static_cast<const Object*>(last.getClass())), 0u);
    EXPECT_EQ(field.findIndex(static_cast<const Object*>(nullptr)), 1u);
}

// An empty list filled at once takes its table's room for the run in one
// move; a run that names each object several times leaves it the table that
// those objects need, as a list filled in two steps has it, its table grown
// entry by entry.
TEST(ObjectIndexMemory, AListFilledAtOnceWithRepeatsHoldsNoMoreThanOneFilledInTwo) {
    // Ten positions an object: room for every position would be a table
    // eight times the one the objects need, and more than a sixteenth full.
    constexpr std::size_t Count = 200'000, Objects = Count / 10;
    Object owner;
    std::vector<Ko::RefT<Object>> objs;
    for (std::size_t k = 0; k < Objects; ++k) objs.emplace_back(new Object);
    std::vector<Ko::PtrT<Object>> values;
    for (std::size_t k = 0; k < Count; ++k) values.emplace_back(objs[k % Objects]);
    const auto heldBy = [&](bool atOnce) {
        MFieldPtrs field(owner, "objs");
        const std::size_t before = KoTest::liveBytes();
        if (atOnce) {
            field.replace(0, 0, values);
        } else {
            field.replace(0, 0, std::vector<Ko::PtrT<Object>>(values.begin(), values.begin() + Objects));
            field.replace(Objects, 0, std::vector<Ko::PtrT<Object>>(values.begin() + Objects, values.end()));
        }
        EXPECT_EQ(field.findIndex(static_cast<const Object*>(objs[1].getClass()), 2), Objects + 1);
        return KoTest::liveBytes() - before;
    };
    const std::size_t inTwo = heldBy(false);
    EXPECT_LE(heldBy(true), inTwo);
}

} // namespace
