// States: their names, flags and steps, the manager's update list, and
// previews and overrides.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/StateT.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::RecState;
using TestSupport::TestAny;
using TestSupport::TestManager;
using Int = StateT<TypePrimT<TypeIdInt32>>;

// Every test starts with its own manager, a node made in that manager's project and an empty log,
// so steps, marks and queued states cannot pass from one test to the next. The tests add further
// states to the node, act on them, and read the outcome back from the node's table, the manager's
// update list or the log. The manager is declared before the node, so the fixture's reference to
// the node goes first when a test ends.
struct StateBase : ::testing::Test {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    std::vector<std::string> log;

    // The names along an update list from its head.
    static std::vector<std::string> names(const State* head) {
        std::vector<std::string> out;
        const State* prev = nullptr;
        // The last state of a list has itself as its next, so the walk turns that into null or it
        // would never end. For qb, qa it visits qb, then qa, whose next is qa, and stops. A null
        // head gives an empty result.
        for (const State* s = head; s; s = s->getUpdateNext() == s ? nullptr : s->getUpdateNext()) {
            // The back links are checked on the way: the head has none, and each later state names
            // the one just visited.
            EXPECT_EQ(s->getUpdatePrev(), prev) << s->getName();
            out.push_back(s->getName());
            prev = s;
        }
        return out;
    }
};

TEST_F(StateBase, InvalidNamesThrowAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"i", "Invalid identifier 'i'!"}, // the name of a member state
        {"", "Invalid identifier ''!"},
        {nullptr, "Invalid identifier ''!"},
    };
    for (const Case& c : cases) {
        const std::size_t before = node->getStates().size();
        try {
            // The constructor throws before the RefT takes hold, so no state comes to exist and
            // the language frees its memory.
            RefT<Int> s(new Int(*node, c.name, false, 1));
            ADD_FAILURE() << "no error for " << (c.name ? c.name : "null");
        } catch (const Error& e) {
            EXPECT_EQ(e.getFullText(), c.text);
        }
        // A rejected state left in the table would be a pointer to freed memory.
        EXPECT_EQ(node->getStates().size(), before);
    }
    EXPECT_EQ(node->getStates().at("i"), &node->i) << "the first stays registered";
}

TEST_F(StateBase, NewStateHasClearFlagsAndTheNodesStep) {
    // A step other than zero, so that a stamp merely starting at zero would fail below.
    node->setStep(Step(4));
    auto* s = new Int(*node, "fresh", false, 0);
    EXPECT_EQ(s->getStep().get(), 4u);
    EXPECT_FALSE(s->isPreview());
    EXPECT_FALSE(s->isOverride());
    EXPECT_FALSE(s->isOverrideLocked());
    EXPECT_FALSE(s->isQueued());
    EXPECT_EQ(&s->getNode(), node.get());
}

TEST_F(StateBase, NameTextsOwnedAndBorrowed) {
    std::string text = "heap";
    auto* heap = new Int(*node, text.c_str(), false, 0);
    EXPECT_NE(heap->getName(), text.c_str()) << "a heap state of an original keeps its own copy";
    // Writing over the source text shows that the state does not read it any more.
    text = "changed";
    EXPECT_STREQ(heap->getName(), "heap");

    // A state outside the heap keeps the pointer it is given, so the text has to outlive the
    // state; a literal does.
    static const char* const member = "member";
    Int onStack(*node, member, false, 0);
    EXPECT_EQ(onStack.getName(), member);

    // Names are compared by address here: equal pointers show that the image made no copy, so the
    // source's texts must outlive it.
    ProjectImg img(manager, 0);
    RefT<Node> image = node->cloneImg(img, 0);
    EXPECT_EQ(image->getStates().at("heap")->getName(), heap->getName()) << "an image borrows the source's text";
    EXPECT_EQ(image->getStates().at("i")->getName(), node->i.getName());
}

TEST_F(StateBase, AnEndedStateTakesOnlyItsOwnNameFromItsNode) {
    // States that their node does not own, ended in every order: the node
    // keeps exactly the others, each under its name.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}};
    // Sorted, these names stand at the indices 2, 0, 3, 1. The third order therefore ends the
    // states in table order, m1 to m4, and the fourth in the reverse of it.
    static const char* const names[] = {"m2", "m4", "m1", "m3"};
    std::vector<std::string> own;
    for (const auto& entry : node->getStates()) own.emplace_back(entry.first);
    for (const std::vector<int>& order : orders) {
        // Each order ends all four states, so the names are free again for the next; a name left
        // behind would make the constructor throw.
        std::optional<Int> states[4];
        for (std::size_t k = 0; k < 4; ++k) states[k].emplace(*node, names[k], false, 0);
        for (int ended : order) {
            states[ended].reset();
            std::vector<std::string> left;
            for (const auto& [name, state] : node->getStates()) {
                EXPECT_STREQ(state->getName(), name);
                left.emplace_back(name);
            }
            std::vector<std::string> expected = own;
            for (std::size_t k = 0; k < 4; ++k) {
                if (!states[k]) continue;
                expected.emplace_back(names[k]);
                EXPECT_EQ(node->getStates().at(names[k]), &*states[k]);
            }
            // The surviving names were appended behind the node's own, while the table walks in
            // the order of the names.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(left, expected);
        }
    }
}

