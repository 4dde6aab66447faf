// The pose built-ins xyzRxRyRx to xyzRzRyRz: a 4×4 pose from a position
// and three rotation angles in degrees, one built-in per sequence of
// rotation axes, in float and in double.
#pragma once

#include <koTesuSim/calls/ExprFunc.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

/// The script name of the pose built-in of result type class Result (mat4x4f
/// or mat4x4) and axis order code Order (`className`); both precisions of
/// an order carry the same text.
template <class Result, std::int32_t Order>
struct ExprFuncXYZR1R2R3Traits {
    static const char* const className;
};

/// Calls X(O, NAME) for the twelve axis orders, in the order in which the
/// built-in library registers them.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_POSE_ORDER(X) \
    X(3, "xyzRxRyRx") X(21, "xyzRxRyRz") X(6, "xyzRxRzRx") X(15, "xyzRxRzRy") X(10, "xyzRyRxRy") \
    X(19, "xyzRyRxRz") X(7, "xyzRyRzRx") X(16, "xyzRyRzRy") X(11, "xyzRzRxRy") X(20, "xyzRzRxRz") \
    X(5, "xyzRzRyRx") X(23, "xyzRzRyRz")
// clang-format on

#define KO_TESU_SIM_POSE_NAME(O, NAME)                                                 \
    template <>                                                                        \
    const char* const ExprFuncXYZR1R2R3Traits<TypePrimT<TypeIdMat4x4F>, O>::className; \
    template <>                                                                        \
    const char* const ExprFuncXYZR1R2R3Traits<TypePrimT<TypeIdMat4x4>, O>::className;
KO_TESU_SIM_FOR_EACH_POSE_ORDER(KO_TESU_SIM_POSE_NAME)
#undef KO_TESU_SIM_POSE_NAME

/// (x, y, z, a1, a2, a3) → T(x, y, z)·R1(a1)·R2(a2)·R3(a3), the axes of the
/// rotations those of the order code (first + 3·second + 9·third, X = 0).
/// Scalar is float with mat4x4f, double with mat4x4. A solve after a change
/// solves all six operands, the last first; an empty operand (a refused or
/// missing argument) throws "Operand is missing!" there.
template <class Result, std::int32_t Order, class Scalar,
          const char* const* className = &ExprFuncXYZR1R2R3Traits<Result, Order>::className>
class ExprFuncXYZR1R2R3T final : public ExprFuncArgsT<Result, Scalar, 6> {
    using Base = ExprFuncArgsT<Result, Scalar, 6>;

public:
    using Pose = typename ExprT<Result>::Result; //!< the cached matrix, by const reference

    /// Six arguments, converted to Scalar; the manager is not used.
    ExprFuncXYZR1R2R3T(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                       ErrorManager& errors);
    ~ExprFuncXYZR1R2R3T() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Pose solve(const Step& step) override;
    Pose solve(Expr::Context& context) override;

protected:
    ExprFuncXYZR1R2R3T(const SrcRef& srcRef, typename Base::Operands&& operands);

private:
    template <class S>
    Pose compute(S& s);
};

extern template class ExprFuncArgsT<TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdFloat>, 6>;
extern template class ExprFuncArgsT<TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdDouble>, 6>;
#define KO_TESU_SIM_EXTERN(O, NAME)                                                                \
    extern template class ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4F>, O, TypePrimT<TypeIdFloat>>; \
    extern template class ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, O, TypePrimT<TypeIdDouble>>;
KO_TESU_SIM_FOR_EACH_POSE_ORDER(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
