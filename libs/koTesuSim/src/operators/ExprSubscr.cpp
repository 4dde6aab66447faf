// The subscript nodes, the holder shapes of the vector and array subscripts,
// and the builders of subscripts with one and two indexes.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/operators/ExprSubscr.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "internal/ExprHoldersImpl.h"
#include "internal/NewExprOperators.h"
#include "operators/OperatorRules.h"

#include <cstdint>
#include <type_traits>

namespace Ko::Tesu::Sim {

// Reads one element of a vector, matrix or array as an expression node. Both solves of a node
// class forward to one routine in SubscrAccess, which returns the cached value while the node is
// unmarked and otherwise solves the container, then the indexes, checks the bounds and takes the
// element. The builders choose the node class by the operand's type id: one index serves vectors
// and arrays, two serve matrices. An unsuitable type is refused while building, through the error
// manager, whereas an index out of range throws during the solve.
const char* const _ErrorIndex_1_OutOfRange = "[Ko::Tesu::Sim::ErrorIndex_1_OutOfRange]Index %1 out of range!";

using UInt32 = TypePrimT<TypeIdUInt32>;

namespace detail {

/// The solves of the subscript nodes, a friend of each class.
struct SubscrAccess {
    // The error carries the source position of the subscript node itself, not that of the index
    // operand.
    [[noreturn]] static void throwIndex(const Expr& node, std::uint32_t index) {
        throw Error(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorIndex_1_OutOfRange), index));
    }

    // The container is solved before the index, so if both would throw, the container's error is
    // the one seen.
    template <class Node, class S>
    static typename Node::Result solveVector(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        const auto& vector = node.arg0().solve(s);
        const std::uint32_t index = node.arg1().solve(s);
        // sizeof of a reference measures the vector itself: three floats give 12 / 4 = 3, so
        // indexes 0 to 2 pass. This holds only while the vector types consist of nothing but their
        // components.
        constexpr std::uint32_t count = sizeof(vector) / sizeof(vector.x);
        // The index is unsigned, so this one comparison covers both ends of the range.
        if (index >= count) throwIndex(node, index);
        node.value_ = vector[index];
        // Cleared last: a throw above leaves the node marked, and the next solve tries again
        // instead of returning a stale value.
        node.clearModified();
        return node.value_;
    }

    // Both indexes are solved before either is checked, so an error thrown by the column's solve
    // comes ahead of a row out of range.
    template <class Node, class S>
    static typename Node::Result solveMatrix(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        const auto& matrix = node.arg0().solve(s);
        const std::uint32_t row = node.arg1().solve(s);
        const std::uint32_t column = node.arg2().solve(s);
        if (row >= 4) throwIndex(node, row);
        // The column needs its own check: row 0 with column 5 would stay inside the matrix but
        // read row 1, column 1.
        if (column >= 4) throwIndex(node, column);
        // Elements lie row by row: row 2, column 3 is m[11].
        node.value_ = matrix.m[4 * row + column];
        node.clearModified();
        return node.value_;
    }

    // Arrays, tuples and structs share the element's block; node and
    // function values are weak pointers, the rest copies.
    template <class Node, class S>
    static typename Node::Result solveArray(Node& node, S& s) {
        if (!node.isModified()) return node.value_;
        const Array& array = node.arg0().solve(s);
        const std::uint32_t index = node.arg1().solve(s);
        // The length belongs to the value and not to the type, so it is asked for at each fresh
        // solve.
        if (index >= array.getNum()) throwIndex(node, index);
        using Value = std::remove_cvref_t<decltype(node.value_)>;
        // Array and Tuple values go through cacheValue, and this branch itself neither assigns
        // value_ nor clears the mark; other values are stored below as in solveVector.
        if constexpr (std::is_same_v<Value, Array> || std::is_same_v<Value, Tuple>) {
            return node.cacheValue(array.template get<Value>(index));
        } else {
            node.value_ = array.template get<Value>(index);
            node.clearModified();
            return node.value_;
        }
    }
};

} // namespace detail

// Vector components.

template <class R, class V>
ExprSubscrT<R, V>::ExprSubscrT(const SrcRef& srcRef, const RefT<ExprT<V>>& vector, const Index& index)
    : Expr2T<R, V, UInt32>(srcRef, vector, index) {}

template <class R, class V>
ExprSubscrT<R, V>::~ExprSubscrT() = default;

// The copy goes through the ordinary constructor, so the cached value is not handed over. The
// operands are copied in separate statements because C++ leaves the order of evaluating
// constructor arguments open; this way the container is copied before the index.
template <class R, class V>
RefT<Expr> ExprSubscrT<R, V>::newInstance(const Expr::Map& map) const {
    RefT<ExprT<V>> vector = this->copyOperand(this->arg0_, map);
    Index index = this->copyOperand(this->arg1_, map);
    return RefT<Expr>(new ExprSubscrT(this->getSrcRef(), vector, index));
}

