// Concatenation nodes of 31 element type classes and their builder: one
// new block per evaluation, filled in one pass.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/structure/ExprCat.h>
#include <koUtil/ErrorManager.h>

#include "internal/StructureImpl.h"

namespace Ko::Tesu::Sim {

// Joins two arrays of the same type into a new one. newExprCat checks the operands while the
// expression is built and picks the class for the element type; compute then solves both operands,
// checks the joint size and copies first and second into one block. This constructor hands over to
// the unchecked one, which newInstance also uses for copies, and then reports each operand whose
// type differs from the result type.
template <class E>
ExprCatT<E>::ExprCatT(const SrcRef& srcRef, const RefT<TypeArray>& type, const Arg& a, const Arg& b,
                      ErrorManager& errors)
    : ExprCatT(srcRef, type, a, b) {
    if (!type) return;
    for (const Arg* operand : {&a, &b}) {
        Ko::Class* obj = operand->getClass();
        if (!obj) continue;
        const RefT<Type> opType = static_cast<ExprT<TypeArray>*>(obj)->getType();
        if (opType && !(*type == *opType)) errors.add(ErrorTypeMismatch(srcRef, opType, *type));
    }
}

template <class E>
ExprCatT<E>::ExprCatT(const SrcRef& srcRef, const RefT<TypeArray>& type, const Arg& a, const Arg& b)
    : Expr2T(srcRef, type, a, b) {}

template <class E>
ExprCatT<E>::~ExprCatT() = default;

template <class E>
RefT<Expr> ExprCatT<E>::newInstance(const Expr::Map& map) const {
    const Arg b = copyOperand(arg1_, map);
    const Arg a = copyOperand(arg0_, map);
    return RefT<Expr>(new ExprCatT(getSrcRef(), type_, a, b));
}

template <class E>
template <class S>
const Array& ExprCatT<E>::compute(S& s) {
    if (!isModified()) return value_;
    // A share of the first value: solving the second may not touch it.
    const Array first = arg0().solve(s);
    // A reference is enough for the second array, since no other operand is solved before its
    // elements are copied.
    const Array& second = arg1().solve(s);
    // The sum is formed in 64 bits so that the size check sees the true count: 3000000000 plus
    // 3000000000 gives 6000000000, where 32 bits would wrap to 1705032704.
    const std::uint64_t num = std::uint64_t(first.getNum()) + second.getNum();
    KO_CHECK(type_ && type_->getElemType());
    // The only node whose array outgrows its operands: a concatenation of an
    // array with itself, step after step or variable after variable, doubles.
    checkArraySize(getSrcRef(), *type_->getElemType(), num, getTextBytes(first) + getTextBytes(second));
    // Narrowing the count back to 32 bits relies on checkArraySize having refused larger counts,
    // so the check has to stay ahead of this line.
    Array result(type_, std::uint32_t(num));
    using V = typename ExprT<E>::Value;
    // The order of the two calls is the order of the result: [1, 2] and [3] give room for 3
    // elements and then [1, 2, 3].
    result.appendAll<V>(first);
    result.appendAll<V>(second);
    return cacheValue(result);
}

template <class E>
const Array& ExprCatT<E>::solve(const Step& step) {
    return compute(step);
}

template <class E>
const Array& ExprCatT<E>::solve(Expr::Context& context) {
    return compute(context);
}

#define KO_TESU_SIM_INSTANTIATE(E) template class ExprCatT<E>;
// The template bodies are in this source, so an element type that newExprCat may choose has to be
// in this list too.
KO_TESU_SIM_FOR_EACH_CAT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {
// Arrays of these element types are not joined.
constexpr bool isCatRefused(unsigned id) {
    return id == TypeIdNode || id == TypeIdPortDrv || id == TypeIdSensor || id == TypeIdCtrl || id > TypeIdFunc;
}

// Repeats the refusal at compile time. The lambda in newExprCat is compiled for each type class
// that withTypeClass offers, and this test keeps ExprCatT from being formed for refused primitive
// types; classes that are not primitive always pass.
template <class E>
constexpr bool isCatElem() {
    if constexpr (detail::PrimResult<E>)
        return !isCatRefused(unsigned(E::Id));
    else
        return true;
}
} // namespace

RefT<Expr> newExprCat(const SrcRef& srcRef, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors) {
    Ko::Class* objA = a.getClass();
    Ko::Class* objB = b.getClass();
    // A missing operand, or one without a type, gives null with no error added; only operands
    // whose types are known and do not fit are reported.
    if (!objA || !objB) return RefT<Expr>();
    const RefT<Type> typeA = static_cast<Expr*>(objA)->getType();
    if (!typeA) return RefT<Expr>();
    if (typeA->getId() != TypeIdArray) {
        errors.add(ErrorTypeMismatch(srcRef, typeA));
        return RefT<Expr>();
    }
    const RefT<Type> typeB = static_cast<Expr*>(objB)->getType();
    if (!typeB) return RefT<Expr>();
    if (typeB->getId() != TypeIdArray) {
        errors.add(ErrorTypeMismatch(srcRef, typeB));
        return RefT<Expr>();
    }
    // The whole array types are compared, not just their ids: an array of Float and an array of
    // Double share the array id but are refused here. Nothing is converted to make them match.
    if (!(*typeA == *typeB)) {
        errors.add(ErrorTypeMismatch(srcRef, typeB, *typeA));
        return RefT<Expr>();
    }
    // Equal array types have element types.
    const RefT<TypeArray> arrayType(typeA);
    const unsigned elemId = arrayType ? unsigned(arrayType->getElemType()->getId()) : unsigned(TypeIdNone);
    const auto argA = detail::asExprOf<TypeArray>(a);
    const auto argB = detail::asExprOf<TypeArray>(b);
    // This runtime check is what reports a refused element type. The compile-time branch below
    // would only return null, without an error.
    if (!argA || !argB || isCatRefused(elemId)) {
        errors.add(ErrorTypeMismatch(srcRef));
        return RefT<Expr>();
    }
    // Turns the runtime element id into a class: the first lambda is called with the class that
    // belongs to elemId, the second when there is none.
    return detail::withTypeClass(
        elemId,
        [&]<class E>() {
            if constexpr (isCatElem<E>())
                return RefT<Expr>(new ExprCatT<E>(srcRef, arrayType, argA, argB, errors));
            else
                return RefT<Expr>();
        },
        [] { return RefT<Expr>(); });
}

} // namespace Ko::Tesu::Sim
