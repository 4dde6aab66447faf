/*
 * Checks a set that keeps its elements in the order of insertion and uses a comparator to refuse
 * duplicates. The tests insert values, look at the returned flag and then at the visible sequence,
 * since the sequence and the lookup have to agree after inserting, clearing and copying.
 */
#include <koUtil/VecSetT.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Orders pairs by their first member only, as the selection orders its
// entries by object while the second member rides along.
struct FirstLess {
    bool operator()(const std::pair<int, std::string>& a, const std::pair<int, std::string>& b) const {
        return a.first < b.first;
    }
};

TEST(VecSetT, KeepsInsertionOrderAndRefusesEqualElements) {
    Ko::VecSetT<int> set;
    const std::vector<std::pair<int, bool>> cases{{5, true}, {1, true}, {5, false}, {3, true}, {1, false}, {9, true}};
    for (const auto& [value, isNew] : cases) EXPECT_EQ(set.insert(value), isNew) << value;
    EXPECT_EQ(set.items(), (std::vector<int>{5, 1, 3, 9}));
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), set.items());
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.contains(3));
    EXPECT_FALSE(set.contains(4));
}

TEST(VecSetT, EqualityComesFromTheComparator) {
    Ko::VecSetT<std::pair<int, std::string>, FirstLess> set;
    EXPECT_TRUE(set.insert({2, "a"}));
    EXPECT_FALSE(set.insert({2, "b"}));
    EXPECT_TRUE(set.insert({1, "c"}));
    // Stops the test here if the size is wrong, since the next lines index both elements.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].second, "a"); // the first of two equal elements stays
    EXPECT_EQ(set[1].second, "c");
}

TEST(VecSetT, ClearEmptiesBothVectorAndIndex) {
    Ko::VecSetT<int> set;
    // 37 and 100 have no common factor, so the products modulo 100 hit each value from 0 to 99
    // once, in mixed order.
    for (int i = 0; i < 100; ++i) set.insert((i * 37) % 100);
    EXPECT_EQ(set.size(), 100u);
    set.clear();
    EXPECT_TRUE(set.empty());
    // 37 was inserted in the loop at i = 1. Were it left in the lookup after clear, the insert
    // below would be refused although the sequence is empty.
    EXPECT_FALSE(set.contains(37));
    EXPECT_TRUE(set.insert(37));
    EXPECT_EQ(set.size(), 1u);
}

TEST(VecSetT, CopiesAreIndependent) {
    Ko::VecSetT<int> a;
    a.insert(2);
    a.insert(1);
    Ko::VecSetT<int> b = a;
    EXPECT_TRUE(b.insert(3));
    // The copy must know the elements it took over, not just show them in its sequence.
    EXPECT_FALSE(b.insert(2));
    EXPECT_FALSE(a.contains(3));
    EXPECT_EQ(b.items(), (std::vector<int>{2, 1, 3}));
}

} // namespace
