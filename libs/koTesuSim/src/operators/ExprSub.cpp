// The subtraction nodes and their builder.
#include <koTesuSim/operators/ExprSub.h>

#include "operators/ExprOperatorImpl.h"
#include "operators/OperatorRules.h"

namespace Ko::Tesu::Sim {

// Instantiates the subtraction node for each type of the list and builds it from two untyped
// operands; integers wrap, so 0 - 1 in UInt32 gives 4294967295.
KO_TESU_SIM_DEFINE_OPERATOR2(ExprSubT, detail::OpSub)

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprSubT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_SUB(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprSub(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors) {
    // Operands and result share one type, so a single id selects the maker.
    static constexpr detail::Makers2ById makers =
        detail::makers2ById<ExprSubT KO_TESU_SIM_FOR_EACH_SUB(KO_TESU_SIM_LIST_ITEM)>();
    return detail::buildSum(makers, srcRef, left, right, errors);
}

} // namespace Ko::Tesu::Sim
