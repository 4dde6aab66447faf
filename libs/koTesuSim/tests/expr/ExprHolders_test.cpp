// The operand holders: marking, arguments, copies through a map, and the
// release of deep and shared graphs.
#include <koTesuSim/core/Error.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::AddT;
using TestSupport::Inc;
using TestSupport::LeafKind;
using TestSupport::LeafT;
using TestSupport::MatElem;

using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;
using Leaf = LeafT<TypeIdDouble>;
using Add = AddT<TypeIdDouble>;

// A reader adds itself to its operands' dependents when it is built. It starts marked because it
// has no value yet, but building it does not mark the operands, so x stays clear while sum and top
// begin marked.
TEST(ExprHolders, NewNodesAreMarkedLeavesAreNot) {
    RefT<Leaf> x(new Leaf(1)), y(new Leaf(2));
    EXPECT_FALSE(x->isModified());
    RefT<Add> sum(new Add(Dbl(x), Dbl(y)));
    EXPECT_TRUE(sum->isModified());
    EXPECT_FALSE(x->isModified());
    RefT<Add> top(new Add(Dbl(sum), Dbl(y)));
    EXPECT_TRUE(top->isModified());
    EXPECT_EQ(1u, sum->getDependents().size()); // one reader: top
}

TEST(ExprHolders, NumArgsAndArgs) {
    // One node for each operand count from 0 to 3, all viewed through the base class below.
    RefT<Leaf> x(new Leaf(1));
    RefT<Inc> inc(new Inc(Dbl(x)));
    RefT<Add> sum(new Add(Dbl(x), Dbl(inc)));
    RefT<MatElem> elem(new MatElem(RefT<ExprT<TypePrimT<TypeIdMat4x4F>>>(new LeafT<TypeIdMat4x4F>()),
                                   RefT<ExprT<TypePrimT<TypeIdUInt32>>>(new LeafT<TypeIdUInt32>(1)),
                                   RefT<ExprT<TypePrimT<TypeIdUInt32>>>(new LeafT<TypeIdUInt32>(1))));
    struct Case {
        const Expr* node;
        unsigned num;
    } cases[] = {{x.get(), 0}, {inc.get(), 1}, {sum.get(), 2}, {elem.get(), 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.num, c.node->getNumArgs());
        for (unsigned i = 0; i < c.num; ++i) EXPECT_TRUE(c.node->getArg(i)) << c.num << " " << i;
        // Indexes from the operand count up to 4 must give an empty reference, so a caller may
        // probe past the end. For inc, with one operand, that means 1 to 4.
        for (unsigned i = c.num; i < 5; ++i) EXPECT_FALSE(c.node->getArg(i)) << c.num << " " << i;
    }
    EXPECT_EQ(1.0f, elem->solve(Step())); // element (1, 1) of the identity
}

// Each operand slot registers on its own: a node used twice by one reader has two entries for that
// reader in its dependents.
TEST(ExprHolders, SameOperandTwice) {
    RefT<Leaf> x(new Leaf(3));
    RefT<Add> sum(new Add(Dbl(x), Dbl(x)));
    EXPECT_EQ(2u, x->getDependents().size());
    EXPECT_EQ(x.get(), sum->getArg(0).get());
    EXPECT_EQ(x.get(), sum->getArg(1).get());
    EXPECT_EQ(6.0, sum->solve(Step()));
    x->set(4);
    EXPECT_EQ(8.0, sum->solve(Step()));
    // Two entries still mean one computation per change: one solve gave 3 + 3 = 6 and one gave 4 +
    // 4 = 8.
    EXPECT_EQ(2u, sum->numSolves);
}

TEST(ExprHolders, GetArgReturnsTheNodeItself) {
    RefT<Leaf> x(new Leaf(3));
    RefT<Inc> inc(new Inc(Dbl(x)));
    // The starting count is read, not assumed, so the checks depend only on the one extra
    // reference that getArg hands out.
    const std::uint32_t refs = x->getNumRefs();
    {
        // The returned reference shares ownership with the operand slot. Its scope ends before the
        // last check, which shows that the count falls back.
        RefT<Expr> arg = inc->getArg(0);
        EXPECT_EQ(x.get(), arg.get());
        EXPECT_EQ(refs + 1, x->getNumRefs());
    }
    EXPECT_EQ(refs, x->getNumRefs());
}

