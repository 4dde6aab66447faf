// The scalar mathematical built-ins: trigonometric, hyperbolic, exponential
// and logarithmic functions, power, square root, rounding, absolute value
// and remainder, in double and in float, and the integer absolute value.
#pragma once

#include <koTesuSim/calls/ExprFunc.h>

#include <cmath>
#include <cstdint>

namespace Ko::Tesu::Sim {

namespace detail {
/// |x| in 32-bit two's complement: -2147483648 has no positive counterpart
/// and stays itself.
std::int32_t absInt32(std::int32_t x) noexcept;

template <class R>
using MathFn1 = typename ExprT<R>::Value (*)(typename ExprT<R>::Value);
template <class R>
using MathFn2 = typename ExprT<R>::Value (*)(typename ExprT<R>::Value, typename ExprT<R>::Value);
} // namespace detail

// clang-format off
#define KO_TESU_SIM_FOR_EACH_FUNC1(X) \
    X(ExprFuncACos, detail::TypeD, ::acos)    X(ExprFuncACosF, detail::TypeF, ::acosf) \
    X(ExprFuncASin, detail::TypeD, ::asin)    X(ExprFuncASinF, detail::TypeF, ::asinf) \
    X(ExprFuncATan, detail::TypeD, ::atan)    X(ExprFuncATanF, detail::TypeF, ::atanf) \
    X(ExprFuncCeil, detail::TypeD, ::ceil)    X(ExprFuncCeilF, detail::TypeF, ::ceilf) \
    X(ExprFuncCos, detail::TypeD, ::cos)      X(ExprFuncCosF, detail::TypeF, ::cosf) \
    X(ExprFuncCosH, detail::TypeD, ::cosh)    X(ExprFuncCosHF, detail::TypeF, ::coshf) \
    X(ExprFuncExp, detail::TypeD, ::exp)      X(ExprFuncExpF, detail::TypeF, ::expf) \
    X(ExprFuncFAbs, detail::TypeD, ::fabs)    X(ExprFuncFAbsF, detail::TypeF, ::fabsf) \
    X(ExprFuncFloor, detail::TypeD, ::floor)  X(ExprFuncFloorF, detail::TypeF, ::floorf) \
    X(ExprFuncLog, detail::TypeD, ::log)      X(ExprFuncLogF, detail::TypeF, ::logf) \
    X(ExprFuncLog10, detail::TypeD, ::log10)  X(ExprFuncLog10F, detail::TypeF, ::log10f) \
    X(ExprFuncRound, detail::TypeD, ::round)  X(ExprFuncRoundF, detail::TypeF, ::roundf) \
    X(ExprFuncSin, detail::TypeD, ::sin)      X(ExprFuncSinF, detail::TypeF, ::sinf) \
    X(ExprFuncSinH, detail::TypeD, ::sinh)    X(ExprFuncSinHF, detail::TypeF, ::sinhf) \
    X(ExprFuncSqrt, detail::TypeD, ::sqrt)    X(ExprFuncSqrtF, detail::TypeF, ::sqrtf) \
    X(ExprFuncTan, detail::TypeD, ::tan)      X(ExprFuncTanF, detail::TypeF, ::tanf) \
    X(ExprFuncTanH, detail::TypeD, ::tanh)    X(ExprFuncTanHF, detail::TypeF, ::tanhf) \
    X(ExprFuncTrunc, detail::TypeD, ::trunc)  X(ExprFuncTruncF, detail::TypeF, ::truncf) \
    X(ExprFuncAbs, detail::TypeI, detail::absInt32)
#define KO_TESU_SIM_FOR_EACH_FUNC2(X) \
    X(ExprFuncATan2, detail::TypeD, ::atan2)  X(ExprFuncATan2F, detail::TypeF, ::atan2f) \
    X(ExprFuncFMod, detail::TypeD, ::fmod)    X(ExprFuncFModF, detail::TypeF, ::fmodf) \
    X(ExprFuncPow, detail::TypeD, ::pow)      X(ExprFuncPowF, detail::TypeF, ::powf)
// clang-format on

// One class per built-in: the computation makes the type. The float
// classes call the C library's float functions, so the value is float
// throughout.
#define KO_TESU_SIM_FUNC1(Name, R, F)                         \
    using Name = ExprFuncPureT<R, R, detail::MathFn1<R>, &F>; \
    extern template class ExprFuncPureT<R, R, detail::MathFn1<R>, &F>;
#define KO_TESU_SIM_FUNC2(Name, R, F)                         \
    using Name = ExprFuncPureT<R, R, detail::MathFn2<R>, &F>; \
    extern template class ExprFuncPureT<R, R, detail::MathFn2<R>, &F>;
KO_TESU_SIM_FOR_EACH_FUNC1(KO_TESU_SIM_FUNC1)
KO_TESU_SIM_FOR_EACH_FUNC2(KO_TESU_SIM_FUNC2)
#undef KO_TESU_SIM_FUNC1
#undef KO_TESU_SIM_FUNC2

} // namespace Ko::Tesu::Sim
