// The built-in classes as rows of one table: how to build each through the
// library's constructor, its arity and its parameter and result types.
#pragma once

#include <koTesuSim/calls/ExprFuncMath.h>

#include "support/TestNodes.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace Ko::Tesu::Sim::CallTest {

using FuncBuilder = std::function<RefT<Expr>(const SrcRef&, const std::vector<RefT<Expr>>&, ErrorManager&)>;

struct FuncRow {
    std::string name;
    FuncBuilder build;
    unsigned arity;
    unsigned param;  //!< type id of every parameter
    unsigned result; //!< type id of the result
    const std::type_info* type;
};

template <class C>
FuncRow funcRow(const std::string& name, unsigned arity, unsigned param, unsigned result) {
    return {name,
            [](const SrcRef& where, const std::vector<RefT<Expr>>& args, ErrorManager& errors) {
                return RefT<Expr>(new C(TestSupport::testManager(), where, args, errors));
            },
            arity,
            param,
            result,
            &typeid(C)};
}

/// Every built-in class of the frame.
inline std::vector<FuncRow> funcRows() {
    constexpr unsigned D = TypeIdDouble, F = TypeIdFloat, I = TypeIdInt32;
    return {
        funcRow<ExprFuncACos>("acos", 1, D, D),   funcRow<ExprFuncACosF>("acosf", 1, F, F),
        funcRow<ExprFuncASin>("asin", 1, D, D),   funcRow<ExprFuncASinF>("asinf", 1, F, F),
        funcRow<ExprFuncATan>("atan", 1, D, D),   funcRow<ExprFuncATanF>("atanf", 1, F, F),
        funcRow<ExprFuncATan2>("atan2", 2, D, D), funcRow<ExprFuncATan2F>("atan2f", 2, F, F),
        funcRow<ExprFuncCeil>("ceil", 1, D, D),   funcRow<ExprFuncCeilF>("ceilf", 1, F, F),
        funcRow<ExprFuncCos>("cos", 1, D, D),     funcRow<ExprFuncCosF>("cosf", 1, F, F),
        funcRow<ExprFuncCosH>("cosh", 1, D, D),   funcRow<ExprFuncCosHF>("coshf", 1, F, F),
        funcRow<ExprFuncExp>("exp", 1, D, D),     funcRow<ExprFuncExpF>("expf", 1, F, F),
        funcRow<ExprFuncFAbs>("fabs", 1, D, D),   funcRow<ExprFuncFAbsF>("fabsf", 1, F, F),
        funcRow<ExprFuncFloor>("floor", 1, D, D), funcRow<ExprFuncFloorF>("floorf", 1, F, F),
        funcRow<ExprFuncFMod>("fmod", 2, D, D),   funcRow<ExprFuncFModF>("fmodf", 2, F, F),
        funcRow<ExprFuncLog>("log", 1, D, D),     funcRow<ExprFuncLogF>("logf", 1, F, F),
        funcRow<ExprFuncLog10>("log10", 1, D, D), funcRow<ExprFuncLog10F>("log10f", 1, F, F),
        funcRow<ExprFuncPow>("pow", 2, D, D),     funcRow<ExprFuncPowF>("powf", 2, F, F),
        funcRow<ExprFuncRound>("round", 1, D, D), funcRow<ExprFuncRoundF>("roundf", 1, F, F),
        funcRow<ExprFuncSin>("sin", 1, D, D),     funcRow<ExprFuncSinF>("sinf", 1, F, F),
        funcRow<ExprFuncSinH>("sinh", 1, D, D),   funcRow<ExprFuncSinHF>("sinhf", 1, F, F),
        funcRow<ExprFuncSqrt>("sqrt", 1, D, D),   funcRow<ExprFuncSqrtF>("sqrtf", 1, F, F),
        funcRow<ExprFuncTan>("tan", 1, D, D),     funcRow<ExprFuncTanF>("tanf", 1, F, F),
        funcRow<ExprFuncTanH>("tanh", 1, D, D),   funcRow<ExprFuncTanHF>("tanhf", 1, F, F),
        funcRow<ExprFuncTrunc>("trunc", 1, D, D), funcRow<ExprFuncTruncF>("truncf", 1, F, F),
        funcRow<ExprFuncAbs>("abs", 1, I, I),
    };
}

} // namespace Ko::Tesu::Sim::CallTest