// A node may be built with an empty slot. It still counts two operands and fails only when solve
// reads the missing one, with the node's own source position put in front of the message.
TEST(ExprHolders, EmptyOperand) {
    FilePos pos(RefT<FilePath>(), 7, 1);
    RefT<Leaf> x(new Leaf(3));
    RefT<Add> sum(new Add(Dbl(x), Dbl(), SrcRef(RefT<Ko::Kest::Object>(), "", pos)));
    EXPECT_EQ(2u, sum->getNumArgs());
    EXPECT_FALSE(sum->getArg(1));
    // The empty slot registers nowhere, so x has the single entry of the first slot.
    EXPECT_EQ(1u, x->getDependents().size());
    try {
        sum->solve(Step());
        ADD_FAILURE() << "solve of an incomplete node";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
        EXPECT_EQ("line 7, col 1: Operand is missing!", e.getFullText());
    }
    // The throw leaves the mark set, so no value of the failed solve can pass for a cached result.
    EXPECT_TRUE(sum->isModified());
    // Copying does not solve: the empty slot is carried over as an empty slot and the copy itself
    // succeeds.
    RefT<Expr> copy = sum->newInstance(Expr::Map());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->getArg(0));
    EXPECT_FALSE(copy->getArg(1));
}

// Copying treats the operand kinds differently: a Param leaf is looked up in the map, a Const leaf
// is shared by both graphs, and a Var leaf is replaced by a new one.
TEST(ExprHolders, CopyTakesPlaceholdersFromTheMapAndSharesConstants) {
    RefT<Leaf> p(new Leaf(0, LeafKind::Param));
    RefT<Leaf> one(new Leaf(1, LeafKind::Const));
    RefT<Leaf> e(new Leaf(41));
    RefT<Add> sum(new Add(Dbl(p), Dbl(one)));
    Expr::Map map;
    map[RefT<Expr>(p)] = RefT<Expr>(e);
    RefT<Expr> copy = sum->newInstance(map);
    ASSERT_TRUE(copy);
    EXPECT_NE(sum.get(), copy.get());
    EXPECT_EQ(e.get(), copy->getArg(0).get());
    EXPECT_EQ(one.get(), copy->getArg(1).get());
    // Only the copy reads e, while the shared constant now has both sum and copy as readers.
    EXPECT_EQ(1u, e->getDependents().size());
    EXPECT_EQ(2u, one->getDependents().size());
    EXPECT_TRUE(copy->isModified());
    // The copy reads e and the shared constant, so it gives 41 + 1 = 42 although p holds 0.
    EXPECT_EQ(42.0, RefT<Add>(copy)->solve(Step()));
    // A variable becomes a new variable.
    RefT<Leaf> v(new Leaf(5, LeafKind::Var));
    // The node copied here is a temporary that dies at the end of the statement, so the copy must
    // own its operand by itself.
    RefT<Expr> inc = RefT<Expr>(new Inc(Dbl(v)))->newInstance(map);
    EXPECT_NE(v.get(), inc->getArg(0).get());
}

TEST(ExprHolders, ReleasingATreeKeepsSharedNodes) {
    RefT<Leaf> shared(new Leaf(1, LeafKind::Const));
    // A PtrT watches a node without owning it and turns empty when the node dies, which makes the
    // release of the inner node visible.
    PtrT<Expr> inner;
    {
        // The graph is (shared + 2) + shared. Only root owns the inner sum, while shared is also
        // held by the local reference.
        RefT<Add> root(new Add(Dbl(new Add(Dbl(shared), Dbl(new Leaf(2)))), Dbl(shared)));
        inner = root->getArg(0);
        EXPECT_TRUE(inner);
    }
    EXPECT_FALSE(inner);
    // Both dead sums have given back their references, so the local one is the last.
    EXPECT_EQ(1u, shared->getNumRefs());
    EXPECT_EQ(2u, shared->getDependents().size()); // expired until the next marking
    // Marking walks the dependents and drops the entries whose readers have died.
    shared->mark();
    EXPECT_EQ(0u, shared->getDependents().size());
}

