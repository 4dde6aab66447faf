/*
 * Checks a vector property whose replace() swaps a range of elements for new values, with one
 * signal that may refuse the change and one that reports it afterwards. The slots record the
 * reported range, the removed elements and the vector as it stands during the call.
 */
#include <koUtil/PropVector.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Owner : Ko::Object {
    Ko::PropVectorT<int> values{*this};
};

TEST(PropVectorT, ReplaceReportsTheRangeAndTheRemovedElements) {
    Owner owner;
    owner.values.set({1, 2, 3, 4, 5});
    struct Seen {
        std::size_t index, numOld, numNew;
        std::vector<int> old, now;
    };
    std::vector<Seen> seen;
    owner.values.sigReplace.connect([&](const Ko::PropVectorT<int>::SigReplaceData& d) {
        // The removed elements come as a pointer and a count, so they are copied during the call;
        // a null pointer counts as none.
        seen.push_back({d.index, d.numOld, d.numNew,
                        d.oldValues ? std::vector<int>(d.oldValues, d.oldValues + d.numOld) : std::vector<int>(),
                        owner.values.get()});
    });
    // From {1, 2, 3, 4, 5} the steps give {1, 7, 3, 4, 5}, then {1, 8, 9, 7, 3, 4, 5}, then {9, 7,
    // 3, 4, 5}.
    owner.values.replace(1, 1, {7});
    owner.values.replace(1, 0, {8, 9});
    owner.values.replace(0, 2, {});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].old, std::vector<int>{2});
    EXPECT_EQ(seen[0].now, (std::vector<int>{1, 7, 3, 4, 5}));
    EXPECT_EQ(seen[1].numOld, 0u);
    EXPECT_TRUE(seen[1].old.empty());
    EXPECT_EQ(seen[1].numNew, 2u);
    EXPECT_EQ(seen[2].old, (std::vector<int>{1, 8}));
    EXPECT_EQ(owner.values.get(), (std::vector<int>{9, 7, 3, 4, 5}));
}

TEST(PropVectorT, RefusedOrOutOfRangeReplaceChangesNothing) {
    Owner owner;
    owner.values.set({1, 2});
    int replaced = 0;
    owner.values.sigReplace.connect([&](const Ko::PropVectorT<int>::SigReplaceData&) { ++replaced; });
    // With two elements, removing two from index 1 runs past the end and index 3 lies beyond it.
    // Index 2, the size itself, is valid and appends, as the last replace shows.
    EXPECT_THROW(owner.values.replace(1, 2, {}), Ko::ErrorOutOfRange);
    EXPECT_THROW(owner.values.replace(3, 0, {5}), Ko::ErrorOutOfRange);
    auto veto = owner.values.sigCanReplace.connect([](const Ko::PropVectorT<int>::SigCanReplaceData& d) {
        if (d.values.size() > 1) throw std::runtime_error("refused");
    });
    EXPECT_THROW(owner.values.replace(0, 0, {3, 4}), std::runtime_error);
    EXPECT_EQ(owner.values.get(), (std::vector<int>{1, 2}));
    EXPECT_EQ(replaced, 0);
    veto.disconnect();
    owner.values.replace(2, 0, {3});
    EXPECT_EQ(replaced, 1);
}

} // namespace
