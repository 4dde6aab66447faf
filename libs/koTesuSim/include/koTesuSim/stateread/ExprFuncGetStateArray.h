// Reading a named state array of a node: the built-ins "getStateArrayBool"
// to "getStateArrayCtrl".
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/stateread/ExprFuncGetState.h>

namespace Ko::Tesu::Sim {

/// The script names of the state array reads; null for port drivers, whose
/// arrays no script function reads.
template <class T>
struct ExprFuncGetStateArrayTraits;

#define KO_TESU_SIM_TRAITS(N, Suffix)                                                               \
    template <>                                                                                     \
    struct ExprFuncGetStateArrayTraits<TypePrimT<N>> {                                              \
        static constexpr const char* Name = N == TypeIdPortDrv ? nullptr : "getStateArray" #Suffix; \
    };
KO_TESU_SIM_FOR_EACH_GET_STATE(KO_TESU_SIM_TRAITS)
#undef KO_TESU_SIM_TRAITS

namespace detail {
/// Stands for the array state of port drivers, which the model has not: no
/// state is one, so a read of such an array finds the name of no state of
/// its type. It is never constructed.
class StateArrayPortDrv : public State {
public:
    using Type = TypeArrayT<TypePrimT<TypeIdPortDrv>>;
    using ElemType = TypePrimT<TypeIdPortDrv>;
    using Value = ElemType::Value;
    struct SigReplaceData : SigVoidData {};

    StateArrayPortDrv() = delete;
    const std::vector<Value>& getValues() const noexcept { return values_; }
    SignalT<SigReplaceData>& getSigReplace() noexcept { return sigReplace_; }

private:
    std::vector<Value> values_;
    SignalT<SigReplaceData> sigReplace_;
};

/// The state class that the array read of T follows.
template <class T>
struct StateArrayOf {
    using type = StateArrayT<T>;
};
template <>
struct StateArrayOf<TypePrimT<TypeIdPortDrv>> {
    using type = StateArrayPortDrv;
};
} // namespace detail

/// getStateArrayT(node, name): the elements of the node's state array of
/// that name, whose elements must be of type T exactly, as an array of T.
/// Every read after a change makes a new block, so a value handed out
/// before keeps its elements.
template <class T, const char* const* Name = &ExprFuncGetStateArrayTraits<T>::Name>
class ExprFuncGetStateArrayT final
    : public detail::ExprFuncGetStateFrameT<TypeArray, typename detail::StateArrayOf<T>::type,
                                            ExprFuncGetStateArrayT<T, Name>> {
    using StateClass = typename detail::StateArrayOf<T>::type;
    using Frame = detail::ExprFuncGetStateFrameT<TypeArray, StateClass, ExprFuncGetStateArrayT>;

public:
    ExprFuncGetStateArrayT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                           ErrorManager& errors);
    ~ExprFuncGetStateArrayT() override;

    const Array& solve(const Step& step) override;
    const Array& solve(Expr::Context& context) override;

protected:
    ExprFuncGetStateArrayT(const SrcRef& srcRef, const typename Frame::NodeOperand& node,
                           const typename Frame::NameOperand& name);

private:
    friend Frame;

    template <class X>
    const Array& compute(X& x);
    Signal::Connection connectTo(StateClass& state) {
        return state.getSigReplace().connect(
            [this](const typename StateClass::SigReplaceData& data) { onStateSigReplace(data); });
    }
    void onStateSigReplace(const typename StateClass::SigReplaceData&) {
        // Marked in place, without a call when it already is.
        this->markSelf();
    }
};

#define KO_TESU_SIM_EXTERN(N)                                                                                 \
    extern template class detail::ExprFuncGetStateFrameT<TypeArray, detail::StateArrayOf<TypePrimT<N>>::type, \
                                                         ExprFuncGetStateArrayT<TypePrimT<N>>>;               \
    extern template class ExprFuncGetStateArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
