// Script functions built by hand for the call tests: parameters, bodies of
// operator nodes, function values and calls, as the script compiler builds
// them.
#pragma once

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koTesuSim/structure/ExprCond.h>

#include "internal/NewExprOperators.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <pthread.h>
#include <vector>

namespace Ko::Tesu::Sim::CallTest {

using TestSupport::at;
using TestSupport::SimSink;
using Double = ExprT<TypePrimT<TypeIdDouble>>;

inline RefT<Type> dbl() { return RefT<Type>(TypePrimT<TypeIdDouble>::get()); }

/// x over double that counts its copies and its live instances: how many
/// nodes the expansions made, and whether they all went again.
class Counted final : public Expr1T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdDouble>> {
public:
    static inline int live = 0;
    static inline int copies = 0;

    explicit Counted(const RefT<Double>& a) : Expr1T(SrcRef(), a) { ++live; }
    ~Counted() override { --live; }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        ++copies;
        return RefT<Expr>(new Counted(copyOperand(arg0_, map)));
    }
    double solve(const Step& step) override { return compute(step); }
    double solve(Context& context) override { return compute(context); }

private:
    template <class S>
    double compute(S& s) {
        if (!isModified()) return value_;
        value_ = arg0().solve(s);
        clearModified();
        return value_;
    }
};

/// Builds expressions and functions, reporting into one sink.
struct Script {
    SimSink sink;
    std::vector<RefT<Func>> funcs; //!< the functions, owned as the manager owns them

    RefT<Expr> num(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }
    RefT<Expr> param(const RefT<Type>& type) { return newExprParam(SrcRef(), type, sink.errors); }
    RefT<Expr> add(const RefT<Expr>& a, const RefT<Expr>& b) { return newExprAdd(at(900), a, b, sink.errors); }
    RefT<Expr> sub(const RefT<Expr>& a, const RefT<Expr>& b) { return newExprSub(at(901), a, b, sink.errors); }
    RefT<Expr> le(const RefT<Expr>& a, const RefT<Expr>& b) { return newExprLE(at(902), a, b, sink.errors); }
    RefT<Expr> cond(const RefT<Expr>& c, const RefT<Expr>& a, const RefT<Expr>& b) {
        return newExprCond(at(903), c, a, b, sink.errors);
    }

    /// A function of `result` over `params`, its body set later (setBody).
    RefT<Func> func(const RefT<Type>& result, const std::vector<RefT<Expr>>& params,
                    const RefT<Expr>& body = RefT<Expr>()) {
        funcs.emplace_back(new Func(SrcRef(), result, params, body));
        return funcs.back();
    }
    /// The function as a value.
    static RefT<ExprT<TypeFunc>> value(const RefT<Func>& f) {
        return RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(f)));
    }
    /// A variable of `f`'s type holding `f`; write/announce change it.
    static RefT<ExprVarT<TypeFunc>> variable(const RefT<Func>& f) {
        RefT<ExprVarT<TypeFunc>> var(new ExprVarT<TypeFunc>(SrcRef(), f->getType()));
        var->write(PtrT<Func>(f));
        return var;
    }
    RefT<Expr> call(const RefT<ExprT<TypeFunc>>& callee, const std::vector<RefT<Expr>>& args, std::uint32_t line = 1) {
        return newExprFuncCall(at(line), callee, args, sink.errors);
    }

    /// f(n) = n <= 0 ? 0 : f(n - 1) + 1 over double: n + 1 nested calls
    /// from a call with n.
    RefT<Func> countDown() {
        const RefT<Expr> n = param(dbl());
        RefT<Func> f = func(dbl(), {n});
        f->setBody(cond(le(n, num(0)), num(0), add(call(value(f), {sub(n, num(1))}, 2), num(1))));
        return f;
    }
};

/// Runs `work` on a thread of its own with a stack of `stackBytes` (0: the
/// default size) and rethrows what it threw.
inline void runOnThread(std::size_t stackBytes, const std::function<void()>& work) {
    struct Job {
        const std::function<void()>& work;
        std::exception_ptr error;
    } job{work, nullptr};
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    if (stackBytes) {
        ASSERT_EQ(0, pthread_attr_setstacksize(&attr, stackBytes));
    }
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->work();
        } catch (...) {
            j->error = std::current_exception();
        }
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attr, run, &job));
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

/// The solved double value of `node`.
inline double solveDouble(const RefT<Expr>& node) { return static_cast<Double&>(*node).solve(Step()); }

} // namespace Ko::Tesu::Sim::CallTest
