// Expression nodes: the marking walk over readers, argument checks and
// solving into packed storage.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/Body.h>
#include <koUtil/ErrorManager.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::AddT;
using TestSupport::LeafKind;
using TestSupport::LeafT;
using TestSupport::Probe;

using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;
using Leaf = LeafT<TypeIdDouble>;
using Add = AddT<TypeIdDouble>;

// mark() on a node that is marked already returns without walking its readers again. That cut-off
// keeps repeated changes to one operand cheap, and it relies on the rule that a marked node's
// readers were marked along with it.
TEST(ExprMarking, AlreadyMarkedStops) {
    RefT<Leaf> x(new Leaf(1));
    RefT<Probe> p(new Probe(Dbl(x)));
    // Solving p leaves both p and x clean. Without it the first mark() would have no clean node to
    // start from, and p's count would not tell the two calls apart.
    p->solve(Step());
    x->mark();
    EXPECT_EQ(1u, p->numMarks);
    EXPECT_TRUE(p->isModified());
    x->mark(); // x is marked already: nothing above it is visited
    EXPECT_EQ(1u, p->numMarks);
}

TEST(ExprMarking, LastRegisteredDependentFirst) {
    RefT<Leaf> x(new Leaf(1));
    std::vector<const Probe*> order;
    auto record = [&](const Probe& probe) { order.push_back(&probe); };
    // Both probes connect to x while they are constructed, a before b, so x's list holds a, b. The
    // solves below do not reorder it, and the walk from the back gives b, a.
    RefT<Probe> a(new Probe(Dbl(x), record)), b(new Probe(Dbl(x), record));
    a->solve(Step());
    b->solve(Step());
    x->set(2);
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(b.get(), order[0]);
    EXPECT_EQ(a.get(), order[1]);
}

TEST(ExprMarking, ExpiredDependentIsErasedAndMarkingGoesOn) {
    RefT<Leaf> x(new Leaf(1));
    RefT<Probe> a(new Probe(Dbl(x))), b(new Probe(Dbl(x))), c(new Probe(Dbl(x)));
    for (Probe* p : {a.get(), b.get(), c.get()}) p->solve(Step());
    b.reset();
    // The death of a reader leaves x's list alone: b's entry is still counted here, and it goes
    // when the next walk meets it.
    EXPECT_EQ(3u, x->getDependents().size());
    // The walk visits c, then the expired b in the middle, then a. Erasing b's entry must neither
    // end the walk nor make it step over a, which is why a living reader stands on each side.
    x->set(2);
    EXPECT_EQ(2u, x->getDependents().size());
    EXPECT_TRUE(a->isModified());
    EXPECT_TRUE(c->isModified());
}

TEST(ExprMarking, AReaderReleasedByAnEarlierOneIsSkippedAndErased) {
    RefT<Leaf> x(new Leaf(1));
    RefT<Probe> a(new Probe(Dbl(x))), b(new Probe(Dbl(x)));
    std::vector<const Probe*> order;
    // c is marked first (last registered) and lets b die; b is not marked.
    RefT<Probe> c(new Probe(Dbl(x), [&](const Probe& probe) {
        order.push_back(&probe);
        // This is b's last reference, so b dies while x is still walking its list. The walk has to
        // look at each entry when it reaches it, not at a state taken before the first callback.
        b.reset();
    }));
    for (Probe* p : {a.get(), b.get(), c.get()}) p->solve(Step());
    x->set(2);
    EXPECT_EQ(order, (std::vector<const Probe*>{c.get()}));
    EXPECT_FALSE(b);
    // The order is c, b, a: c is marked, b's entry is found expired and erased, and a is still
    // reached exactly once. Two entries remain.
    EXPECT_EQ(a->numMarks, 1u);
    EXPECT_EQ(2u, x->getDependents().size());
}

