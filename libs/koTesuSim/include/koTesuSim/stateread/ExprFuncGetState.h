// Reading a named state of a node: the built-ins "getStateBool" to
// "getStateCtrl", and the frame that they share with the state array reads.
#pragma once

#include <koTesuSim/calls/ExprFunc.h>
#include <koTesuSim/core/StateT.h>
#include <koUtil/Signal.h>

#include <vector>

namespace Ko::Tesu::Sim {

namespace detail {

/// The frame of a node D that reads a state of class S of a node, giving a
/// value of type class R: the node and the name operands, the state found
/// and the connection of D's handler to it.
///
/// The state is looked up by name only when none is held (never found, or
/// destroyed since) or an operand is marked; a change of the state only
/// marks the node, and the next solve copies its value. A failed lookup
/// forgets the state, so that every solve tries again while the cause stays.
template <class R, class S, class D>
class ExprFuncGetStateFrameT : public ExprFuncT<R> {
public:
    using NodeOperand = RefT<ExprT<TypePrimT<TypeIdNode>>>;
    using NameOperand = RefT<ExprT<TypePrimT<TypeIdString>>>;

    /// A copy over copies of the operands, unresolved and marked.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// 2, also with an empty operand.
    unsigned getNumArgs() const override;
    /// 0 the node, 1 the name; empty for an empty operand and beyond.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    /// The library's form: a node and a name argument, converted; a count
    /// or type error is reported and leaves the operand empty.
    ExprFuncGetStateFrameT(const SrcRef& srcRef, const RefT<R>& type, const std::vector<RefT<Expr>>& args,
                           ErrorManager& errors);
    /// The copies' form.
    ExprFuncGetStateFrameT(const SrcRef& srcRef, const RefT<R>& type, const NodeOperand& node, const NameOperand& name);
    /// Disconnects before anything else goes.
    ~ExprFuncGetStateFrameT() override;

    /// The state to read for a marked node, found again when needed. Throws
    /// Sim::Error "Operand is missing!", "Node not existing!" or "Unknown
    /// identifier '<name>'!", or ErrorTypeMismatch, at this node.
    template <class X>
    S& follow(X& x);

    NodeOperand _refNode;
    NameOperand _refName;
    PtrT<S> _ptrState;
    Signal::Connection _connState;

private:
    void init();
    template <class X>
    S& resolve(X& x);
};

} // namespace detail

/// The script names of the scalar state reads.
template <class T>
struct ExprFuncGetStateTraits;

// clang-format off
#define KO_TESU_SIM_FOR_EACH_GET_STATE(X) \
    X(0, Bool) X(1, Int8) X(2, UInt8) X(3, Int16) X(4, UInt16) X(5, Int32) X(6, UInt32) X(7, Int64) X(8, UInt64) \
    X(9, Float) X(10, Double) X(11, String) X(12, Vec2F) X(13, Vec2) X(14, Vec3F) X(15, Vec3) X(16, Vec4F) \
    X(17, Vec4) X(18, QuatF) X(19, Quat) X(20, Mat4x4F) X(21, Mat4x4) X(22, Node) X(23, Body) X(24, Joint) \
    X(25, Object) X(26, Buffer) X(27, Operation) X(28, PortDrv) X(29, Sensor) X(30, Ctrl)
// clang-format on
#define KO_TESU_SIM_TRAITS(N, Suffix)                           \
    template <>                                                 \
    struct ExprFuncGetStateTraits<TypePrimT<N>> {               \
        static constexpr const char* Name = "getState" #Suffix; \
    };
KO_TESU_SIM_FOR_EACH_GET_STATE(KO_TESU_SIM_TRAITS)
#undef KO_TESU_SIM_TRAITS

/// getStateT(node, name): the value of the node's state of that name, which
/// must be of type T exactly (nothing is converted). Names are compared up
/// to their first NUL. Node pointers are read as weak pointers.
template <class T, const char* const* Name = &ExprFuncGetStateTraits<T>::Name>
class ExprFuncGetStateT final : public detail::ExprFuncGetStateFrameT<T, StateT<T>, ExprFuncGetStateT<T, Name>> {
    using Frame = detail::ExprFuncGetStateFrameT<T, StateT<T>, ExprFuncGetStateT>;

public:
    using Result = typename ExprT<T>::Result;

    ExprFuncGetStateT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                      ErrorManager& errors);
    ~ExprFuncGetStateT() override;

    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

protected:
    ExprFuncGetStateT(const SrcRef& srcRef, const typename Frame::NodeOperand& node,
                      const typename Frame::NameOperand& name);

private:
    friend Frame;

    template <class X>
    Result compute(X& x);
    // The handler called directly, not through a member pointer.
    Signal::Connection connectTo(StateT<T>& state) {
        return state.sigSet.connect([this](const typename StateT<T>::SigSetData& data) { onStateSigSet(data); });
    }
    void onStateSigSet(const typename StateT<T>::SigSetData&) {
        // Marked in place, without a call when it already is.
        this->markSelf();
    }
};

#define KO_TESU_SIM_EXTERN(N)                                                                \
    extern template class detail::ExprFuncGetStateFrameT<TypePrimT<N>, StateT<TypePrimT<N>>, \
                                                         ExprFuncGetStateT<TypePrimT<N>>>;   \
    extern template class ExprFuncGetStateT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
