// Debug nodes: serial numbers, transparency over every kind, caching, and
// copies in function bodies.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprDebug.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koUtil/ErrorManager.h>

#include "internal/NewExprDebug.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::AddT;
using TestSupport::ArrayLeaf;
using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::makeLeaf;
using TestSupport::Probe;
using TestSupport::SimSink;
using TestSupport::ValueBuffer;

using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;

// The label counts live as long as the process: every test uses labels of
// its own.

TEST(ExprDebug, EmptyOperandGivesNothingSilently) {
    SimSink sink;
    // Two operands give no node: one that is missing and, below, one that exists but has no type.
    // Neither is reported.
    EXPECT_FALSE(newExprDebug(at(1), "debugTest.empty", RefT<Expr>(), sink.errors));
    EXPECT_FALSE(
        newExprDebug(at(1), "debugTest.empty", RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(), Array())), sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ExprDebug, SerialsCountPerLabelAndCopiesTakeTheNext) {
    SimSink sink;
    RefT<Expr> x = makeLeaf(10);
    // The four nodes share one operand. The order of creation matters here, because it decides the
    // serials checked below.
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> a1(newExprDebug(at(1), "debugTest.a", x, sink.errors));
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> b1(newExprDebug(at(1), "debugTest.b", x, sink.errors));
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> a2(newExprDebug(at(1), "debugTest.a", x, sink.errors));
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> upper(newExprDebug(at(1), "debugTest.A", x, sink.errors));
    ASSERT_TRUE(a1 && b1 && a2 && upper);
    EXPECT_EQ(0, a1->getSerial());
    EXPECT_EQ(0, b1->getSerial());
    // The serial counts the nodes of one label from 0, so the node labelled debugTest.b made in
    // between does not move it on. Upper and lower case make different labels.
    EXPECT_EQ(1, a2->getSerial());
    EXPECT_EQ(0, upper->getSerial());
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> copy(a1->newInstance(Expr::Map()));
    ASSERT_TRUE(copy);
    // A copy counts as a further node of its label: after 0 and 1 it gets 2, while label and
    // source line stay those of the original.
    EXPECT_EQ(2, copy->getSerial());
    EXPECT_EQ("debugTest.a", copy->getLabel());
    EXPECT_EQ(1u, copy->getSrcRef().line);
    EXPECT_TRUE(copy->isModified());
}

// Solves a leaf of kind N directly and through debug nodes and compares the packed results. This
// way one body of code serves the different value types.
template <unsigned N>
void expectTransparent(ErrorManager& errors) {
    RefT<Expr> leaf = makeLeaf(N);
    RefT<Expr> d = newExprDebug(at(N), "debugTest.kinds", leaf, errors);
    ASSERT_TRUE(dynamic_cast<ExprDebugT<TypePrimT<N>>*>(d.get())) << N;
    EXPECT_EQ(TypeId(N), d->getType()->getId());
    const Type& type = *TypePrimT<N>::get();
    ValueBuffer want(type), gotStep(type), gotContext(type);
    Expr::Context context;
    leaf->solveTo(want.data(), Step());
    d->solveTo(gotStep.data(), Step());
    // A second debug node is made for the context. The first one was just solved and could answer
    // from its cache without taking this path.
    newExprDebug(at(N), "debugTest.kinds", leaf, errors)->solveTo(gotContext.data(), context);
    const char* a = want.data();
    const char* b = gotStep.data();
    EXPECT_TRUE(type.isDataEqual(a, b)) << N;
    // isDataEqual takes both pointers by reference and may move them, so both are set back to the
    // start of their buffers before the second comparison.
    a = want.data();
    b = gotContext.data();
    EXPECT_TRUE(type.isDataEqual(a, b)) << N;
}

