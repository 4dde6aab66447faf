// Filter nodes of the node and composite element types, what every filter
// shares whatever its element type, and the builder.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "arrayfilter/ExprFilterImpl.h"
#include "internal/StructureImpl.h"

#include <algorithm>

namespace Ko::Tesu::Sim {

const char* const _ErrorNoFromParam = "[Ko::Tesu::Sim::ErrorNoFromParam]Missing 'from' parameter!";

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprFilterT<TypePrimT<N>>;
// Together with the four composite classes below, these are the instantiations that the value
// types' source leaves out; a class listed in both would be instantiated twice.
KO_TESU_SIM_FOR_EACH_NODE_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
template class ExprFilterT<TypeArray>;
template class ExprFilterT<TypeTuple>;
template class ExprFilterT<TypeStruct>;
template class ExprFilterT<TypeFunc>;

using IndexRef = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

namespace detail {

bool buildFilter(const SrcRef& srcRef, const FilterParts& parts, const std::vector<RefT<Expr>>& args,
                 ErrorManager& errors) {
    // A missing function, function type or result type ends the build without a report from here,
    // and the arguments stay unconverted.
    if (!parts.func) return false;
    const RefT<TypeFunc> type(parts.func->getType());
    if (!type) return false;
    const RefT<Type>& resultType = type->getResultType();
    if (!resultType) return false;
    // A wrong result type or argument count is added to `errors` but does not stop the build, so
    // one pass can report several problems.
    if (resultType->getId() != TypeIdBool)
        errors.add(ErrorTypeMismatch(srcRef, resultType, *TypePrimT<TypeIdBool>::get()));
    const std::vector<RefT<Type>>& params = type->getParamTypes();
    if (args.size() < params.size())
        errors.add(ErrorTypeMismatch(srcRef, Ko::getLocText(_ErrorTooLessArgs)));
    else if (args.size() > params.size())
        errors.add(ErrorTypeMismatch(srcRef, Ko::getLocText(_ErrorTooManyArgs)));
    // Only positions that have both an argument and a parameter are converted. With three
    // arguments and two parameters, the third entry of `parts.args` stays null.
    const std::size_t k = std::min(args.size(), params.size());
    for (std::size_t i = 0; i < k; ++i) {
        if (!args[i] || !params[i]) continue;
        if (i != parts.fromPosition) {
            parts.args[i] = Ko::cast(srcRef, params[i], args[i], errors);
            continue;
        }
        // The function's parameter takes one element, not the whole array. So the array is kept in
        // `fromArray`, and the argument entry becomes a loop node that reads the element at the
        // filter's own index variable; stepping that variable moves the body to the next element.
        parts.fromArray = castArray(srcRef, args[i], errors);
        const RefT<Expr> loop = newExprLoop(srcRef, parts.fromArray, IndexRef(&parts.index), errors);
        if (!loop) continue;
        RefT<Expr> entry = Ko::cast(srcRef, params[i], loop, errors);
        if (!entry) continue;
        // A cast that hands back the same node added no conversion. For int32 elements and a float
        // parameter the entry is a conversion over the loop node, and `filterLoop` must then go
        // one level down to find it.
        parts.fromCast = entry.get() != loop.get();
        parts.args[i] = std::move(entry);
    }
    // Still null when the 'from' position lies beyond the shorter of the two lists, or when its
    // argument could not be made an array.
    if (parts.fromArray) return true;
    errors.add(Error(srcRef, Ko::getLocText(_ErrorNoFromParam)));
    return false;
}

void copyFilter(const FilterParts& parts, const std::vector<RefT<Expr>>& sourceArgs,
                const ExprVarT<TypePrimT<TypeIdUInt32>>& sourceIndex, const Expr::Map& map) {
    // The caller's map stays as it is; an entry it holds for the source's
    // index variable is replaced in this copy only.
    Expr::Map local(map);
    // Without this entry the copied loop node would not find the new index variable, and stepping
    // the copy would not move it. The const_cast is needed only because the map's key type holds a
    // non-const node.
    local[RefT<Expr>(const_cast<ExprVarT<TypePrimT<TypeIdUInt32>>*>(&sourceIndex))] = RefT<Expr>(&parts.index);
    for (std::size_t i = 0; i < sourceArgs.size(); ++i)
        if (const Expr* arg = sourceArgs[i].get()) parts.args[i] = arg->newInstance(local);
    // Done after the entries are copied: the array is taken from the copied loop node, so filter
    // and loop share one array node instead of holding two separate copies.
    if (const Expr* loop = filterLoop(parts.args, parts.fromPosition, parts.fromCast))
        parts.fromArray = asExprOf<TypeArray>(loop->getArg(0));
}

const Expr* filterLoop(const std::vector<RefT<Expr>>& args, std::uint64_t fromPosition, bool fromCast) {
    if (fromPosition >= args.size()) return nullptr;
    const Expr* entry = args[fromPosition].get();
    if (!entry || !fromCast) return entry;
    // The conversion holds its operand: the plain pointer stays valid.
    return entry->getArg(0).get();
}

} // namespace detail

// Used in the constructor's base initialiser, before the fields exist, which is why it works from
// the raw arguments. A filter keeps elements but does not change them, so its type is that of the
// 'from' array.
RefT<TypeArray> getFromArrayType(const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, std::size_t fromPosition,
                                 ErrorManager& errors) {
    if (fromPosition >= args.size()) return RefT<TypeArray>();
    const RefT<ExprT<TypeArray>> array = castArray(srcRef, args[fromPosition], errors);
    return array ? RefT<TypeArray>(array->getType()) : RefT<TypeArray>();
}

// Chooses the filter class by the array's element type. The node is returned even if its
// constructor stopped early, for example over a null function, so a non-null result does not mean
// a complete filter.
RefT<Expr> newExprFilter(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                         std::size_t fromPosition, ErrorManager& errors) {
    if (fromPosition >= args.size()) return RefT<Expr>();
    const RefT<ExprT<TypeArray>> array = castArray(srcRef, args[fromPosition], errors);
    if (!array) return RefT<Expr>();
    const RefT<TypeArray> type(array->getType());
    if (!type || !type->getElemType()) return RefT<Expr>();
    return detail::withTypeClass(
        unsigned(type->getElemType()->getId()),
        [&]<class T>() { return RefT<Expr>(new ExprFilterT<T>(srcRef, func, args, fromPosition, errors)); },
        [&] {
            errors.add(ErrorTypeMismatch(srcRef));
            return RefT<Expr>();
        });
}

} // namespace Ko::Tesu::Sim
