// Array states: the replace writer and its signal, element equality, node
// elements, and the binding to an array expression.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/expr/ExprState.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::Bool;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::ArrayLeaf;
using TestSupport::makeArray;
using TestSupport::TestAny;
using TestSupport::TestManager;

// Tests array states by writing to them directly or through a bound expression and checking
// content, step and what the replace signal reported. The fixture supplies a manager, a node that
// carries the states and leaf expressions; a Recorder hooked to a state keeps the last record its
// slot got. Writes equal to the present content are expected to leave step and signal alone, so
// many tests check the emission count together with getStep. Bound states change when
// manager.step() runs the queued update, which is why those tests set the leaf first and step
// afterwards.
template <unsigned N>
using ArrayState = StateArrayT<TypePrimT<N>>;
using Ints = ArrayState<TypeIdInt32>;

/// What one state's sigReplace reported.
template <unsigned N>
struct Recorder {
    using S = ArrayState<N>;
    using Value = typename S::Value;

    // The slot captures `this` and `s`, so a Recorder must stay at the address where it was built
    // and must outlive the emissions of the state.
    explicit Recorder(S& s) {
        s.getSigReplace().connect([this, &s](const typename S::SigReplaceData& d) {
            ++emits;
            EXPECT_EQ(d.index, 0u);
            numRemoved = d.numRemoved;
            numInserted = d.numInserted;
            // The pointer is null exactly when nothing was removed. The assign below still works
            // then, since null to null plus 0 is an empty range.
            EXPECT_EQ(d.removed == nullptr, d.numRemoved == 0);
            removed.assign(d.removed, d.removed + d.numRemoved);
            // Read inside the slot on purpose: it proves that the state already holds the new
            // elements while the signal is being emitted.
            after = s.getValues();
        });
    }

    int emits = 0;
    std::uint64_t numRemoved = 0, numInserted = 0;
    std::vector<Value> removed, after; //!< the removed copy and the state in the slot
};

struct ArrayStates : ::testing::Test {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());

    template <unsigned N>
    ArrayState<N>& make(const std::vector<typename ArrayState<N>::Value>& values = {}, const char* name = "a") {
        // The state attaches itself to the node under `name` and ends with it, so nothing is
        // deleted here. A second state on the same node needs another name, as a taken one throws.
        return *new ArrayState<N>(*node, name, false, values);
    }
    /// A leaf over arrays of element type N, clean with `values` cached.
    template <unsigned N>
    RefT<ArrayLeaf> leaf(const std::vector<typename ArrayState<N>::Value>& values) {
        RefT<ArrayLeaf> l(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()), Array()));
        // Caches the values without marking the leaf as changed, unlike the `set` that tests use
        // later to trigger an update.
        l->setClean(makeArray<N>(values));
        return l;
    }
};