TEST_F(StateBase, QueueingPushesAtTheHeadOnce) {
    auto* a = new RecState(*node, "qa", log);
    auto* b = new RecState(*node, "qb", log);
    a->setUpdate();
    EXPECT_EQ(a->getUpdateNext(), a) << "the only state points to itself";
    EXPECT_EQ(a->getUpdatePrev(), nullptr);
    b->setUpdate();
    // Asking again for a queued state changes nothing: qb is not entered twice, and qa does not
    // move to the head although it is asked for last.
    b->setUpdate();
    a->setUpdate();
    EXPECT_EQ(names(manager.getUpdatesNext()), (std::vector<std::string>{"qb", "qa"}));
    EXPECT_EQ(manager.getUpdatesNow(), nullptr) << "a stopped manager queues for the next step";
    manager.step();
    // The step runs from the head, so the state queued last comes first, and each runs once.
    EXPECT_EQ(log, (std::vector<std::string>{"qb", "qa"}));
    EXPECT_FALSE(a->isQueued());
}

TEST_F(StateBase, DestroyingAQueuedStateUnlinksIt) {
    struct Case {
        const char* dies;
        std::vector<std::string> left;
    };
    // The list is qc, qb, qa, so the cases take out its middle, its tail and its head.
    const Case cases[] = {{"qb", {"qc", "qa"}}, {"qa", {"qc", "qb"}}, {"qc", {"qb", "qa"}}};
    for (const Case& c : cases) {
        std::optional<RecState> states[3];
        const char* const stateNames[3] = {"qa", "qb", "qc"};
        for (int k = 0; k < 3; ++k) {
            states[k].emplace(*node, stateNames[k], log);
            states[k]->setUpdate();
        }
        ASSERT_EQ(names(manager.getUpdatesNext()), (std::vector<std::string>{"qc", "qb", "qa"}));
        for (auto& s : states)
            if (std::string(s->getName()) == c.dies) s.reset();
        EXPECT_EQ(names(manager.getUpdatesNext()), c.left) << c.dies;
        // Resetting the one already empty does nothing. The others must end here, as the next case
        // uses their names again, and the manager's head must then be null.
        for (auto& s : states) s.reset();
        EXPECT_EQ(manager.getUpdatesNext(), nullptr);
    }
}

TEST_F(StateBase, UnlinkTakesAnyStateOffItsList) {
    struct Case {
        const char* off;
        std::vector<std::string> left;
    };
    const Case cases[] = {{"qc", {"qb", "qa"}}, {"qb", {"qc", "qa"}}, {"qa", {"qc", "qb"}}};
    for (const Case& c : cases) {
        std::optional<RecState> states[3];
        const char* const stateNames[3] = {"qa", "qb", "qc"};
        for (int k = 0; k < 3; ++k) {
            states[k].emplace(*node, stateNames[k], log);
            manager.setUpdate(*states[k]);
        }
        for (auto& s : states)
            if (std::string(s->getName()) == c.off) manager.unlink(*s);
        EXPECT_EQ(names(manager.getUpdatesNext()), c.left) << c.off;
        for (auto& s : states)
            if (std::string(s->getName()) == c.off) {
                // An unlinked state lives on, so its own links must be cleared as well, not just
                // those of its neighbours.
                EXPECT_FALSE(s->isQueued());
                EXPECT_EQ(s->getUpdatePrev(), nullptr);
            }
    }
}

TEST_F(StateBase, SetStepRaisesNodeThenProject) {
    struct Case {
        std::uint32_t node, project, set, stateAfter, nodeAfter, projectAfter;
    };
    const Case cases[] = {
        {5, 5, 3, 3, 5, 5}, // older: only the state's own stamp
        {2, 5, 4, 4, 4, 5}, // between node and project: the node rises
        {5, 5, 8, 8, 8, 8}, // newer than both
    };
    for (const Case& c : cases) {
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject());
        // The order counts: the first call brings node and project to the project's step, the
        // second sets the node back alone. In the second case both reach 5, then the node returns
        // to 2, and setting the state to 4 lifts the node to 4 but leaves the project at 5.
        n->setStep(Step(c.project));
        n->setStep(Step(c.node));
        n->i.setStep(Step(c.set));
        EXPECT_EQ(n->i.getStep().get(), c.stateAfter);
        EXPECT_EQ(n->getStep().get(), c.nodeAfter);
        EXPECT_EQ(m.getProject().getStep().get(), c.projectAfter);
    }
}

TEST_F(StateBase, PreviewOverrideAndLock) {
    Project& project = manager.getProject();
    node->i.setPreview();
    EXPECT_TRUE(node->i.isPreview() && node->isPreview() && project.isPreview());
    node->i.setOverride();
    node->i.clearOverride();
    EXPECT_FALSE(node->i.isOverride());
    EXPECT_TRUE(node->isOverride() && project.isOverride()) << "the marks of node and project stay";

    node->i.setStep(Step(3));
    // With a step, the lock also stamps the state, here from 3 to 6. It does not mark the state as
    // overridden, and the preview mark set above remains.
    node->i.lockOverride(Step(6), true);
    EXPECT_EQ(node->i.getStep().get(), 6u);
    EXPECT_TRUE(node->i.isOverrideLocked());
    EXPECT_FALSE(node->i.isOverride());
    EXPECT_TRUE(node->i.isPreview());

    // The form without a step sets the override mark; the second call releases the lock and leaves
    // that mark standing.
    node->d.lockOverride(ArgOverride::Override, true);
    node->d.lockOverride(ArgOverride::Override, false);
    EXPECT_TRUE(node->d.isOverride());
    EXPECT_FALSE(node->d.isOverrideLocked());
    EXPECT_EQ(node->d.getStep().get(), 0u) << "the stamp stays";
}

} // namespace
