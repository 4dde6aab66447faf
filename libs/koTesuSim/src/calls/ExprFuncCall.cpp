// Call nodes of the composite result types, and the builder that chooses
// the node class by the function's result type.
#include "calls/ExprFuncCallImpl.h"

namespace Ko::Tesu::Sim {

template class ExprFuncCallT<TypeArray>;
template class ExprFuncCallT<TypeTuple>;
template class ExprFuncCallT<TypeStruct>;
template class ExprFuncCallT<TypeFunc>;

RefT<Expr> newExprFuncCall(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& callee,
                           const std::vector<RefT<Expr>>& args, ErrorManager& errors) {
    if (!callee) return RefT<Expr>();
    const RefT<TypeFunc> type(callee->getType());
    if (!type) return RefT<Expr>();
    const RefT<Type>& resultType = type->getResultType();
    if (!resultType) return RefT<Expr>();
    for (const RefT<Expr>& arg : args)
        if (!arg) return RefT<Expr>();
    return detail::withTypeClass(
        resultType->getId(), [&]<class T>() { return RefT<Expr>(new ExprFuncCallT<T>(srcRef, callee, args, errors)); },
        [&] {
            errors.add(ErrorTypeMismatch(srcRef, resultType));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
