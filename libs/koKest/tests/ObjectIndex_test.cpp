#include <koKest/Object.h>
#include <koKest/ObjectIndex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

using namespace Ko::Kest;
using Ko::RefT;

namespace {

/// An index and the list it follows, kept by hand: deaths empty the
/// positions of the model and must report exactly those.
struct Fixture {
    std::vector<const Ko::Class*> model;
    std::vector<std::uint64_t> reported;
    std::unique_ptr<ObjectIndex> index;

    Fixture() : index(std::make_unique<ObjectIndex>()) {}

    static void onDelete(void* self, const Ko::Class* obj) {
        auto& f = *static_cast<Fixture*>(self);
        for (std::uint64_t p : f.index->lose(obj)) f.reported.push_back(p);
    }

    void replace(std::uint64_t at, std::uint64_t numOld, const std::vector<const Ko::Class*>& objs) {
        index->replace({this, &onDelete}, at, numOld, objs);
        follow(at, numOld, objs);
    }
    /// The same change told with the list's values, as a list tells it.
    void replaceValues(std::uint64_t at, std::uint64_t numOld, const std::vector<Ko::PtrT<Object>>& values) {
        index->replace({this, &onDelete}, at, numOld, values.data(), values.size());
        std::vector<const Ko::Class*> objs;
        for (const auto& v : values) objs.push_back(v.getClass());
        follow(at, numOld, objs);
    }
    void follow(std::uint64_t at, std::uint64_t numOld, const std::vector<const Ko::Class*>& objs) {
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                    model.begin() + static_cast<std::ptrdiff_t>(at + numOld));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), objs.begin(), objs.end());
    }

    /// Kills obj's last reference; checks the reported positions.
    void kill(RefT<Object>& ref) {
        const Ko::Class* obj = ref.getClass();
        std::vector<std::uint64_t> expected;
        for (std::uint64_t p = 0; p < model.size(); ++p)
            if (model[p] == obj) {
                expected.push_back(p);
                model[p] = nullptr;
            }
        reported.clear();
        ref.reset();
        EXPECT_EQ(reported, expected);
    }

    /// Every object and the empty value are found exactly where the model
    /// has them.
    void expectExact(const std::vector<RefT<Object>>& objs) const {
        ASSERT_EQ(index->size(), model.size());
        auto positionsOf = [&](const Ko::Class* obj) {
            std::vector<std::uint64_t> found;
            for (std::uint64_t p = index->find(obj, 0); p != NoIndex; p = index->find(obj, p + 1)) found.push_back(p);
            return found;
        };
        std::unordered_map<const Ko::Class*, std::vector<std::uint64_t>> expected;
        for (std::uint64_t p = 0; p < model.size(); ++p) expected[model[p]].push_back(p);
        EXPECT_EQ(positionsOf(nullptr), expected[nullptr]);
        for (const auto& ref : objs) {
            if (!ref) continue;
            ASSERT_EQ(positionsOf(ref.getClass()), expected[ref.getClass()]) << ref.getClass();
        }
    }
};

std::vector<RefT<Object>> madeObjects(int n) {
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < n; ++k) objs.emplace_back(new Object);
    return objs;
}

std::vector<const Ko::Class*> addressesOf(const std::vector<RefT<Object>>& objs) {
    std::vector<const Ko::Class*> all;
    for (const auto& ref : objs) all.push_back(ref.getClass());
    return all;
}

} // namespace

