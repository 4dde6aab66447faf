#include <koKest/Object.h>
#include <koKest/ObjectIndex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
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

    Fixture() : index(std::make_unique<ObjectIndex>(this, &onDelete)) {}

    static void onDelete(void* self, const Ko::Class* obj) {
        auto& f = *static_cast<Fixture*>(self);
        for (std::uint64_t p : f.index->lose(obj)) f.reported.push_back(p);
    }

    void replace(std::uint64_t at, std::uint64_t numOld, const std::vector<const Ko::Class*>& objs) {
        index->replace(at, numOld, objs);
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
        auto expectedOf = [&](const Ko::Class* obj) {
            std::vector<std::uint64_t> at;
            for (std::uint64_t p = 0; p < model.size(); ++p)
                if (model[p] == obj) at.push_back(p);
            return at;
        };
        EXPECT_EQ(positionsOf(nullptr), expectedOf(nullptr));
        for (const auto& ref : objs) {
            if (!ref) continue;
            ASSERT_EQ(positionsOf(ref.getClass()), expectedOf(ref.getClass())) << ref.getClass();
        }
    }
};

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
