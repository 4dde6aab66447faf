// The walk over the state pairs of two nodes while the pairs' handlers
// enter states on either node.
#include "project/StatePairs.h"

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::TestAny;
using TestSupport::TestManager;
using Int = StateT<TypePrimT<TypeIdInt32>>;

TEST(StatePairs, StatesEnteredByAHandlerLeaveTheWalkWhereAMapsWouldBe) {
    // The two nodes start with the eight states of TestAny; the many
    // entered in one case take the tables past their first blocks, which
    // moves all entries to larger ones.
    const std::vector<std::string> all = {"b", "body", "d", "i", "id", "name", "s", "v"};
    struct Case {
        const char* what;
        const char* at;                 //!< the pair whose handler enters the state
        std::vector<const char*> names; //!< the states entered
        bool source;                    //!< entered on the source node
        bool image;                     //!< entered on the image node
        std::vector<std::string> pairs; //!< the pairs visited
    };
    const Case cases[] = {
        {"before the pair, on the source", "i", {"a"}, true, false, all},
        {"before the pair, on the image", "i", {"a"}, false, true, all},
        {"before the pair, on both", "i", {"a"}, true, true, all},
        {"many before the pair, on both",
         "s",
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "c", "e", "f", "g", "h", "k", "l", "m"},
         true,
         true,
         all},
        {"at the first pair, on both", "b", {"a"}, true, true, all},
        {"at the last pair, on both, before it", "v", {"a"}, true, true, all},
        {"at the last pair, on both, after it", "v", {"w"}, true, true, all},
        {"between the pair and the next, on both", "i", {"ia"}, true, true, all},
        {"beyond the next, on both", "i", {"n"}, true, true, {"b", "body", "d", "i", "id", "n", "name", "s", "v"}},
        {"beyond the next, on the source", "i", {"n"}, true, false, all},
        {"before and beyond, on both",
         "id",
         {"a", "t"},
         true,
         true,
         {"b", "body", "d", "i", "id", "name", "s", "t", "v"}},
    };
    for (const Case& c : cases) {
        TestManager manager;
        RefT<TestAny> source = TestAny::make(manager.getProject());
        RefT<TestAny> image = TestAny::make(manager.getProject());
        std::vector<std::string> pairs;
        bool entered = false;
        detail::forEachStatePair(*source, *image, [&](State& s, State& i) {
            EXPECT_STREQ(s.getName(), i.getName()) << c.what;
            EXPECT_EQ(&s.getNode(), source.get()) << c.what;
            EXPECT_EQ(&i.getNode(), image.get()) << c.what;
            pairs.emplace_back(s.getName());
            if (entered || pairs.back() != c.at) return;
            entered = true;
            for (const char* name : c.names) {
                if (c.source) new Int(*source, name, false, 0);
                if (c.image) new Int(*image, name, false, 0);
            }
        });
        EXPECT_TRUE(entered) << c.what;
        EXPECT_EQ(pairs, c.pairs) << c.what;
    }
}

// The pairs that a walk over maps of the names visits when the handler, at
// the pair `at`, enters `names` on the source and, with `image`, on the
// image too: the map's iterators hold through entering.
std::vector<std::string> pairsOfMaps(std::set<std::string> source, std::set<std::string> image, const std::string& at,
                                     const std::vector<std::string>& names, bool onImage) {
    std::vector<std::string> pairs;
    bool entered = false;
    auto s = source.begin();
    auto i = image.begin();
    while (s != source.end() && i != image.end()) {
        if (*s < *i) {
            ++s;
        } else if (*i < *s) {
            ++i;
        } else {
            pairs.push_back(*s);
            const bool enter = !entered && *s == at;
            ++s;
            ++i;
            if (!enter) continue;
            entered = true;
            for (const std::string& name : names) {
                source.insert(name);
                if (onImage) image.insert(name);
            }
        }
    }
    return pairs;
}