template <class R, class V>
typename ExprSubscrT<R, V>::Result ExprSubscrT<R, V>::solve(const Step& step) {
    return detail::SubscrAccess::solveVector(*this, step);
}

template <class R, class V>
typename ExprSubscrT<R, V>::Result ExprSubscrT<R, V>::solve(Expr::Context& context) {
    return detail::SubscrAccess::solveVector(*this, context);
}

// Matrix elements.

template <class R, class M>
ExprSubscrMat4x4T<R, M>::ExprSubscrMat4x4T(const SrcRef& srcRef, const RefT<ExprT<M>>& matrix, const Index& row,
                                           const Index& column)
    : Expr3T<R, M, UInt32, UInt32>(srcRef, matrix, row, column) {}

template <class R, class M>
ExprSubscrMat4x4T<R, M>::~ExprSubscrMat4x4T() = default;

// Copies matrix, row and column in that fixed order.
template <class R, class M>
RefT<Expr> ExprSubscrMat4x4T<R, M>::newInstance(const Expr::Map& map) const {
    RefT<ExprT<M>> matrix = this->copyOperand(this->arg0_, map);
    Index row = this->copyOperand(this->arg1_, map);
    Index column = this->copyOperand(this->arg2_, map);
    return RefT<Expr>(new ExprSubscrMat4x4T(this->getSrcRef(), matrix, row, column));
}

template <class R, class M>
typename ExprSubscrMat4x4T<R, M>::Result ExprSubscrMat4x4T<R, M>::solve(const Step& step) {
    return detail::SubscrAccess::solveMatrix(*this, step);
}

template <class R, class M>
typename ExprSubscrMat4x4T<R, M>::Result ExprSubscrMat4x4T<R, M>::solve(Expr::Context& context) {
    return detail::SubscrAccess::solveMatrix(*this, context);
}

// Array elements.

template <class T>
ExprSubscrArrayT<T>::ExprSubscrArrayT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
                                      const Index& index) requires detail::PrimResult<T>
    : Expr2T<T, TypeArray, UInt32>(srcRef, array, index) {}

// Types that are not primitive need their type object passed in, since the class T alone does not
// tell which type the element has.
template <class T>
ExprSubscrArrayT<T>::ExprSubscrArrayT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<TypeArray>>& array,
                                      const Index& index) requires(!detail::PrimResult<T>)
    : Expr2T<T, TypeArray, UInt32>(srcRef, type, array, index) {}

template <class T>
ExprSubscrArrayT<T>::~ExprSubscrArrayT() = default;

// Passes type_ on when T is not primitive, matching the two constructors, of which each T has just
// one.
template <class T>
RefT<Expr> ExprSubscrArrayT<T>::newInstance(const Expr::Map& map) const {
    RefT<ExprT<TypeArray>> array = this->copyOperand(this->arg0_, map);
    Index index = this->copyOperand(this->arg1_, map);
    if constexpr (detail::PrimResult<T>)
        return RefT<Expr>(new ExprSubscrArrayT(this->getSrcRef(), array, index));
    else
        return RefT<Expr>(new ExprSubscrArrayT(this->getSrcRef(), this->type_, array, index));
}

template <class T>
typename ExprSubscrArrayT<T>::Result ExprSubscrArrayT<T>::solve(const Step& step) {
    return detail::SubscrAccess::solveArray(*this, step);
}

template <class T>
typename ExprSubscrArrayT<T>::Result ExprSubscrArrayT<T>::solve(Expr::Context& context) {
    return detail::SubscrAccess::solveArray(*this, context);
}

// The holder shape is instantiated along with the node that derives from it. The result is Float
// for each vector type of the list.
#define KO_TESU_SIM_INSTANTIATE(V)                                       \
    template class Expr2T<TypePrimT<TypeIdFloat>, TypePrimT<V>, UInt32>; \
    template class ExprSubscrT<TypePrimT<TypeIdFloat>, TypePrimT<V>>;