TEST_F(ArrayStates, ReplaceTable) {
    using V = std::vector<std::int32_t>;
    struct Case {
        const char* what;
        V before;
        // Counts from the front: these leading elements give way to `inserted` and the rest moves
        // up behind it. With {1, 2, 3}, 2 removed and {1} inserted, the 3 stays and the result is
        // {1, 3}, with {1, 2} reported as removed.
        std::uint64_t numRemoved;
        V inserted;
        bool emits;
        V after;
        V removed;
    };
    const Case cases[] = {
        {"1, 2, 3 set to 1, 2", {1, 2, 3}, 3, {1, 2}, true, {1, 2}, {1, 2, 3}},
        {"one replaced by two", {10, 20, 30}, 1, {7, 8}, true, {7, 8, 20, 30}, {10}},
        {"equal elements", {1, 2, 3}, 3, {1, 2, 3}, false, {1, 2, 3}, {}},
        {"equal leading range", {1, 2, 3}, 2, {1, 2}, false, {1, 2, 3}, {}},
        {"nothing onto an empty state", {}, 0, {}, false, {}, {}},
        {"one of three differs", {1, 2, 3}, 3, {1, 2, 4}, true, {1, 2, 4}, {1, 2, 3}},
        {"other counts, equal overlap", {1, 2, 3}, 2, {1}, true, {1, 3}, {1, 2}},
        {"insertion at the front", {1}, 0, {5}, true, {5, 1}, {}},
        {"emptied", {1, 2}, 2, {}, true, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager of its own for each row, so that the project's step starts at 0 and a step of
        // 7 can come from this row's write alone.
        TestManager m;
        RefT<TestAny> n = TestAny::make(m.getProject());
        Ints& s = *new Ints(*n, "a", false, c.before);
        Recorder<TypeIdInt32> rec(s);
        s.replace(Step(7), c.numRemoved, c.inserted.size(), c.inserted.empty() ? nullptr : c.inserted.data());
        EXPECT_EQ(s.getValues(), c.after);
        EXPECT_EQ(rec.emits, c.emits ? 1 : 0);
        // A real change stamps its step on the state, the node and the project; an equal write
        // leaves all three at 0.
        EXPECT_EQ(s.getStep().get(), c.emits ? 7u : 0u);
        EXPECT_EQ(n->getStep().get(), c.emits ? 7u : 0u);
        EXPECT_EQ(m.getProject().getStep().get(), c.emits ? 7u : 0u);
        if (c.emits) {
            EXPECT_EQ(rec.removed, c.removed);
            EXPECT_EQ(rec.numRemoved, c.numRemoved);
            EXPECT_EQ(rec.numInserted, c.inserted.size());
            EXPECT_EQ(rec.after, c.after) << "the new elements are in place for the slots";
        }
    }
}

TEST_F(ArrayStates, RemovingMoreThanTheStateHoldsChangesNothing) {
    Ints& s = make<TypeIdInt32>({1, 2});
    Recorder<TypeIdInt32> rec(s);
    const std::int32_t x = 9;
    try {
        // Asks for 3 of 2 elements. The upper bound in the message is the current size, and the
        // check comes before any element, step or slot is touched.
        s.replace(Step(3), 3, 1, &x);
        ADD_FAILURE() << "no error";
    } catch (const Ko::ErrorOutOfRange& e) {
        EXPECT_EQ(e.text, "Value 3 out of range [0, 2]!");
    }
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(rec.emits, 0);
    EXPECT_EQ(s.getStep().get(), 0u);
}

TEST_F(ArrayStates, ElementsOfTheStateItselfAsSource) {
    Ints& s = make<TypeIdInt32>({1, 2, 3});
    // The source lies in the storage being rewritten, and the array grows from 3 to 5 elements.
    // All three source values must survive that: {1, 2, 3} goes in front of the remaining {2, 3}.
    s.replace(Step(1), 1, 3, s.getValues().data());
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{1, 2, 3, 2, 3}));
    s.set(Step(2), s.getValues());
    EXPECT_EQ(s.getStep().get(), 1u) << "equal content";
}

TEST_F(ArrayStates, SignedZeroAndNaNAreChanges) {
    auto& d = make<TypeIdDouble>({0.0});
    Recorder<TypeIdDouble> rd(d);
    // 0.0 == -0.0 holds for doubles, yet an emission is expected, so elements can't be compared
    // with plain == here.
    d.set(Step(1), {-0.0});
    EXPECT_EQ(rd.emits, 1);
    EXPECT_TRUE(std::signbit(d.getValues()[0]));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto& f = make<TypeIdFloat>({nan}, "f");
    Recorder<TypeIdFloat> rf(f);
    // Writes the same NaN twice; both count as changes, so a state holding a NaN emits on each
    // such write.
    f.set(Step(1), {nan});
    f.set(Step(2), {nan});
    EXPECT_EQ(rf.emits, 2) << "a NaN equals nothing, itself included";
}

TEST_F(ArrayStates, BoolElementsKeepTheirByte) {
    Bool one, two;
    one.value = 1;
    two.value = 2;
    auto& s = make<TypeIdBool>({one, Bool(false)});
    Recorder<TypeIdBool> rec(s);
    // Bytes 1 and 2 both mean true, so the arrays are equal and the write is dropped whole: the
    // state keeps byte 1.
    s.set(Step(1), {two, Bool(false)});
    EXPECT_EQ(rec.emits, 0) << "both true";
    EXPECT_EQ(s.getValues()[0].value, 1);
    // One element instead of two makes this a change, and now the byte 2 gets in although the
    // first element still compares equal.
    s.set(Step(2), {two});
    EXPECT_EQ(s.getValues()[0].value, 2) << "a written element keeps the byte it was given";
}

