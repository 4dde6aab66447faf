// The value expressions a compile keeps: found by text and kind of state
// together, and never more of them alive than the cache's bound.
#include <koTesuSim/expr/ExprConst.h>

#include "manager/ValueCache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using detail::ValueCache;

RefT<Expr> newInt(std::int32_t value) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(SrcRef(), value)); }

TEST(ValueCache, AnEntryIsFoundByItsTextAndKindAlone) {
    ValueCache cache;
    const RefT<Expr> one = newInt(1), two = newInt(2);
    // Both entries share the text "1", so the second keep must add to the first, not replace it:
    // the Double entry is read back afterwards with its own expression and its two steps.
    cache.keep("1", TypeIdDouble, {one, {0.5, 1.0}});
    cache.keep("1", TypeIdInt32, {two, {}});
    ASSERT_TRUE(cache.find("1", TypeIdDouble));
    EXPECT_EQ(one.get(), cache.find("1", TypeIdDouble)->expr.get());
    EXPECT_EQ((std::vector<double>{0.5, 1.0}), cache.find("1", TypeIdDouble)->steps);
    ASSERT_TRUE(cache.find("1", TypeIdInt32));
    EXPECT_EQ(two.get(), cache.find("1", TypeIdInt32)->expr.get());
    EXPECT_FALSE(cache.find("1", TypeIdFloat));
    // This kind lies past the range of type ids but leaves the same remainder by NumTypeIds as
    // TypeIdDouble, so a key that folded the kind into that range would wrongly find the first
    // entry.
    EXPECT_FALSE(cache.find("1", NumTypeIds + TypeIdDouble));
    EXPECT_FALSE(cache.find("1 ", TypeIdDouble));
    EXPECT_FALSE(cache.find("", TypeIdDouble));
}

TEST(ValueCache, ItHoldsNoMoreTreesThanItsBound) {
    ValueCache cache;
    std::vector<PtrT<Expr>> kept;
    for (std::size_t i = 0; i < 3 * ValueCache::MaxEntries + 1; ++i) {
        RefT<Expr> expr = newInt(std::int32_t(i));
        // The PtrT is taken before the move empties expr. After it the cache holds the tree alone,
        // so a PtrT that has become empty shows that the cache dropped its entry.
        kept.emplace_back(expr);
        cache.keep(std::to_string(i), TypeIdInt32, {std::move(expr), {}});
        ASSERT_LE(cache.size(), ValueCache::MaxEntries);
    }
    std::size_t alive = 0;
    for (const PtrT<Expr>& expr : kept) alive += expr.getClass() ? 1 : 0;
    // Equality works both ways: a dropped entry has released its tree, and a counted entry still
    // has one.
    EXPECT_EQ(cache.size(), alive);
    // The newest entry is always there.
    ASSERT_TRUE(cache.find(std::to_string(kept.size() - 1), TypeIdInt32));
    EXPECT_EQ(kept.back().getClass(), cache.find(std::to_string(kept.size() - 1), TypeIdInt32)->expr.getClass());
}

} // namespace
} // namespace Ko::Tesu::Sim
