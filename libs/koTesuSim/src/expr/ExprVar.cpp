// Variables and parameters, and the parameter node of a type given at run
// time.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim {

// Implements two kinds of leaf node: one that answers solving with its cached value, and one that
// stands for an argument until newInstance swaps in the replacement from a map. Each has two
// constructor forms, because a primitive result fixes its type by the template argument while the
// others must pass a type object down to Expr0T. newExprParam chooses the parameter class for a
// type known only at run time.
template <class T>
ExprVarT<T>::ExprVarT(const SrcRef& srcRef) requires detail::PrimResult<T> : Expr0T<T>(srcRef) {}

template <class T>
ExprVarT<T>::ExprVarT(const SrcRef& srcRef, const RefT<T>& type) requires(!detail::PrimResult<T>)
    : Expr0T<T>(srcRef, type) {}

template <class T>
ExprVarT<T>::~ExprVarT() = default;

// The map is not consulted, so a variable is never replaced here. Only the source reference and
// the type go to the copy; the current value_ stays behind.
template <class T>
RefT<Expr> ExprVarT<T>::newInstance(const Expr::Map&) const {
    if constexpr (detail::PrimResult<T>)
        return RefT<Expr>(new ExprVarT(this->getSrcRef()));
    else
        return RefT<Expr>(new ExprVarT(this->getSrcRef(), this->type_));
}

// Evaluates nothing: whatever was last stored in value_ is the result, and the modified mark is
// cleared because the reader now has it.
template <class T>
typename ExprVarT<T>::Result ExprVarT<T>::solve(const Step&) {
    this->clearModified();
    return this->value_;
}

template <class T>
typename ExprVarT<T>::Result ExprVarT<T>::solve(Expr::Context&) {
    this->clearModified();
    return this->value_;
}

template <class T>
ExprParamT<T>::ExprParamT(const SrcRef& srcRef) requires detail::PrimResult<T> : Expr0T<T>(srcRef) {}

template <class T>
ExprParamT<T>::ExprParamT(const SrcRef& srcRef, const RefT<T>& type) requires(!detail::PrimResult<T>)
    : Expr0T<T>(srcRef, type) {}

template <class T>
ExprParamT<T>::~ExprParamT() = default;

template <class T>
RefT<Expr> ExprParamT<T>::newInstance(const Expr::Map& map) const {
    // The maps of function calls hold one entry per parameter: looking
    // through them spares building a key reference.
    const Ko::Class* self = this;
    if (map.size() <= 16) {
        for (const auto& [key, replacement] : map)
            if (key.getClass() == self) return replacement;
        return RefT<Expr>();
    }
    // From 17 entries on the map's own lookup is used. Both ways answer a parameter without an
    // entry with a null reference.
    auto it = map.find(RefT<Expr>(const_cast<ExprParamT*>(this)));
    return it == map.end() ? RefT<Expr>() : it->second;
}

#define KO_TESU_SIM_INSTANTIATE(T) \
    template class ExprVarT<T>;    \
    template class ExprParamT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {
template <class T>
RefT<Expr> param(const SrcRef& srcRef, const RefT<Type>& type) {
    if constexpr (detail::PrimResult<T>)
        return RefT<Expr>(new ExprParamT<T>(srcRef));
    else
        return RefT<Expr>(new ExprParamT<T>(srcRef, RefT<T>(type)));
}
} // namespace

// A null type gives a null node without an error. A type id with no parameter class is reported at
// srcRef and also gives null, so callers must check the result.
RefT<Expr> newExprParam(const SrcRef& srcRef, const RefT<Type>& type, ErrorManager& errors) {
    if (!type) return RefT<Expr>();
    switch (type->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: return param<TypePrimT<N>>(srcRef, type);
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        case TypeIdArray: return param<TypeArray>(srcRef, type);
        case TypeIdTuple: return param<TypeTuple>(srcRef, type);
        case TypeIdStruct: return param<TypeStruct>(srcRef, type);
        case TypeIdFunc: return param<TypeFunc>(srcRef, type);
        default: errors.add(ErrorTypeMismatch(srcRef, type)); return RefT<Expr>();
    }
}

} // namespace Ko::Tesu::Sim
