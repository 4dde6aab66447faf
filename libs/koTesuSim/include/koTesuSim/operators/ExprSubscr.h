// Subscripts: a component of a vector, an element of a 4×4 matrix by row and
// column, an element of an array. Indexes are tested when the node is
// solved.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

namespace detail {
struct SubscrAccess;
}

/// "Index %1 out of range!": the error that a subscript throws, as a
/// Sim::Error at its source reference, for an index beyond its operand.
extern const char* const _ErrorIndex_1_OutOfRange;

/// Component `index` of a single-precision vector (V vec2f, vec3f or vec4f;
/// R float), in storage order. Solves the vector, then the index; an index
/// of the component count or more throws the index error and leaves the
/// node marked with its previous value.
template <class R, class V>
class ExprSubscrT final : public Expr2T<R, V, TypePrimT<TypeIdUInt32>> {
public:
    using Result = typename ExprT<R>::Result;
    using Index = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

    ExprSubscrT(const SrcRef& srcRef, const RefT<ExprT<V>>& vector, const Index& index);
    ~ExprSubscrT() override;

    /// A new node at this node's source reference over copies of the
    /// vector, then the index.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    friend struct detail::SubscrAccess;
};

/// Element (row, column) of a 4×4 matrix (M mat4x4f with R float, or mat4x4
/// with R double), stored row by row. Solves the matrix, the row, then the
/// column; a row of 4 or more throws the index error with the row, else a
/// column of 4 or more with the column.
template <class R, class M>
class ExprSubscrMat4x4T final : public Expr3T<R, M, TypePrimT<TypeIdUInt32>, TypePrimT<TypeIdUInt32>> {
public:
    using Result = typename ExprT<R>::Result;
    using Index = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

    ExprSubscrMat4x4T(const SrcRef& srcRef, const RefT<ExprT<M>>& matrix, const Index& row, const Index& column);
    ~ExprSubscrMat4x4T() override;

    /// A new node over copies of the matrix, the row and the column.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    friend struct detail::SubscrAccess;
};

/// Element `index` of an array, T the class of the array type's element
/// type (any of the 35). Solves the array, then the index; an index of the
/// element count or more throws the index error. Node and function elements
/// become weak pointers (empty when their object is gone), arrays, tuples
/// and structs share the element's block, the others are copied. The nodes
/// over arrays, tuples, structs and functions keep their result type, the
/// element type.
template <class T>
class ExprSubscrArrayT final : public Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>> {
public:
    using Result = typename ExprT<T>::Result;
    using Index = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

    ExprSubscrArrayT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
                     const Index& index) requires detail::PrimResult<T>;
    ExprSubscrArrayT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<TypeArray>>& array,
                     const Index& index) requires(!detail::PrimResult<T>);
    ~ExprSubscrArrayT() override;

    /// A new node over copies of the array, then the index, with this
    /// node's result type.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    friend struct detail::SubscrAccess;
};

/// The vectors of the vector subscript, as X(type id).
#define KO_TESU_SIM_FOR_EACH_SUBSCR_VECTOR(X) X(TypeIdVec2F) X(TypeIdVec3F) X(TypeIdVec4F)

// The holder shapes of the vector and array subscripts (the matrix ones
// are the expression core's), instantiated beside the subscript nodes; the
// array shape is shared with the loop over arrays.
#define KO_TESU_SIM_EXTERN(V)                                                                    \
    extern template class Expr2T<TypePrimT<TypeIdFloat>, TypePrimT<V>, TypePrimT<TypeIdUInt32>>; \
    extern template class ExprSubscrT<TypePrimT<TypeIdFloat>, TypePrimT<V>>;
KO_TESU_SIM_FOR_EACH_SUBSCR_VECTOR(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN
extern template class ExprSubscrMat4x4T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>>;
extern template class ExprSubscrMat4x4T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdMat4x4>>;
#define KO_TESU_SIM_EXTERN(T)                                            \
    extern template class Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>>; \
    extern template class ExprSubscrArrayT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The element (row, column) of `matrix` for a subscript with two indexes
/// at `srcRef`, both indexes already uint32: an ExprSubscrMat4x4T for a
/// mat4x4f (float) or mat4x4 (double). Empty, reporting nothing, for an
/// empty operand, index or operand type; for any other operand type empty
/// after one ErrorTypeMismatch "Type <type> not accepted." at `srcRef`.
/// Nothing is thrown; the indexes are tested when the node is solved.
RefT<Expr> newExprSubscr(const SrcRef& srcRef, const RefT<Expr>& matrix,
                         const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& row,
                         const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& column, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