TEST(ObjectIndex, ThousandsOfObjectsThroughGrowthDeathsAndShrinking) {
    // Enough objects for the table to grow many times, then shrink as they
    // die in random order among insertions and removals that move the
    // positions; some objects stand at several positions.
    std::mt19937 rng(7);
    Fixture f;
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 6000; ++k) objs.emplace_back(new Object);
    for (int k = 0; k < 6000; ++k) {
        std::vector<const Ko::Class*> run{objs[k].getClass()};
        if (k % 7 == 0) run.push_back(objs[rng() % (k + 1)].getClass());
        if (k % 11 == 0) run.push_back(nullptr);
        f.replace(f.model.size(), 0, run);
    }
    f.expectExact(objs);

    std::vector<std::size_t> order(objs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t step = 0; step < order.size(); ++step) {
        f.kill(objs[order[step]]);
        if (step % 50 == 0 && !f.model.empty()) {
            // Positions move under the survivors.
            const std::uint64_t at = rng() % f.model.size();
            const std::uint64_t numOld = std::min<std::uint64_t>(rng() % 3, f.model.size() - at);
            std::vector<const Ko::Class*> run;
            for (std::size_t tries = 0; tries < 2; ++tries)
                if (const auto& ref = objs[rng() % objs.size()]) run.push_back(ref.getClass());
            f.replace(at, numOld, run);
        }
        if (step % 500 == 0) f.expectExact(objs);
        if (::testing::Test::HasFailure()) return;
    }
    f.expectExact(objs);

    // Listed again after the table shrank away.
    objs.clear();
    for (int k = 0; k < 300; ++k) objs.emplace_back(new Object);
    for (const auto& ref : objs) f.replace(rng() % (f.model.size() + 1), 0, {ref.getClass()});
    f.expectExact(objs);
    for (std::size_t k = 0; k < objs.size(); k += 2) f.kill(objs[k]);
    f.expectExact(objs);
}

TEST(ObjectIndex, ObjectsMadeOneAfterTheOtherDieInEveryOrder) {
    // Objects made one after the other stand in the table in the order of
    // their addresses; their deaths in that order, backwards and at random
    // take entries out of the middle of long runs.
    enum Order { Forwards, Backwards, Random };
    for (Order order : {Forwards, Backwards, Random}) {
        SCOPED_TRACE(order);
        std::mt19937 rng(11);
        Fixture f;
        std::vector<RefT<Object>> objs = madeObjects(5000);
        const std::vector<const Ko::Class*> all = addressesOf(objs);
        f.replace(0, 0, all);
        for (int k = 0; k < 5000; k += 13) f.replace(f.model.size(), 0, {all[std::size_t(k)]});
        std::vector<std::size_t> deaths(objs.size());
        for (std::size_t k = 0; k < deaths.size(); ++k) deaths[k] = order == Backwards ? deaths.size() - 1 - k : k;
        if (order == Random) std::shuffle(deaths.begin(), deaths.end(), rng);
        for (std::size_t step = 0; step < deaths.size(); ++step) {
            f.kill(objs[deaths[step]]);
            if (step % 500 == 0) f.expectExact(objs);
            if (::testing::Test::HasFailure()) return;
        }
        f.expectExact(objs);
    }
}

TEST(ObjectIndex, ObjectsInTheHolesOfAHeapInUse) {
    // A heap in use: three objects in four of a long run die before
    // anything is listed, and new objects fill the holes between the
    // survivors, so that many partly filled stretches of memory lie over
    // each other in the table. All are found, and die in the order of
    // their addresses (runs shifting back across stretches) exactly.
    std::mt19937 rng(13);
    Fixture f;
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 8000; ++k) objs.emplace_back(new Object);
    for (std::size_t k = 0; k < objs.size(); ++k)
        if (k % 4 != 0) objs[k].reset();
    objs.erase(std::remove(objs.begin(), objs.end(), nullptr), objs.end());
    for (int k = 0; k < 6000; ++k) objs.emplace_back(new Object);
    const std::vector<const Ko::Class*> all = addressesOf(objs);
    f.replace(0, 0, all);
    for (std::size_t k = 0; k < all.size(); k += 17) f.replace(rng() % (f.model.size() + 1), 0, {all[k]});
    f.expectExact(objs);

    std::vector<std::size_t> byAddress(objs.size());
    for (std::size_t k = 0; k < byAddress.size(); ++k) byAddress[k] = k;
    std::sort(byAddress.begin(), byAddress.end(),
              [&](std::size_t a, std::size_t b) { return objs[a].getClass() < objs[b].getClass(); });
    for (std::size_t step = 0; step < byAddress.size(); ++step) {
        f.kill(objs[byAddress[step]]);
        if (step % 1000 == 0) f.expectExact(objs);
        if (::testing::Test::HasFailure()) return;
    }
    f.expectExact(objs);
}

