// A manager after one compile of an empty model project, and calls of its
// built-ins by name as the script compiler makes them: the name found, the
// function as a constant, the call over it.
#pragma once

#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/manager/Manager.h>

#include <koTesuKest/model/Project.h>
#include <koUtil/Progress.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::BuiltInTest {

/// Whether `ref` is the all-default source reference.
inline bool isNone(const SrcRef& ref) {
    return !ref.object && ref.field.empty() && !ref.file && ref.line == 0 && ref.col == 0;
}

/// A fixed value of type id N, shared by every copy.
template <unsigned N>
RefT<Expr> lit(const typename TypePrimT<N>::Value& v) {
    return RefT<Expr>(new TestSupport::LeafT<N>(v, TestSupport::LeafKind::Const));
}
inline RefT<Expr> dbl(double v) { return lit<TypeIdDouble>(v); }
inline RefT<Expr> flt(float v) { return lit<TypeIdFloat>(v); }
inline RefT<Expr> i32(std::int32_t v) { return lit<TypeIdInt32>(v); }

/// The type words of the built-ins' names, ids 0 to 30.
inline const std::array<std::string, 31> words = {
    "Bool",   "Int8",  "UInt8", "Int16",  "UInt16", "Int32",     "UInt32",  "Int64",  "UInt64", "Float",   "Double",
    "String", "Vec2F", "Vec2",  "Vec3F",  "Vec3",   "Vec4F",     "Vec4",    "QuatF",  "Quat",   "Mat4x4F", "Mat4x4",
    "Node",   "Body",  "Joint", "Object", "Buffer", "Operation", "PortDrv", "Sensor", "Ctrl"};

/// One compile of an empty model project.
inline void compileEmpty(Manager& m, ErrorManager& errors) {
    RefT<Kest::Project> project(new Kest::Project());
    RefT<Progress> progress(new Progress());
    m.compile(*project, errors, *progress);
}

/// `name`(args) at line `line`, as the script compiler builds it.
inline RefT<Expr> callByName(Manager& m, ErrorManager& errors, const std::string& name,
                             const std::vector<RefT<Expr>>& args, std::uint32_t line = 1) {
    const RefT<Func> f = m.findFunc(name);
    EXPECT_TRUE(f) << name;
    const RefT<ExprT<TypeFunc>> callee(new ExprConstFunc(TestSupport::at(line), PtrT<Func>(f)));
    return newExprFuncCall(TestSupport::at(line), callee, args, errors);
}

struct BuiltInFixture : ::testing::Test {
    TestSupport::TestManager manager;
    TestSupport::SimSink sink;

    BuiltInFixture() { compileEmpty(manager, sink.errors); }

    RefT<Expr> call(const std::string& name, const std::vector<RefT<Expr>>& args, std::uint32_t line = 1) {
        return callByName(manager, sink.errors, name, args, line);
    }

    Expr::Context context() { return Expr::Context{&manager, manager.getStep(), manager.dtSimStep.get()}; }

    /// The call's value, solved by step.
    template <unsigned N>
    static typename TypePrimT<N>::Value solve(const RefT<Expr>& node) {
        return static_cast<ExprT<TypePrimT<N>>&>(*node).solve(Step());
    }
    /// The call's value, solved in the manager's current step.
    template <unsigned N>
    typename TypePrimT<N>::Value solveNow(const RefT<Expr>& node) {
        Expr::Context c = context();
        return static_cast<ExprT<TypePrimT<N>>&>(*node).solve(c);
    }
};

} // namespace Ko::Tesu::Sim::BuiltInTest
