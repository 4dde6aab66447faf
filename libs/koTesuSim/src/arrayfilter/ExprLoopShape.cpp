// Loop nodes of the node and composite element types, and their builder.
#include <koTesuSim/core/Error.h>
#include <koUtil/ErrorManager.h>

#include "arrayfilter/ExprLoopImpl.h"
#include "internal/NewExprArrayFilter.h"
#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprLoopT<TypePrimT<N>>;
// Covers the node types here and the composite types below; every class that `newExprLoop` can
// pick needs an instantiation in some source.
KO_TESU_SIM_FOR_EACH_NODE_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
template class ExprLoopT<TypeArray>;
template class ExprLoopT<TypeTuple>;
template class ExprLoopT<TypeStruct>;
template class ExprLoopT<TypeFunc>;

// Makes the node that stands for "the element at `index`" of the array. A null array, or one
// without an element type, gives null with no report, so `buildFilter` simply skips the argument.
// The index is not checked here.
RefT<Expr> newExprLoop(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
                       const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& index, ErrorManager& errors) {
    if (!array) return RefT<Expr>();
    const RefT<TypeArray> type(array->getType());
    if (!type) return RefT<Expr>();
    const RefT<Type>& elemType = type->getElemType();
    if (!elemType) return RefT<Expr>();
    return detail::withTypeClass(
        unsigned(elemType->getId()),
        [&]<class T>() { return RefT<Expr>(new ExprLoopT<T>(srcRef, RefT<T>(elemType), array, index)); },
        [&] {
            // Reached when the element type's id has no type class to build a node from.
            errors.add(ErrorTypeMismatch(srcRef, elemType->getId()));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