TEST(ObjectIndex, EndingTheIndexEndsEveryWatch) {
    Fixture f;
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 100; ++k) {
        objs.emplace_back(new Object);
        f.replace(f.model.size(), 0, {objs.back().getClass(), objs.back().getClass()});
    }
    f.index.reset();
    objs.clear();
    EXPECT_TRUE(f.reported.empty());
}

TEST(ObjectIndex, AddressesThatPileUpUnderOneHome) {
    // Objects placed one per 4 KiB stretch, each at the offset that gives
    // it the same home in a table of 256 slots as every other: entries made
    // at that size pile up in one run until the index stops following the
    // addresses and hashes them. (The offsets follow the table's own hash;
    // were it changed, this stays a test of many objects a stretch apart.)
    constexpr std::size_t StretchBytes = 4096, Slots = 256, Count = 190;
    constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull, Target = 17;
    const std::size_t bytes = (Count * 2 + 2) * StretchBytes;
    std::unique_ptr<std::byte[]> raw(new std::byte[bytes + StretchBytes]);
    const auto start = (reinterpret_cast<std::uintptr_t>(raw.get()) + StretchBytes - 1) & ~(StretchBytes - 1);
    std::vector<Object*> placed;
    for (std::size_t k = 0; placed.size() < Count && (k + 1) * StretchBytes <= bytes; ++k) {
        const std::uint64_t stretch = (start >> 12) + k;
        const std::uint64_t offset = (Target - ((stretch * Golden) >> 56)) & (Slots - 1);
        if ((offset + 1) * 16 + sizeof(Object) > StretchBytes) continue; // would reach the next stretch
        placed.push_back(::new (reinterpret_cast<void*>(start + k * StretchBytes + offset * 16)) Object);
    }
    ASSERT_EQ(placed.size(), Count);

    Fixture f;
    std::vector<RefT<Object>> refs; // resident objects: references only watch them
    for (Object* obj : placed) {
        refs.emplace_back(obj);
        f.replace(f.model.size(), 0, {obj});
    }
    f.expectExact(refs);
    auto kill = [&](std::size_t k) {
        std::vector<std::uint64_t> expected;
        for (std::uint64_t p = 0; p < f.model.size(); ++p)
            if (f.model[p] == placed[k]) {
                expected.push_back(p);
                f.model[p] = nullptr;
            }
        f.reported.clear();
        placed[k]->~Object();
        EXPECT_EQ(f.reported, expected);
    };
    for (std::size_t k = 0; k < Count; k += 3) kill(k);
    f.expectExact(refs);
    f.replace(0, 5, {});
    f.expectExact(refs);
    for (std::size_t k = 0; k < Count; ++k)
        if (k % 3) kill(k);
    f.expectExact(refs);
}

