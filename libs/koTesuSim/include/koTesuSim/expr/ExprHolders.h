// Operand holders: the bases of the nodes with a fixed number of operands.
// A holder owns its operands, registers the node with each of them, marks
// the new node and releases the operands when the node dies; the concrete
// class adds solve and newInstance.
//
// Template bodies live in the library: the source of each family of node
// classes instantiates the shapes its nodes use, and the family's header
// declares them extern.
#pragma once

#include <koTesuSim/expr/ExprT.h>

#include <atomic>
#include <concepts>
#include <typeinfo>

namespace Ko::Tesu::Sim {

namespace detail {
template <class R>
concept PrimResult = requires {
    R::Id;
}
&&std::same_as<R, TypePrimT<unsigned(R::Id)>>;

/// Releases an operand reference. A release that deletes nodes, which
/// release their operands in turn, runs as a loop instead of a recursion, so
/// that dropping a deep graph needs no deep stack.
void releaseOperand(RefT<Expr>&& operand) noexcept;
template <class A>
void releaseOperand(RefT<ExprT<A>>& operand) noexcept {
    if (operand.getClass()) releaseOperand(RefT<Expr>(std::move(operand)));
}

/// Whether `obj` (not null) is an ExprT<A>. The calls of a function map its
/// parameters to nodes of few classes: the class last found to be one is
/// recognised without a type test, which compares class names when the
/// classes come from different libraries.
template <class A>
bool isExprOf(Ko::Class* obj) noexcept {
    static std::atomic<const std::type_info*> known{nullptr};
    const std::type_info* type = &typeid(*obj);
    if (type == known.load(std::memory_order_relaxed)) return true;
    if (!dynamic_cast<ExprT<A>*>(obj)) return false;
    known.store(type, std::memory_order_relaxed);
    return true;
}

/// Throws the missing-operand error at `node`.
[[noreturn]] void throwNoOperand(const Expr& node);

/// The operand in `ref`, of node `node`; an empty operand throws Sim::Error
/// "Operand is missing!" at `node`.
template <class A>
ExprT<A>& operandOf(const RefT<ExprT<A>>& ref, const Expr& node) {
    // The reference only ever holds an ExprT<A>: no dynamic cast.
    Ko::Class* obj = ref.getClass();
    if (!obj) throwNoOperand(node);
    return *static_cast<ExprT<A>*>(obj);
}

/// The copy of an operand for newInstance; an empty operand stays empty,
/// and so does a parameter that the map replaces with a node of another
/// type.
template <class A>
RefT<ExprT<A>> copyOperandOf(const RefT<ExprT<A>>& ref, const Expr::Map& map) {
    Ko::Class* obj = ref.getClass();
    if (!obj) return RefT<ExprT<A>>();
    const ExprT<A>& operand = *static_cast<ExprT<A>*>(obj);
    // Only what the map gives needs its type tested; a type test costs
    // more than copying a small node.
    RefT<Expr> copy = operand.newInstance(map);
    if (operand.isPlaceholder() && copy.getClass() && !isExprOf<A>(copy.getClass())) return RefT<ExprT<A>>();
    return RefT<ExprT<A>>::staticCast(std::move(copy));
}

/// `ref` as a reference to an ExprT<A>: the same node when it is one, else
/// empty.
template <class A>
RefT<ExprT<A>> asExprOf(const RefT<Expr>& ref) {
    Ko::Class* obj = ref.getClass();
    if (!obj || !isExprOf<A>(obj)) return RefT<ExprT<A>>();
    return RefT<ExprT<A>>(static_cast<ExprT<A>*>(obj));
}
} // namespace detail

/// Operand access shared by the holders.
template <class R>
class ExprHolderT : public ExprT<R> {
protected:
    using ExprT<R>::ExprT;

