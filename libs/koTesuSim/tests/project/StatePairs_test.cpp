// The walk over the state pairs of two nodes while the pairs' handlers
// enter states on either node.
#include "project/StatePairs.h"

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <memory>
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

} // namespace
