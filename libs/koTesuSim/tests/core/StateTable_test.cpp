// A node's table of states read against a map of the same names, while
// states enter and end in several orders, in one block and in a row of
// blocks.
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

// A node with the eight states of TestAny, and a map of them.
struct ModelledNode {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::map<std::string, State*> model;
    ModelledNode() {
        for (const auto& [name, state] : node->getStates()) model.emplace(name, state);
    }
};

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
        ModelledNode modelled;
        const RefT<TestAny>& node = modelled.node;
        std::map<std::string, State*>& model = modelled.model;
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

// The indices at which a walk of the table passes into another block: the
// entries of one block lie side by side, two blocks never do. No block
// holds more than BlockCapacity.
std::vector<std::size_t> blockStarts(const Node::States& table) {
    std::vector<std::size_t> starts;
    const Node::States::Entry* last = nullptr;
    std::size_t index = 0, start = 0;
    for (const Node::States::Entry& entry : table) {
        if (last && &entry != last + 1) {
            starts.push_back(index);
            start = index;
        }
        EXPECT_LT(index - start, StateTable::BlockCapacity) << "a block of more than BlockCapacity";
        last = &entry;
        ++index;
    }
    return starts;
}

// The table walks as `model` does, and answers for `probe` as it does.
void expectWalkAndProbe(const Node& node, const std::map<std::string, State*>& model, const std::string& probe,
                        const char* what) {
    const Node::States& table = node.getStates();
    ASSERT_EQ(table.size(), model.size()) << what << " " << probe;
    auto m = model.begin();
    for (const auto& [name, state] : table) {
        ASSERT_TRUE(name == m->first && state == m->second)
            << what << " " << probe << ": " << name << " for " << m->first;
        ++m;
    }
    const char* p = probe.c_str();
    const auto found = model.find(probe);
    EXPECT_EQ(table.find(p) == table.end(), found == model.end()) << what << " " << probe;
    if (found != model.end()) {
        EXPECT_EQ(table.find(p)->second, found->second) << what << " " << probe;
    }
    EXPECT_EQ(std::distance(table.begin(), table.lowerBound(p)), std::distance(model.begin(), model.lower_bound(probe)))
        << what << " " << probe;
    EXPECT_EQ(std::distance(table.begin(), table.upperBound(p)), std::distance(model.begin(), model.upper_bound(probe)))
        << what << " " << probe;
}

TEST(StateTable, ReadsAsAMapThroughTheSplitsAndJoinsOfItsBlocks) {
    // Enough names for a row of several blocks, with shared prefixes and a
    // byte above 0x7f; the eight states of TestAny sort among them, the
    // first third before them all.
    const std::size_t n = 3 * StateTable::BlockCapacity + 37;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k)
        names.push_back(std::string(k % 3 == 0 ? "a" : k % 3 == 1 ? "j" : "\xc3") + std::to_string(k));
    std::vector<std::size_t> ascending(n), numbered(n);
    for (std::size_t k = 0; k < n; ++k) ascending[k] = numbered[k] = k;
    std::sort(ascending.begin(), ascending.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    const std::vector<std::size_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::size_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20));
    // Three of every four first, then the rest: the blocks thin out evenly.
    std::vector<std::size_t> thinned;
    for (bool firstPass : {true, false})
        for (std::size_t k = 0; k < n; ++k)
            if ((k % 4 != 0) == firstPass) thinned.push_back(ascending[k]);
    struct Case {
        const char* what;
        const std::vector<std::size_t>& enter;
        const std::vector<std::size_t>* end; //!< null: the entries at the blocks' edges first
    };
    const Case cases[] = {
        {"entered ascending, ended ascending", ascending, &ascending},
        {"entered descending, ended descending", descending, &descending},
        {"entered numbered, ended shuffled", numbered, &shuffled},
        {"entered shuffled, thinned out", shuffled, &thinned},
        {"entered ascending, ended at the blocks' edges first", ascending, nullptr},
        {"entered shuffled, ended at the blocks' edges first", shuffled, nullptr},
    };
    for (const Case& c : cases) {
        ModelledNode modelled;
        const RefT<TestAny>& node = modelled.node;
        std::map<std::string, State*>& model = modelled.model;
        // The states' names, each written over once its state has ended,
        // as a freed name would be: the table must keep none of them.
        std::vector<std::string> text = names;
        std::vector<std::optional<Int>> states(n);
        std::map<const State*, std::size_t> indexOf;
        for (std::size_t k : c.enter) {
            states[k].emplace(*node, text[k].c_str(), false, 0);
            model.emplace(names[k], &*states[k]);
            indexOf[&*states[k]] = k;
            expectWalkAndProbe(*node, model, names[k], c.what);
            blockStarts(node->getStates());
        }
        ASSERT_GE(blockStarts(node->getStates()).size(), 3u) << c.what << ": the states lie in a row of blocks";
        std::vector<bool> ended(n);
        const auto end = [&](std::size_t k) {
            ended[k] = true;
            states[k].reset();
            model.erase(names[k]);
            std::fill(text[k].begin(), text[k].end(), '\x01');
            expectWalkAndProbe(*node, model, names[k], c.what);
            // However many have ended, the blocks stay at least a quarter
            // full, give or take the two at the ends of a join.
            const std::size_t blocks = blockStarts(node->getStates()).size() + 1;
            EXPECT_LE(blocks, 4 * node->getStates().size() / StateTable::BlockCapacity + 2) << c.what;
        };
        if (!c.end) {
            // Round after round the last entry of each block and the first
            // of the next end, till one block is left.
            for (bool more = true; more;) {
                const std::vector<std::size_t> starts = blockStarts(node->getStates());
                std::vector<const State*> edge;
                std::size_t index = 0;
                for (const auto& [name, state] : node->getStates()) {
                    if (std::binary_search(starts.begin(), starts.end(), index) ||
                        std::binary_search(starts.begin(), starts.end(), index + 1))
                        edge.push_back(state);
                    ++index;
                }
                more = false;
                for (const State* state : edge) {
                    const auto found = indexOf.find(state);
                    if (found == indexOf.end()) continue;
                    end(found->second);
                    more = true;
                }
            }
        }
        for (std::size_t k : c.end ? *c.end : shuffled)
            if (!ended[k]) end(k);
        EXPECT_TRUE(blockStarts(node->getStates()).empty()) << c.what << ": back in one block";
        expectAsMap(*node, model, names, c.what);
    }
}

} // namespace
