// A function body that holds a node of every structure and sequence family,
// expanded as a call does it: newInstance over a map from its parameters to
// the arguments.
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/structure/ExprCat.h>
#include <koTesuSim/structure/ExprCond.h>
#include <koTesuSim/structure/ExprEnds.h>
#include <koTesuSim/structure/ExprHeadTail.h>
#include <koTesuSim/structure/ExprSelComp.h>

#include "internal/NewExprSelCompTuple.h"
#include "structure/Fixtures.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::makeArray;
using StructTest::makeTuple;

// ( p[..n] ~ p[-n..] when s.b, else p ), its first and last element, the
// second of ( first, last ) and s.b ? first : last; n and b are components
// of the struct s.
RefT<Expr> body(const RefT<Expr>& p, const RefT<Expr>& s, ErrorManager& errors) {
    const RefT<ExprT<TypeArray>> array(p);
    const RefT<ExprT<TypeStruct>> strct(s);
    const RefT<Expr> b = newExprSelCompStruct(SrcRef(), strct, "b", errors);
    // Selected by index where b is selected by name, so both ways of building go through the copy.
    const RefT<ExprT<TypePrimT<TypeIdInt32>>> n(newExprSelCompStruct(SrcRef(), strct, 2, errors));
    // For { 1, 2, 3, 4 } a count of 1 gives head { 1 } and tail { 4 }. A count of -1 drops one
    // element instead: { 1, 2, 3 } and { 2, 3, 4 }.
    const RefT<Expr> head(new ExprHead(SrcRef(), n, array));
    const RefT<Expr> tail(new ExprTail(SrcRef(), n, array));
    // The condition must solve only the branch it takes: with b false and n = 9 both slices would
    // be out of range and throw.
    const RefT<Expr> chosen = newExprCond(SrcRef(), b, newExprCat(SrcRef(), head, tail, errors), p, errors);
    const RefT<Expr> first = newExprFront(SrcRef(), RefT<ExprT<TypeArray>>(chosen), errors);
    const RefT<Expr> last = newExprBack(SrcRef(), RefT<ExprT<TypeArray>>(chosen), errors);
    // A tuple made by an expression, so the selection of index 1 below has an operand other than a
    // variable or parameter.
    const RefT<Expr> pair(new ExprConstTuple(SrcRef(), {first, last}));
    return RefT<Expr>(new ExprConstTuple(SrcRef(), {chosen, first, last, newExprSelCompTuple(SrcRef(), pair, 1, errors),
                                                    newExprCond(SrcRef(), b, first, last, errors)}));
}

TEST(StructureCopy, ACopiedBodySolvesAsTheSameNodesOverTheArguments) {
    const StructTest::Types types;
    TestSupport::SimSink sink;
    RefT<Expr> p(new ExprParamT<TypeArray>(SrcRef(), types.ints));
    RefT<Expr> s(new ExprParamT<TypeStruct>(SrcRef(), types.bxn));
    RefT<ExprVarT<TypeArray>> array(new ExprVarT<TypeArray>(SrcRef(), types.ints));
    RefT<ExprVarT<TypeStruct>> strct(new ExprVarT<TypeStruct>(SrcRef(), types.bxn));
    const RefT<Expr> fn = body(p, s, sink.errors);
    // The same body built straight over the variables serves as the reference for the expanded
    // copy.
    const RefT<ExprT<TypeTuple>> direct(body(array, strct, sink.errors));
    const RefT<ExprT<TypeTuple>> copy(fn->newInstance({{p, RefT<Expr>(array)}, {s, RefT<Expr>(strct)}}));
    ASSERT_TRUE(direct && copy);
    EXPECT_TRUE(sink.texts().empty());
    // The third row has a count no slice accepts, to show that the untaken branch stays unsolved.
    // In the last one head and tail overlap in the single element, giving { 5, 5 }.
    const struct {
        std::vector<std::int32_t> elements;
        bool b;
        std::int32_t n;
        std::vector<std::int32_t> chosen;
    } rows[] = {
        {{1, 2, 3, 4}, true, 1, {1, 4}},
        {{1, 2, 3, 4}, true, -1, {1, 2, 3, 2, 3, 4}},
        {{1, 2, 3, 4}, false, 9, {1, 2, 3, 4}},
        {{5}, true, 1, {5, 5}},
    };
    for (const auto& row : rows) {
        array->write(makeArray<TypeIdInt32>(row.elements));
        // Without the announcements the nodes would stay clean after the first row and return its
        // values again.
        array->announce();
        strct->write(makeTuple(types.bxn, Bool(row.b), 0.0, row.n));
        strct->announce();
        // Both results are held as values, so they can be compared and read after the solves.
        const Tuple fromCopy = copy->solve(Step());
        const Tuple fromDirect = direct->solve(Step());
        EXPECT_TRUE(fromCopy == fromDirect);
        // Component 0 lies at the start of the block, so no offset is added.
        const Array chosen = Packed<Array>::read(fromCopy.getData());
        ASSERT_EQ(row.chosen.size(), chosen.getNum());
        for (std::uint32_t i = 0; i < chosen.getNum(); ++i) EXPECT_EQ(row.chosen[i], chosen.get<std::int32_t>(i));
        const std::int32_t first = row.chosen.front(), last = row.chosen.back();
        const RefT<TypeTuple>& type = fromCopy.getType();
        EXPECT_EQ(first, Packed<std::int32_t>::read(fromCopy.getData() + type->getOffset(1)));
        // Component 3 is the last element taken through the pair. Component 2, the last element
        // itself, is checked only by the comparison with the direct body.
        EXPECT_EQ(last, Packed<std::int32_t>::read(fromCopy.getData() + type->getOffset(3)));
        EXPECT_EQ(row.b ? first : last, Packed<std::int32_t>::read(fromCopy.getData() + type->getOffset(4)));
    }
    // The body itself was never solved, nor read by the copy.
    EXPECT_TRUE(fn->isModified());
}

} // namespace
} // namespace Ko::Tesu::Sim
