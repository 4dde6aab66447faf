// A node's table of states read against a map of the same names, while
// states enter and end in several orders.
#include <koTesuSim/core/StateT.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::TestAny;
using TestSupport::TestManager;
using Int = StateT<TypePrimT<TypeIdInt32>>;

// The table of `node` holds what `model` holds, in its order, and answers
// every lookup as the map does, also for names between and beyond them.
void expectAsMap(const Node& node, const std::map<std::string, State*>& model, const std::vector<std::string>& probes,
                 const char* what) {
    const Node::States& table = node.getStates();
    ASSERT_EQ(table.size(), model.size()) << what;
    auto m = model.begin();
    for (const auto& [name, state] : table) {
        EXPECT_EQ(name, m->first) << what;
        EXPECT_EQ(state, m->second) << what;
        EXPECT_EQ(name, state->getName()) << what << ": the key is the state's own text";
        ++m;
    }
    for (const std::string& probe : probes) {
        const char* p = probe.c_str();
        const auto found = model.find(probe);
        EXPECT_EQ(table.count(p), found != model.end() ? 1u : 0u) << what << " " << probe;
        if (found != model.end()) {
            EXPECT_EQ(table.find(p)->second, found->second) << what << " " << probe;
            EXPECT_EQ(table.at(p), found->second) << what << " " << probe;
        } else {
            EXPECT_EQ(table.find(p), table.end()) << what << " " << probe;
            EXPECT_THROW(table.at(p), std::out_of_range) << what << " " << probe;
        }
        const auto lower = model.lower_bound(probe);
        const auto upper = model.upper_bound(probe);
        EXPECT_EQ(std::distance(table.begin(), table.lowerBound(p)), std::distance(model.begin(), lower))
            << what << " " << probe;
        EXPECT_EQ(std::distance(table.begin(), table.upperBound(p)), std::distance(model.begin(), upper))
            << what << " " << probe;
    }
}

TEST(StateTable, ReadsAsAMapWhileStatesEnterAndEndInAnyOrder) {
    // Forty names with shared prefixes, so that the order of bytes decides,
    // entered beside the eight of TestAny: the table grows over several
    // blocks and shrinks again.
    std::vector<std::string> names;
    for (const char* prefix : {"a", "ab", "i", "q", "z\xc3\xa9"})
        for (int k = 0; k < 8; ++k) names.push_back(prefix + std::to_string(k * 7 % 10));
    std::vector<std::string> probes = names;
    for (const char* extra : {"", "0", "a", "b", "body", "d", "i", "id", "ia", "name", "s", "v", "zz", "\xff"})
        probes.emplace_back(extra);
    std::vector<std::size_t> ascending(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) ascending[k] = k;
    std::sort(ascending.begin(), ascending.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::size_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::size_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(18));
    struct Case {
        const char* what;
        const std::vector<std::size_t>& enter;
        const std::vector<std::size_t>& end;
    };
    const Case cases[] = {
        {"entered ascending, ended ascending", ascending, ascending},
        {"entered descending, ended ascending", descending, ascending},
        {"entered ascending, ended descending", ascending, descending},
        {"entered shuffled, ended shuffled", shuffled, shuffled},
        {"entered shuffled, ended descending", shuffled, descending},
    };
    for (const Case& c : cases) {
        TestManager manager;
        RefT<TestAny> node = TestAny::make(manager.getProject());
        std::map<std::string, State*> model;
        for (const auto& [name, state] : node->getStates()) model.emplace(name, state);
        std::vector<std::optional<Int>> states(names.size());
        for (std::size_t k : c.enter) {
            states[k].emplace(*node, names[k].c_str(), false, 0);
            model.emplace(names[k], &*states[k]);
            expectAsMap(*node, model, probes, c.what);
        }
        for (std::size_t k : c.end) {
            states[k].reset();
            model.erase(names[k]);
            expectAsMap(*node, model, probes, c.what);
        }
    }
}

} // namespace
