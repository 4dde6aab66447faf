// Leading and trailing elements: counts from either end, counts out of
// range, views sharing the operand's block, marking by either operand.
#include <koTesuSim/structure/ExprHeadTail.h>

#include "structure/Fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace Ko::Tesu::Sim {
namespace {

using StructTest::arrayVar;
using StructTest::makeArray;
using Count = TestSupport::LeafT<TypeIdInt32>;

std::vector<std::int32_t> elementsOf(const Array& a) {
    std::vector<std::int32_t> v;
    for (std::uint32_t i = 0; i < a.getNum(); ++i) v.push_back(a.get<std::int32_t>(i));
    return v;
}

struct SliceCase {
    std::int32_t count;
    std::optional<std::vector<std::int32_t>> result; //!< none: out of range
};

template <class Node>
void checkSlices(const Array& source, const std::vector<SliceCase>& cases) {
    const StructTest::Types types;
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.count);
        RefT<Count> count(new Count(c.count));
        RefT<ExprVarT<TypeArray>> array = arrayVar(types.ints, source);
        RefT<Node> node(new Node(SrcRef(), count, array));
        EXPECT_EQ(types.ints.getClass(), node->getType().getClass());
        if (!c.result) {
            EXPECT_THROW(node->solve(Step()), Ko::ErrorOutOfRange);
            EXPECT_TRUE(node->isModified());
            continue;
        }
        const std::int32_t shares = source.getNumShares();
        const Array& value = node->solve(Step());
        EXPECT_EQ(*c.result, elementsOf(value));
        EXPECT_FALSE(node->isModified());
        // A view on the operand's block, not a copy.
        EXPECT_EQ(shares + 1, source.getNumShares());
    }
}

const Array five = makeArray<TypeIdInt32>({0, 1, 2, 3, 4});

TEST(ExprHead, LeadingElements) {
    checkSlices<ExprHead>(
        five,
        {{5, {{0, 1, 2, 3, 4}}}, {0, {{}}}, {-2, {{0, 1, 2}}}, {-5, {{}}}, {6, std::nullopt}, {-6, std::nullopt}});
    checkSlices<ExprHead>(makeArray<TypeIdInt32>({}), {{0, {{}}}, {1, std::nullopt}, {-1, std::nullopt}});
    // A slice ends where the slice does.
    checkSlices<ExprHead>(Array(five, 1, 3), {{-1, {{1, 2}}}, {4, std::nullopt}});
}

TEST(ExprTail, TrailingElements) {
    checkSlices<ExprTail>(
        five,
        {{0, {{}}}, {5, {{0, 1, 2, 3, 4}}}, {-1, {{1, 2, 3, 4}}}, {-5, {{}}}, {6, std::nullopt}, {-6, std::nullopt}});
    checkSlices<ExprTail>(makeArray<TypeIdInt32>({}), {{0, {{}}}, {1, std::nullopt}, {-1, std::nullopt}});
    checkSlices<ExprTail>(Array(five, 1, 3), {{2, {{2, 3}}}, {-3, {{}}}, {-4, std::nullopt}});
}

template <class Node>
void checkMarking() {
    const StructTest::Types types;
    RefT<Count> count(new Count(2));
    RefT<ExprVarT<TypeArray>> array = arrayVar(types.ints, five);
    RefT<Node> node(new Node(SrcRef(), count, array));
    EXPECT_EQ(2u, node->solve(Step()).getNum());
    EXPECT_EQ(1u, count->numSolves);
    // A change of the count alone marks the node; both are read again.
    const Array seven = makeArray<TypeIdInt32>({7, 8, 9});
    array->write(seven);
    count->set(-1);
    EXPECT_TRUE(node->isModified());
    Expr::Context context;
    const std::int32_t first = std::is_same_v<Node, ExprHead> ? 7 : 8;
    EXPECT_EQ(2u, node->solve(context).getNum());
    EXPECT_EQ(first, node->solve(context).template get<std::int32_t>(0));
    EXPECT_EQ(2u, count->numSolves);
    // An error keeps the previous value, and its share of the block.
    EXPECT_EQ(3, seven.getNumShares());
    count->set(4);
    EXPECT_THROW(node->solve(Step()), Ko::ErrorOutOfRange);
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(3, seven.getNumShares());
    // The copy's result type is that of the copied array.
    const RefT<TypeArray> other = types.arrayOf(TypeIdDouble);
    RefT<Expr> param(new ExprParamT<TypeArray>(SrcRef(), types.ints));
    RefT<Node> body(new Node(SrcRef(), count, RefT<ExprT<TypeArray>>(param)));
    RefT<Expr> copy = body->newInstance({{param, RefT<Expr>(arrayVar(other))}});
    EXPECT_EQ(typeid(Node), typeid(*copy));
    EXPECT_EQ(other.getClass(), copy->getType().getClass());
    EXPECT_EQ(count.getClass() == copy->getArg(0).getClass(), false);
    EXPECT_TRUE(copy->isModified());
    // Without an array operand, no result type and a missing operand.
    RefT<Node> noArray(new Node(SrcRef(), count, RefT<ExprT<TypeArray>>()));
    EXPECT_FALSE(noArray->getType());
    EXPECT_THROW(noArray->solve(Step()), Error);
}

TEST(ExprHead, MarkingAndCopies) { checkMarking<ExprHead>(); }

TEST(ExprTail, MarkingAndCopies) { checkMarking<ExprTail>(); }

} // namespace
} // namespace Ko::Tesu::Sim