TEST(StatePairs, StatesEnteredAtTheEdgesOfBlocksLeaveTheWalkWhereAMapsWouldBe) {
    // Nodes of a few blocks of states, the image's entered in another order
    // than the source's, so that their blocks part elsewhere. The handler
    // of a pair at or beside an edge of the source's blocks enters a block's
    // worth of states (which splits blocks) before the pair, between it
    // and the next, or after the next, or a single one after the next.
    const std::size_t n = 2 * StateTable::BlockCapacity + 100;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back("k" + std::to_string(10000 + k));
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20));
    const auto make = [&](TestManager& manager, const std::vector<std::string>& order,
                          std::vector<std::unique_ptr<Int>>& held) {
        RefT<TestAny> node = TestAny::make(manager.getProject());
        for (const std::string& name : order) held.push_back(std::make_unique<Int>(*node, name.c_str(), false, 0));
        return node;
    };
    // The names at the edges of the source's blocks, and the first and
    // the last, seen on a node made as the source is.
    std::vector<std::string> at;
    {
        TestManager manager;
        std::vector<std::unique_ptr<Int>> held;
        RefT<TestAny> node = make(manager, names, held);
        const Node::States::Entry* last = nullptr;
        for (const Node::States::Entry& entry : node->getStates()) {
            if (last && &entry != last + 1) {
                at.emplace_back(last->first);
                at.emplace_back(entry.first);
            }
            last = &entry;
        }
        ASSERT_GE(at.size(), 4u) << "the states lie in a row of blocks";
        at.emplace_back(node->getStates().begin()->first);
        at.emplace_back(last->first);
    }
    // What the handler enters, given the pair's name and the next one's.
    struct Entering {
        const char* what;
        bool many; //!< a block's worth, else one
        int where; //!< -1 before the pair, 0 between it and the next, 1 after the next
    };
    const Entering enterings[] = {
        {"a block's worth before the pair", true, -1},
        {"a block's worth between the pair and the next", true, 0},
        {"a block's worth after the next", true, 1},
        {"one after the next", false, 1},
    };
    const auto namesOf = [](const Entering& entering, const std::string& pair, const std::string& next) {
        // Names beginning with `after` and a byte above the names' own
        // follow it and go before the name after it.
        const std::string after = entering.where < 0    ? pair.substr(0, pair.size() - 1) + char(pair.back() - 1)
                                  : entering.where == 0 ? pair
                                                        : next;
        std::vector<std::string> made;
        for (std::uint32_t k = 0; k < (entering.many ? StateTable::BlockCapacity : 1); ++k)
            made.push_back(after + "~" + std::to_string(k));
        return made;
    };
    for (const std::string& pair : at) {
        for (const Entering& entering : enterings) {
            for (bool onImage : {true, false}) {
                TestManager manager;
                std::vector<std::unique_ptr<Int>> held;
                RefT<TestAny> source = make(manager, names, held);
                RefT<TestAny> image = make(manager, shuffled, held);
                std::set<std::string> sourceNames, imageNames;
                for (const auto& entry : source->getStates()) sourceNames.insert(entry.first);
                for (const auto& entry : image->getStates()) imageNames.insert(entry.first);
                const auto next = sourceNames.upper_bound(pair);
                const std::vector<std::string> entered =
                    namesOf(entering, pair, next != sourceNames.end() ? *next : pair + "~~");
                const std::vector<std::string> expected = pairsOfMaps(sourceNames, imageNames, pair, entered, onImage);
                std::vector<std::string> pairs;
                bool done = false;
                detail::forEachStatePair(*source, *image, [&](State& s, State& i) {
                    ASSERT_STREQ(s.getName(), i.getName());
                    pairs.emplace_back(s.getName());
                    if (done || pairs.back() != pair) return;
                    done = true;
                    for (const std::string& name : entered) {
                        held.push_back(std::make_unique<Int>(*source, name.c_str(), false, 0));
                        if (onImage) held.push_back(std::make_unique<Int>(*image, name.c_str(), false, 0));
                    }
                });
                EXPECT_TRUE(done) << pair << ", " << entering.what;
                EXPECT_EQ(pairs, expected)
                    << pair << ", " << entering.what << (onImage ? ", on both" : ", on the source");
            }
        }
    }
}

} // namespace
