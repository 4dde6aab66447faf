/*
 * Drives Ko::Text through edits and checks that positions registered with newPos keep up with the
 * characters. A test registers its positions first, edits, then reads back the string and the
 * offsets. A PosPtr goes null once the text drops its position and nobody else holds a reference,
 * so the pointers themselves show what was dropped.
 */
#include <koUtil/EditText.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using PosPtr = Ko::PtrT<Ko::Text::Pos>;

// Offsets of the positions, Invalid (as -1) for dropped ones.
std::vector<long> offsets(const std::vector<PosPtr>& ps) {
    std::vector<long> out;
    for (const auto& p : ps) out.push_back(p ? long(p->offset) : -1);
    return out;
}

// The flag decides what an insertion exactly at a position does: appending at 5 leaves the plain
// position at 5 and pushes the flagged one to 6.
TEST(EditText, AppendMovesOnlyFlaggedPositionAtEnd) {
    Ko::Text t("hello");
    std::vector<PosPtr> ps{t.newPos(5, false), t.newPos(5, true)};
    t += '!';
    EXPECT_EQ(t.get(), "hello!");
    EXPECT_EQ(offsets(ps), (std::vector<long>{5, 6}));
}

TEST(EditText, EditsMovePositions) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<size_t> at;
        void (*edit)(Ko::Text&);
        const char* result;
        std::vector<long> expected;
    };
    // Positions follow the net length change, applied at the start of the edit. Removing 3 at 1
    // keeps 1, drops 2 and 3, which lie strictly inside, and moves 4, the end of the range, to 1.
    // Assigning 3 characters over 2 is a growth of one, so 1 goes to 2 and is not dropped.
    const Case cases[] = {
        {"remove 3 at 1", "abcdef", {1, 2, 3, 4}, [](Ko::Text& t) { t.remove(1, 3); }, "aef", {1, -1, -1, 1}},
        {"replace 2 by 3", "abcdef", {2}, [](Ko::Text& t) { t.replace(0, 2, "xyz"); }, "xyzcdef", {3}},
        {"replace 3 by 1", "abcdef", {1, 3}, [](Ko::Text& t) { t.replace(0, 3, 'x'); }, "xdef", {-1, 1}},
        {"replace 1 by 1 moves nothing", "abc", {1, 2}, [](Ko::Text& t) { t.replace(1, 1, 'x'); }, "axc", {1, 2}},
        {"insert before", "abc", {0, 1, 3}, [](Ko::Text& t) { t.insert(1, "12"); }, "a12bc", {0, 1, 5}},
        {"insert clamps at", "abc", {3}, [](Ko::Text& t) { t.insert(99, 'z'); }, "abcz", {3}},
        {"remove clamps count", "abcdef", {2, 5, 6}, [](Ko::Text& t) { t.remove(2, 99); }, "ab", {2, -1, 2}},
        {"remove beyond end", "abc", {1}, [](Ko::Text& t) { t.remove(9, 2); }, "abc", {1}},
        {"assign replaces all", "abcdef", {0, 3, 6}, [](Ko::Text& t) { t = "xy"; }, "xy", {0, -1, 2}},
        {"assign longer", "ab", {1, 2}, [](Ko::Text& t) { t.assign("wxyz", 3); }, "wxy", {2, 3}},
        {"append substring", "ab", {2}, [](Ko::Text& t) { t.append(std::string("0123"), 1, 2); }, "ab12", {2}},
        {"substring start clamped", "ab", {2}, [](Ko::Text& t) { t.insert(0, std::string("xy"), 9, 1); }, "ab", {2}},
        {"self insert", "ab", {1}, [](Ko::Text& t) { t.insert(0, t.c_str()); }, "abab", {3}},
    };
    for (const auto& c : cases) {
        Ko::Text t(c.text);
        std::vector<PosPtr> ps;
        for (size_t at : c.at) ps.push_back(t.newPos(at, false));
        c.edit(t);
        EXPECT_EQ(t.get(), c.result) << c.name;
        EXPECT_EQ(offsets(ps), c.expected) << c.name;
        EXPECT_EQ(t.getNumPos(), std::count_if(c.expected.begin(), c.expected.end(), [](long o) { return o >= 0; }))
            << c.name;
    }
}

// At equal offsets the plain position has to come first, or the insertion would carry the flagged
// one to 3 while it still preceded the plain one at 1.
TEST(EditText, MovedPositionSortsBeforeFlaggedOneAtSameOffset) {
    Ko::Text t("abcdef");
    PosPtr flagged = t.newPos(1, true);
    PosPtr plain = t.newPos(3, false);
    t.remove(1, 2); // plain moves to 1
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->offset, 1u);
    EXPECT_EQ(flagged->offset, 1u);
    // An insertion at 1 now moves the flagged one only: the order holds.
    t.insert(1, "zz");
    EXPECT_EQ(plain->offset, 1u);
    EXPECT_EQ(flagged->offset, 3u);
    // deletePos finds each among equal offsets.
    t.deletePos(plain);
    EXPECT_FALSE(plain);
    EXPECT_EQ(t.getNumPos(), 1u);
}

TEST(EditText, NewPosClampsAndDeletePosIgnoresDropped) {
    Ko::Text t("abc");
    PosPtr p = t.newPos(100, false);
    EXPECT_EQ(p->offset, 3u);
    PosPtr q = t.newPos(1, false);
    Ko::RefT<Ko::Text::Pos> kept(q); // a caller's own reference keeps the object
    // q lies inside the removed range and is dropped, yet kept holds the object, so q stays
    // non-null and reads Invalid. p slides from 3 to 0.
    t.remove(0, 3);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->offset, Ko::Text::Pos::Invalid);
    t.deletePos(q);
    t.deletePos(PosPtr());
    EXPECT_EQ(t.getNumPos(), 1u);
    EXPECT_EQ(p->offset, 0u);
}

TEST(EditText, ReadReplacesTextFromStream) {
    Ko::Text t("old text");
    PosPtr start = t.newPos(0, false);
    PosPtr flagged = t.newPos(0, true);
    PosPtr mid = t.newPos(4, false);
    std::istringstream in(std::string("new\0 text", 9));
    // Unlike assignment, reading drops mid although the text grows from 8 to 9 characters: the
    // offsets fit a full removal followed by an insertion at 0.
    t.read(in);
    EXPECT_EQ(t.get(), std::string("new\0 text", 9));
    EXPECT_EQ(start->offset, 0u);
    EXPECT_EQ(flagged->offset, 9u);
    EXPECT_FALSE(mid);
}

TEST(EditText, Construction) {
    EXPECT_EQ(Ko::Text().length(), 0u);
    EXPECT_EQ(Ko::Text("abc", 2).get(), "ab");
    EXPECT_EQ(Ko::Text(std::string("abcdef"), 2, 99).get(), "cdef");
    // A start equal to the length gives an empty text; one past it throws here, whereas insert
    // clamps it.
    EXPECT_EQ(Ko::Text(std::string("ab"), 2, 1).get(), "");
    EXPECT_THROW(Ko::Text(std::string("ab"), 3, 1), std::out_of_range);
    Ko::Text t("xy");
    EXPECT_EQ(t[1], 'y');
    EXPECT_STREQ(t.c_str(), "xy");
}

TEST(EditText, DestructionReleasesPositions) {
    PosPtr p;
    {
        Ko::Text t("abc");
        p = t.newPos(1, false);
        EXPECT_TRUE(p);
    }
    // p does not keep the position alive, so it goes null with the text.
    EXPECT_FALSE(p);
}

} // namespace