TEST_F(ArrayStates, TextsCompareByContent) {
    auto& s = make<TypeIdString>({"a", "b", "c"});
    Recorder<TypeIdString> rec(s);
    s.set(Step(1), {std::string("a"), std::string("b"), std::string("c")});
    EXPECT_EQ(rec.emits, 0);
    // One differing text is enough for the record to carry all three old elements, since `set`
    // replaces the whole content.
    s.set(Step(2), {"a", "B", "c"});
    EXPECT_EQ(rec.emits, 1);
    EXPECT_EQ(rec.removed, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ArrayStates, BodiesCompareByObjectAndADestroyedOneReadsNull) {
    RefT<Body> a = TestSupport::makeNode<Body>(manager.getProject());
    RefT<Body> b = TestSupport::makeNode<Body>(manager.getProject());
    auto& s = make<TypeIdBody>({PtrT<Body>(a), PtrT<Body>(b)});
    Recorder<TypeIdBody> rec(s);
    s.set(Step(1), {PtrT<Body>(a), PtrT<Body>(b)});
    EXPECT_EQ(rec.emits, 0);
    TestSupport::destroyNode(b);
    EXPECT_FALSE(s.getValues()[1]);
    // The second element began to read null when its body died, without a write. Writing an
    // explicit null there is therefore no change.
    s.set(Step(2), {PtrT<Body>(a), PtrT<Body>()});
    EXPECT_EQ(rec.emits, 0) << "a destroyed body equals a null element";
}

TEST_F(ArrayStates, IndexOfFindsTheFirstSameNode) {
    RefT<Body> a = TestSupport::makeNode<Body>(manager.getProject());
    RefT<Body> b = TestSupport::makeNode<Body>(manager.getProject());
    RefT<Body> c = TestSupport::makeNode<Body>(manager.getProject());
    RefT<Joint> j = TestSupport::makeNode<Joint>(manager.getProject());
    auto& s = make<TypeIdBody>({PtrT<Body>(a), PtrT<Body>(b), PtrT<Body>(b)});
    const std::uint64_t none = ~std::uint64_t(0);
    // Body b stands at 1 and 2, and the lowest index wins. A miss gives the largest 64-bit value,
    // which can't be mistaken for a position.
    EXPECT_EQ(s.indexOf(PtrT<Body>(a)), 0u);
    EXPECT_EQ(s.indexOf(PtrT<Body>(b)), 1u);
    EXPECT_EQ(s.indexOf(PtrT<Node>(b)), 1u) << "a pointer of another class to the same node";
    EXPECT_EQ(s.indexOf(PtrT<Body>(c)), none);
    EXPECT_EQ(s.indexOf(PtrT<Body>()), none);
    // Until now no element read null, so the empty pointer found nothing; after this death element
    // 0 matches it.
    TestSupport::destroyNode(a);
    EXPECT_EQ(s.indexOf(PtrT<Body>()), 0u) << "an element that reads null matches an empty pointer";
    EXPECT_EQ(s.indexOf(PtrT<Joint>(j)), 0u) << "and a node of another class";
}

// Node elements replaced at equal counts, with and without a slot: the same
// content either way, the slot sees the removed elements, and each element
// stays linked to the node it now points to (its death nulls the element,
// the death of the node it pointed to before does not). Without a slot the
// elements stay where they are, unchanged ones keeping their links. Bodies
// by index, 3 for an empty element.
TEST_F(ArrayStates, BodiesReplacedAtEqualCounts) {
    using V = std::vector<int>;
    struct Case {
        const char* what;
        V before;
        // Left empty as a marker: the loop then passes the state's own elements from the second
        // on. With {0, 1, 2} the first two are replaced by {1, 2}, which gives {1, 2, 2}.
        V inserted;
        V after;
    };
    const Case cases[] = {
        {"one of three changes", {0, 1, 2}, {0, 2, 2}, {0, 2, 2}},
        {"two swap", {0, 1}, {1, 0}, {1, 0}},
        {"an empty element filled", {0, 3}, {0, 1}, {0, 1}},
        {"all emptied", {0, 1}, {3, 3}, {3, 3}},
        {"the last changes", {0, 1, 2}, {0, 1, 0}, {0, 1, 0}},
        {"own elements from the second on", {0, 1, 2}, {}, {1, 2, 2}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Longer arrays, compared a few elements at a time: a change at either
    // end of a run, in the rest after the runs, in several runs. Positions
    // and the bodies they get.
    struct Changes {
        const char* what;
        std::size_t size;
        std::vector<std::pair<std::size_t, int>> changes;
    };
    const Changes longer[] = {
        {"the first of nine changes", 9, {{0, 1}}},
        {"the fourth of nine changes", 9, {{3, 3}}},
        {"the eighth of nine changes", 9, {{7, 0}}},
        {"the last of nine changes", 9, {{8, 1}}},
        {"the second, fifth, sixth and last of nine change", 9, {{1, 2}, {4, 0}, {5, 0}, {8, 3}}},
        {"the last of eight changes", 8, {{7, 2}}},
    };
    for (const Changes& l : longer) {
        V before;
        // Bodies repeat as 0, 1, 2, 0, 1, 2 and so on. The entries in `longer` pick a different
        // body than this pattern has at their position; one that matched it would turn the change
        // into an equal write.
        for (std::size_t i = 0; i < l.size; ++i) before.push_back(int(i % 3));
        V inserted = before;
        for (const auto& [at, body] : l.changes) inserted[at] = body;
        all.push_back(Case{l.what, before, inserted, inserted});
    }
    for (const Case& c : all)
        for (const bool withSlot : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (withSlot ? ", with a slot" : ", without a slot"));
            // New bodies for each run, because the end of the run destroys all of them.
            TestManager m;
            std::vector<RefT<Body>> bodies;
            for (int i = 0; i < 3; ++i) bodies.push_back(TestSupport::makeNode<Body>(m.getProject()));
            auto elems = [&](const V& v) {
                std::vector<PtrT<Body>> out;
                for (int i : v) out.push_back(i < 3 ? PtrT<Body>(bodies[std::size_t(i)]) : PtrT<Body>());
                return out;
            };
            RefT<TestAny> n = TestAny::make(m.getProject());
            auto& s = *new ArrayState<TypeIdBody>(*n, "a", false, elems(c.before));
            // An optional, so that the Recorder is built in place once it is wanted; its slot
            // keeps its address and would dangle after a move.
            std::optional<Recorder<TypeIdBody>> rec;
            if (withSlot) rec.emplace(s);
            const PtrT<Body>* place = s.getValues().data();
            const std::vector<PtrT<Body>> inserted = elems(c.inserted);
            if (c.inserted.empty())
                s.replace(Step(5), 2, 2, s.getValues().data() + 1);
            else
                s.replace(Step(5), inserted.size(), inserted.size(), inserted.data());
            EXPECT_EQ(s.getValues(), elems(c.after));
            EXPECT_EQ(s.getStep().get(), 5u);
            if (withSlot) {
                EXPECT_EQ(rec->emits, 1);
                // The record covers the replaced front part, not the whole array: the case with
                // own elements removes 2 of 3, so two old elements are expected.
                const V removed(c.before.begin(), c.before.begin() + std::ptrdiff_t(rec->numRemoved));
                EXPECT_EQ(rec->removed, elems(removed));
            } else {
                // Equal counts need no new storage. Checking the address catches a version that
                // builds a new array and swaps it in, which the content alone wouldn't reveal.
                EXPECT_EQ(s.getValues().data(), place) << "the elements stay where they are";
            }
            // Each body dies in turn; the elements that point to it, and
            // only those, read null from then on.
            V alive = c.after;
            // For {0, 2, 2} the deaths give {3, 2, 2}, then no change, then {3, 3, 3}. An element
            // still linked to its former body would turn null too early, one not linked to its new
            // body would not turn null at all.
            for (int b = 0; b < 3; ++b) {
                TestSupport::destroyNode(bodies[std::size_t(b)]);
                for (int& i : alive)
                    if (i == b) i = 3;
                EXPECT_EQ(s.getValues(), elems(alive)) << "after body " << b << " died";
            }
        }
}

// Longer body arrays: equal content over several runs of the comparison
// changes nothing, a destroyed body equalling an empty element there too;
// the state's own later elements as the source move up in place.
TEST_F(ArrayStates, LongBodyArraysCompareAndMoveInPlace) {
    std::vector<RefT<Body>> bodies;
    for (int i = 0; i < 9; ++i) bodies.push_back(TestSupport::makeNode<Body>(manager.getProject()));
    std::vector<PtrT<Body>> elems(bodies.begin(), bodies.end());
    auto& s = make<TypeIdBody>(elems);
    Recorder<TypeIdBody> rec(s);
    s.set(Step(1), elems);
    TestSupport::destroyNode(bodies[5]);
    // Matches what the state's own element 5 has read since the death, so the following set
    // compares a dead element with an empty one in the middle of a long array.
    elems[5] = PtrT<Body>();
    s.set(Step(2), elems);
    EXPECT_EQ(rec.emits, 0);
    EXPECT_EQ(s.getStep().get(), 0u) << "equal content";
    // Without a slot the elements are relinked where they stand.
    auto& t = make<TypeIdBody>(elems, "moved");
    const PtrT<Body>* place = t.getValues().data();
    // Source and target overlap by seven elements, shifted by one. Copying from the front reads
    // each source element before it is overwritten; the last element is left over and so appears
    // twice.
    t.replace(Step(3), 8, 8, t.getValues().data() + 1);
    std::vector<PtrT<Body>> moved(elems.begin() + 1, elems.end());
    moved.push_back(elems[8]);
    EXPECT_EQ(t.getValues(), moved);
    EXPECT_EQ(t.getValues().data(), place);
    EXPECT_EQ(t.getStep().get(), 3u);
}

// The one-element writes and a whole write of body elements, each with a
// first slot that acts during the emission before it reads the record, and
// a second slot that reads it after: whatever the first slot writes or
// destroys, it reads the removed elements in their old order (a destroyed
// body reading null) and the counts of the write, and so does the second
// one where the emission reaches it (a write from a slot, whose own
// emission ends the one that called the slot, and the death of the state
// end it). Bodies by index, '-' for an element that reads null. An append
// of a node names the node itself instead of a pointer to it.
TEST_F(ArrayStates, RecordsStayWhileSlotsWriteOrDestroy) {
    using Bodies = ArrayState<TypeIdBody>;
    // numRemoved leading elements are replaced, but the first numKept of them go straight back in,
    // followed by `value` if there is one. Inserting before the second has 1 and 1 with body 3: 0
    // is kept, 3 follows, then the untouched 1 and 2, which gives "0312".
    struct Write {
        const char* what;
        std::uint64_t numRemoved, numKept;
        int value; // the body written after the kept ones, -1 for none; -2: the whole content and body 3
        std::string after;
        bool byNode = false; // appendNode
    };
    const Write writes[] = {
        {"append", 3, 3, 3, "0123"},
        {"append of the node", 3, 3, 3, "0123", true},
        {"insert before the second", 1, 1, 3, "0312"},
        {"erase the second", 2, 1, -1, "02"},
        {"set the second", 2, 1, 3, "032"},
        {"whole content and one more", 3, 0, -2, "0123"},
    };
    enum class Act {
        Nothing,
        EraseFirst,
        AppendAnother,
        AppendAnotherNode,
        SetWhole,
        DisconnectAndSetFirst,
        DestroyFirstBody,
        DestroyState
    };
    struct Action {
        const char* what;
        Act act;
        // Whether the outer emission still gets to the second slot after the action of the first.
        bool secondCalled;
    };
    const Action actions[] = {
        {"nothing", Act::Nothing, true},
        {"erases the first element", Act::EraseFirst, false},
        {"appends another body", Act::AppendAnother, false},
        {"appends another body's node", Act::AppendAnotherNode, false},
        {"writes the whole content", Act::SetWhole, false},
        {"disconnects both slots and sets the first element", Act::DisconnectAndSetFirst, false},
        {"destroys the first body", Act::DestroyFirstBody, true},
        {"destroys the state and then the second body", Act::DestroyState, false},
    };
    struct Seen {
        int calls = 0;
        std::uint64_t numRemoved = 0, numInserted = 0;
        std::string removed;
    };
    for (const Write& w : writes)
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(w.what) + ", the first slot " + a.what);
            TestManager m;
            std::vector<RefT<Body>> bodies;
            // Bodies 0 to 2 are the initial content, 3 comes from the write under test and 4 from
            // the first slot, so the text shows which write put an element there.
            for (int i = 0; i < 5; ++i) bodies.push_back(TestSupport::makeNode<Body>(m.getProject()));
            // By address, so that an element that still reads a body after
            // its death shows.
            std::vector<const void*> addresses;
            for (const RefT<Body>& b : bodies) addresses.push_back(b.get());
            auto text = [&](const PtrT<Body>* p, std::uint64_t num) {
                std::string out;
                for (std::uint64_t i = 0; i < num; ++i) {
                    // '?' stands for a non-null element that matches none of the five bodies; no
                    // expected text contains it, so it makes the comparison fail.
                    char c = p[i].get() ? '?' : '-';
                    for (std::size_t b = 0; b < addresses.size(); ++b)
                        if (p[i].get() == addresses[b]) c = char('0' + b);
                    out += c;
                }
                return out;
            };
            RefT<TestAny> n = TestAny::make(m.getProject());
            auto* s = new Bodies(*n, "a", false, {PtrT<Body>(bodies[0]), PtrT<Body>(bodies[1]), PtrT<Body>(bodies[2])});
            Seen first, second;
            bool acting = false; // while the first slot acts: the emissions of its own writes
            // Declared ahead of the slots because the first one disconnects both through these
            // variables while it is running.
            Ko::Signal::Connection firstSlot, secondSlot;
            firstSlot = s->getSigReplace().connect([&](const Bodies::SigReplaceData& d) {
                // The slot's own write emits again and comes back here. Counting before returning
                // lets the test see that nested call, and returning keeps the action from
                // repeating without end.
                if (first.calls++) return;
                acting = true;
                switch (a.act) {
                    case Act::Nothing: break;
                    case Act::EraseFirst: s->replaceKeepingFront(Step(9), 1, 0, nullptr); break;
                    case Act::AppendAnother: {
                        const PtrT<Body> b4(bodies[4]);
                        // Removing and keeping the full size leaves the present elements in place
                        // and puts b4 behind them.
                        s->replaceKeepingFront(Step(9), s->getValues().size(), s->getValues().size(), &b4);
                        break;
                    }
                    case Act::AppendAnotherNode: s->appendNode(Step(9), bodies[4].get()); break;
                    case Act::SetWhole: s->set(Step(9), {PtrT<Body>(bodies[4])}); break;
                    case Act::DisconnectAndSetFirst: {
                        // With both slots gone, the write below reaches neither, so the first slot
                        // is called once although it writes.
                        firstSlot.disconnect();
                        secondSlot.disconnect();
                        // Works on a copy, changes its front and writes the whole content back
                        // through set.
                        std::vector<PtrT<Body>> values = s->getValues();
                        values.front() = PtrT<Body>(bodies[4]);
                        s->set(Step(9), values);
                        break;
                    }
                    case Act::DestroyFirstBody: TestSupport::destroyNode(bodies[0]); break;
                    case Act::DestroyState:
                        // The state ends with its node while its emission is still running, yet
                        // `d` is read afterwards. Body 1 dies later still, and the record must
                        // show that death too.
                        TestSupport::destroyNode(n);
                        // Tells the checks after the write that there is no state left to look at.
                        s = nullptr;
                        TestSupport::destroyNode(bodies[1]);
                        break;
                }
                acting = false;
                // Reads `d` after the action on purpose: the counts and elements must still be
                // those of the outer write, not of the one just made.
                first.numRemoved = d.numRemoved;
                first.numInserted = d.numInserted;
                first.removed = text(d.removed, d.numRemoved);
            });
            secondSlot = s->getSigReplace().connect([&](const Bodies::SigReplaceData& d) {
                // Leaves out the emissions caused by the first slot's own writes, so that a call
                // counted here comes from the outer write.
                if (acting || second.calls++) return;
                second.numRemoved = d.numRemoved;
                second.numInserted = d.numInserted;
                second.removed = text(d.removed, d.numRemoved);
            });
            const PtrT<Body> b3(bodies[3]);
            if (w.byNode)
                s->appendNode(Step(7), bodies[3].get());
            else if (w.value == -2)
                s->set(Step(7), {PtrT<Body>(bodies[0]), PtrT<Body>(bodies[1]), PtrT<Body>(bodies[2]), b3});
            else
                s->replaceKeepingFront(Step(7), w.numRemoved, w.numKept, w.value < 0 ? nullptr : &b3);

            // The record holds the first numRemoved of the bodies 0, 1, 2, kept ones included:
            // setting the second element gives "01", not just "1".
            std::string removed = std::string("012").substr(0, std::size_t(w.numRemoved));
            if (a.act == Act::DestroyFirstBody) removed[0] = '-';
            // Inserting before the second element removes one body, so its record has no second
            // element that could turn null.
            if (a.act == Act::DestroyState && removed.size() > 1) removed[1] = '-';
            // What remains after taking off the untouched tail. Inserting before the second: 4
            // elements, less 3 - 1 = 2, makes 2 inserted, the kept body 0 and the new body 3.
            const std::uint64_t numInserted = w.after.size() - (3 - w.numRemoved);
            // The actions that write while the first slot is still connected, and so call it a
            // second time.
            const bool rewrites = a.act == Act::EraseFirst || a.act == Act::AppendAnother ||
                                  a.act == Act::AppendAnotherNode || a.act == Act::SetWhole;
            EXPECT_EQ(first.calls, rewrites ? 2 : 1);
            EXPECT_EQ(first.removed, removed);
            EXPECT_EQ(first.numRemoved, w.numRemoved);
            EXPECT_EQ(first.numInserted, numInserted);
            EXPECT_EQ(second.calls > 0, a.secondCalled);
            if (a.secondCalled) {
                EXPECT_EQ(second.removed, removed);
                EXPECT_EQ(second.numRemoved, w.numRemoved);
                EXPECT_EQ(second.numInserted, numInserted);
            }
            if (!s) continue;
            // Starts from the result of the outer write and applies the action to it: "0312"
            // becomes "312" after erasing the first and "03124" after appending.
            std::string after = w.after;
            switch (a.act) {
                case Act::EraseFirst: after.erase(0, 1); break;
                case Act::AppendAnother:
                case Act::AppendAnotherNode: after += '4'; break;
                case Act::SetWhole: after = "4"; break;
                case Act::DisconnectAndSetFirst: after.front() = '4'; break;
                case Act::DestroyFirstBody: after[0] = '-'; break;
                default: break;
            }
            EXPECT_EQ(text(s->getValues().data(), s->getValues().size()), after);
            // The slots write with step 9, later than the outer 7. The death of a body nulls an
            // element without moving the step.
            EXPECT_EQ(s->getStep().get(), a.act == Act::Nothing || a.act == Act::DestroyFirstBody ? 7u : 9u);
        }
}