    /// The operand in `ref`; an empty operand throws Sim::Error
    /// "Operand is missing!" at this node.
    template <class A>
    ExprT<A>& operand(const RefT<ExprT<A>>& ref) const {
        return detail::operandOf(ref, *this);
    }
    /// The copy of an operand for newInstance (detail::copyOperandOf).
    template <class A>
    static RefT<ExprT<A>> copyOperand(const RefT<ExprT<A>>& ref, const Expr::Map& map) {
        return detail::copyOperandOf(ref, map);
    }
    /// Registers this node with an operand (skipped when empty).
    template <class A>
    void connectOperand(const RefT<ExprT<A>>& ref) {
        if (Ko::Class* obj = ref.getClass()) this->connect(*static_cast<ExprT<A>*>(obj));
    }
    /// connectOperand from this node's constructor (Expr::connectNew).
    template <class A>
    void connectNewOperand(const RefT<ExprT<A>>& ref) {
        if (Ko::Class* obj = ref.getClass()) this->connectNew(*static_cast<ExprT<A>*>(obj));
    }
};

/// A node without operands (constants, variables, parameters). It starts
/// unmarked.
template <class R>
class Expr0T : public ExprHolderT<R> {
public:
    unsigned getNumArgs() const override;
    /// Always empty.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    explicit Expr0T(const SrcRef& srcRef) requires detail::PrimResult<R>;
    Expr0T(const SrcRef& srcRef, const RefT<R>& type);
    ~Expr0T() override;
};

/// A node with one operand. It starts marked.
template <class R, class A>
class Expr1T : public ExprHolderT<R> {
public:
    unsigned getNumArgs() const override;
    RefT<Expr> getArg(unsigned index) const override;

protected:
    Expr1T(const SrcRef& srcRef, const RefT<ExprT<A>>& a) requires detail::PrimResult<R>;
    Expr1T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a);
    /// Taking over the operand reference (copies of graphs build from fresh
    /// operand copies).
    Expr1T(const SrcRef& srcRef, RefT<ExprT<A>>&& a) requires detail::PrimResult<R>;
    Expr1T(const SrcRef& srcRef, const RefT<R>& type, RefT<ExprT<A>>&& a);
    /// For newInstance: `src`'s source reference over a copy of its
    /// operand, which goes straight into place.
    Expr1T(const Expr1T& src, const Expr::Map& map) requires detail::PrimResult<R>;
    ~Expr1T() override;

    ExprT<A>& arg0() const { return this->operand(arg0_); }

    RefT<ExprT<A>> arg0_;

private:
    void init();
};

/// A node with two operands. It starts marked.
template <class R, class A, class B>
class Expr2T : public ExprHolderT<R> {
public:
    unsigned getNumArgs() const override;
    RefT<Expr> getArg(unsigned index) const override;

protected:
    Expr2T(const SrcRef& srcRef, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b) requires detail::PrimResult<R>;
    Expr2T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b);
    /// Taking over the operand references.
    Expr2T(const SrcRef& srcRef, RefT<ExprT<A>>&& a, RefT<ExprT<B>>&& b) requires detail::PrimResult<R>;
    /// For newInstance: `src`'s source reference over copies of its
    /// operands.
    Expr2T(const Expr2T& src, const Expr::Map& map) requires detail::PrimResult<R>;
    ~Expr2T() override;

    ExprT<A>& arg0() const { return this->operand(arg0_); }
    ExprT<B>& arg1() const { return this->operand(arg1_); }

    RefT<ExprT<A>> arg0_;
    RefT<ExprT<B>> arg1_;

private:
    void init();
};

/// A node with three operands. It starts marked.
template <class R, class A, class B, class C>
class Expr3T : public ExprHolderT<R> {
public:
    unsigned getNumArgs() const override;
    RefT<Expr> getArg(unsigned index) const override;

protected:
    Expr3T(const SrcRef& srcRef, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b,
           const RefT<ExprT<C>>& c) requires detail::PrimResult<R>;
    Expr3T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b,
           const RefT<ExprT<C>>& c);
    ~Expr3T() override;

    ExprT<A>& arg0() const { return this->operand(arg0_); }
    ExprT<B>& arg1() const { return this->operand(arg1_); }
    ExprT<C>& arg2() const { return this->operand(arg2_); }

    RefT<ExprT<A>> arg0_;
    RefT<ExprT<B>> arg1_;
    RefT<ExprT<C>> arg2_;

private:
    void init();
};

// The holder shapes of the expression core, shared with the other families
// (the cast nodes and operators declare theirs in their own headers).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_PRIM_RESULT(X) \
    X(TypePrimT<TypeIdBool>) X(TypePrimT<TypeIdInt8>) X(TypePrimT<TypeIdUInt8>) X(TypePrimT<TypeIdInt16>) \
    X(TypePrimT<TypeIdUInt16>) X(TypePrimT<TypeIdInt32>) X(TypePrimT<TypeIdUInt32>) X(TypePrimT<TypeIdInt64>) \
    X(TypePrimT<TypeIdUInt64>) X(TypePrimT<TypeIdFloat>) X(TypePrimT<TypeIdDouble>) X(TypePrimT<TypeIdString>) \
    X(TypePrimT<TypeIdVec2F>) X(TypePrimT<TypeIdVec2>) X(TypePrimT<TypeIdVec3F>) X(TypePrimT<TypeIdVec3>) \
    X(TypePrimT<TypeIdVec4F>) X(TypePrimT<TypeIdVec4>) X(TypePrimT<TypeIdQuatF>) X(TypePrimT<TypeIdQuat>) \
    X(TypePrimT<TypeIdMat4x4F>) X(TypePrimT<TypeIdMat4x4>) X(TypePrimT<TypeIdNode>) X(TypePrimT<TypeIdBody>) \
    X(TypePrimT<TypeIdJoint>) X(TypePrimT<TypeIdObject>) X(TypePrimT<TypeIdBuffer>) X(TypePrimT<TypeIdOperation>) \
    X(TypePrimT<TypeIdPortDrv>) X(TypePrimT<TypeIdSensor>) X(TypePrimT<TypeIdCtrl>)
