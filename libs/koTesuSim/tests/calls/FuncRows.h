// The built-in classes as rows of one table: how to build each through the
// library's constructor, its arity and its parameter and result types.
#pragma once

#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/calls/ExprFuncVec.h>

#include "support/TestNodes.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace Ko::Tesu::Sim::CallTest {

using FuncBuilder = std::function<RefT<Expr>(const SrcRef&, const std::vector<RefT<Expr>>&, ErrorManager&)>;

// Once funcRow has filled a row, the class survives only in `build` and `type`, so one loop can
// handle all classes alike. The rows are filled by position, so a change of member order must be
// followed in funcRow.
struct FuncRow {
    std::string name;
    // Passes the arguments on as they are, so a test may hand over too few, too many or wrongly
    // typed ones and watch the constructor deal with them.
    FuncBuilder build;
    // In argument order; the size is the arity. Tests take the first and the last entry without a
    // check, so a row needs at least one parameter.
    std::vector<unsigned> params; //!< type id of each parameter
    unsigned result;              //!< type id of the result
    // A pointer because type_info cannot be copied. The object lives until the program ends, and
    // comparing it with typeid(*node) checks the dynamic class of a node.
    const std::type_info* type;
};

// The general form, for parameters of mixed types. A class fits if it can be constructed from
// manager, source reference, argument list and error manager, in that order.
template <class C>
FuncRow funcRow(const std::string& name, std::vector<unsigned> params, unsigned result) {
    return {name,
            [](const SrcRef& where, const std::vector<RefT<Expr>>& args, ErrorManager& errors) {
                // The new node goes straight into a RefT, which owns it from then on. No count or
                // type is checked here; that is left to the constructor of C.
                return RefT<Expr>(new C(TestSupport::testManager(), where, args, errors));
            },
            std::move(params), result, &typeid(C)};
}
// Shorthand for parameters of one type. It takes four arguments and the general form three, which
// keeps the overloads apart.
template <class C>
FuncRow funcRow(const std::string& name, unsigned arity, unsigned param, unsigned result) {
    // The parentheses matter: they ask for `arity` copies of `param`, so "Mat4x4" with 16 and D
    // gets sixteen double ids. Braces would make a list of just the two numbers.
    return funcRow<C>(name, std::vector<unsigned>(arity, param), result);
}

/// A type that converts to parameter type `id` through a conversion node.
inline unsigned convertible(unsigned id) {
    // The result must differ from `id`, or the operand would be taken as it is and no conversion
    // node would appear. Vectors and matrices therefore swap precision within their pair, and
    // int32 cannot share the default.
    switch (id) {
        case TypeIdInt32: return TypeIdDouble;
        case TypeIdVec3: return TypeIdVec3F;
        case TypeIdVec3F: return TypeIdVec3;
        case TypeIdMat4x4: return TypeIdMat4x4F;
        case TypeIdMat4x4F: return TypeIdMat4x4;
        // Meant for double and float, the remaining parameter types in funcRows(). A row with a
        // new parameter type needs a case of its own if int32 does not convert to it, as with
        // string.
        default: return TypeIdInt32;
    }
}

