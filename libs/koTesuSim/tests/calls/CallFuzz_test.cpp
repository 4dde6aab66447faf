// Random script functions calling each other and themselves, with wrong
// argument counts among them: every solve gives a value or one of the
// documented errors.
#include <koTesuSim/calls/ExprFuncMath.h>

#include "calls/CallFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using CallTest::dbl;
using CallTest::Script;
using TestSupport::LeafT;

class RandomScript {
public:
    explicit RandomScript(unsigned seed) : rng_(seed) {}

    /// `n` functions of double over 0 to 3 double parameters, the bodies
    /// set once all are declared, so that any function may call any other.
    void build(unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            std::vector<RefT<Expr>> params(pick(4));
            for (RefT<Expr>& p : params) p = s.param(dbl());
            paramsOf_.push_back(params);
            funcs_.push_back(s.func(dbl(), params));
        }
        const std::vector<RefT<Expr>> sqrtParams{s.param(dbl())};
        sqrt_ = s.func(dbl(), sqrtParams,
                       RefT<Expr>(new ExprFuncSqrt(TestSupport::testManager(), SrcRef(), sqrtParams, s.sink.errors)));
        for (unsigned i = 0; i < n; ++i) {
            params_ = &paramsOf_[i];
            funcs_[i]->setBody(expr(3));
        }
    }

    /// A call of function `i` over fresh leaves, with the right count.
    RefT<Expr> callOf(unsigned i) {
        std::vector<RefT<Expr>> args;
        for (std::size_t k = 0; k < paramsOf_[i].size(); ++k)
            args.push_back(RefT<Expr>(new LeafT<TypeIdDouble>(double(pick(7)) - 3)));
        return s.call(Script::value(funcs_[i]), args);
    }

    Script s;

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    // An expression of double over the current parameters: at most one call
    // is solved per evaluation of a body (calls stand in different
    // branches), so recursion stays linear and ends at the depth limit.
    RefT<Expr> expr(int depth, bool mayCall = true) {
        const unsigned kind = depth <= 0 ? pick(2) : pick(6);
        switch (kind) {
            case 0:
                if (!params_->empty()) return (*params_)[pick(unsigned(params_->size()))];
                [[fallthrough]];
            case 1: return s.num(double(pick(5)));
            case 2: return s.add(expr(depth - 1, false), expr(depth - 1, mayCall));
            case 3:
                return s.cond(s.le(expr(depth - 1, false), expr(depth - 1, false)), expr(depth - 1, mayCall),
                              expr(depth - 1, mayCall));
            case 4: {
                if (!mayCall) return s.num(1);
                const unsigned j = pick(unsigned(funcs_.size()));
                // Now and then one argument too many or too few: reported
                // by the builder, which still makes the node.
                std::size_t count = paramsOf_[j].size();
                if (pick(10) == 0) count = count + 1;
                if (pick(10) == 0 && count > 0) count = count - 1;
                std::vector<RefT<Expr>> args;
                for (std::size_t k = 0; k < count; ++k) args.push_back(expr(depth - 1, false));
                return s.call(Script::value(funcs_[j]), args);
            }
            default: return s.call(Script::value(sqrt_), {expr(depth - 1, mayCall)});
        }
    }

    std::mt19937 rng_;
    std::vector<RefT<Func>> funcs_;
    std::vector<std::vector<RefT<Expr>>> paramsOf_;
    const std::vector<RefT<Expr>>* params_ = nullptr;
    RefT<Func> sqrt_;
};

TEST(CallFuzz, RandomFunctionsEvaluateOrFailCleanly) {
    RandomScript script(20261218);
    script.build(1000);
    const std::set<std::string> documented = {"Operand is missing!", "Function calls nested deeper than 1000!",
                                              "Function call expansions larger than 1000000 nodes!"};
    unsigned values = 0, failures = 0;
    for (unsigned i = 0; i < 1000; ++i) {
        const RefT<Expr> call = script.callOf(i);
        ASSERT_TRUE(call);
        for (int twice = 0; twice < 2; ++twice) {
            try {
                CallTest::solveDouble(call);
                ++values;
            } catch (const Error& e) {
                EXPECT_TRUE(documented.count(e.text)) << e.text;
                ++failures;
            }
        }
    }
    // Both kinds occur, so the table exercises both paths.
    EXPECT_GT(values, 0u);
    EXPECT_GT(failures, 0u);
    std::cout << values << " values, " << failures << " errors\n";
}

} // namespace
} // namespace Ko::Tesu::Sim
