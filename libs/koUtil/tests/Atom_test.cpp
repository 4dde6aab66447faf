#include <koUtil/Atom.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs first in this program: the table does not exist yet.
TEST(Atom, FindBeforeAnyGetIsEmpty) { EXPECT_FALSE(Ko::findAtom("never", 5)); }

TEST(Atom, EqualTextsShareOneAtomWhileHeld) {
    Ko::RefT<Ko::Atom> a = Ko::getAtom("alpha", 5);
    Ko::RefT<Ko::Atom> b = Ko::getAtom(std::string("alpha"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->getLength(), 5u);
    EXPECT_EQ(std::string(a->getText(), a->getLength()), "alpha");
    EXPECT_EQ(Ko::findAtom("alpha", 5).get(), a.get());
}

TEST(Atom, ReleasedAtomIsGone) {
    Ko::RefT<Ko::Atom> a = Ko::getAtom("gone", 4);
    Ko::PtrT<Ko::Atom> weak(a);
    a.reset();
    EXPECT_FALSE(weak);
    EXPECT_FALSE(Ko::findAtom("gone", 4));
    Ko::RefT<Ko::Atom> again = Ko::getAtom("gone", 4);
    EXPECT_TRUE(again);
    EXPECT_EQ(Ko::findAtom("gone", 4).get(), again.get());
}

TEST(Atom, NullOrEmptyTextGivesEmptyReference) {
    EXPECT_FALSE(Ko::getAtom(nullptr, 3));
    EXPECT_FALSE(Ko::getAtom("abc", 0));
    EXPECT_FALSE(Ko::findAtom(nullptr, 3));
    EXPECT_FALSE(Ko::findAtom("abc", 0));
}

TEST(Atom, DistinctTextsAreDistinctAtoms) {
    // Prefixes, texts of one bucket, embedded zero bytes, high bytes.
    const std::vector<std::string> texts = {
        "ab", "abc", "abd", "a", std::string("a\0b", 3), std::string("a\0c", 3), "\xff", "\xfe\x01", "b",
    };
    std::vector<Ko::RefT<Ko::Atom>> held;
    for (const auto& t : texts) held.push_back(Ko::getAtom(t));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(held[i]->getString(), texts[i]);
        EXPECT_EQ(Ko::findAtom(texts[i]).get(), held[i].get()) << i;
        for (size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(held[i].get(), held[j].get()) << i << " " << j;
    }
}

// Many threads take and drop the same few atoms, so that lookups meet atoms
// whose last reference is being released on another thread. A lookup must
// never hand out such an atom, and while a thread holds an atom every lookup
// of its text gives that very atom.
TEST(Atom, LookupRacesWithLastRelease) {
    const char* const texts[] = {"race", "rabbit", "r"};
    std::atomic<int> failures{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 20000; ++i) {
            const char* t = texts[(i + seed) % 3];
            size_t const n = std::char_traits<char>::length(t);
            Ko::RefT<Ko::Atom> a = Ko::getAtom(t, n);
            if (!a || a->getString() != t) ++failures;
            Ko::RefT<Ko::Atom> b = Ko::getAtom(t, n);
            if (b.get() != a.get()) ++failures;
            Ko::RefT<Ko::Atom> found(Ko::findAtom(t, n));
            if (found.get() != a.get()) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) threads.emplace_back(worker, k);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const char* t : texts) EXPECT_FALSE(Ko::findAtom(t, std::char_traits<char>::length(t)));
}

} // namespace