TEST(ExprHolders, ConstantSharedByDroppedCopiesKeepsAShortList) {
    // A constant is never marked, so only new readers can clear the entries
    // of the dead ones.
    RefT<Leaf> one(new Leaf(1, LeafKind::Const));
    // body is one + (one + one), so each copy of it adds three entries to the list of the shared
    // constant.
    RefT<Add> body(new Add(Dbl(one), Dbl(new Add(Dbl(one), Dbl(one)))));
    RefT<Expr> alive = body->newInstance(Expr::Map());
    // The copies are dropped at once. Without clearing they would leave 3000 dead entries behind,
    // next to the six of body and alive.
    for (int i = 0; i < 1000; ++i) body->newInstance(Expr::Map());
    EXPECT_LE(one->getDependents().size(), 24u);
    // Every live reader is still there, in order.
    const Expr::Dependents& list = one->getDependents();
    std::vector<const Ko::Class*> live;
    // Expired entries may still sit between the live ones. They give a null pointer and are
    // skipped.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].getClass()) live.push_back(list[i].getClass());
    const Ko::Class* aliveInner = alive->getArg(1).getClass();
    // An inner sum is built before the outer one that takes it as an operand, so it registers
    // first, once for each of its two slots. The same order repeats for the copy.
    EXPECT_EQ((std::vector<const Ko::Class*>{body->getArg(1).getClass(), body->getArg(1).getClass(), body.getClass(),
                                             aliveInner, aliveInner, alive.getClass()}),
              live);
}

TEST(ExprHolders, DisconnectErasesOwnAndExpiredEntries) {
    // A reader that leaves its operand on demand.
    class Reader final : public Expr1T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdDouble>> {
    public:
        explicit Reader(const Dbl& a) : Expr1T(SrcRef(), a) {}
        // disconnect removes this reader's entry from the operand's dependents, but the reader
        // itself lives on.
        void leave() { disconnect(arg0()); }
        RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(); }
        double solve(const Step&) override { return value_; }
        double solve(Context&) override { return value_; }
    };
    RefT<Leaf> x(new Leaf(1));
    RefT<Reader> keep(new Reader(Dbl(x)));
    RefT<Reader> gone(new Reader(Dbl(x)));
    RefT<Reader> leaving(new Reader(Dbl(x)));
    gone.reset();
    // A reader that died does not take its entry along, so the list still holds three.
    EXPECT_EQ(3u, x->getDependents().size());
    // One call removes two entries: that of the caller, which is still alive, and the expired one
    // of gone. Only keep remains.
    leaving->leave();
    ASSERT_EQ(1u, x->getDependents().size());
    EXPECT_EQ(keep.get(), x->getDependents()[0].get());
}

// Runs f on a thread with the default stack of 8 MB, whatever the limit of
// the process says.
template <class F>
void runOnDefaultStack(F f) {
    // The ASSERT macros return from the enclosing function, which is why this helper has to return
    // void.
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    // The size is in bytes: 8 shifted left by 20 bits is 8 MB.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 8u << 20));
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes.
    // The callable travels through the void pointer instead.
    auto body = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &f));
    // The thread works on f through its address in this frame, so the function must not return
    // before the thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A chain of holder nodes deep enough to overflow a stack that recursed
// once per node on destruction.
TEST(ExprHolders, DeepChainOnADefaultThreadStack) {
    runOnDefaultStack([] {
        constexpr int depth = 10000;
        RefT<Leaf> x(new Leaf(0));
        Dbl top(x);
        // Each step wraps the chain so far, and the new node becomes its only owner. Releasing top
        // therefore sets off the release of all 10000 nodes.
        for (int i = 0; i < depth; ++i) top = Dbl(new Inc(top));
        EXPECT_EQ(double(depth), top->solve(Step()));
        // The mark has to climb from the leaf through the whole chain to reach top, so marking is
        // tested at full depth too.
        x->set(1);
        EXPECT_TRUE(top->isModified());
        EXPECT_EQ(double(depth + 1), top->solve(Step()));
        // Copying, solving the copy and releasing both chains must each get by with the same
        // stack.
        RefT<Expr> copy = top->newInstance(Expr::Map());
        EXPECT_EQ(double(depth + 1), Dbl(copy)->solve(Step()));
        copy.reset();
        top.reset();
        // If a node next to the leaf had survived, it would still hold a reference to x.
        EXPECT_EQ(1u, x->getNumRefs());
    });
}

} // namespace
} // namespace Ko::Tesu::Sim
