// The state factories: a state of a declared type made in a node, its
// initial value solved from the expression cast to that type.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/ErrorManager.h>

#include "internal/CastTo.h"
#include "internal/CaughtError.h"

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

namespace {

// The step at which initial values are computed.
const Step& currentStep(const Node& node) { return node.getProject().getManager().getStep(); }

template <unsigned N>
RefT<State> makeState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, const RefT<Expr>& expression,
                      ErrorManager& errors) {
    using Value = typename TypePrimT<N>::Value;
    // Default construction gives false, zero, the empty text or pointer, the
    // zero vector, the identity rotation and the identity matrix.
    Value value{};
    if (RefT<ExprT<TypePrimT<N>>> typed = detail::castTo<N>(srcRef, expression, errors); typed.getClass())
        value = static_cast<ExprT<TypePrimT<N>>*>(typed.getClass())->solve(currentStep(node));
    return RefT<State>(new StateT<TypePrimT<N>>(node, name, readOnly, value));
}

using MakeFn = RefT<State> (*)(const SrcRef&, Node&, const char*, bool, const RefT<Expr>&, ErrorManager&);

constexpr MakeFn makers[NumTypePrim] = {
#define KO_TESU_SIM_ENTRY(N) &makeState<N>,
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

template <unsigned N>
RefT<State> makeArrayState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly,
                           const RefT<Expr>& expression, ErrorManager& errors) {
    using State = StateArrayT<TypePrimT<N>>;
    using Value = typename State::Value;
    RefT<ExprT<TypeArray>> typed =
        castArray(srcRef, RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()), expression, errors);
    Ko::Class* obj = typed.getClass();
    if (!obj) return RefT<Sim::State>(new State(node, name, readOnly));
    const Array value = static_cast<ExprT<TypeArray>*>(obj)->solve(currentStep(node));
    const std::uint32_t num = value.getNum();
    if constexpr (detail::PlainValue<Value>) {
        // Plain elements lie in the block as they lie in the state's vector.
        return RefT<Sim::State>(new State(node, name, readOnly, num, reinterpret_cast<const Value*>(value.getData())));
    } else {
        // Texts and node pointers are stored as pointers to objects of their
        // own: they are read out one by one.
        std::vector<Value> elems;
        elems.reserve(num);
        for (std::uint32_t i = 0; i < num; ++i) elems.push_back(value.get<Value>(i));
        return RefT<Sim::State>(new State(node, name, readOnly, elems));
    }
}

// There is no array state of port drivers.
template <unsigned N>
constexpr MakeFn arrayMaker() {
    if constexpr (N == TypeIdPortDrv)
        return nullptr;
    else
        return &makeArrayState<N>;
}

constexpr MakeFn arrayMakers[NumTypePrim] = {
#define KO_TESU_SIM_ENTRY(N) arrayMaker<N>(),
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

} // namespace

namespace detail {

// Runs a factory's steps and hands every error of the simulation to the
// error manager; no state is left behind by a step that failed.
template <class F>
RefT<State> guardFactory(const SrcRef& srcRef, ErrorManager& errors, F&& make) {
    try {
        return make();
    } catch (Ko::Error& error) {
        addCaught(errors, error, srcRef);
    }
    return RefT<State>();
}

} // namespace detail

RefT<State> newState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, TypeId id,
                     const RefT<Expr>& expression, ErrorManager& errors) {
    return detail::guardFactory(srcRef, errors, [&] {
        if (id < NumTypePrim) return makers[id](srcRef, node, name, readOnly, expression, errors);
        if (id != TypeIdNone) errors.add(ErrorTypeMismatch(srcRef, id));
        return RefT<State>();
    });
}

RefT<State> newState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, const RefT<Type>& type,
                     const RefT<Expr>& expression, ErrorManager& errors) {
    if (!type) return RefT<State>();
    const TypeId id = type->getId();
    if (id < NumTypePrim) return newState(srcRef, node, name, readOnly, id, expression, errors);
    if (id == TypeIdArray) {
        const RefT<Type>& elemType = static_cast<const TypeArray&>(*type).getElemType();
        if (!elemType) return RefT<State>();
        return newStateArray(srcRef, node, name, readOnly, elemType->getId(), expression, errors);
    }
    // Tuples, structs and functions have no state class; the report names
    // the whole type where the node stands.
    errors.add(ErrorTypeMismatch(node.getSrcRef(), type));
    return RefT<State>();
}

RefT<State> newStateArray(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, TypeId elementId,
                          const RefT<Expr>& expression, ErrorManager& errors) {
    return detail::guardFactory(srcRef, errors, [&] {
        if (elementId < NumTypePrim && elementId != TypeIdPortDrv)
            return arrayMakers[elementId](srcRef, node, name, readOnly, expression, errors);
        if (elementId != TypeIdNone) errors.add(ErrorTypeMismatch(srcRef, elementId));
        return RefT<State>();
    });
}

} // namespace Ko::Tesu::Sim
