// Chooses the read node by the declared type of a state.
#include "internal/NewExprFuncGetState.h"

#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/stateread/ExprFuncGetStateArray.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim {

namespace {
using Args = std::vector<RefT<Expr>>;
using MakeFn = RefT<Expr> (*)(Manager&, const SrcRef&, const Args&, ErrorManager&);

// Makes the expression that reads a given state of a given node. newExprFuncGetState wraps node
// and name as constant operands, picks a maker by the id of the declared type and calls it. This
// template gives the constructors of all read classes one function pointer type, so that they fit
// into the two tables below.
template <class C>
RefT<Expr> make(Manager& manager, const SrcRef& srcRef, const Args& args, ErrorManager& errors) {
    return RefT<Expr>(new C(manager, srcRef, args, errors));
}

// The type id is the index, so the list macro has to run through the ids from 0 upwards without a
// gap; a shifted entry would create the read of another type.
constexpr MakeFn scalarMakers[NumTypePrim] = {
#define KO_TESU_SIM_ENTRY(N) &make<ExprFuncGetStateT<TypePrimT<N>>>,
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};

constexpr MakeFn arrayMakers[NumTypePrim] = {
#define KO_TESU_SIM_ENTRY(N) &make<ExprFuncGetStateArrayT<TypePrimT<N>>>,
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
};
} // namespace

RefT<Expr> newExprFuncGetState(Manager& manager, const SrcRef& srcRef, const RefT<Type>& type, const RefT<Node>& node,
                               const std::string& name, ErrorManager& errors) {
    // Missing input gives a null result without adding an error, unlike an unsupported type
    // further down.
    if (!type || !node || name.empty()) return RefT<Expr>();
    RefT<Expr> nodeOperand = newExprConst(srcRef, node, errors);
    if (!nodeOperand) return RefT<Expr>();
    RefT<Expr> nameOperand(new ExprConstT<TypePrimT<TypeIdString>>(srcRef, name));
    // From here on the local pointer hides the make template. It stays null until a table supplies
    // an entry.
    MakeFn make = nullptr;
    const unsigned id = type->getId();
    if (id < NumTypePrim) {
        make = scalarMakers[id];
    } else if (id == TypeIdArray) {
        const RefT<Type>& elem = static_cast<const TypeArray&>(*type).getElemType();
        if (!elem) return RefT<Expr>();
        // For an array of arrays the element id is TypeIdArray, which is no primitive id, so make
        // stays null and the mismatch is reported below.
        if (const unsigned elemId = elem->getId(); elemId < NumTypePrim) make = arrayMakers[elemId];
    }
    if (!make) {
        errors.add(ErrorTypeMismatch(srcRef, type));
        return RefT<Expr>();
    }
    // The order counts: the frame takes args[0] as the node and args[1] as the name.
    return make(manager, srcRef, {std::move(nodeOperand), std::move(nameOperand)}, errors);
}

} // namespace Ko::Tesu::Sim
