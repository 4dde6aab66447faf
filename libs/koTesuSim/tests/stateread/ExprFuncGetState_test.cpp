// The state reads: construction and copies, reading and following every
// type, the errors, and reads through script functions and bound states.
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "calls/CallFixtures.h"
#include "stateread/StateReadFixture.h"

#include <optional>
#include <typeinfo>

namespace Ko::Tesu::Sim {
namespace {

using namespace StateReadTest;
using TestSupport::at;

using ReadDouble = ExprFuncGetStateT<TypePrimT<TypeIdDouble>>;
using ReadInt32 = ExprFuncGetStateT<TypePrimT<TypeIdInt32>>;
using ReadArrayInt32 = ExprFuncGetStateArrayT<TypePrimT<TypeIdInt32>>;
using ReadArrayPortDrv = ExprFuncGetStateArrayT<TypePrimT<TypeIdPortDrv>>;

// Tests the read nodes that take a node operand and a name operand, look up the state of that name
// in the node and give its value. Most tests build a read over leaves or constants, solve it, and
// then change a leaf or write a state to see whether the read is marked modified and what the next
// solve gives. Solve counts on the leaves show when a lookup is repeated, and slot counts on a
// state's sigSet show which readers are connected to it. The last tests put the reads in bodies of
// script functions and bind the calls to states, where manager.step carries the values on.
RefT<Expr> text(const std::string& s) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), s)); }

// Compares addresses, so only this very reader counts as registered at the operand, not another
// one built from the same arguments.
bool dependsOn(const Expr& operand, const Expr& reader) {
    const Expr::Dependents& readers = operand.getDependents();
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i].getClass() == &reader) return true;
    return false;
}

/// The text of the Sim::Error that `f` throws, checked to be at line 7.
template <class F>
std::string thrown(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        // A fatal assertion cannot be used in a function that returns a value, so a wrong line is
        // noted here and the text is still returned for the caller's comparison.
        EXPECT_EQ(7u, e.srcRef.line);
        return e.text;
    }
    // Returned when f does not throw, so that the caller's comparison fails with a readable text.
    // Exceptions other than Error pass through to the test.
    return "no error";
}

struct StateRead : StateReadFixture {
    // A constant operand does not change, so a reader built over it is marked only through its
    // name or its state.
    RefT<Expr> nodeOf(Node& node) { return newExprConst(SrcRef(), RefT<Node>(node), sink.errors); }
};

// The traits are picked by plain number, so a change in the numbering of the type ids fails here
// as well as a wrong name.
TEST(ExprFuncGetStateNames, TraitsOfBothFamilies) {
    EXPECT_STREQ("getStateBool", ExprFuncGetStateTraits<TypePrimT<0>>::Name);
    EXPECT_STREQ("getStateVec3F", ExprFuncGetStateTraits<TypePrimT<14>>::Name);
    EXPECT_STREQ("getStatePortDrv", ExprFuncGetStateTraits<TypePrimT<28>>::Name);
    EXPECT_STREQ("getStateCtrl", ExprFuncGetStateTraits<TypePrimT<30>>::Name);
    EXPECT_STREQ("getStateArrayMat4x4F", ExprFuncGetStateArrayTraits<TypePrimT<20>>::Name);
    EXPECT_STREQ("getStateArrayOperation", ExprFuncGetStateArrayTraits<TypePrimT<27>>::Name);
    // The array class for port drivers can be built, as later tests do, but it has no script name.
    EXPECT_EQ(nullptr, ExprFuncGetStateArrayTraits<TypePrimT<28>>::Name);
    EXPECT_STREQ("getStateArraySensor", ExprFuncGetStateArrayTraits<TypePrimT<29>>::Name);
}