KO_TESU_SIM_FOR_EACH_SUBSCR_VECTOR(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
template class ExprSubscrMat4x4T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>>;
template class ExprSubscrMat4x4T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdMat4x4>>;
#define KO_TESU_SIM_INSTANTIATE(T)               \
    template class Expr2T<T, TypeArray, UInt32>; \
    template class ExprSubscrArrayT<T>;
// The same list fills elemMakers below, which is indexed by type id, so its order must follow the
// ids.
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {

using Index = RefT<ExprT<UInt32>>;
using MakeElemFn = RefT<Expr> (*)(const SrcRef& srcRef, const RefT<Type>& elemType, RefT<Expr>&& array,
                                  const Index& index);

// elemType is used only when T is not primitive. The static casts rest on the caller having chosen
// T by the element's id and having cast the operand to an array.
template <class T>
RefT<Expr> makeArrayElem(const SrcRef& srcRef, const RefT<Type>& elemType, RefT<Expr>&& array, const Index& index) {
    auto operand = RefT<ExprT<TypeArray>>::staticCast(std::move(array));
    if constexpr (detail::PrimResult<T>)
        return RefT<Expr>(new ExprSubscrArrayT<T>(srcRef, operand, index));
    else
        return RefT<Expr>(new ExprSubscrArrayT<T>(srcRef, RefT<T>::staticCast(RefT<Type>(elemType)), operand, index));
}

// The array element nodes by the element's type id.
constexpr MakeElemFn elemMakers[NumTypeIds] = {
#define KO_TESU_SIM_ENTRY(T) &makeArrayElem<T>,
    KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

// The vector must already be of type V, because the cast here converts nothing.
template <TypeId V>
RefT<Expr> makeComponent(const SrcRef& srcRef, RefT<Expr>&& vector, const Index& index) {
    return RefT<Expr>(new ExprSubscrT<TypePrimT<TypeIdFloat>, TypePrimT<V>>(
        srcRef, RefT<ExprT<TypePrimT<V>>>::staticCast(std::move(vector)), index));
}

} // namespace

RefT<Expr> newExprSubscrElem(const SrcRef& srcRef, const RefT<Expr>& operand, const Index& index,
                             ErrorManager& errors) {
    // A null index or operand gives a null node, and no error is added here.
    if (!index.getClass()) return RefT<Expr>();
    const RefT<Type> type = detail::operandType(operand);
    if (!type) return RefT<Expr>();
    const TypeId id = type->getId();
    if (id >= TypeIdVec2F && id <= TypeIdVec4) {
        // A component of a double vector is read from its float form.
        const TypeId single = TypeId(id & ~1u);
        // Clearing the low bit turns the odd id of a double vector into the even id of its float
        // form, and leaves a float id as it is.
        RefT<Expr> vector = detail::castToId(single, srcRef, operand, errors);
        if (!vector) return RefT<Expr>();
        switch (single) {
            case TypeIdVec2F: return makeComponent<TypeIdVec2F>(srcRef, std::move(vector), index);
            case TypeIdVec3F: return makeComponent<TypeIdVec3F>(srcRef, std::move(vector), index);
            default: return makeComponent<TypeIdVec4F>(srcRef, std::move(vector), index);
        }
    }
    if (id == TypeIdArray) {
        const RefT<Type>& elemType = static_cast<const TypeArray&>(*type).getElemType();
        // An array type without an element type also ends in a null node with no error added here.
        if (!elemType) return RefT<Expr>();
        const TypeId elem = elemType->getId();
        // Bounds the index into elemMakers; an element id beyond the table falls through to the
        // refusal at the end.
        if (elem < NumTypeIds) {
            RefT<Expr> array = castArray(srcRef, operand, errors);
            if (!array) return RefT<Expr>();
            return elemMakers[elem](srcRef, elemType, std::move(array), index);
        }
    }
    return detail::refuseType(srcRef, type, errors);
}

// Unlike the vector builder, this one converts nothing: a double matrix keeps its own node type
// and yields Double elements.
RefT<Expr> newExprSubscr(const SrcRef& srcRef, const RefT<Expr>& matrix, const Index& row, const Index& column,
                         ErrorManager& errors) {
    if (!row.getClass() || !column.getClass()) return RefT<Expr>();
    const RefT<Type> type = detail::operandType(matrix);
    if (!type) return RefT<Expr>();
    if (type->getId() == TypeIdMat4x4F) {
        using M = TypePrimT<TypeIdMat4x4F>;
        // The id tested above justifies the static cast. The inner RefT is a copy, since matrix is
        // const and cannot be moved from.
        return RefT<Expr>(new ExprSubscrMat4x4T<TypePrimT<TypeIdFloat>, M>(
            srcRef, RefT<ExprT<M>>::staticCast(RefT<Expr>(matrix)), row, column));
    }
    if (type->getId() == TypeIdMat4x4) {
        using M = TypePrimT<TypeIdMat4x4>;
        return RefT<Expr>(new ExprSubscrMat4x4T<TypePrimT<TypeIdDouble>, M>(
            srcRef, RefT<ExprT<M>>::staticCast(RefT<Expr>(matrix)), row, column));
    }
    // Reached by every operand type other than the two matrices.
    return detail::refuseType(srcRef, type, errors);
}

} // namespace Ko::Tesu::Sim