// clang-format on
#define KO_TESU_SIM_FOR_EACH_RESULT(X) \
    KO_TESU_SIM_FOR_EACH_PRIM_RESULT(X) X(TypeArray) X(TypeTuple) X(TypeStruct) X(TypeFunc)
// clang-format off
#define KO_TESU_SIM_FOR_EACH_SAME2(X) \
    X(TypePrimT<TypeIdBool>) X(TypePrimT<TypeIdInt32>) X(TypePrimT<TypeIdUInt32>) X(TypePrimT<TypeIdInt64>) \
    X(TypePrimT<TypeIdUInt64>) X(TypePrimT<TypeIdFloat>) X(TypePrimT<TypeIdDouble>) X(TypePrimT<TypeIdVec2F>) \
    X(TypePrimT<TypeIdVec2>) X(TypePrimT<TypeIdVec3F>) X(TypePrimT<TypeIdVec3>) X(TypePrimT<TypeIdVec4F>) \
    X(TypePrimT<TypeIdVec4>) X(TypePrimT<TypeIdQuatF>) X(TypePrimT<TypeIdQuat>) X(TypePrimT<TypeIdMat4x4F>) \
    X(TypePrimT<TypeIdMat4x4>)
// clang-format on

// The shapes of one composite operand that yields a value of any type: an
// element of an array, a component of a tuple or struct (the shapes of a
// result of the operand's own type are among those above).
#define KO_TESU_SIM_FOR_EACH_OF_ARRAY(X) KO_TESU_SIM_FOR_EACH_PRIM_RESULT(X) X(TypeTuple) X(TypeStruct) X(TypeFunc)
#define KO_TESU_SIM_FOR_EACH_OF_TUPLE(X) KO_TESU_SIM_FOR_EACH_PRIM_RESULT(X) X(TypeArray) X(TypeStruct) X(TypeFunc)
#define KO_TESU_SIM_FOR_EACH_OF_STRUCT(X) KO_TESU_SIM_FOR_EACH_PRIM_RESULT(X) X(TypeArray) X(TypeTuple) X(TypeFunc)

#define KO_TESU_SIM_EXTERN0(R) extern template class Expr0T<R>;
#define KO_TESU_SIM_EXTERN1(T) extern template class Expr1T<T, T>;
#define KO_TESU_SIM_EXTERN2(T) extern template class Expr2T<T, T, T>;
#define KO_TESU_SIM_EXTERN_OF_ARRAY(T) extern template class Expr1T<T, TypeArray>;
#define KO_TESU_SIM_EXTERN_OF_TUPLE(T) extern template class Expr1T<T, TypeTuple>;
#define KO_TESU_SIM_EXTERN_OF_STRUCT(T) extern template class Expr1T<T, TypeStruct>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN0)
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN1)
KO_TESU_SIM_FOR_EACH_SAME2(KO_TESU_SIM_EXTERN2)
KO_TESU_SIM_FOR_EACH_OF_ARRAY(KO_TESU_SIM_EXTERN_OF_ARRAY)
KO_TESU_SIM_FOR_EACH_OF_TUPLE(KO_TESU_SIM_EXTERN_OF_TUPLE)
KO_TESU_SIM_FOR_EACH_OF_STRUCT(KO_TESU_SIM_EXTERN_OF_STRUCT)
extern template class Expr2T<TypeArray, TypeArray, TypeArray>;
extern template class Expr2T<TypeArray, TypePrimT<TypeIdInt32>, TypeArray>;
extern template class Expr3T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdUInt32>,
                             TypePrimT<TypeIdUInt32>>;
extern template class Expr3T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdUInt32>,
                             TypePrimT<TypeIdUInt32>>;
#undef KO_TESU_SIM_EXTERN0
#undef KO_TESU_SIM_EXTERN1
#undef KO_TESU_SIM_EXTERN2
#undef KO_TESU_SIM_EXTERN_OF_ARRAY
#undef KO_TESU_SIM_EXTERN_OF_TUPLE
#undef KO_TESU_SIM_EXTERN_OF_STRUCT

} // namespace Ko::Tesu::Sim