// A reader that died loses its entry at the next marking, and one that no
// reference holds (still being built) is not marked, whether it is the
// node's only reader or one of several; the node itself is marked.
TEST(ExprMarking, DeadAndUnheldReadersAloneOrAmongOthers) {
    enum class Reader { Dead, Unheld };
    const struct {
        Reader reader;
        bool alone;
    } cases[] = {{Reader::Dead, true}, {Reader::Dead, false}, {Reader::Unheld, true}, {Reader::Unheld, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reader == Reader::Dead ? "dead" : "unheld") +
                     (c.alone ? " alone" : " among others"));
        RefT<Leaf> x(new Leaf(1));
        // A clean x is needed here, because mark() on a marked node visits no reader and would
        // erase no entry.
        x->solve(Step());
        std::vector<RefT<Probe>> others;
        // These readers are never solved, so the single mark expected of each below counts the
        // visit itself, not a change from clean to marked.
        for (int i = 0; i < (c.alone ? 0 : 2); ++i) others.emplace_back(new Probe(Dbl(x)));
        // Connected last, so that no later connect purges its entry.
        RefT<Probe> dead;
        Probe* unheld = nullptr;
        if (c.reader == Reader::Dead) {
            dead = RefT<Probe>(new Probe(Dbl(x)));
            dead.reset();
        } else {
            // A plain pointer adds no reference, so the node's count is zero while mark() runs.
            // Taking and dropping a temporary reference to it during the walk would destroy it.
            unheld = new Probe(Dbl(x));
        }
        // Counted after the dead reader is gone but with its entry still listed: 1 when alone, 3
        // among others. Marking then leaves 0 or 2, while an unheld reader keeps its entry and the
        // count stays at 1 or 3.
        const std::size_t readers = x->getDependents().size();
        x->mark();
        EXPECT_TRUE(x->isModified());
        EXPECT_EQ(x->getDependents().size(), c.reader == Reader::Dead ? readers - 1 : readers);
        for (const RefT<Probe>& other : others) EXPECT_EQ(other->numMarks, 1u);
        if (unheld) {
            EXPECT_EQ(unheld->numMarks, 0u);
            // The first reference the node ever gets; it frees the node at the end of the block.
            // It must come after the checks above, which read the node and need it unheld.
            RefT<Probe> release(unheld);
        }
    }
}

TEST(ExprMarking, NodeConnectedTwiceIsMarkedOnce) {
    RefT<Leaf> x(new Leaf(1));
    // Each operand makes its own connection, so x lists sum twice. Nothing merges the two entries;
    // the mark flag on sum is what keeps p from being told twice.
    RefT<Add> sum(new Add(Dbl(x), Dbl(x)));
    std::vector<const Probe*> order;
    RefT<Probe> p(new Probe(Dbl(sum), [&](const Probe& probe) { order.push_back(&probe); }));
    EXPECT_EQ(2u, x->getDependents().size());
    EXPECT_EQ(2.0, p->solve(Step()));
    x->set(5);
    EXPECT_EQ(1u, order.size()); // the second call met a marked sum
    // The one marking is enough for a full new evaluation, 5 + 5. Together with the first one, 1 +
    // 1, sum has been evaluated twice.
    EXPECT_EQ(10.0, p->solve(Step()));
    EXPECT_EQ(2u, sum->numSolves);
}

// Whatever readers came and went before, a marking reaches each living one
// once and leaves the entries of the living ones only: the list keeps
// telling one reader from several through every change.
TEST(ExprMarking, EveryLivingReaderIsMarkedWhileReadersComeAndGo) {
    // n > 0 connects n readers; -(i + 1) lets living reader i die. A marking
    // follows every change.
    const std::vector<std::vector<int>> plans = {
        {1, 1, -1},        // the first of two dies
        {2, -2},           // the second of two dies
        {3, -3, -2},       // three shrink to one from the back
        {3, -1, -1},       // three shrink to one from the front
        {1, -1, 2, -1, 1}, // none, then several again
        {2, -1, -1},       // two die in turn, the first of them first
    };
    for (const std::vector<int>& plan : plans) {
        SCOPED_TRACE(::testing::PrintToString(plan));
        RefT<Leaf> x(new Leaf(1));
        std::vector<RefT<Probe>> readers;
        double value = 1;
        for (int change : plan) {
            if (change > 0) {
                for (int k = 0; k < change; ++k) readers.emplace_back(new Probe(Dbl(x)));
            } else {
                // A change of -1 gives index 0 and -2 gives index 1. The index counts the readers
                // still living, so {3, -3, -2} drops the third, then the second, and leaves the
                // first.
                readers.erase(readers.begin() + (-change - 1));
            }
            // Readers join at different times and so carry different totals. Each is compared with
            // its own count from just before the write, and must have grown by exactly one.
            std::vector<unsigned> before;
            for (const RefT<Probe>& reader : readers) {
                reader->solve(Step());
                before.push_back(reader->numMarks);
            }
            x->set(++value);
            for (std::size_t i = 0; i < readers.size(); ++i) EXPECT_EQ(readers[i]->numMarks, before[i] + 1) << i;
            // Equal sizes show that the entry of a reader that died in this round is gone too,
            // also when no reader is left and the list must be empty.
            EXPECT_EQ(x->getDependents().size(), readers.size());
        }
    }
}