TEST(ObjectIndex, RunsOfRemovalsAmongDeathsInsertionsAndLookUps) {
    // Removals one after the other (later positions first as a Delete of
    // many makes them, or earlier first), with deaths, insertions and
    // look-ups between them at intervals: every death reports the
    // positions the model has at that moment, and every look-up finds
    // each object where the model has it. Some objects stand twice and
    // some values are empty, so that some removals take objects that stand
    // elsewhere too.
    struct Case {
        const char* name;
        bool laterFirst;
        std::uint64_t step; // between removed positions
        int deathEvery, insertEvery, lookUpEvery;
    };
    const Case cases[] = {
        {"the first half, later first", true, 1, 0, 0, 0},
        {"every other one, later first", true, 2, 0, 0, 0},
        {"every third one, later first, deaths between", true, 3, 7, 0, 0},
        {"later first, deaths and look-ups between", true, 2, 5, 0, 11},
        {"later first, insertions between", true, 2, 0, 13, 0},
        {"earlier first, everything between", false, 1, 3, 17, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(23);
        Fixture f;
        std::vector<RefT<Object>> objs = madeObjects(1500);
        std::vector<const Ko::Class*> all = addressesOf(objs);
        for (std::size_t k = 0; k < all.size(); k += 37) all.push_back(all[k]);
        for (std::size_t k = 0; k < all.size(); k += 53) all.insert(all.begin() + std::ptrdiff_t(k), nullptr);
        f.replace(0, 0, all);

        std::vector<RefT<Object>> extra;
        int removal = 0;
        auto between = [&] {
            ++removal;
            if (c.deathEvery && removal % c.deathEvery == 0) {
                auto& victim = objs[rng() % objs.size()];
                if (victim) f.kill(victim);
            }
            if (c.insertEvery && removal % c.insertEvery == 0) {
                extra.emplace_back(new Object);
                f.replace(rng() % (f.model.size() + 1), 0, {extra.back().getClass()});
            }
            if (c.lookUpEvery && removal % c.lookUpEvery == 0) f.expectExact(objs);
        };
        const std::uint64_t count = f.model.size() / 2 / c.step;
        for (std::uint64_t k = 0; k < count && !::testing::Test::HasFailure(); ++k) {
            const std::uint64_t at = c.laterFirst ? (count - 1 - k) * c.step : 0;
            if (at >= f.model.size()) continue;
            const std::uint64_t numOld = c.step == 1 ? 1 + rng() % 2 : 1;
            f.replace(at, std::min<std::uint64_t>(numOld, f.model.size() - at), {});
            between();
        }
        f.expectExact(objs);
        f.expectExact(extra);
        // Deaths after the last removal, without a look-up between.
        for (std::size_t k = 0; k < objs.size(); k += 5)
            if (objs[k]) f.kill(objs[k]);
        f.expectExact(objs);
    }
}

TEST(ObjectIndex, AnObjectRemovedLastFromAStalePartIsNoLongerWatched) {
    // Removals later first leave the positions after them to be relisted;
    // an object that stood only at a removed position is let go at once, so
    // its death afterwards reports nothing, while the death of one behind
    // the removals reports where it stands now.
    Fixture f;
    std::vector<RefT<Object>> objs = madeObjects(10);
    f.replace(0, 0, addressesOf(objs));
    f.replace(6, 1, {});
    f.replace(2, 1, {});
    for (int k : {6, 2}) {
        f.kill(objs[std::size_t(k)]);
        EXPECT_TRUE(f.reported.empty()) << k;
    }
    f.kill(objs[8]); // stood at 8, now at 6
    EXPECT_EQ(f.reported, std::vector<std::uint64_t>{6});
    f.expectExact(objs);
}

TEST(ObjectIndex, AnObjectStandingOnceTwiceOrMoreThroughEachKindOfChange) {
    // One object "a" among others ("b", "c", "." empty) goes from one place
    // to two, three and back by each kind of change, at the front, in the
    // middle and at the end; after every change it is found exactly where
    // it stands, and its death reports those places.
    struct Step {
        std::uint64_t at, numOld;
        const char* put;
    };
    struct Case {
        const char* name;
        const char* start;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a second place before the first, a third, then back", "ba", {{0, 0, "a"}, {3, 0, "ca"}, {1, 2, ""}}},
        {"two places appended at once, then a third", "b", {{1, 0, "a.a"}, {4, 0, "a"}}},
        {"the first of two goes", "aba", {{0, 1, ""}}},
        {"the second of two goes", "aba", {{2, 1, "c"}}},
        {"the second of two is cut away", "abab", {{1, 3, "."}}},
        {"both of two are cut away", "baca", {{1, 3, "b"}}},
        {"two places replaced by others and taken again", "aa", {{0, 2, "bc"}, {1, 0, "aa"}}},
        {"three places shrink to two, then grow again", "aaab", {{1, 1, ""}, {0, 1, ""}, {2, 0, "a"}}},
        {"places move behind a change before them", "bab.a", {{0, 1, "cc"}, {0, 3, ""}}},
        {"a value set to it before its place, then after", "ba", {{0, 1, "a"}, {1, 1, "b"}, {1, 1, "a"}}},
        {"the first of two set to another", "aba", {{0, 1, "c"}}},
        {"a third place set between two, the first set away", "ab.a", {{2, 1, "a"}, {0, 1, "c"}, {1, 1, "a"}}},
        {"a third place set before two", "bcaa", {{0, 1, "a"}, {2, 1, "b"}}},
    };
    for (const Case& c : cases)
        for (bool asValues : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(asValues ? "told with values" : "told with objects");
            Fixture f;
            std::vector<RefT<Object>> objs = madeObjects(3);
            const auto apply = [&](std::uint64_t at, std::uint64_t numOld, const char* text) {
                std::vector<Ko::PtrT<Object>> values;
                for (const char* t = text; *t; ++t)
                    values.push_back(*t == '.' ? Ko::PtrT<Object>() : Ko::PtrT<Object>(objs[std::size_t(*t - 'a')]));
                if (asValues) {
                    f.replaceValues(at, numOld, values);
                } else {
                    std::vector<const Ko::Class*> listed;
                    for (const auto& v : values) listed.push_back(v.getClass());
                    f.replace(at, numOld, listed);
                }
            };
            apply(0, 0, c.start);
            f.expectExact(objs);
            for (const Step& s : c.steps) {
                apply(s.at, s.numOld, s.put);
                f.expectExact(objs);
            }
            f.kill(objs[0]);
            f.expectExact(objs);
        }
}

TEST(ObjectIndex, EveryObjectAChangeLetsGoIsUnwatchedAndEveryOtherStaysWatched) {
    // Changes that let many objects go at once, each through another path
    // of the index: the objects that stand nowhere afterwards carry no slot
    // on their delete signal, each that stays carries its one watch, and
    // deaths afterwards report exactly the places of those that stay.
    constexpr int N = 300;
    struct Case {
        const char* name;
        /// The change, given the objects 0 to N-1 listed in order.
        std::function<void(Fixture&, const std::vector<const Ko::Class*>&)> change;
    };
    const auto every = [](const std::vector<const Ko::Class*>& all, int from, int step, int to) {
        std::vector<const Ko::Class*> picked;
        for (int k = from; k < to; k += step) picked.push_back(all[std::size_t(k)]);
        return picked;
    };
    const Case cases[] = {
        {"every second of a long run leaves, the others put back",
         [&](Fixture& f, const auto& all) { f.replace(10, N - 20, every(all, 11, 2, N - 10)); }},
        {"a run is set to objects from elsewhere in the list, in place",
         [&](Fixture& f, const auto& all) { f.replace(0, N / 2, every(all, N / 2, 1, N)); }},
        {"the tail is cut while one of its objects also stands before it",
         [&](Fixture& f, const auto& all) {
             f.replace(0, 0, {all[N - 1]});
             f.replace(N / 3, N + 1 - N / 3, {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<RefT<Object>> objs = madeObjects(N);
        const std::vector<const Ko::Class*> all = addressesOf(objs);
        f.replace(0, 0, all);
        c.change(f, all);
        f.expectExact(objs);
        for (const auto& ref : objs) {
            const bool listed = std::find(f.model.begin(), f.model.end(), ref.getClass()) != f.model.end();
            ASSERT_EQ(ref->sigDelete.getNumSlots(), listed ? 1u : 0u) << ref.getClass();
        }
        for (std::size_t k = 0; k < objs.size(); k += 7) f.kill(objs[k]);
        f.expectExact(objs);
    }
}