TEST_F(ArrayStates, TypeIsTheResidentArrayType) {
    auto& s = make<TypeIdVec3F>();
    auto& t = make<TypeIdJoint>({}, "t");
    // Two states of one element type share a single type object, so their addresses agree; the
    // line with a freshly built TypeArray checks equality by content instead.
    EXPECT_EQ(&s.getType(), &make<TypeIdVec3F>({}, "s2").getType());
    EXPECT_EQ(&s.getType(), TypeArrayT<TypePrimT<TypeIdVec3F>>::get());
    EXPECT_EQ(s.getType().getId(), TypeIdArray);
    EXPECT_TRUE(s.getType() == TypeArray(RefT<Type>(TypePrimT<TypeIdVec3F>::get())));
    EXPECT_FALSE(s.getType() == TypeArray(RefT<Type>(TypePrimT<TypeIdVec3>::get())));
    EXPECT_FALSE(s.getType() == t.getType());
    EXPECT_EQ(s.getType().getText(), "vec3F[]");
}

TEST_F(ArrayStates, BoundStateIsWrittenOnlyByItsUpdate) {
    Ints& s = make<TypeIdInt32>({1, 2});
    RefT<ArrayLeaf> l = leaf<TypeIdInt32>({1, 2});
    s.bindExpr(l);
    EXPECT_TRUE(s.isBoundToExpr());
    EXPECT_TRUE(s.isQueued()) << "a binding always queues";
    Recorder<TypeIdInt32> rec(s);
    // One value differs from the content and one equals it. Both must throw, so the check for a
    // binding comes before the comparison that would drop an equal write.
    for (const std::vector<std::int32_t>& v : {std::vector<std::int32_t>{3}, std::vector<std::int32_t>{1, 2}}) {
        try {
            s.set(Step(1), v);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text, "Illegal write access to a state 'a' bound to expression!");
        }
    }
    manager.step();
    EXPECT_EQ(rec.emits, 0) << "the update pass found equal elements";
    EXPECT_EQ(s.getStep().get(), 0u);

    // A slot may write during the update.
    bool written = false;
    // Connected after the Recorder, so that one sees {5, 6, 7} first. This slot then writes 42,
    // which emits again: two emissions in all, and `written` stops the slot from answering its own
    // write.
    s.getSigReplace().connect([&](const Ints::SigReplaceData&) {
        if (written) return;
        written = true;
        const std::int32_t x = 42;
        // Takes the step the running update has just given the state, so the final step is still
        // that of the second manager.step().
        s.replace(s.getStep(), s.getValues().size(), 1, &x);
    });
    l->set(makeArray<TypeIdInt32>({5, 6, 7}));
    EXPECT_TRUE(s.isQueued());
    manager.step();
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{42}));
    EXPECT_EQ(rec.emits, 2);
    EXPECT_EQ(s.getStep().get(), 2u);
}

