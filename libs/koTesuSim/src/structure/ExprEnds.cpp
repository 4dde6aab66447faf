// The first- and last-element nodes of all 35 element type classes and
// their builders. The node classes are complete here: node elements are
// tested against their class.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/structure/ExprEnds.h>
#include <koUtil/ErrorManager.h>

#include "internal/StructureImpl.h"

#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

// Yields the first or last element of an array expression as a node of the element's own type.
// Both public builders go through newExprEnd, which chooses the node class by the id of the
// array's element type. The node then solves its array operand, takes the element at one end and
// keeps that value until it is marked modified. One base template serves both ends, with Last
// telling them apart.
template <class T, bool Last>
ExprEndT<T, Last>::ExprEndT(const SrcRef& srcRef, const Arg& array) requires PrimResult<T>
    : Expr1T<T, TypeArray>(srcRef, array) {}

template <class T, bool Last>
ExprEndT<T, Last>::ExprEndT(const SrcRef& srcRef, const RefT<T>& type, const Arg& array)
    : Expr1T<T, TypeArray>(srcRef, type, array) {}

template <class T, bool Last>
ExprEndT<T, Last>::~ExprEndT() = default;

template <class T, bool Last>
RefT<Expr> ExprEndT<T, Last>::newInstance(const Expr::Map& map) const {
    using Self = std::conditional_t<Last, ExprBackT<T, TypeArray>, ExprFrontT<T, TypeArray>>;
    // Self is the public node class that Last stands for, so the copy of a back node is again a
    // back node and not a bare base.
    return RefT<Expr>(new Self(this->getSrcRef(), resultTypeOf<T>(*this), this->copyOperand(this->arg0_, map)));
}

template <class T, bool Last>
template <class S>
typename ExprEndT<T, Last>::Result ExprEndT<T, Last>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    // S is either a Step or an Expr::Context, so the operand is solved in the same way as this
    // node was asked to be.
    return this->cacheValue(endElementOf<typename ExprT<T>::Value>(this->arg0().solve(s), Last, this->getSrcRef()));
}

template <class T, bool Last>
typename ExprEndT<T, Last>::Result ExprEndT<T, Last>::solve(const Step& step) {
    return compute(step);
}

template <class T, bool Last>
typename ExprEndT<T, Last>::Result ExprEndT<T, Last>::solve(Expr::Context& context) {
    return compute(context);
}

// The builder of the nodes of one end.
template <template <class, class> class Node>
RefT<Expr> newExprEnd(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array, ErrorManager& errors) {
    Ko::Class* obj = array.getClass();
    if (!obj) return RefT<Expr>();
    const RefT<TypeArray> type(static_cast<ExprT<TypeArray>*>(obj)->getType());
    // An empty operand, an operand without a type and an array type without an element type all
    // give the empty reference, with nothing added to errors here.
    if (!type) return RefT<Expr>();
    const RefT<Type>& elemType = type->getElemType();
    if (!elemType) return RefT<Expr>();
    return withTypeClass(
        elemType->getId(),
        [&]<class T>() { return RefT<Expr>(new Node<T, TypeArray>(srcRef, RefT<T>(elemType), array)); },
        [&] {
            // Taken when the element type's id has no node class. The report names the array type
            // id, not the element type.
            errors.add(ErrorTypeMismatch(srcRef, TypeIdArray));
            return RefT<Expr>();
        });
}

} // namespace detail

template <class T>
ExprFrontT<T, TypeArray>::~ExprFrontT() = default;

template <class T>
ExprBackT<T, TypeArray>::~ExprBackT() = default;

// The bases are instantiated along with the nodes, since their member bodies are defined in this
// source and not in the header.
#define KO_TESU_SIM_INSTANTIATE(T)             \
    template class detail::ExprEndT<T, false>; \
    template class detail::ExprEndT<T, true>;  \
    template class ExprFrontT<T, TypeArray>;   \
    template class ExprBackT<T, TypeArray>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprFront(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array, ErrorManager& errors) {
    return detail::newExprEnd<ExprFrontT>(srcRef, array, errors);
}

RefT<Expr> newExprBack(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array, ErrorManager& errors) {
    return detail::newExprEnd<ExprBackT>(srcRef, array, errors);
}

} // namespace Ko::Tesu::Sim