// A node with an argument list, for the argument checks.
class ArgsNode final : public Expr0T<TypePrimT<TypeIdBool>> {
public:
    ArgsNode() : Expr0T(SrcRef(RefT<Ko::Kest::Object>(), "", FilePos(RefT<FilePath>(), 2, 3))) {}
    // Runs the check named by which; any other name runs none. The name is turned into a
    // std::string because comparing two character pointers would compare addresses.
    void check(const char* which, const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) {
        if (std::string(which) == "min") checkMinArgs(args, n, errors);
        if (std::string(which) == "max") checkMaxArgs(args, n, errors);
        if (std::string(which) == "n") checkNArgs(args, n, errors);
    }
    RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(); }
    Bool solve(const Step&) override { return value_; }
    Bool solve(Context&) override { return value_; }
};

// The bounds are inclusive: n = 2 with 2 arguments passes, 1 is too few and 3 too many. A minimum
// ignores extra arguments, and n = 0 is a real limit for the maximum, so one argument already
// breaks it.
TEST(ExprArgs, Checks) {
    RefT<Expr> arg(new Leaf(0));
    struct Case {
        const char* which;
        unsigned n, numArgs;
        std::vector<std::string> texts;
    } cases[] = {
        {"min", 0, 0, {}},
        {"min", 0, 3, {}},
        {"max", 0, 0, {}},
        {"max", 0, 1, {"line 2, col 3: Too many arguments!"}},
        {"n", 0, 0, {}},
        {"n", 2, 1, {"line 2, col 3: Too less arguments!"}},
        {"n", 2, 2, {}},
        {"n", 2, 3, {"line 2, col 3: Too many arguments!"}},
        {"min", 2, 1, {"line 2, col 3: Too less arguments!"}},
        {"min", 2, 3, {}},
        {"max", 2, 3, {"line 2, col 3: Too many arguments!"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<std::string> texts;
        // Connected before the error manager is built and the check runs, so that no message added
        // to the log escapes the list.
        Signal::Connection conn = log.sigAdd.connect([&](const Log::SigAddData& d) { texts.push_back(d.msg.text); });
        ErrorManager errors(log);
        RefT<ArgsNode> node(new ArgsNode());
        // The same leaf fills every place, since the checks look at the number of arguments and
        // not at their types or values.
        node->check(c.which, std::vector<RefT<Expr>>(c.numArgs, arg), c.n, errors);
        EXPECT_EQ(c.texts, texts) << c.which << " " << c.n << " " << c.numArgs;
    }
}

// Both solve overloads share one cache and one mark: the value computed with a context is returned
// by the later call with a step, and no operand is asked again.
TEST(ExprSolve, CleanNodeDoesNotTouchItsOperands) {
    RefT<Leaf> x(new Leaf(1)), y(new Leaf(2));
    RefT<Add> sum(new Add(Dbl(x), Dbl(y)));
    EXPECT_TRUE(sum->isModified());
    Expr::Context context;
    EXPECT_EQ(3.0, sum->solve(context));
    EXPECT_FALSE(sum->isModified());
    EXPECT_EQ(1u, x->numSolves);
    EXPECT_EQ(3.0, sum->solve(Step()));
    EXPECT_EQ(1u, x->numSolves);
    EXPECT_EQ(1u, sum->numSolves);
    y->set(5);
    EXPECT_TRUE(sum->isModified());
    EXPECT_EQ(6.0, sum->solve(Step()));
    // Only y changed, yet x is asked again as well: a marked node evaluates all its operands. The
    // leaf counts this call although its own value was still clean.
    EXPECT_EQ(2u, x->numSolves);
}

TEST(ExprSolve, ThrowingSolveLeavesTheNodeMarked) {
    RefT<Leaf> x(new Leaf(1));
    RefT<Probe> p(new Probe(Dbl(x)));
    // The failing operand comes first, and p passes on the value of x, so the sum is 1 + 1 once p
    // works again.
    RefT<Add> sum(new Add(Dbl(p), Dbl(x)));
    p->fail = true;
    EXPECT_THROW(sum->solve(Step()), Error);
    EXPECT_TRUE(p->isModified());
    // The mark may be cleared only after a value has been computed. A node that cleared it before
    // asking its operands would answer the retry below from a cache that was never filled.
    EXPECT_TRUE(sum->isModified());
    p->fail = false;
    EXPECT_EQ(2.0, sum->solve(Step()));
    EXPECT_FALSE(sum->isModified());
}

// With a null target the result is the packed size written as a pointer, that is null advanced by
// the size: 1 for a bool, 3 * 4 = 12 for three floats, 16 * 8 = 128 for a matrix of doubles.
TEST(ExprSolveTo, NullTargetGivesTheSizeAndEvaluatesNothing) {
    RefT<LeafT<TypeIdBool>> b(new LeafT<TypeIdBool>(Bool(true)));
    RefT<LeafT<TypeIdVec3F>> v(new LeafT<TypeIdVec3F>());
    RefT<LeafT<TypeIdMat4x4>> m(new LeafT<TypeIdMat4x4>());
    RefT<Add> sum(new Add(Dbl(new Leaf(1)), Dbl(new Leaf(2))));
    Expr::Context context;
    EXPECT_EQ(reinterpret_cast<void*>(1), b->solveTo(nullptr, Step()));
    EXPECT_EQ(reinterpret_cast<void*>(12), v->solveTo(nullptr, context));
    EXPECT_EQ(reinterpret_cast<void*>(128), m->solveTo(nullptr, Step()));
    EXPECT_EQ(reinterpret_cast<void*>(8), sum->solveTo(nullptr, Step()));
    EXPECT_EQ(0u, b->numSolves);
    EXPECT_TRUE(sum->isModified());
    EXPECT_EQ(0u, sum->numSolves);
}

TEST(ExprSolveTo, FillsATupleInPlace) {
    RefT<TypeTuple> type(
        new TypeTuple(SrcRef(), {RefT<Type>(TypePrimT<TypeIdBool>::get()), RefT<Type>(TypePrimT<TypeIdDouble>::get()),
                                 RefT<Type>(TypePrimT<TypeIdVec3F>::get())}));
    Tuple tuple(type);
    RefT<LeafT<TypeIdBool>> b(new LeafT<TypeIdBool>(Bool(true)));
    RefT<Add> d(new Add(Dbl(new Leaf(1.5)), Dbl(new Leaf(2))));
    RefT<LeafT<TypeIdVec3F>> v(new LeafT<TypeIdVec3F>(Vector3T<float>(1, 2, 3)));
    char* start = tuple.getData();
    // solveTo returns the address just behind what it wrote, so the calls chain without offsets: 0
    // + 1 = 1, 1 + 8 = 9, 9 + 12 = 21. These must match the tuple type's own offsets, which leave
    // no padding.
    void* p = b->solveTo(start, Step());
    EXPECT_EQ(start + 1, p);
    p = d->solveTo(p, Step());
    EXPECT_EQ(start + 9, p);
    p = v->solveTo(p, Step());
    EXPECT_EQ(start + 21, p);
    EXPECT_TRUE(bool(Packed<Bool>::read(start + type->getOffset(0))));
    // The double starts at offset 1 and is not aligned, so it is read through Packed and not
    // through a cast pointer.
    EXPECT_EQ(3.5, Packed<double>::read(start + type->getOffset(1)));
    Vector3T<float> read = Packed<Vector3T<float>>::read(start + type->getOffset(2));
    EXPECT_EQ(3.0f, read.z);
}

TEST(ExprSolveTo, StringsAndNodePointersAreCopies) {
    RefT<TypeTuple> type(new TypeTuple(
        SrcRef(), {RefT<Type>(TypePrimT<TypeIdString>::get()), RefT<Type>(TypePrimT<TypeIdBody>::get())}));
    RefT<Body> body = TestSupport::makeNode<Body>();
    Tuple tuple(type);
    {
        RefT<LeafT<TypeIdString>> s(new LeafT<TypeIdString>(std::string(40, 'x')));
        RefT<LeafT<TypeIdBody>> b(new LeafT<TypeIdBody>(PtrT<Body>(body)));
        // The inner call runs first and fills member 0; the address it returns is where the node
        // pointer goes. Both leaves are destroyed at the end of this block, so what is read below
        // cannot lean on their caches.
        b->solveTo(s->solveTo(tuple.getData(), Step()), Step());
    }
    EXPECT_EQ(std::string(40, 'x'), Packed<std::string>::read(tuple.getData()));
    EXPECT_EQ(body.get(), Packed<PtrT<Body>>::read(tuple.getData() + 8).get());
    TestSupport::destroyNode(body);
    // The pointer stored in the tuple does not keep the body alive; it reads empty once the body
    // is destroyed.
    EXPECT_FALSE(Packed<PtrT<Body>>::read(tuple.getData() + 8));
}

TEST(ExprT, SingletonTypes) {
    RefT<Expr> a(new LeafT<TypeIdInt32>(1)), b(new LeafT<TypeIdInt32>(2));
    EXPECT_EQ(a->getType().get(), b->getType().get());
    EXPECT_EQ(TypePrimT<TypeIdInt32>::get(), a->getType().get());
}

TEST(ExprT, TypedReferences) {
    RefT<Expr> i32(new LeafT<TypeIdInt32>(1));
    RefT<Expr> dbl(new Leaf(1));
    // Converting from a general reference checks the expression's type: a mismatch gives an empty
    // reference instead of an error, and the source keeps its node either way.
    RefT<ExprT<TypePrimT<TypeIdDouble>>> fromInt(i32);
    EXPECT_FALSE(fromInt);
    EXPECT_TRUE(i32);
    RefT<ExprT<TypePrimT<TypeIdDouble>>> fromDbl(dbl);
    EXPECT_EQ(dbl.get(), fromDbl.get());
    EXPECT_TRUE(dbl);
    RefT<ExprT<TypePrimT<TypeIdDouble>>>& self = fromDbl;
    // Moving a reference onto itself must keep the node. Releasing the old target before taking
    // over the new one would lose it here, since both are the same reference.
    fromDbl = std::move(self);
    EXPECT_EQ(dbl.get(), fromDbl.get());
    RefT<ExprT<TypeArray>> notArray(dbl);
    EXPECT_FALSE(notArray);
    RefT<ExprT<TypePrimT<TypeIdDouble>>> moved(std::move(fromDbl));
    EXPECT_FALSE(fromDbl);
    EXPECT_EQ(dbl.get(), moved.get());
}

TEST(ExprT, NodeKindCacheReadsEmptyOnceItsNodeIsGone) {
    RefT<Body> body = TestSupport::makeNode<Body>();
    RefT<LeafT<TypeIdBody>> leaf(new LeafT<TypeIdBody>(PtrT<Body>(body)));
    EXPECT_EQ(body.get(), leaf->solve(Step()).get());
    TestSupport::destroyNode(body);
    // The leaf was not set or marked in between: its cached pointer itself turns empty, so a clean
    // node cannot hand out a destroyed body.
    EXPECT_FALSE(leaf->solve(Step()));
}

TEST(ExprT, CachesStartEmptyOrZero) {
    RefT<LeafT<TypeIdQuat>> q(new LeafT<TypeIdQuat>(QuaternionT<double>(0, 0, 0, 0)));
    EXPECT_EQ(0.0, q->solve(Step()).w);
    RefT<LeafT<TypeIdString>> s(new LeafT<TypeIdString>());
    EXPECT_EQ("", s->solve(Step()));
    RefT<LeafT<TypeIdBool>> b(new LeafT<TypeIdBool>());
    EXPECT_FALSE(bool(b->solve(Step())));
}

TEST(ExprT, ArrayCache) {
    RefT<TypeArray> type(TypeArrayT<TypePrimT<TypeIdDouble>>::get());
    Array a(type, 2);
    a.append(1.0);
    RefT<TestSupport::ArrayLeaf> leaf(new TestSupport::ArrayLeaf(type, a));
    EXPECT_EQ(type.get(), leaf->getType().get());
    const Array& cached = leaf->solve(Step());
    EXPECT_FALSE(leaf->isModified());
    // The cache shares its storage with the array it was made from, as the equal data addresses
    // show; the elements are not copied.
    EXPECT_EQ(a.getData(), cached.getData());
    char buf[sizeof(Array) + 1] = {};
    // Writing from buf + 1 puts the array at an address that need not suit its alignment, as in a
    // tuple; the buffer has one byte more for this.
    EXPECT_EQ(buf + 1 + Packed<Array>::size, leaf->solveTo(buf + 1, Step()));
    Array stored = Packed<Array>::read(buf + 1);
    // A char buffer runs no destructors, so the packed array is ended by hand. The copy read
    // before it must stay valid afterwards.
    Packed<Array>::destroy(buf + 1);
    EXPECT_TRUE(stored == a);
    // A composite node keeps no type of another class.
    RefT<TestSupport::ArrayLeaf> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    EXPECT_FALSE(untyped->getType());
}

} // namespace
} // namespace Ko::Tesu::Sim