TEST_F(ArrayStates, UpdateToAnEmptyArrayRemovesEverything) {
    Ints& s = make<TypeIdInt32>({1, 2, 3});
    Recorder<TypeIdInt32> rec(s);
    s.bindExpr(leaf<TypeIdInt32>({}));
    manager.step();
    EXPECT_TRUE(s.getValues().empty());
    EXPECT_EQ(rec.emits, 1);
    EXPECT_EQ(rec.removed, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(rec.numInserted, 0u);
}

TEST_F(ArrayStates, BindingChecksTheElementType) {
    Ints& s = make<TypeIdInt32>({1});
    RefT<ArrayLeaf> first = leaf<TypeIdInt32>({4});
    s.bindExpr(first);
    manager.step();
    ASSERT_EQ(s.getValues(), (std::vector<std::int32_t>{4}));

    // Another element type: an error at the expression, the binding stays.
    RefT<ArrayLeaf> doubles(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()), Array()));
    try {
        s.bindExpr(doubles);
        ADD_FAILURE() << "no error";
    } catch (const ErrorTypeMismatch& e) {
        EXPECT_EQ(e.text, "Type mismatch!\n(Cannot convert double[] to int32[].)");
    }
    // After the refused binding the state must still follow `first`; the new value 8 arriving
    // below confirms it.
    EXPECT_EQ(s.getExprState()->getArg(0).getClass(), first.getClass());
    first->set(makeArray<TypeIdInt32>({8}));
    manager.step();
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{8}));

    // No type, or no element type: unbound, the elements stay.
    for (RefT<TypeArray> type : {RefT<TypeArray>(), RefT<TypeArray>(new TypeArray(RefT<Type>()))}) {
        // Binds anew in each round, since the previous one ended unbound. The step empties the
        // queue, so isQueued would show if the refused binding had queued the state again.
        s.bindExpr(first);
        manager.step();
        s.bindExpr(RefT<ArrayLeaf>(new ArrayLeaf(type, makeArray<TypeIdInt32>({9}))));
        EXPECT_FALSE(s.isBoundToExpr());
        EXPECT_EQ(s.getExprState(), nullptr);
        EXPECT_FALSE(s.isQueued());
        s.set(Step(9), {1});
        EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{1}));
    }
    // No array expression at all: unbound as well.
    s.bindExpr(first);
    // This leaf yields a single int32, not an array, so there is nothing to bind to and the former
    // binding is dropped without an error.
    s.bindExpr(RefT<Expr>(new TestSupport::LeafT<TypeIdInt32>()));
    EXPECT_FALSE(s.isBoundToExpr());
}

