// The scalar mathematical built-ins.
#include <koTesuSim/calls/ExprFuncMath.h>

#include "internal/ExprFuncImpl.h"

namespace Ko::Tesu::Sim {

namespace detail {
std::int32_t absInt32(std::int32_t x) noexcept {
    // Negated in unsigned arithmetic, where the most negative value wraps
    // to itself without undefined behaviour.
    return x < 0 ? std::int32_t(0u - std::uint32_t(x)) : x;
}
} // namespace detail

template class ExprFuncArgsT<detail::TypeD, detail::TypeD, 1>;
template class ExprFuncArgsT<detail::TypeF, detail::TypeF, 1>;
template class ExprFuncArgsT<detail::TypeI, detail::TypeI, 1>;
template class ExprFuncArgsT<detail::TypeD, detail::TypeD, 2>;
template class ExprFuncArgsT<detail::TypeF, detail::TypeF, 2>;

#define KO_TESU_SIM_FUNC1(Name, R, F) template class ExprFuncPureT<R, R, detail::MathFn1<R>, &F>;
#define KO_TESU_SIM_FUNC2(Name, R, F) template class ExprFuncPureT<R, R, detail::MathFn2<R>, &F>;
KO_TESU_SIM_FOR_EACH_FUNC1(KO_TESU_SIM_FUNC1)
KO_TESU_SIM_FOR_EACH_FUNC2(KO_TESU_SIM_FUNC2)
#undef KO_TESU_SIM_FUNC1
#undef KO_TESU_SIM_FUNC2

} // namespace Ko::Tesu::Sim