/// Every built-in class of the frame.
inline std::vector<FuncRow> funcRows() {
    // Vec2 and Vec4 have no short name since they occur as results only.
    constexpr unsigned D = TypeIdDouble, F = TypeIdFloat, I = TypeIdInt32, V3 = TypeIdVec3, V3F = TypeIdVec3F,
                       M = TypeIdMat4x4, MF = TypeIdMat4x4F;
    // Tests see a class only through its row, so a new built-in has to be added here. The numbers
    // in the short form are arity, parameter type and result type; rows with a braced list mix a
    // matrix with a vector and use the general form. The int32 "abs" stands alone, while "fabs"
    // and "fabsf" cover the floating types. The list is built anew on each call, so callers may
    // change theirs.
    return {
        funcRow<ExprFuncACos>("acos", 1, D, D),
        funcRow<ExprFuncACosF>("acosf", 1, F, F),
        funcRow<ExprFuncASin>("asin", 1, D, D),
        funcRow<ExprFuncASinF>("asinf", 1, F, F),
        funcRow<ExprFuncATan>("atan", 1, D, D),
        funcRow<ExprFuncATanF>("atanf", 1, F, F),
        funcRow<ExprFuncATan2>("atan2", 2, D, D),
        funcRow<ExprFuncATan2F>("atan2f", 2, F, F),
        funcRow<ExprFuncCeil>("ceil", 1, D, D),
        funcRow<ExprFuncCeilF>("ceilf", 1, F, F),
        funcRow<ExprFuncCos>("cos", 1, D, D),
        funcRow<ExprFuncCosF>("cosf", 1, F, F),
        funcRow<ExprFuncCosH>("cosh", 1, D, D),
        funcRow<ExprFuncCosHF>("coshf", 1, F, F),
        funcRow<ExprFuncExp>("exp", 1, D, D),
        funcRow<ExprFuncExpF>("expf", 1, F, F),
        funcRow<ExprFuncFAbs>("fabs", 1, D, D),
        funcRow<ExprFuncFAbsF>("fabsf", 1, F, F),
        funcRow<ExprFuncFloor>("floor", 1, D, D),
        funcRow<ExprFuncFloorF>("floorf", 1, F, F),
        funcRow<ExprFuncFMod>("fmod", 2, D, D),
        funcRow<ExprFuncFModF>("fmodf", 2, F, F),
        funcRow<ExprFuncLog>("log", 1, D, D),
        funcRow<ExprFuncLogF>("logf", 1, F, F),
        funcRow<ExprFuncLog10>("log10", 1, D, D),
        funcRow<ExprFuncLog10F>("log10f", 1, F, F),
        funcRow<ExprFuncPow>("pow", 2, D, D),
        funcRow<ExprFuncPowF>("powf", 2, F, F),
        funcRow<ExprFuncRound>("round", 1, D, D),
        funcRow<ExprFuncRoundF>("roundf", 1, F, F),
        funcRow<ExprFuncSin>("sin", 1, D, D),
        funcRow<ExprFuncSinF>("sinf", 1, F, F),
        funcRow<ExprFuncSinH>("sinh", 1, D, D),
        funcRow<ExprFuncSinHF>("sinhf", 1, F, F),
        funcRow<ExprFuncSqrt>("sqrt", 1, D, D),
        funcRow<ExprFuncSqrtF>("sqrtf", 1, F, F),
        funcRow<ExprFuncTan>("tan", 1, D, D),
        funcRow<ExprFuncTanF>("tanf", 1, F, F),
        funcRow<ExprFuncTanH>("tanh", 1, D, D),
        funcRow<ExprFuncTanHF>("tanhf", 1, F, F),
        funcRow<ExprFuncTrunc>("trunc", 1, D, D),
        funcRow<ExprFuncTruncF>("truncf", 1, F, F),
        funcRow<ExprFuncAbs>("abs", 1, I, I),
        funcRow<ExprFuncConstVec2>("Vec2", 2, D, TypeIdVec2),
        funcRow<ExprFuncConstVec2F>("Vec2F", 2, F, TypeIdVec2F),
        funcRow<ExprFuncConstVec3>("Vec3", 3, D, V3),
        funcRow<ExprFuncConstVec3F>("Vec3F", 3, F, V3F),
        funcRow<ExprFuncConstVec4>("Vec4", 4, D, TypeIdVec4),
        funcRow<ExprFuncConstVec4F>("Vec4F", 4, F, TypeIdVec4F),
        funcRow<ExprFuncConstMat4x4>("Mat4x4", 16, D, M),
        funcRow<ExprFuncConstMat4x4F>("Mat4x4F", 16, F, MF),
        funcRow<ExprFuncCross>("cross", 2, V3, V3),
        funcRow<ExprFuncCrossF>("crossf", 2, V3F, V3F),
        funcRow<ExprFuncDot>("dot", 2, V3, D),
        funcRow<ExprFuncDotF>("dotf", 2, V3F, F),
        funcRow<ExprFuncGetAngleVec3>("getAngleVec3", 2, V3, D),
        funcRow<ExprFuncGetAngleVec3F>("getAngleVec3F", 2, V3F, F),
        funcRow<ExprFuncGetPlaneAngleVec3>("getPlaneAngleVec3", 3, V3, D),
        funcRow<ExprFuncGetPlaneAngleVec3F>("getPlaneAngleVec3F", 3, V3F, F),
        funcRow<ExprFuncLenVec3>("lenVec3", 1, V3, D),
        funcRow<ExprFuncLenVec3F>("lenVec3F", 1, V3F, F),
        funcRow<ExprFuncNormalizeVec3>("normalizeVec3", 1, V3, V3),
        funcRow<ExprFuncNormalizeVec3F>("normalizeVec3F", 1, V3F, V3F),
        funcRow<ExprFuncInvert>("invert", 1, M, M),
        funcRow<ExprFuncInvertF>("invertF", 1, MF, MF),
        funcRow<ExprFuncInvertAff>("invertAff", 1, M, M),
        funcRow<ExprFuncInvertAffF>("invertAffF", 1, MF, MF),
        funcRow<ExprFuncInvertTR>("invertTR", 1, M, M),
        funcRow<ExprFuncInvertTRF>("invertTRF", 1, MF, MF),
        funcRow<ExprFuncTransformAffDir3>("transformAffDir3", {M, V3}, V3),
        funcRow<ExprFuncTransformAffDir3F>("transformAffDir3F", {MF, V3F}, V3F),
        funcRow<ExprFuncTransformAffPos3>("transformAffPos3", {M, V3}, V3),
        funcRow<ExprFuncTransformAffPos3F>("transformAffPos3F", {MF, V3F}, V3F),
    };
}

} // namespace Ko::Tesu::Sim::CallTest