TEST_F(ArrayStates, UpdateRefusesElementsOfAnotherType) {
    // An expression that declares int32 elements but yields doubles.
    Ints& s = make<TypeIdInt32>({1});
    RefT<ArrayLeaf> l(
        new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()), makeArray<TypeIdDouble>({2.5})));
    s.bindExpr(l);
    // The declared type passes bindExpr, so the mismatch in the actual array comes to light when
    // the update reads it. The old content stays.
    EXPECT_THROW(manager.step(), ErrorTypeMismatch);
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{1}));
    // Queues the state once more. A running flag left set by the exception would make this update
    // return without writing.
    l->set(makeArray<TypeIdInt32>({3}));
    manager.step();
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{3})) << "the flag of the failed update is clear";
}

TEST_F(ArrayStates, ImageCopyOfABoundState) {
    Ints& s = make<TypeIdInt32>({1, 2});
    int calls = 0;
    s.getSigReplace().connect([&](const Ints::SigReplaceData&) { ++calls; });
    s.bindExpr(leaf<TypeIdInt32>({1, 2}));
    ProjectImg img(manager, 1);
    RefT<Node> image = node->cloneImg(img, 1);
    auto& copy = dynamic_cast<Ints&>(*image->getStates().at("a"));
    EXPECT_EQ(copy.getValues(), s.getValues());
    EXPECT_TRUE(copy.isReadOnly());
    EXPECT_TRUE(copy.isBoundToExpr());
    // The image keeps the fact that it was bound but has no expression state, and the write below
    // succeeds where the original would refuse it.
    EXPECT_EQ(copy.getExprState(), nullptr);
    copy.set(Step(1), {3});
    EXPECT_EQ(calls, 0) << "no slots, and the copy is writable";
    EXPECT_EQ(copy.getValues(), (std::vector<std::int32_t>{3}));
}

