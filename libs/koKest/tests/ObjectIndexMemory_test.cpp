// The memory of a big pointer list's index: its table is among the bytes
// the heap hands out, the deaths of the list's objects keep it, and the
// list's next change gives it back.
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

} // namespace