TEST_F(StateRead, ConstructionOfBothFamilies) {
    const RefT<Expr> node = nodeOf(*holder);
    const RefT<Expr> name = text("s5");
    const RefT<Expr> body = newExprConst(SrcRef(), RefT<Node>(kinds[0][1]), sink.errors);
    // An int32 does not convert to string, so in the last row the cast gives nothing and the name
    // operand stays empty.
    const RefT<Expr> int32(new TestSupport::LeafT<TypeIdInt32>(3));
    const std::string tooLess = "Too less arguments!", tooMany = "Too many arguments!";
    const std::string mismatch = "Type mismatch!\n(Cannot convert int32 to string.)";
    // The errors and the two flags are separate because a report does not mean that the operands
    // are dropped: with three arguments the first two are kept and one error is reported. With no
    // arguments there is still a single report, not one for each missing operand.
    struct Row {
        std::vector<RefT<Expr>> args;
        std::vector<std::string> errors;
        bool hasNode, hasName;
    };
    const std::vector<Row> rows = {
        {{node, name}, {}, true, true},
        {{node}, {tooLess}, true, false},
        {{}, {tooLess}, false, false},
        {{node, name, text("x")}, {tooMany}, true, true},
        {{node, int32}, {mismatch}, true, false},
    };
    const auto check = [&]<class C>(const Row& row) {
        TestSupport::SimSink errors;
        const RefT<C> r(new C(manager, at(7), row.args, errors.errors));
        EXPECT_EQ(row.errors, errors.texts());
        EXPECT_TRUE(r->isModified());
        // The count is 2 even when operands are missing. A missing operand, like an index past the
        // end, shows as an empty reference from getArg.
        EXPECT_EQ(2u, r->getNumArgs());
        EXPECT_EQ(row.hasNode, bool(r->getArg(0)));
        EXPECT_EQ(row.hasName, bool(r->getArg(1)));
        EXPECT_FALSE(r->getArg(2));
        if (row.hasNode) {
            // An operand that already has the wanted type is taken as it is, with no cast node in
            // between.
            EXPECT_EQ(row.args[0].getClass(), r->getArg(0).getClass());
        }
        if (row.hasName) {
            EXPECT_EQ(row.args[1].getClass(), r->getArg(1).getClass());
        }
        // The reader registers only at operands it kept. For the surplus argument, i is 2 and the
        // expected value is false; for the int32 in the last row, hasName is false and so is the
        // expected value.
        for (std::size_t i = 0; i < row.args.size(); ++i)
            EXPECT_EQ(i < 2 && (i == 0 ? row.hasNode : row.hasName), dependsOn(*row.args[i], *r)) << i;
        // An empty operand: the solve says so before anything else.
        if (!row.hasNode || !row.hasName) {
            EXPECT_EQ("Operand is missing!", thrown([&] { r->solve(Step()); }));
        }
    };
    for (const Row& row : rows) {
        // The class is a template parameter of the lambda's call operator and cannot be deduced
        // from the row, so the operator has to be named.
        check.operator()<ReadInt32>(row);
        check.operator()<ReadArrayInt32>(row);
    }
    // A body goes through the cast to node, which the reader follows.
    const RefT<ReadInt32> overBody = reader<ReadInt32>(body, name);
    ASSERT_TRUE(overBody->getArg(0));
    EXPECT_NE(body.getClass(), overBody->getArg(0).getClass());
    EXPECT_TRUE(dependsOn(*overBody->getArg(0), *overBody));
    EXPECT_TRUE(dependsOn(*body, *overBody->getArg(0)));
    EXPECT_EQ(0u, sink.errors.getNum());
    // Every member of the array family has the one array type object.
    forEachPrim([&]<unsigned N>() {
        const RefT<Expr> r = reader<ExprFuncGetStateArrayT<TypePrimT<N>>>(node, name);
        // The casts bring both sides to Type pointers, so that the comparison is one of addresses
        // and finds a second, equal type object as a failure.
        EXPECT_EQ(static_cast<Type*>(TypeArrayT<TypePrimT<N>>::get()), r->getType().getClass()) << N;
        EXPECT_EQ(static_cast<Type*>(TypePrimT<N>::get()),
                  reader<ExprFuncGetStateT<TypePrimT<N>>>(node, name)->getType().getClass())
            << N;
    });
}