TEST_F(ArrayStates, DestroyingABoundStateLeavesTheExpression) {
    RefT<ArrayLeaf> l = leaf<TypeIdInt32>({1});
    // Held in an optional to end the state at a chosen moment, while its node and the expression
    // live on.
    std::optional<Ints> s;
    s.emplace(*node, "a", false, std::vector<std::int32_t>{});
    s->bindExpr(l);
    EXPECT_EQ(l->getDependents().size(), 1u);
    s.reset();
    EXPECT_TRUE(l->getDependents().empty());
    // The state gave back its reference as well as its place among the dependents; `l` is the sole
    // holder left.
    EXPECT_EQ(l->getNumRefs(), 1u);
    l->set(makeArray<TypeIdInt32>({2})); // reaches no state
    manager.step();
}

TEST_F(ArrayStates, UpdateOfAnUnboundOrRunningStateDoesNothing) {
    Ints& s = make<TypeIdInt32>({1});
    Expr::Context context;
    context.step = Step(4);
    s.update(context);
    EXPECT_EQ(s.getStep().get(), 0u);

    // Queued, then unbound before the step: the update is harmless.
    s.bindExpr(leaf<TypeIdInt32>({2}));
    // An empty reference unbinds but doesn't take the state off the queue, so the step below runs
    // the update of a state with no expression.
    s.bindExpr(RefT<ExprT<TypeArray>>());
    EXPECT_TRUE(s.isQueued());
    manager.step();
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{1}));

    // Entered again from its own slot.
    s.bindExpr(leaf<TypeIdInt32>({3}));
    int emits = 0;
    s.getSigReplace().connect([&](const Ints::SigReplaceData&) {
        ++emits;
        // Enters the update again while the outer one is still emitting. It must return at once,
        // leaving one emission and the value 3.
        s.update(context);
    });
    manager.step();
    EXPECT_EQ(emits, 1);
    EXPECT_EQ(s.getValues(), (std::vector<std::int32_t>{3}));
}

TEST_F(ArrayStates, ConstructionFromARangeAndCopyWithoutBinding) {
    const double values[] = {1.5, -2};
    // This constructor takes a count and a pointer instead of a vector. The read-only flag is
    // passed as true here and doesn't stop the initial values from going in.
    auto* s = new ArrayState<TypeIdDouble>(*node, "r", true, 2, values);
    EXPECT_EQ(s->getValues(), (std::vector<double>{1.5, -2}));
    EXPECT_TRUE(s->isReadOnly());
    EXPECT_FALSE(s->isBoundToExpr());
    EXPECT_THROW(ArrayState<TypeIdDouble>(*node, "r", false, 0, nullptr), Error) << "the name is taken";
}

} // namespace
