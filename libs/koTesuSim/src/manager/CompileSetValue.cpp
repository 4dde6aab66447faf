// Set-value nodes: an operation or a controller that sets a named state to a
// value written in the action-script language.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koUtil/ErrorManager.h>

#include "internal/CaughtError.h"

namespace Ko::Tesu::Sim {

namespace {

// Makes `state` follow `expr`, an expression of the state's own type, so
// that a value that reads other states stays current.
void bindSetValueState(State& state, const RefT<Expr>& expr) {
// The state's dynamic type picks the branch, and the first match returns, so the array casts below
// run only for a state of no scalar type. A state that matches neither group is left unbound. The
// conversion to BoundExpr relies on the caller having cast `expr` to the state's type.
#define KO_TESU_SIM_BIND_SCALAR(N)                             \
    if (auto* s = dynamic_cast<StateT<TypePrimT<N>>*>(&state)) \
        return s->bindExpr(RefT<StateT<TypePrimT<N>>::BoundExpr>(RefT<Expr>(expr)));
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_BIND_SCALAR)
#undef KO_TESU_SIM_BIND_SCALAR
#define KO_TESU_SIM_BIND_ARRAY(N)                                   \
    if (auto* s = dynamic_cast<StateArrayT<TypePrimT<N>>*>(&state)) \
        return s->bindExpr(RefT<StateArrayT<TypePrimT<N>>::BoundExpr>(RefT<Expr>(expr)));
    KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_BIND_ARRAY)
#undef KO_TESU_SIM_BIND_ARRAY
}

} // namespace

// For a scalar, `id` is the type's own id; for an array, `array` is set and `id` names the element
// type: an array of float gives float's id and true. When the text yields no type, the result is
// null and both outputs keep what the caller put in.
RefT<Type> Compiler::compileValueType(const Kest::Class& object, const std::string& text, TypeId& id, bool& array) {
    RefT<Type> type =
        ActionScript::compileType(manager, text, makeSrcRef(object, Kest::SetValue::FieldType), errors, progress);
    if (!type) return type;
    id = type->getId();
    array = id == TypeIdArray;
    // The downcast rests on the id compared just above, so that test has to come before `id` is
    // overwritten. Only one array level is taken off.
    if (array) id = static_cast<const TypeArray&>(*type).getElemType()->getId();
    return type;
}

// Creates the state `stateName` on `node`. Empty text is no error here: the state is still made,
// with a null expression, and nothing is bound to it.
void Compiler::compileValueState(const Kest::Class& object, const std::string& text, const RefT<Type>& type, Node& node,
                                 const char* stateName) {
    RefT<Expr> expr;
    if (!text.empty()) {
        const SrcRef src = makeSrcRef(object, Kest::SetValue::FieldValue);
        // The cast to `type` is what lets bindSetValueState treat the expression as one of the
        // state's own type.
        expr =
            Ko::cast(src, type, ActionScript::compileExpr(manager.getProject(), text, src, errors, progress), errors);
    }
    try {
        const RefT<State> state = newState(makeSrcRef(object), node, stateName, false, type, expr, errors);
        if (state && expr) bindSetValueState(*state, expr);
    } catch (Ko::Error& e) {
        // The error is recorded at the object instead of being passed on, so the node survives and
        // the compile continues with the next object.
        detail::addCaught(errors, e, makeSrcRef(object));
    }
}

RefT<Operation> Compiler::makeSetValue(const Kest::SetValue& op, const std::vector<PtrT<Buffer>>& inBufs,
                                       const std::vector<PtrT<Buffer>>& outBufs) {
    TypeId id{};
    bool array = false;
    // The type is settled before the node exists because the constructor takes `id` and `array`.
    // Without a type no node is made.
    const RefT<Type> type = compileValueType(op, op.type.get(), id, array);
    if (!type) return RefT<Operation>();
    // Both buffer lists must hold at least one entry, as front() of an empty vector is undefined.
    RefT<Operation> node(new SetValue(manager.getProject(), makeSrcRef(op), op.id.get(), op.name.get(), inBufs.front(),
                                      outBufs.front(), op.mount.get(), op.state.get(), id, op.pedantic.get(), array));
    compileValueState(op, op.value.get(), type, *node, SetValue::StateValue);
    return node;
}

} // namespace Ko::Tesu::Sim
