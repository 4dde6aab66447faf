// Conditional nodes of 31 result type classes and their builder.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/structure/ExprCond.h>
#include <koUtil/ErrorManager.h>

#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

template <class T>
ExprCondT<T>::ExprCondT(const SrcRef& srcRef, const Cond& cond, const Arg& thenExpr,
                        const Arg& elseExpr) requires detail::PrimResult<T>
    : ExprT<T>(srcRef), cond_(cond), then_(thenExpr), else_(elseExpr) {
    init();
}

template <class T>
ExprCondT<T>::ExprCondT(const SrcRef& srcRef, const RefT<T>& type, const Cond& cond, const Arg& thenExpr,
                        const Arg& elseExpr, ErrorManager& errors) requires(!detail::PrimResult<T>)
    : ExprT<T>(srcRef, type), cond_(cond), then_(thenExpr), else_(elseExpr) {
    if (!type || !cond || !thenExpr || !elseExpr) return;
    const RefT<Type> thenType = thenExpr->getType();
    const RefT<Type> elseType = elseExpr->getType();
    if (!thenType || !elseType) return;
    if (!(*type == *thenType)) {
        errors.add(ErrorTypeMismatch(thenExpr->getSrcRef(), thenType, *type));
        return;
    }
    if (!(*type == *elseType)) {
        errors.add(ErrorTypeMismatch(elseExpr->getSrcRef(), elseType, *type));
        return;
    }
    init();
}

template <class T>
ExprCondT<T>::ExprCondT(const SrcRef& srcRef, const RefT<T>& type, const Cond& cond, const Arg& thenExpr,
                        const Arg& elseExpr)
    : ExprT<T>(srcRef, type), cond_(cond), then_(thenExpr), else_(elseExpr) {
    init();
}

template <class T>
void ExprCondT<T>::init() {
    if (Ko::Class* obj = cond_.getClass()) this->connect(*static_cast<ExprT<TypePrimT<TypeIdBool>>*>(obj));
    if (Ko::Class* obj = then_.getClass()) this->connect(*static_cast<ExprT<T>*>(obj));
    if (Ko::Class* obj = else_.getClass()) this->connect(*static_cast<ExprT<T>*>(obj));
    // Not yet evaluated: no change is ignored, and the node has no readers.
    setModified(*this);
}

template <class T>
ExprCondT<T>::~ExprCondT() {
    detail::releaseOperand(else_);
    detail::releaseOperand(then_);
    detail::releaseOperand(cond_);
}

template <class T>
RefT<Expr> ExprCondT<T>::newInstance(const Expr::Map& map) const {
    const Arg elseCopy = detail::copyOperandOf(else_, map);
    const Arg thenCopy = detail::copyOperandOf(then_, map);
    const Cond condCopy = detail::copyOperandOf(cond_, map);
    return RefT<Expr>(new ExprCondT(this->getSrcRef(), detail::resultTypeOf<T>(*this), condCopy, thenCopy, elseCopy));
}

template <class T>
template <class S>
typename ExprCondT<T>::Result ExprCondT<T>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    const bool choice = detail::operandOf(cond_, *this).solve(s);
    // Noted before the branch is solved, which may throw.
    lastChoice_ = choice ? 1 : 0;
    return this->cacheValue(detail::operandOf(choice ? then_ : else_, *this).solve(s));
}

template <class T>
typename ExprCondT<T>::Result ExprCondT<T>::solve(const Step& step) {
    return compute(step);
}

template <class T>
typename ExprCondT<T>::Result ExprCondT<T>::solve(Expr::Context& context) {
    return compute(context);
}

template <class T>
unsigned ExprCondT<T>::getNumArgs() const {
    return 3;
}

template <class T>
RefT<Expr> ExprCondT<T>::getArg(unsigned index) const {
    switch (index) {
        case 0: return RefT<Expr>(cond_);
        case 1: return RefT<Expr>(then_);
        case 2: return RefT<Expr>(else_);
        default: return RefT<Expr>();
    }
}