TEST_F(StateRead, CopiesStartUnresolved) {
    auto& s = state<TypeIdDouble>();
    s.set(Step(), 2.5);
    // Variable leaves: copied with the reader (constants are shared).
    const RefT<ReadDouble> r =
        reader<ReadDouble>(RefT<Expr>(new NodeLeaf(PtrT<Node>(holder))), RefT<Expr>(new NameLeaf("s10")));
    EXPECT_EQ(2.5, r->solve(Step()));
    // The solve above did the lookup and connected the reader to the state, which takes one slot.
    EXPECT_EQ(1u, s.sigSet.getNumSlots());
    const RefT<Expr> copy = r->newInstance(Expr::Map{});
    auto& c = static_cast<ReadDouble&>(*copy);
    // The copy takes over neither the value nor the connection. It is connected by its own first
    // solve, which brings the slots from 1 to 2 below.
    EXPECT_TRUE(c.isModified());
    EXPECT_EQ(1u, s.sigSet.getNumSlots());
    EXPECT_NE(r->getArg(0).getClass(), c.getArg(0).getClass());
    EXPECT_NE(r->getArg(1).getClass(), c.getArg(1).getClass());
    EXPECT_FALSE(r->isModified());
    EXPECT_EQ(2.5, c.solve(Step()));
    EXPECT_EQ(2u, s.sigSet.getNumSlots());
    // One write has to mark both readers, each through its own slot.
    s.set(Step(), 3.0);
    EXPECT_TRUE(r->isModified());
    EXPECT_TRUE(c.isModified());
    // The port driver member: built, copied and destroyed; nothing is ever
    // of its state class.
    RefT<Expr> pd = reader<ReadArrayPortDrv>(nodeOf(*holder), text("s28"));
    RefT<Expr> pdCopy = pd->newInstance(Expr::Map{});
    EXPECT_EQ(typeid(ReadArrayPortDrv), typeid(*pdCopy));
    EXPECT_EQ("Type mismatch!\n(Cannot convert portdrv to portdrv[].)",
              thrown([&] { static_cast<ReadArrayPortDrv&>(*pdCopy).solve(Step()); }));
    // The original goes first, so the copy has to stay valid without it.
    pd.reset();
    pdCopy.reset();
    // A copy of a reader with an empty operand keeps it empty.
    const RefT<Expr> half = reader<ReadDouble>(nodeOf(*holder), RefT<Expr>())->newInstance(Expr::Map{});
    EXPECT_FALSE(half->getArg(1));
    EXPECT_EQ("Operand is missing!", thrown([&] { static_cast<ReadDouble&>(*half).solve(Step()); }));
}

