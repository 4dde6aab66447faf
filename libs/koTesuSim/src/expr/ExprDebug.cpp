// Debug nodes: a serial number per label, shared by every thread.
#include "internal/NewExprDebug.h"

#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprDebug.h>
#include <koUtil/ErrorManager.h>

#include <map>
#include <mutex>

namespace Ko::Tesu::Sim {

namespace {
// The next number of `label`. The counts live as long as the process and
// are shared by every thread that compiles or copies expressions.
std::int32_t takeSerial(const std::string& label) {
    static std::mutex mutex;
    static std::map<std::string, std::int32_t> labelCounts;
    std::lock_guard<std::mutex> lock(mutex);
    return labelCounts[label]++;
}
} // namespace

template <class T>
ExprDebugT<T>::ExprDebugT(const SrcRef& srcRef, const RefT<T>& type, const std::string& label,
                          const RefT<ExprT<T>>& operand)
    : Expr1T<T, T>(srcRef, type, operand), label_(label), serial_(takeSerial(label)) {}

template <class T>
ExprDebugT<T>::~ExprDebugT() = default;

template <class T>
RefT<Expr> ExprDebugT<T>::newInstance(const Expr::Map& map) const {
    RefT<T> type;
    if constexpr (!detail::PrimResult<T>) type = this->type_;
    return RefT<Expr>(new ExprDebugT(this->getSrcRef(), type, label_, this->copyOperand(this->arg0_, map)));
}

template <class T>
template <class S>
typename ExprDebugT<T>::Result ExprDebugT<T>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    // The mark stays until a value is stored: a throwing operand leaves
    // nothing cached that was not computed.
    this->value_ = this->arg0().solve(s);
    this->clearModified();
    return this->value_;
}

template <class T>
typename ExprDebugT<T>::Result ExprDebugT<T>::solve(const Step& step) {
    return compute(step);
}

template <class T>
typename ExprDebugT<T>::Result ExprDebugT<T>::solve(Expr::Context& context) {
    return compute(context);
}

template <class T>
void ExprDebugT<T>::setModified(const Expr& source) {
    Expr::setModified(source);
}

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprDebugT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {
template <class T>
RefT<Expr> debugNode(const SrcRef& srcRef, const RefT<Type>& type, const std::string& label,
                     const RefT<Expr>& operand) {
    RefT<T> typed;
    if constexpr (detail::PrimResult<T>)
        typed = TypePrimT<unsigned(T::Id)>::get();
    else
        typed = RefT<T>(type);
    return RefT<Expr>(new ExprDebugT<T>(srcRef, typed, label, RefT<ExprT<T>>(operand)));
}
} // namespace

RefT<Expr> newExprDebug(const SrcRef& srcRef, const std::string& label, const RefT<Expr>& operand,
                        ErrorManager& errors) {
    Ko::Class* obj = operand.getClass();
    if (!obj) return RefT<Expr>();
    RefT<Type> type = static_cast<Expr*>(obj)->getType();
    if (!type) return RefT<Expr>();
    switch (type->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: return debugNode<TypePrimT<N>>(srcRef, type, label, operand);
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        case TypeIdArray: return debugNode<TypeArray>(srcRef, type, label, operand);
        case TypeIdTuple: return debugNode<TypeTuple>(srcRef, type, label, operand);
        case TypeIdStruct: return debugNode<TypeStruct>(srcRef, type, label, operand);
        case TypeIdFunc: return debugNode<TypeFunc>(srcRef, type, label, operand);
        // No type class reports another id; the report shows its number.
        default: errors.add(ErrorTypeMismatch(srcRef, type->getId())); return RefT<Expr>();
    }
}

} // namespace Ko::Tesu::Sim