template <class T>
void ExprCondT<T>::setModified(const Expr& source) {
    if (this->isModified()) return;
    // The branch not chosen at the last solve does not count, unless the
    // same node stands in a place that does (`c ? c : x`, `x ? y : y`).
    const Ko::Class* changed = &source;
    const Ko::Class* chosen = lastChoice_ == 1 ? then_.getClass() : else_.getClass();
    const Ko::Class* skipped = lastChoice_ == 1 ? else_.getClass() : then_.getClass();
    if (lastChoice_ >= 0 && changed == skipped && changed != chosen && changed != cond_.getClass()) return;
    Expr::setModified(source);
}

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprCondT<T>;
KO_TESU_SIM_FOR_EACH_COND(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {

using CondOperand = RefT<ExprT<TypePrimT<TypeIdBool>>>;

// The conditional of result type class T over `type`, with both branches
// converted to it, or with only the else-branch converted (`castThen`
// false). All three conversions run, each reporting its own refusal.
template <class T>
RefT<Expr> newCondOf(const SrcRef& srcRef, const RefT<T>& type, const RefT<Expr>& cond, const RefT<Expr>& a,
                     const RefT<Expr>& b, bool castThen, ErrorManager& errors) {
    const RefT<Type> target(type);
    const auto elseExpr = detail::asExprOf<T>(Ko::cast(srcRef, target, b, errors));
    const auto thenExpr = detail::asExprOf<T>(castThen ? Ko::cast(srcRef, target, a, errors) : a);
    const CondOperand condExpr = castBool(srcRef, cond, errors);
    if (!elseExpr || !thenExpr || !condExpr) return RefT<Expr>();
    if constexpr (detail::PrimResult<T>)
        return RefT<Expr>(new ExprCondT<T>(srcRef, condExpr, thenExpr, elseExpr));
    else
        return RefT<Expr>(new ExprCondT<T>(srcRef, type, condExpr, thenExpr, elseExpr, errors));
}

// The primitive result type classes of the conditional.
template <class T>
constexpr bool isCondPrim() {
    if constexpr (detail::PrimResult<T>)
        return T::Id == TypeIdBool || T::Id >= TypeIdInt32;
    else
        return false;
}

// The id of the node type of a common scalar type: no conditional of the
// narrow integers.
TypeId condScalarId(TypeId id) {
    switch (id) {
        case TypeIdInt8:
        case TypeIdInt16: return TypeIdInt32;
        case TypeIdUInt8:
        case TypeIdUInt16: return TypeIdUInt32;
        default: return id;
    }
}

// The result type id of two branches of primitive types by the first's
// rule; TypeIdNone after the rule's report.
TypeId condPrimId(const SrcRef& srcRef, TypeId first, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    switch (first) {
        case TypeIdString: return TypeIdString;
        case TypeIdVec2F:
        case TypeIdVec2: return getExprArithmeticVec2Type(srcRef, a, b, errors);
        case TypeIdVec3F:
        case TypeIdVec3: return getExprArithmeticVec3Type(srcRef, a, b, errors);
        case TypeIdVec4F:
        case TypeIdVec4: return getExprArithmeticVec4Type(srcRef, a, b, errors);
        case TypeIdQuatF:
        case TypeIdQuat: return getExprArithmeticQuatType(srcRef, a, b, errors);
        case TypeIdMat4x4F:
        case TypeIdMat4x4: return getExprArithmeticMat4x4Type(srcRef, a, b, errors);
        default:
            if (first <= TypeIdDouble) return condScalarId(getExprArithmeticType(srcRef, a, b, errors));
            return getExprCommonNodeType(srcRef, a, b, errors);
    }
}

} // namespace

RefT<Expr> newExprCond(const SrcRef& srcRef, const RefT<Expr>& cond, const RefT<Expr>& a, const RefT<Expr>& b,
                       ErrorManager& errors) {
    Ko::Class* objA = a.getClass();
    Ko::Class* objB = b.getClass();
    if (!cond.getClass() || !objA || !objB) return RefT<Expr>();
    const RefT<Type> typeA = static_cast<Expr*>(objA)->getType();
    const RefT<Type> typeB = static_cast<Expr*>(objB)->getType();
    if (!typeA || !typeB) return RefT<Expr>();
    switch (const TypeId first = typeA->getId()) {
        case TypeIdArray: return newCondOf(srcRef, RefT<TypeArray>(typeA), cond, a, b, false, errors);
        case TypeIdTuple: {
            // A member without a common type is reported by the rule, which
            // then gives a type that no branch converts to: the casts would
            // only report the same mismatch again.
            const std::uint32_t numErrors = errors.getNum();
            const RefT<TypeTuple> common = getExprCommonTupleType(srcRef, a, b, errors);
            if (!common || errors.getNum() != numErrors) return RefT<Expr>();
            return newCondOf(srcRef, common, cond, a, b, true, errors);
        }
        case TypeIdStruct: return newCondOf(srcRef, RefT<TypeStruct>(typeA), cond, a, b, false, errors);
        case TypeIdFunc: return newCondOf(srcRef, RefT<TypeFunc>(typeA), cond, a, b, false, errors);
        default:
            if (first >= NumTypePrim) {
                errors.add(ErrorTypeMismatch(srcRef, typeA));
                return RefT<Expr>();
            }
            return detail::withTypeClass(
                condPrimId(srcRef, first, a, b, errors),
                [&]<class T>() {
                    if constexpr (isCondPrim<T>())
                        return newCondOf(srcRef, RefT<T>(T::get()), cond, a, b, true, errors);
                    else
                        return RefT<Expr>();
                },
                [] { return RefT<Expr>(); });
    }
}

} // namespace Ko::Tesu::Sim