TEST(ExprDebug, TransparentOverEveryKind) {
    SimSink sink;
// The macro hands the kind to the helper as a template argument, so a kind added to the list is
// tested without a change here.
#define KO_CASE(N) expectTransparent<N>(sink.errors);
    KO_TESU_SIM_FOR_EACH_PRIM(KO_CASE)
#undef KO_CASE
    // Arrays: the debug node shares the operand's block.
    RefT<TypeArray> ints(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    // The capacity of 2 is larger than the single element, so the count of 1 checked below shows
    // that the node passes on the number of elements and not the size of the block.
    Array value(ints, 2);
    value.append<std::int32_t>(3);
    RefT<Expr> arr(new ArrayLeaf(ints, value));
    RefT<ExprDebugT<TypeArray>> da(newExprDebug(at(1), "debugTest.kinds", arr, sink.errors));
    ASSERT_TRUE(da);
    // The same type object is expected, not just one with the same text. The tuple and function
    // checks below do likewise.
    EXPECT_EQ(ints.getClass(), da->getType().getClass());
    EXPECT_EQ(value.getData(), da->solve(Step()).getData());
    EXPECT_EQ(1u, da->solve(Step()).getNum());
    // Tuples and structs: the same block as the operand's value.
    RefT<ExprConstTuple> tuple(new ExprConstTuple(SrcRef(), {makeLeaf(5), makeLeaf(10)}));
    RefT<ExprDebugT<TypeTuple>> dt(newExprDebug(at(1), "debugTest.kinds", RefT<Expr>(tuple), sink.errors));
    ASSERT_TRUE(dt);
    EXPECT_EQ(tuple->getType().getClass(), dt->getType().getClass());
    EXPECT_EQ(tuple->solve(Step()).getData(), dt->solve(Step()).getData());
    RefT<TypeStruct> st(new TypeStruct(SrcRef(), {TypePrimT<TypeIdDouble>::get()}, {"x"}));
    RefT<ExprConstStruct> strct(new ExprConstStruct(SrcRef(), st, {makeLeaf(10)}, sink.errors));
    RefT<ExprDebugT<TypeStruct>> ds(newExprDebug(at(1), "debugTest.kinds", RefT<Expr>(strct), sink.errors));
    ASSERT_TRUE(ds);
    Expr::Context context;
    // The node is solved in a context here, while the array and tuple above are solved for a step,
    // so both ways are covered for values held in blocks.
    EXPECT_EQ(strct->solve(Step()).getData(), ds->solve(context).getData());
    // Functions: the same function.
    RefT<Func> f(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), {}, RefT<Expr>()));
    RefT<ExprDebugT<TypeFunc>> df(
        newExprDebug(at(1), "debugTest.kinds", RefT<Expr>(new ExprConstFunc(SrcRef(), PtrT<Func>(f))), sink.errors));
    ASSERT_TRUE(df);
    EXPECT_EQ(f->getType().getClass(), df->getType().getClass());
    // The constant refers to its function weakly, so the local reference f must stay alive up to
    // this point.
    EXPECT_EQ(f.getClass(), df->solve(Step()).getClass());
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ExprDebug, CachesUntilTheOperandChanges) {
    SimSink sink;
    RefT<LeafT<TypeIdDouble>> x(new LeafT<TypeIdDouble>(1.5));
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> d(newExprDebug(at(1), "debugTest.cache", RefT<Expr>(x), sink.errors));
    EXPECT_EQ(1.5, d->solve(Step()));
    EXPECT_EQ(1.5, d->solve(Step()));
    // Two solves of the debug node cost one evaluation of the operand, as the second is answered
    // from the stored value.
    EXPECT_EQ(1u, x->numSolves);
    x->set(2.5);
    // The change of the leaf has to pass through to the debug node, or the next solve would return
    // the old 1.5.
    EXPECT_TRUE(d->isModified());
    EXPECT_EQ(2.5, d->solve(Step()));
    EXPECT_EQ(2u, x->numSolves);
}

TEST(ExprDebug, ThrowingOperandLeavesTheNodeMarked) {
    SimSink sink;
    RefT<LeafT<TypeIdDouble>> x(new LeafT<TypeIdDouble>(3.0));
    RefT<Probe> probe(new Probe(Dbl(x)));
    probe->fail = true;
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> d(newExprDebug(at(1), "debugTest.throw", RefT<Expr>(probe), sink.errors));
    EXPECT_THROW(d->solve(Step()), Error);
    // The mark may be cleared only after the operand has delivered its value. If it were cleared
    // earlier, the next solve would return a stored value that was never computed.
    EXPECT_TRUE(d->isModified());
    probe->fail = false;
    // The leaf did not change in between, so the new evaluation rests only on the mark left by the
    // failed one.
    EXPECT_EQ(3.0, d->solve(Step()));
}

TEST(ExprDebug, CopyInAFunctionBodyReadsTheArguments) {
    SimSink sink;
    // The parameter stands for an argument and is shared by the body and the map below, which
    // finds it by its identity.
    RefT<Expr> p = newExprParam(SrcRef(), RefT<Type>(TypePrimT<TypeIdDouble>::get()), sink.errors);
    RefT<Expr> one(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), 1.0));
    RefT<Expr> body =
        newExprDebug(at(1), "debugTest.body", RefT<Expr>(new AddT<TypeIdDouble>(Dbl(p), Dbl(one))), sink.errors);
    RefT<Expr> arg(new LeafT<TypeIdDouble>(41.0));
    // Copying the debug node must also copy the sum beneath it with the map applied: the parameter
    // becomes the leaf holding 41, and 41 + 1 gives 42. A debug node that kept its old operand
    // would still read the parameter.
    RefT<ExprDebugT<TypePrimT<TypeIdDouble>>> copy(body->newInstance(Expr::Map{{p, arg}}));
    ASSERT_TRUE(copy);
    EXPECT_EQ(42.0, copy->solve(Step()));
}

} // namespace
} // namespace Ko::Tesu::Sim
