// The typed state tests: hasStateBool(node, name) to hasStateCtrl, and
// hasStateArrayBool to hasStateArrayCtrl (no portdrv arrays, which no node
// carries). Each answers whether the node has a state of that name whose
// value type is exactly the one of the built-in; only type ids are
// compared, so no widening and no kinship of node kinds makes a match.
#pragma once

#include <koTesuSim/calls/ExprFuncState.h>

namespace Ko::Tesu::Sim {

/// The script name of the state test of type class T (`Name`).
template <class T>
struct ExprFuncHasStateTraits {
    static const char* const Name;
};

/// The script name of the array test of element type class T (`Name`).
template <class T>
struct ExprFuncHasStateArrayTraits {
    static const char* const Name;
};

#define KO_TESU_SIM_STATE_TEST_NAME(N) \
    template <>                        \
    const char* const ExprFuncHasStateTraits<TypePrimT<N>>::Name;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_STATE_TEST_NAME)
#undef KO_TESU_SIM_STATE_TEST_NAME

/// Calls X(N) for the element type ids of the array tests: 0 to 30 but 28.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_STATE_ARRAY_TEST(X) \
    KO_TESU_SIM_FOR_EACH_VALUE_PRIM(X) X(22) X(23) X(24) X(25) X(26) X(27) X(29) X(30)
// clang-format on

#define KO_TESU_SIM_STATE_TEST_NAME(N) \
    template <>                        \
    const char* const ExprFuncHasStateArrayTraits<TypePrimT<N>>::Name;
KO_TESU_SIM_FOR_EACH_STATE_ARRAY_TEST(KO_TESU_SIM_STATE_TEST_NAME)
#undef KO_TESU_SIM_STATE_TEST_NAME

namespace detail {
/// The one class behind both tests: Array selects the array test.
template <class T, const char* const* Name, bool Array>
class ExprFuncHasStateOfT final : public ExprFuncHasStateBase {
public:
    /// A node and a name argument; the manager is not used.
    ExprFuncHasStateOfT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                        ErrorManager& errors);
    ~ExprFuncHasStateOfT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Bool solve(const Step& step) override;
    Bool solve(Expr::Context& context) override;

protected:
    friend class Sim::ExprFuncHasStateBase;
    ExprFuncHasStateOfT(const SrcRef& srcRef, const NodeOperand& node, const NameOperand& name);
};
} // namespace detail

/// The state test of type class T: true when the node has a state of the
/// name whose type id is T's. `Name` makes each built-in a class of its own.
template <class T, const char* const* Name = &ExprFuncHasStateTraits<T>::Name>
using ExprFuncHasStateT = detail::ExprFuncHasStateOfT<T, Name, false>;

/// The array test of element type class T: true when the node has an
/// array-valued state of the name whose element type id is T's.
template <class T, const char* const* Name = &ExprFuncHasStateArrayTraits<T>::Name>
using ExprFuncHasStateArrayT = detail::ExprFuncHasStateOfT<T, Name, true>;

#define KO_TESU_SIM_EXTERN(N) \
    extern template class detail::ExprFuncHasStateOfT<TypePrimT<N>, &ExprFuncHasStateTraits<TypePrimT<N>>::Name, false>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN
#define KO_TESU_SIM_EXTERN(N)                                                                                         \
    extern template class detail::ExprFuncHasStateOfT<TypePrimT<N>, &ExprFuncHasStateArrayTraits<TypePrimT<N>>::Name, \
                                                      true>;
KO_TESU_SIM_FOR_EACH_STATE_ARRAY_TEST(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