TEST_F(StateRead, EveryTypeReadAndFollowed) {
    forEachPrim([&]<unsigned N>() {
        SCOPED_TRACE(N);
        const RefT<NodeLeaf> node(new NodeLeaf(PtrT<Node>(holder)));
        const RefT<NameLeaf> name(new NameLeaf(nameOf('s', N)));
        auto& s = state<N>();
        s.set(Step(), sample<N>(1));
        const RefT<ExprFuncGetStateT<TypePrimT<N>>> r =
            reader<ExprFuncGetStateT<TypePrimT<N>>>(RefT<Expr>(node), RefT<Expr>(name));
        Expr::Context c = context();
        EXPECT_TRUE(same<N>(sample<N>(1), r->solve(c)));
        // The first solve took a context and this one only a step. The reader is unmarked by now,
        // so the leaves are not solved again and both counts stay at 1.
        EXPECT_TRUE(same<N>(sample<N>(1), r->solve(Step())));
        EXPECT_EQ(1u, node->numSolves);
        EXPECT_EQ(1u, name->numSolves);
        // Two writes mark once; the next solve copies without a lookup.
        s.set(Step(), sample<N>(2));
        EXPECT_TRUE(r->isModified());
        // The state goes from 2 to 1 and back to 2 with no solve in between. The reader still
        // caches 1 from its first solve, so giving 2 shows that it copies the last value written.
        s.set(Step(), sample<N>(1));
        s.set(Step(), sample<N>(2));
        EXPECT_TRUE(same<N>(sample<N>(2), r->solve(Step())));
        EXPECT_EQ(1u, name->numSolves);
        // An equal write marks nothing.
        s.set(Step(), sample<N>(2));
        EXPECT_FALSE(r->isModified());
        // Node pointers are weak.
        if constexpr (N >= TypeIdNode) {
            EXPECT_EQ(sample<N>(2).getClass(), r->getCachedValue().getClass());
        }
        s.set(Step(), typename TypePrimT<N>::Value());

        // The array reads.
        if constexpr (N != TypeIdPortDrv) {
            auto& a = array<N>();
            const std::vector<typename TypePrimT<N>::Value> first{sample<N>(1), sample<N>(2)}, second{sample<N>(2)};
            a.set(Step(), first);
            // The scalar reader r depends on the same leaf and is marked by this too. It must not
            // be solved after this point, since a scalar read refuses an array state.
            name->set(nameOf('a', N));
            const RefT<ExprFuncGetStateArrayT<TypePrimT<N>>> ar =
                reader<ExprFuncGetStateArrayT<TypePrimT<N>>>(RefT<Expr>(node), RefT<Expr>(name));
            const Array got = ar->solve(c);
            EXPECT_TRUE(holds<N>(got, first));
            // Equal data pointers mean that an unmarked solve gives the same block again, not a
            // new one with equal elements.
            EXPECT_EQ(got.getData(), ar->solve(Step()).getData());
            // The first solve of the array reader needed the name for its lookup, so the count is
            // taken after it. From here on, writes to the state must not make it grow.
            const unsigned solves = name->numSolves;
            a.set(Step(), second);
            EXPECT_TRUE(ar->isModified());
            const Array next = ar->solve(Step());
            EXPECT_TRUE(holds<N>(next, second));
            // The value taken before the write keeps its elements, because the new value goes into
            // a block of its own and the old block is not overwritten.
            EXPECT_TRUE(holds<N>(got, first));
            EXPECT_NE(got.getData(), next.getData());
            EXPECT_EQ(solves, name->numSolves);
            a.set(Step(), second);
            EXPECT_FALSE(ar->isModified());
            a.set(Step(), {});
            const Array none = ar->solve(Step());
            // With no elements left the array still knows its element type, so code that asks for
            // the type needs no special case for an empty state.
            EXPECT_EQ(0u, none.getNum());
            EXPECT_TRUE(none.getElemType());
            EXPECT_NE(next.getData(), none.getData());
        }
    });
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(StateRead, MarksReachTheReadersOnce) {
    auto& s = state<TypeIdDouble>();
    const RefT<ReadDouble> r = reader<ReadDouble>(nodeOf(*holder), text("s10"));
    using Add = TestSupport::AddT<TypeIdDouble>;
    const RefT<Add> user(new Add(Add::Arg(r), Add::Arg(new TestSupport::LeafT<TypeIdDouble>(1.0))));
    // The state has not been written yet and holds zero, so the sum is 0 + 1 = 1.
    EXPECT_EQ(1.0, user->solve(Step()));
    s.set(Step(), 1.0);
    s.set(Step(), 2.0);
    EXPECT_TRUE(user->isModified());
    EXPECT_EQ(3.0, user->solve(Step()));
    // One solve before the two writes and one after them. The second write finds the reader
    // already marked, and the sum becomes 2 + 1 = 3.
    EXPECT_EQ(2u, user->numSolves);
}

TEST_F(StateRead, OperandChangesResolveAgain) {
    RefT<TestSupport::TestAny> other = TestSupport::TestAny::make(manager.getProject(), "other");
    const RefT<NodeLeaf> node(new NodeLeaf(PtrT<Node>(holder)));
    const RefT<NameLeaf> name(new NameLeaf("d"));
    const RefT<ReadDouble> r = reader<ReadDouble>(RefT<Expr>(node), RefT<Expr>(name));
    // Three states get three different values, so each result below tells which state was read.
    holder->d.set(Step(), 1.0);
    other->d.set(Step(), 2.0);
    state<TypeIdDouble>().set(Step(), 3.0);
    EXPECT_EQ(1.0, r->solve(Step()));
    // The name stays "d" and only the node changes, which is enough to make the reader look up
    // again.
    node->set(PtrT<Node>(other));
    EXPECT_EQ(2.0, r->solve(Step()));
    holder->d.set(Step(), 5.0);
    EXPECT_FALSE(r->isModified());
    // The reader gave up its slot at the old state when it moved to the other node, so the write
    // just above could not mark it.
    EXPECT_EQ(0u, holder->d.sigSet.getNumSlots());
    name->set("s10");
    // Only holder has an "s10". The lookup in the other node fails, and setting the node back is
    // all the reader needs to recover.
    EXPECT_EQ("Unknown identifier 's10'!", thrown([&] { r->solve(Step()); }));
    node->set(PtrT<Node>(holder));
    EXPECT_EQ(3.0, r->solve(Step()));
    // The state that was read before the failed lookup must have no hold on the reader either.
    other->d.set(Step(), 7.0);
    EXPECT_FALSE(r->isModified());

    // Array reads: a change of name moves the connection.
    auto& a = array<TypeIdInt32>();
    a.set(Step(), {1, 2});
    name->set("a5");
    const RefT<ReadArrayInt32> ar = reader<ReadArrayInt32>(RefT<Expr>(node), RefT<Expr>(name));
    EXPECT_EQ(2u, ar->solve(Step()).getNum());
    // This state is made after the reader was built and is still found, as the lookup runs at the
    // solve. It starts empty, so 0 elements instead of 2 show that the reader has moved.
    newStateArray(SrcRef(), *holder, "b5", false, TypeIdInt32, RefT<Expr>(), sink.errors);
    name->set("b5");
    EXPECT_EQ(0u, ar->solve(Step()).getNum());
    a.set(Step(), {3});
    EXPECT_FALSE(ar->isModified());
    // The fixture destroys holder only, so a node made by a test has to be destroyed by that test.
    TestSupport::destroyNode(other);
}

TEST_F(StateRead, Errors) {
    const RefT<NodeLeaf> node(new NodeLeaf(PtrT<Node>(holder)));
    const RefT<NameLeaf> name(new NameLeaf("s10"));
    const RefT<ReadDouble> r = reader<ReadDouble>(RefT<Expr>(node), RefT<Expr>(name));
    state<TypeIdDouble>().set(Step(), 4.0);
    EXPECT_EQ(4.0, r->solve(Step()));
    // The readers here share one name leaf, so each call renames it for all of them. A reader has
    // to be solved under the name it is meant to see.
    const auto fails = [&]<class C>(const RefT<C>& reader, const std::string& n, const std::string& expected) {
        name->set(n);
        EXPECT_EQ(expected, thrown([&] { reader->solve(Step()); })) << n;
        // A failed solve leaves the reader marked, so the next solve tries again and does not pass
        // off the cached value as current.
        EXPECT_TRUE(reader->isModified());
    };
    const std::string absent = "Unknown identifier 'x'!";
    fails(r, "x", absent);
    // The failure does not touch the cache: the value from the last good solve can still be read
    // there.
    EXPECT_EQ(4.0, r->getCachedValue());
    // A read wants exactly its own type. Even float to double, which loses nothing, is refused and
    // not converted.
    fails(r, "s9", "Type mismatch!\n(Cannot convert float to double.)");
    fails(r, "a10", "Type mismatch!\n(Cannot convert double[] to double.)");
    // Names are compared with their case, so "S10" does not find "s10".
    fails(r, "S10", "Unknown identifier 'S10'!");
    fails(reader<ExprFuncGetStateT<TypePrimT<TypeIdInt64>>>(RefT<Expr>(node), RefT<Expr>(name)), "s5",
          "Type mismatch!\n(Cannot convert int32 to int64.)");
    fails(reader<ExprFuncGetStateT<TypePrimT<TypeIdFloat>>>(RefT<Expr>(node), RefT<Expr>(name)), "s10",
          "Type mismatch!\n(Cannot convert double to float.)");
    const auto boolArray = reader<ExprFuncGetStateArrayT<TypePrimT<TypeIdBool>>>(RefT<Expr>(node), RefT<Expr>(name));
    fails(boolArray, "s5", "Type mismatch!\n(Cannot convert int32 to bool[].)");
    fails(boolArray, "a5", "Type mismatch!\n(Cannot convert int32[] to bool[].)");
    fails(reader<ExprFuncGetStateArrayT<TypePrimT<TypeIdVec3>>>(RefT<Expr>(node), RefT<Expr>(name)), "a14",
          "Type mismatch!\n(Cannot convert vec3F[] to vec3[].)");
    fails(boolArray, "zz", "Unknown identifier 'zz'!");
    // A name ends at its first NUL, for the lookup and for the text.
    fails(r, std::string("y\0s10", 5), "Unknown identifier 'y'!");
    // The length 5 is given because a string built from the literal alone would end at the NUL.
    // The leaf really holds "s10", a NUL and "x", and "s10" is what gets looked up.
    name->set(std::string("s10\0x", 5));
    EXPECT_EQ(4.0, r->solve(Step()));

    // After a failed lookup every solve fails again, never reading the
    // state found before; the name set back follows it again.
    name->set("x");
    for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(absent, thrown([&] { r->solve(Step()); }));
    // The leaf is clean after the first failed solve, so no mark from it can cause the second
    // failure. The reader itself has to remember that it found nothing.
    EXPECT_FALSE(name->isModified());
    // Writes to the state that was found earlier must not bring the reader back while the name is
    // still wrong.
    state<TypeIdDouble>().set(Step(), 6.0);
    EXPECT_EQ(absent, thrown([&] { r->solve(Step()); }));
    name->set("s10");
    EXPECT_EQ(6.0, r->solve(Step()));
    state<TypeIdDouble>().set(Step(), 8.0);
    // The first solve after the repair could do with a lookup alone. This second write shows that
    // the reader is connected to the state again.
    EXPECT_EQ(8.0, r->solve(Step()));

    // No node: neither the name is solved nor anything looked up.
    const unsigned solves = name->numSolves;
    node->set(PtrT<Node>());
    EXPECT_EQ("Node not existing!", thrown([&] { r->solve(Step()); }));
    RefT<Node> gone = TestSupport::makeNode<Node>(manager.getProject());
    node->set(PtrT<Node>(gone));
    // The leaf is not set again. Its weak pointer becomes empty with the node, and the reader
    // treats that like a node that was never given.
    TestSupport::destroyNode(gone);
    EXPECT_EQ("Node not existing!", thrown([&] { r->solve(Step()); }));
    // The node is checked first: with none there, the failed solves leave the name leaf unsolved.
    EXPECT_EQ(solves, name->numSolves);
    EXPECT_EQ(8.0, r->getCachedValue());
}

TEST_F(StateRead, StatesAndReadersDestroyed) {
    // A state that is no heap state leaves the node when it dies.
    std::optional<StateT<TypePrimT<TypeIdDouble>>> t;
    // The optional lets the test end the state at a chosen point while the node and the reader
    // live on.
    t.emplace(*holder, "t", false, 1.5);
    const RefT<NameLeaf> name(new NameLeaf("t"));
    const RefT<ReadDouble> r = reader<ReadDouble>(nodeOf(*holder), RefT<Expr>(name));
    EXPECT_EQ(1.5, r->solve(Step()));
    t.reset();
    // The death of a state does not mark its readers. The reader goes on giving 1.5 until an
    // operand marks it and the lookup runs again.
    EXPECT_FALSE(r->isModified());
    EXPECT_EQ(1.5, r->solve(Step()));
    // Marks the reader without changing the name, which is enough to force a new lookup.
    name->mark();
    EXPECT_EQ("Unknown identifier 't'!", thrown([&] { r->solve(Step()); }));
    // The optional builds the new state in the storage of the dead one, so both have the same
    // address. A reader that took an equal address for the same state would not connect and would
    // miss the write of 3.5 below.
    t.emplace(*holder, "t", false, 2.5);
    EXPECT_EQ(2.5, r->solve(Step()));
    t->set(Step(), 3.5);
    EXPECT_EQ(3.5, r->solve(Step()));
    t.reset();

    // A reader destroyed before its state is written runs no handler.
    RefT<ReadDouble> gone = reader<ReadDouble>(nodeOf(*holder), text("d"));
    gone->solve(Step());
    // This slot has to be gone once the reader is destroyed, or the write further down would call
    // into a dead object.
    EXPECT_EQ(1u, holder->d.sigSet.getNumSlots());
    gone.reset();
    EXPECT_EQ(0u, holder->d.sigSet.getNumSlots());
    holder->d.set(Step(), 9.0);

    // A node-kind array whose node is gone holds an empty pointer there.
    RefT<Body> body = TestSupport::makeNode<Body>(manager.getProject());
    auto& bodies = array<TypeIdBody>();
    // The index into kinds is the type id less TypeIdNode, so index 1 is a Body, whose id 23 also
    // gives the name "a23". The cast is needed because kinds holds plain node references.
    bodies.set(Step(), {PtrT<Body>(body), PtrT<Body>(dynamic_cast<Body*>(kinds[0][1].get()))});
    TestSupport::destroyNode(body);
    const Array got =
        reader<ExprFuncGetStateArrayT<TypePrimT<TypeIdBody>>>(nodeOf(*holder), text("a23"))->solve(Step());
    // Fatal, because the element reads below need both entries. The destroyed body does not
    // shorten the array, it only empties its pointer.
    ASSERT_EQ(2u, got.getNum());
    EXPECT_FALSE(got.get<PtrT<Body>>(0).getClass());
    EXPECT_EQ(kinds[0][1].getClass(), got.get<PtrT<Body>>(1).getClass());
}

/// The script functions "getStateDouble" and "getStateArrayInt32", their
/// bodies built as the built-in library builds them.
struct StateReadCalls : StateReadFixture {
    // Has an error sink of its own besides the fixture's. Errors from building functions and calls
    // end up here, so the tests check s.sink.
    CallTest::Script s;

    // The read node is the function's body and has the two parameters as operands, so node and
    // name are known only at a call. The result type must be the one that C reads, since it is
    // passed separately.
    template <class C>
    RefT<ExprT<TypeFunc>> function(const RefT<Type>& result) {
        const std::vector<RefT<Expr>> params{s.param(RefT<Type>(TypePrimT<TypeIdNode>::get())),
                                             s.param(RefT<Type>(TypePrimT<TypeIdString>::get()))};
        const RefT<Expr> body(new C(manager, SrcRef(), params, s.sink.errors));
        return CallTest::Script::value(s.func(result, params, body));
    }
    // Both arguments are constants, so a call's value changes only through the state it reads.
    RefT<Expr> call(const RefT<ExprT<TypeFunc>>& f, Node& node, const std::string& name) {
        return s.call(f, {newExprConst(SrcRef(), RefT<Node>(node), s.sink.errors), text(name)});
    }
};

TEST_F(StateReadCalls, CallSitesReadTheirOwnStates) {
    RefT<TestSupport::TestAny> other = TestSupport::TestAny::make(manager.getProject(), "other");
    const auto f = function<ReadDouble>(RefT<Type>(TypePrimT<TypeIdDouble>::get()));
    // One function is called twice with the same name but different nodes. This works only if each
    // call reads through its own instance of the body.
    const RefT<Expr> first = call(f, *holder, "d"), second = call(f, *other, "d");
    holder->d.set(Step(), 1.0);
    other->d.set(Step(), 2.0);
    EXPECT_EQ(1.0, CallTest::solveDouble(first));
    EXPECT_EQ(2.0, CallTest::solveDouble(second));
    other->d.set(Step(), 3.0);
    // A write to the other node's state must leave the first call unmarked, which would fail if
    // the two calls shared one reader.
    EXPECT_FALSE(first->isModified());
    EXPECT_EQ(3.0, CallTest::solveDouble(second));
    EXPECT_EQ(0u, s.sink.errors.getNum());
    TestSupport::destroyNode(other);
}

TEST_F(StateReadCalls, BoundStatesFollowThroughSteps) {
    RefT<TestSupport::TestAny> to = TestSupport::TestAny::make(manager.getProject(), "to");
    using DoubleExpr = RefT<ExprT<TypePrimT<TypeIdDouble>>>;
    // The bound state is not solved directly: writes to holder->d reach it when the manager steps.
    to->d.bindExpr(DoubleExpr(call(function<ReadDouble>(RefT<Type>(TypePrimT<TypeIdDouble>::get())), *holder, "d")));
    holder->d.set(manager.getStep(), 4.0);
    manager.step();
    EXPECT_EQ(4.0, to->d.getValue());
    const Step stamped = to->d.getStep();
    // The value is already 4.0, so this write marks nothing. The bound state keeps its old step
    // stamp, which shows that it was not written again.
    holder->d.set(manager.getStep(), 4.0);
    manager.step();
    EXPECT_EQ(stamped.get(), to->d.getStep().get());
    holder->d.set(manager.getStep(), 5.0);
    manager.step();
    EXPECT_EQ(5.0, to->d.getValue());

    const RefT<Type> int32s(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    auto& from = array<TypeIdInt32>();
    from.set(manager.getStep(), {1, 2, 3});
    auto& into = static_cast<StateArrayT<TypePrimT<TypeIdInt32>>&>(
        *newStateArray(SrcRef(), *to, "list", false, TypeIdInt32, RefT<Expr>(), sink.errors));
    into.bindExpr(RefT<ExprT<TypeArray>>(call(function<ReadArrayInt32>(int32s), *holder, "a5")));
    manager.step();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), into.getValues());
    const Step listStamped = into.getStep();
    // A new list with equal elements counts as an equal write, so the bound array also keeps its
    // stamp.
    from.set(manager.getStep(), {1, 2, 3});
    manager.step();
    EXPECT_EQ(listStamped.get(), into.getStep().get());
    from.set(manager.getStep(), {7});
    manager.step();
    EXPECT_EQ(std::vector<std::int32_t>{7}, into.getValues());
    EXPECT_EQ(0u, s.sink.errors.getNum());
    // Empty expressions release both bindings before the node that owns the bound states is
    // destroyed.
    to->d.bindExpr(DoubleExpr());
    into.bindExpr(RefT<ExprT<TypeArray>>());
    TestSupport::destroyNode(to);
}

} // namespace
} // namespace Ko::Tesu::Sim
