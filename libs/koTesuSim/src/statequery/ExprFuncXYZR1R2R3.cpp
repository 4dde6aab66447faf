// The pose built-ins of the twelve axis orders in both precisions.
#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/statequery/ExprFuncXYZR1R2R3.h>

#include "internal/ExprFuncImpl.h"

namespace Ko::Tesu::Sim {

// Builds a pose matrix from six operands: three offsets followed by three angles in degrees. The
// axis order is a template argument, so each order is a class of its own in float and in double.
// Both solve overloads lead to compute, which returns the cached matrix unless the node is marked
// modified. The name macro here and the instantiation macro at the end walk the same list of
// orders, so every class that is instantiated also has its className.
#define KO_TESU_SIM_POSE_NAME(O, NAME)                                                        \
    template <>                                                                               \
    const char* const ExprFuncXYZR1R2R3Traits<TypePrimT<TypeIdMat4x4F>, O>::className = NAME; \
    template <>                                                                               \
    const char* const ExprFuncXYZR1R2R3Traits<TypePrimT<TypeIdMat4x4>, O>::className = NAME;
KO_TESU_SIM_FOR_EACH_POSE_ORDER(KO_TESU_SIM_POSE_NAME)
#undef KO_TESU_SIM_POSE_NAME

template <class Result, std::int32_t Order, class Scalar, const char* const* className>
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::ExprFuncXYZR1R2R3T(Manager& manager, const SrcRef& srcRef,
                                                                         const std::vector<RefT<Expr>>& args,
                                                                         ErrorManager& errors)
    : Base(manager, srcRef, args, errors) {}

template <class Result, std::int32_t Order, class Scalar, const char* const* className>
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::ExprFuncXYZR1R2R3T(const SrcRef& srcRef,
                                                                         typename Base::Operands&& operands)
    : Base(srcRef, std::move(operands)) {}

template <class Result, std::int32_t Order, class Scalar, const char* const* className>
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::~ExprFuncXYZR1R2R3T() = default;

// The copied operands are a temporary that the second constructor takes over by move. That
// constructor has no ErrorManager, so copying a node reports nothing.
template <class Result, std::int32_t Order, class Scalar, const char* const* className>
RefT<Expr> ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::newInstance(const Expr::Map& map) const {
    return RefT<Expr>(new ExprFuncXYZR1R2R3T(this->getSrcRef(), this->copyOperands(map)));
}

// One body serves both solve overloads: S is deduced as a const Step or as an Expr::Context and is
// only handed on to the operands.
template <class Result, std::int32_t Order, class Scalar, const char* const* className>
template <class S>
typename ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::Pose
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::compute(S& s) {
    using M = typename TypePrimTrait<unsigned(Result::Id)>::Value;
    using D = DegreeT<typename TypePrimTrait<unsigned(Scalar::Id)>::Value>;
    if (!this->isModified()) return this->value_;
    // The operands are solved from the last to the first, each in its own statement. Solving them
    // inside the makeEulerRot call would leave their order to the compiler, as C++ does not fix
    // the order in which function arguments are evaluated.
    const auto a3 = this->solveArg(5, s);
    const auto a2 = this->solveArg(4, s);
    const auto a1 = this->solveArg(3, s);
    M t;
    // Elements 3, 7 and 11 are the fourth entries of the first three groups of four (0*4+3, 1*4+3,
    // 2*4+3) and take operands 0, 1 and 2. The other thirteen elements stay as M's default
    // constructor leaves them.
    t.m[11] = this->solveArg(2, s);
    t.m[7] = this->solveArg(1, s);
    t.m[3] = this->solveArg(0, s);
    // The translation is the left factor, so the rotation does not turn the offset: offsets 1, 2,
    // 3 end up in elements 3, 7 and 11 whatever the angles are. Swapping the factors would rotate
    // the offset too.
    return this->cacheValue(t * M::makeEulerRot(Order, D(a1), D(a2), D(a3)));
}

template <class Result, std::int32_t Order, class Scalar, const char* const* className>
typename ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::Pose
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::solve(const Step& step) {
    return compute(step);
}

template <class Result, std::int32_t Order, class Scalar, const char* const* className>
typename ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::Pose
ExprFuncXYZR1R2R3T<Result, Order, Scalar, className>::solve(Expr::Context& context) {
    return compute(context);
}

// The operand base does not depend on the axis order, so it is instantiated once per precision,
// outside the list of orders; 6 is the number of operands.
template class ExprFuncArgsT<TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdFloat>, 6>;
template class ExprFuncArgsT<TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdDouble>, 6>;
#define KO_TESU_SIM_INSTANTIATE(O, NAME)                                                    \
    template class ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4F>, O, TypePrimT<TypeIdFloat>>; \
    template class ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, O, TypePrimT<TypeIdDouble>>;
KO_TESU_SIM_FOR_EACH_POSE_ORDER(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
