// Script functions, function values and arrays built by hand for the tests
// of the looping nodes (filter, fold, map), reporting into one sink.
#pragma once

#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "calls/CallFixtures.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

template <unsigned N>
RefT<Type> prim() {
    return RefT<Type>(TypePrimT<N>::get());
}
template <unsigned N>
RefT<TypeArray> arrayOf() {
    return RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get());
}

/// The parts of a test script: functions kept alive, their values, double
/// constants and arrays.
struct LoopScript {
    using Args = std::vector<RefT<Expr>>;
    using FuncVar = ExprVarT<TypeFunc>;

    SimSink sink;
    std::vector<RefT<Func>> funcs;

    static RefT<Expr> num(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }
    RefT<Expr> param(const RefT<Type>& type) { return newExprParam(SrcRef(), type, sink.errors); }
    RefT<Func> func(const RefT<Type>& result, const Args& params, const RefT<Expr>& body = RefT<Expr>()) {
        funcs.emplace_back(new Func(SrcRef(), result, params, body));
        return funcs.back();
    }
    static RefT<ExprT<TypeFunc>> value(const RefT<Func>& f) {
        return RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(f)));
    }
    static RefT<FuncVar> variable(const RefT<Func>& f) {
        RefT<FuncVar> var(new FuncVar(SrcRef(), f->getType()));
        var->write(PtrT<Func>(f));
        return var;
    }
    static RefT<ArrayLeaf> doubleArray(const std::vector<double>& values) {
        return RefT<ArrayLeaf>(new ArrayLeaf(arrayOf<TypeIdDouble>(), makeArray<TypeIdDouble>(values)));
    }
};

/// The text of the Sim::Error that `solve` throws, "" for none; the error
/// stands at `line`.
inline std::string errorText(const std::function<void()>& solve, std::uint32_t line) {
    try {
        solve();
    } catch (const Error& e) {
        EXPECT_EQ(line, e.srcRef.line) << e.text;
        return e.text;
    }
    return std::string();
}

/// The bytes of address space this process uses.
inline std::uint64_t addressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
}

/// Runs `work` in a child process and expects it to exit with 0; `work`
/// gives the exit code.
inline void expectChildSucceeds(const std::function<int()>& work) {
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) _exit(work());
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

/// The ErrorCallLimit that `solve` throws on a thread of its own, as
/// "<text> @<line>", or "" for none.
inline std::string limitError(const std::function<void()>& solve) {
    std::string result;
    CallTest::runOnThread(0, [&] {
        try {
            solve();
        } catch (const ErrorCallLimit& e) {
            result = e.text + " @" + std::to_string(e.srcRef.line);
        }
    });
    return result;
}

} // namespace Ko::Tesu::Sim::TestSupport
