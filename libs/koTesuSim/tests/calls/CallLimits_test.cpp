// The bounds on nested calls: deep recursion still evaluates, runaway
// recursion and runaway expansion end in ErrorCallLimit instead of a stack
// overflow or exhausted memory, and the expansions go again.
#include "internal/CallLimits.h"
#include "calls/CallFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

namespace Ko::Tesu::Sim {
namespace {

using CallTest::Counted;
using CallTest::dbl;
using CallTest::Double;
using CallTest::runOnThread;
using CallTest::Script;
using CallTest::solveDouble;
using TestSupport::Inc;
using TestSupport::LeafT;

using DoubleLeaf = LeafT<TypeIdDouble>;
using DoubleCall = ExprFuncCallT<TypePrimT<TypeIdDouble>>;

constexpr std::size_t EightMegabytes = std::size_t(8) << 20;
const std::string depthText = "Function calls nested deeper than 1000!";
const std::string sizeText = "Function call expansions larger than 1000000 nodes!";

/// A constant that notes the stack address at which it is solved.
class StackProbe final : public Expr0T<TypePrimT<TypeIdDouble>> {
public:
    StackProbe() : Expr0T(SrcRef()) { value_ = 0; }
    RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(const_cast<StackProbe*>(this)); }
    double solve(const Step&) override { return note(); }
    double solve(Context&) override { return note(); }

    std::uintptr_t deepest = UINTPTR_MAX;

private:
    double note() {
        volatile char here = 0;
        deepest = std::min(deepest, reinterpret_cast<std::uintptr_t>(&here));
        return value_;
    }
};

/// The message of the ErrorCallLimit that `work` throws, or "" for none.
std::string limitText(const std::function<void()>& work) {
    try {
        work();
    } catch (const ErrorCallLimit& e) {
        return e.text;
    }
    return std::string();
}

TEST(CallLimits, ThousandNestedCallsFitAnEightMegabyteStack) {
    Script s;
    // f(n) = n <= 0 ? probe : f(n - 1) + 1
    const RefT<Expr> n = s.param(dbl());
    const RefT<StackProbe> probe(new StackProbe());
    const RefT<Func> f = s.func(dbl(), {n});
    f->setBody(s.cond(s.le(n, s.num(0)), RefT<Expr>(probe),
                      s.add(s.call(Script::value(f), {s.sub(n, s.num(1))}, 2), s.num(1))));
    const RefT<DoubleLeaf> arg(new DoubleLeaf(999));
    const RefT<Expr> node = s.call(Script::value(f), {RefT<Expr>(arg)});
    std::uintptr_t top = 0;
    runOnThread(EightMegabytes, [&] {
        volatile char here = 0;
        top = reinterpret_cast<std::uintptr_t>(&here);
        EXPECT_EQ(999.0, solveDouble(node));
    });
    // The stack that one level of a body's solve takes: the bound on the
    // levels of all calls solving at once must fit the stack with room.
    const double perLevel = double(top - probe->deepest) / (1000.0 * 6);
    std::cout << "stack per solve level: " << perLevel << " bytes; bound " << detail::MaxCallLevels << " levels, "
              << perLevel * detail::MaxCallLevels / 1024 << " KiB\n";
    EXPECT_LT(perLevel * detail::MaxCallLevels, 0.75 * EightMegabytes);

    // One call more fails at the innermost call, and every call drops its
    // expansion on the way out.
    arg->set(1000);
    runOnThread(EightMegabytes, [&] { EXPECT_EQ(depthText, limitText([&] { solveDouble(node); })); });
    EXPECT_TRUE(node->isModified());
    EXPECT_FALSE(static_cast<const DoubleCall&>(*node).getBody());
    arg->set(10);
    EXPECT_EQ(10.0, solveDouble(node));
}

TEST(CallLimits, EndlessRecursionThrows) {
    // f(x) = f(x) + 1
    Script s;
    const RefT<Expr> x = s.param(dbl());
    const RefT<Func> f = s.func(dbl(), {x});
    f->setBody(RefT<Expr>(new Counted(RefT<Double>(s.add(s.call(Script::value(f), {x}), s.num(1))))));
    const int live = Counted::live;
    const RefT<Expr> node = s.call(Script::value(f), {RefT<Expr>(new DoubleLeaf(1))}, 9);
    for (int twice = 0; twice < 2; ++twice) {
        runOnThread(0, [&] {
            try {
                solveDouble(node);
                ADD_FAILURE() << "no error";
            } catch (const ErrorCallLimit& e) {
                EXPECT_EQ(depthText, e.text);
                // The innermost call, inside the body.
                EXPECT_EQ(1u, e.srcRef.line);
            }
        });
        EXPECT_EQ(live, Counted::live);
    }
}

TEST(CallLimits, TallBodiesThrowBeforeTheStackEnds) {
    // g(n) = n <= 0 ? 0 : inc^4000(g(n - 1)), a recursion of 100 levels.
    Script s;
    const RefT<Expr> n = s.param(dbl());
    const RefT<Func> g = s.func(dbl(), {n});
    RefT<Double> chain(s.call(Script::value(g), {s.sub(n, s.num(1))}, 2));
    for (int i = 0; i < 4000; ++i) chain = RefT<Double>(new Inc(chain));
    g->setBody(s.cond(s.le(n, s.num(0)), s.num(0), RefT<Expr>(chain)));
    chain.reset();
    const RefT<DoubleLeaf> arg(new DoubleLeaf(100));
    const RefT<Expr> node = s.call(Script::value(g), {RefT<Expr>(arg)});
    runOnThread(0, [&] { EXPECT_EQ(depthText, limitText([&] { solveDouble(node); })); });
    // A shallower recursion of the same body evaluates.
    // A shallower recursion of the same body evaluates (g(1) solves three
    // calls, two of them through the tall body).
    arg->set(1);
    runOnThread(0, [&] { EXPECT_EQ(4000.0, solveDouble(node)); });
}

TEST(CallLimits, RunawayExpansionThrows) {
    // fib(n) = n <= 1 ? n : fib(n - 1) + fib(n - 2), each level counted.
    Script s;
    const RefT<Expr> n = s.param(dbl());
    const RefT<Func> fib = s.func(dbl(), {n});
    const RefT<Expr> sum =
        s.add(s.call(Script::value(fib), {s.sub(n, s.num(1))}, 2), s.call(Script::value(fib), {s.sub(n, s.num(2))}, 3));
    fib->setBody(RefT<Expr>(new Counted(RefT<Double>(s.cond(s.le(n, s.num(1)), n, sum)))));
    const int live = Counted::live;
    const RefT<DoubleLeaf> arg(new DoubleLeaf(15));
    const RefT<Expr> node = s.call(Script::value(fib), {RefT<Expr>(arg)});
    EXPECT_EQ(610.0, solveDouble(node));
    arg->set(40);
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(sizeText, limitText([&] { solveDouble(node); }));
        EXPECT_EQ(live, Counted::live);
        EXPECT_TRUE(node->isModified());
    }
    arg->set(20);
    EXPECT_EQ(6765.0, solveDouble(node));
}

} // namespace
} // namespace Ko::Tesu::Sim
