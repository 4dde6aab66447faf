// The intrusive node lists: appending, removing from every place, removing
// what is in no list, and nodes whose construction fails.
#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/NodeList.h>
#include <koTesuSim/project/Project.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace Ko::Tesu::Sim {
namespace {

using Kin::Body;
using List = NodeListT<Kin::Body>;

struct ListOfThree : ::testing::Test {
    List list;
    RefT<Body> a{new Body()}, b{new Body()}, c{new Body()};
    void SetUp() override {
        list.add(a);
        list.add(b);
        list.add(c);
    }
    /// The nodes from head to tail, checked against the back links.
    std::vector<Body*> walk() const {
        std::vector<Body*> nodes;
        for (const RefT<Body>* n = &list.getFirst(); *n; n = &(*n)->getNext()) nodes.push_back(n->get());
        return nodes;
    }
};

TEST_F(ListOfThree, AppendKeepsOrderAndCount) {
    EXPECT_EQ(a.get(), list.getFirst().get());
    EXPECT_EQ(c.get(), list.getLast().get());
    EXPECT_EQ(3u, list.getNum());
    EXPECT_EQ(b.get(), a->getNext().get());
    EXPECT_EQ((std::vector<Body*>{a.get(), b.get(), c.get()}), walk());
}

TEST_F(ListOfThree, RemoveFromEveryPlace) {
    struct Case {
        const char* what;
        int removed;              // 0 a, 1 b, 2 c
        int follower;             // -1 none
        std::vector<int> remains; // head to tail
    };
    const Case cases[] = {
        {"head", 0, 1, {1, 2}},
        {"middle", 1, 2, {0, 2}},
        {"tail", 2, -1, {0, 1}},
    };
    for (const Case& k : cases) {
        List l;
        RefT<Body> n[3] = {RefT<Body>(new Body()), RefT<Body>(new Body()), RefT<Body>(new Body())};
        for (const RefT<Body>& x : n) l.add(x);
        RefT<Body> next = l.remove(n[k.removed]);
        EXPECT_EQ(k.follower < 0 ? nullptr : n[k.follower].get(), next.get()) << k.what;
        EXPECT_EQ(2u, l.getNum()) << k.what;
        EXPECT_EQ(n[k.remains.front()].get(), l.getFirst().get()) << k.what;
        EXPECT_EQ(n[k.remains.back()].get(), l.getLast().get()) << k.what;
        EXPECT_EQ(n[k.remains.back()].get(), l.getFirst()->getNext().get()) << k.what;
        EXPECT_FALSE(l.getLast()->getNext()) << k.what;
        EXPECT_FALSE(n[k.removed]->getNext()) << k.what;
        // Appending again proves the back link was cleared with the rest.
        l.add(n[k.removed]);
        EXPECT_EQ(n[k.removed].get(), l.getLast().get()) << k.what;
        EXPECT_EQ(3u, l.getNum()) << k.what;
    }
}

TEST(NodeList, RemovingTheOnlyNodeEmptiesTheList) {
    List list;
    RefT<Body> a(new Body());
    list.add(a);
    EXPECT_FALSE(list.remove(a));
    EXPECT_EQ(0u, list.getNum());
    EXPECT_FALSE(list.getFirst());
    EXPECT_FALSE(list.getLast());
    EXPECT_FALSE(a->getNext());
}

TEST_F(ListOfThree, RemovingTwiceOrANodeOfNoListChangesNothing) {
    list.remove(b);
    EXPECT_FALSE(list.remove(b)) << "second removal";
    RefT<Body> stranger(new Body());
    EXPECT_FALSE(list.remove(stranger));
    EXPECT_FALSE(list.remove(RefT<Body>()));
    EXPECT_EQ(2u, list.getNum());
    EXPECT_EQ((std::vector<Body*>{a.get(), c.get()}), walk());
}

TEST_F(ListOfThree, StampsChangeWithEveryChangeAndNeverRepeat) {
    std::vector<std::uint64_t> seen{list.getStamp()};
    EXPECT_NE(list.getStamp(), 0u);
    list.remove(b);
    list.remove(b); // not listed: no change
    seen.push_back(list.getStamp());
    list.add(b);
    seen.push_back(list.getStamp());
    // The same nodes in the same order as at first, under a new stamp.
    list.remove(c);
    list.add(c);
    EXPECT_EQ((std::vector<Body*>{a.get(), b.get(), c.get()}), walk());
    seen.push_back(list.getStamp());

    List other;
    EXPECT_EQ(other.getStamp(), 0u) << "never changed";
    other.add(RefT<Body>(new Body()));
    seen.push_back(other.getStamp());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(ListOfThree, ClearLeavesHeldNodesUnlinked) {
    list.clear();
    EXPECT_EQ(0u, list.getNum());
    EXPECT_FALSE(list.getFirst());
    for (const RefT<Body>& n : {a, b, c}) EXPECT_FALSE(n->getNext());
    list.add(b);
    EXPECT_EQ(b.get(), list.getFirst().get());
}

/// A node of the others list whose own constructor fails after the list
/// took it.
struct FailingAny : Any {
    FailingAny(Project& project, bool fail) : Any(project, SrcRef(), "f", "f") {
        if (fail) throw std::runtime_error("failed");
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
};

/// A body whose derived part fails: its state "extra" takes a name that
/// the body uses already.
struct FailingBody : Sim::Body {
    FailingBody(Project& project, const char* extraName)
        : Sim::Body(project, SrcRef(), "b", "b"), extra(*this, extraName, false, 0) {}
    StateT<TypePrimT<TypeIdInt32>> extra;
};

TEST(NodeList, ANodeThatFailsToConstructIsInNoList) {
    TestSupport::TestManager manager;
    Project& project = manager.getProject();
    RefT<FailingAny> first(new FailingAny(project, false));
    EXPECT_THROW(new FailingAny(project, true), std::runtime_error);
    EXPECT_EQ(1u, std::as_const(project).getOthers().getNum());
    EXPECT_EQ(first.get(), std::as_const(project).getOthers().getLast().get());
    RefT<FailingAny> next(new FailingAny(project, false));
    EXPECT_EQ(next.get(), first->getNext().get());
    EXPECT_EQ(2u, std::as_const(project).getOthers().getNum());

    // The first node of its list fails too.
    EXPECT_THROW(new FailingBody(project, Sim::Body::StateMat), Error);
    EXPECT_EQ(0u, std::as_const(project).getBodies().getNum());
    EXPECT_FALSE(std::as_const(project).getBodies().getFirst());
    RefT<Sim::Body> body(new FailingBody(project, "extra"));
    EXPECT_EQ(body.get(), std::as_const(project).getBodies().getFirst().get());
    EXPECT_EQ(body.get(), std::as_const(project).getBodies().getLast().get());
}

} // namespace
} // namespace Ko::Tesu::Sim
