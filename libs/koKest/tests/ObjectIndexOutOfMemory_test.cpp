// A pointer list whose objects die while the heap refuses every block
// bigger than an object: a death is reported from the object's destructor,
// where a failed request can only be written to the error stream, so the
// list must learn of it without asking for memory, and stay right for the
// look-ups, changes and deaths that follow.
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <koTest/HeapLimit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Ko::Kest;

/// Each listed object's positions, checked through findIndex; the empty
/// values are found where the dead ones stood.
void expectPositions(const MFieldPtrs& field, const std::vector<Ko::RefT<Object>>& objs) {
    ASSERT_EQ(field.getNum(), objs.size());
    std::uint64_t firstEmpty = NoIndex;
    for (std::uint64_t p = 0; p < objs.size(); ++p) {
        if (!objs[p]) {
            if (firstEmpty == NoIndex) firstEmpty = p;
            continue;
        }
        ASSERT_EQ(field.findIndex(static_cast<const Object*>(objs[p].getClass()), p), p);
    }
    EXPECT_EQ(field.findIndex(static_cast<const Object*>(nullptr)), firstEmpty);
}

TEST(ObjectIndexOutOfMemory, ListedObjectsDieWhileTheHeapRefusesBigBlocks) {
    // Enough objects for an index table far bigger than the limit; all but
    // a few die, in each order, while the limit stands.
    constexpr std::size_t Count = 3000, Kept = 40, Limit = 1024;
    struct Case {
        const char* name;
        bool shuffled;
        bool backwards;
    };
    const Case cases[] = {{"in order", false, false}, {"backwards", false, true}, {"at random", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object owner;
        MFieldPtrs field(owner, "objs");
        std::vector<Ko::RefT<Object>> objs;
        for (std::size_t k = 0; k < Count; ++k) objs.emplace_back(new Object);
        field.replace(0, 0, std::vector<Ko::PtrT<Object>>(objs.begin(), objs.end()));
        std::vector<std::uint64_t> lost;
        lost.reserve(2 * Count);
        field.sigLost.connect([&](const MFieldPtrs::SigLostData& d) { lost.push_back(d.index); });
        // Kills the object at position p, which stands nowhere else.
        const auto kill = [&](std::size_t p) {
            lost.clear();
            objs[p].reset();
            ASSERT_EQ(lost, std::vector<std::uint64_t>{p});
        };

        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < Count; ++k) order.push_back(k);
        if (c.shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(3));
        if (c.backwards) std::reverse(order.begin(), order.end());
        {
            const KoTest::HeapLimit limit(Limit);
            for (std::size_t k = 0; k + Kept < Count; ++k) {
                kill(order[k]);
                if (::testing::Test::HasFatalFailure()) return;
            }
            expectPositions(field, objs);
            // A change while the limit stands still changes the list, though
            // the index cannot make its table smaller.
            field.remove(0);
            objs.erase(objs.begin());
            expectPositions(field, objs);
        }
        // The rest die, one of them standing twice; the field's end then
        // ends no watch of a dead one.
        const auto survivor = std::find_if(objs.begin(), objs.end(), [](const auto& obj) { return bool(obj); });
        ASSERT_NE(survivor, objs.end());
        const auto twiceAt = static_cast<std::size_t>(survivor - objs.begin());
        field.add(Ko::PtrT<Object>(objs[twiceAt]));
        objs.push_back(objs[twiceAt]);
        expectPositions(field, objs);
        lost.clear();
        std::size_t listed = 0;
        for (const auto& obj : objs) listed += obj ? 1 : 0;
        for (auto& obj : objs) obj.reset();
        EXPECT_EQ(lost.size(), listed);
        expectPositions(field, objs);
    }
}

TEST(ObjectIndexOutOfMemory, AnObjectAChangeLetsGoWhileTheHeapRefusesBigBlocksIsUnwatched) {
    // The change touches more objects than any change before it, so that
    // what the index keeps for the watches it ends must grow while the
    // limit stands: the one object that stands nowhere afterwards is let go
    // and unwatched all the same, every other keeps its watch.
    constexpr std::size_t Count = 4050, Added = 40, Limit = 1024;
    Object owner;
    MFieldPtrs field(owner, "objs");
    std::vector<Ko::RefT<Object>> objs;
    for (std::size_t k = 0; k < Count + Added; ++k) objs.emplace_back(new Object);
    field.replace(0, 0, std::vector<Ko::PtrT<Object>>(objs.begin(), objs.begin() + Count));
    // Every object touched once: the second object then stands twice.
    field.add(Ko::PtrT<Object>(objs[1]), 0);
    field.replace(field.getNum(), 0, std::vector<Ko::PtrT<Object>>(objs.begin() + Count, objs.end()));
    std::vector<Ko::RefT<Object>> model{objs[1]};
    model.insert(model.end(), objs.begin(), objs.end());
    expectPositions(field, model);
    {
        const KoTest::HeapLimit limit(Limit);
        // The first object, and the second where it stands first.
        field.remove(0, 2);
    }
    model.erase(model.begin(), model.begin() + 2);
    expectPositions(field, model);
    EXPECT_EQ(objs[0]->sigDelete.getNumSlots(), 0u);
    for (std::size_t k = 1; k < objs.size(); ++k) ASSERT_EQ(objs[k]->sigDelete.getNumSlots(), 1u) << k;
}

} // namespace
